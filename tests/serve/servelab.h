#pragma once

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

#include "../engine/labsession.h"
#include "httpclient.h"
#include "tavlo/measurementfile.h"
#include "tavlo/servepublisher.h"
#include "tavlo/webview.h"
#include "tavlosim/examples.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/standardlab.h"

// The four-wire/furnace example measuring on the simulated laboratory with the session's
// own timer, and the web view serving it on a free loopback port.
class TServeLabTest : public TLabSessionTest {
protected:
    void SetUp() override {
        TLabSessionTest::SetUp();
        QString error;
        ASSERT_TRUE(BuildStandardLab(lab, standard, &error)) << error.toStdString();
        ASSERT_TRUE(BuildModbusLab(lab, modbus, &error)) << error.toStdString();
        StartSession();
        ASSERT_TRUE(WriteExampleMeasurements(dir.Path(), "4711", &error)) << error.toStdString();
        TLoadOptions options;
        options.AskActive = false;
        measurement = LoadMeasurement(ExampleMeasurementPaths(dir.Path()).value(0), session->MeasurementsList,
                                      options);
        ASSERT_NE(measurement, nullptr);
        web = std::make_unique<TWebView>(*session);
    }
    void TearDown() override {
        web.reset();
        TLabSessionTest::TearDown();
    }
    void Serve(const QString& address = QStringLiteral("127.0.0.1:0"), const QString& token = QString()) {
        QString error;
        ASSERT_TRUE(web->Start(address, token, &error)) << error.toStdString();
        port = web->Port();
        ASSERT_NE(port, 0);
    }
    // Runs the engine cycle until count runs are done.
    void RunsDone(int count) {
        session->StartTimer();
        ASSERT_TRUE(RunUntil([&] { return session->CompletedRuns >= count; }, 120000))
            << session->CompletedRuns << " runs";
    }
    THttpAnswer Get(const QByteArray& path, const QByteArray& headers = QByteArray()) {
        return WhileServing([=, this] { return HttpGet(port, path, headers); });
    }
    QJsonObject GetJson(const QByteArray& path, const QByteArray& headers = QByteArray()) {
        const THttpAnswer a = Get(path, headers);
        EXPECT_EQ(a.Status, 200) << path.constData() << " " << a.Error.toStdString() << a.Body.constData();
        return QJsonDocument::fromJson(a.Body).object();
    }
    QString Id() const { return measurement->objectName(); }
    // Waits (serving) until the published snapshot shows the condition.
    bool Published(const std::function<bool(const QJsonObject&)>& condition, int ms = 60000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (condition(GetJson("/api/v1/measurements/" + Id().toLatin1())))
                return true;
            RunUntil([] { return false; }, 200);
        }
        return false;
    }

    TStandardLab standard;
    TModbusLab modbus;
    TMeasurement* measurement = nullptr;
    std::unique_ptr<TWebView> web;
    quint16 port = 0;
};
