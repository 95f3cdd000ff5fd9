// tavlo-cli run --serve against tavlo-sim: followed by HTTP while it measures.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

#include "../serve/httpclient.h"
#include "simprocess.h"
#include "tavlo/devicetree.h"
#include "tavlosim/simlabsetup.h"
#include "testutil.h"

namespace {

// Runs tavlo-sim in the test folder and tavlo-cli with --serve in a child process, so the tests
// can query its HTTP view while it measures.
class CliServe : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.WaitUntilRunning().contains(QStringLiteral("Running until")));
        example = dir.Path("Measurements/Examples/FourWireFurnace.mea");
        // Only the devices the example uses: a Eurotherm on COM5 and a Prologix GPIB adapter on
        // COM33 with a K2000 multimeter at address 4.
        dir.Write("Device Setups/used.tdq",
                  "COM5\r\n\tEurotherm 3208 COM5 ADDR:1\r\nCOM33\r\n\tPrologix USB-GPIB device\r\n"
                  "\t\tMultimeter K2000 COM33 ADDR:4 EOS:0 GPIB IDN?:KEITHLEY INSTRUMENTS INC.,MODEL "
                  "2000,1187302,A20  /A02\r\n");
        TDeviceTree tree;
        ASSERT_TRUE(tree.LoadFromFile(dir.Path("Device Setups/used.tdq")));
        QByteArray text = dir.Read("Measurements/Examples/FourWireFurnace.mea");
        // The example is stored for the simulated laboratory's setup; its DeviceSetup is changed
        // to the ID of used.tdq so run accepts it with that setup.
        const QByteArray stored = "  DeviceSetup = '" + SimLabSetupID().toLatin1() + "'\r\n";
        ASSERT_TRUE(text.contains(stored));
        text.replace(stored, "  DeviceSetup = '" + tree.DeviceSetupID().toLatin1() + "'\r\n");
        dir.Write("Measurements/Examples/FourWireFurnace.mea", text);
    }
    void TearDown() override {
        // A test that failed before Stop leaves the child running; it is killed so it does not
        // outlive the fixture.
        if (run.state() != QProcess::NotRunning) {
            run.kill();
            run.waitForFinished();
        }
    }
    void Start(const QString& serve) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The variable is removed so the child does not inherit it from the test's environment.
        env.remove("TAVLO_WEB_TOKEN");
        // The settings of this test only (no window's token).
        env.insert("XDG_CONFIG_HOME", dir.Path("config"));
        run.setProcessEnvironment(env);
        run.start(QStringLiteral(TAVLO_CLI),
                  {"run", example, "--data-folder", dir.Path(), "--setup", dir.Path("Device Setups/used.tdq"),
                   "--minutes", "10", "--serve", serve});
        run.closeWriteChannel();
        ASSERT_TRUE(run.waitForStarted());
    }
    bool ReadUntil(const QByteArray& marker, int timeoutMs = 90000) {
        QElapsedTimer timer;
        timer.start();
        // Polls every 100 ms and stops on the marker, the time-out, or the child's exit, so a
        // crashed child does not cost the full time-out.
        while (!out.contains(marker) && timer.elapsed() < timeoutMs && run.state() == QProcess::Running) {
            run.waitForReadyRead(100);
            out += run.readAllStandardOutput();
        }
        return out.contains(marker);
    }
    quint16 AnnouncedPort() const {
        const auto m = QRegularExpression("Web view: http://127\\.0\\.0\\.1:(\\d+)/").match(QString::fromLocal8Bit(out));
        // 0 is never a usable port here, so callers assert it is nonzero.
        return m.hasMatch() ? m.captured(1).toUShort() : 0;
    }
    void Stop() {
        ::kill(static_cast<pid_t>(run.processId()), SIGTERM);
        ASSERT_TRUE(run.waitForFinished(90000));
        EXPECT_EQ(run.exitCode(), 0) << out.toStdString() << run.readAllStandardError().toStdString();
    }

    TTestFolder dir;
    // sim is declared after dir, so the folder exists when the simulator starts in it.
    TSimProcess sim{dir.Path()};
    QString example;
    QProcess run;
    QByteArray out;
};

} // namespace

TEST_F(CliServe, ARunIsFollowedOverHttp) {
    Start("127.0.0.1:0");
    ASSERT_TRUE(ReadUntil("Web view: ")) << out.toStdString();
    // Waiting for the first run to end means points should exist before the view is queried.
    ASSERT_TRUE(ReadUntil("Measuring loop ended")) << out.toStdString();
    const quint16 port = AnnouncedPort();
    ASSERT_NE(port, 0) << out.toStdString();
    EXPECT_FALSE(out.contains("access token")); // loopback: none
    QJsonObject detail;
    QElapsedTimer timer;
    timer.start();
    // The first run's points reach the published view within a second or so.
    while (timer.elapsed() < 30000) {
        const THttpAnswer list = HttpGet(port, "/api/v1/measurements");
        ASSERT_EQ(list.Status, 200) << list.Error.toStdString();
        const QJsonArray ms = QJsonDocument::fromJson(list.Body).object()["measurements"].toArray();
        ASSERT_EQ(ms.size(), 1);
        detail = QJsonDocument::fromJson(HttpGet(port, "/api/v1/measurements/" +
                                                           ms[0].toObject()["id"].toString().toLatin1())
                                             .Body)
                     .object();
        // Both conditions are needed: two nodes listed and a point in the second.
        if (detail["nodes"].toArray().size() == 2 && detail["nodes"].toArray()[1].toObject()["pointCount"].toInt() >= 1)
            break;
        QThread::msleep(200);
    }
    EXPECT_EQ(detail["state"].toString(), "running");
    ASSERT_EQ(detail["nodes"].toArray().size(), 2);
    EXPECT_GE(detail["nodes"].toArray()[1].toObject()["pointCount"].toInt(), 1);
    const THttpAnswer metrics = HttpGet(port, "/metrics");
    EXPECT_EQ(metrics.Status, 200);
    // The metrics text must contain a per-node point series.
    EXPECT_TRUE(metrics.Body.contains("tavlo_node_points{")) << metrics.Body.constData();
    Stop();
}

TEST_F(CliServe, BeyondLoopbackATokenIsMadeAndAsked) {
    // Listening on all interfaces rather than loopback makes the run create an access token and
    // require it.
    Start("0.0.0.0:0");
    ASSERT_TRUE(ReadUntil("Web view: ")) << out.toStdString();
    // Waiting for the end of the announcing line makes sure the whole token has been read.
    ASSERT_TRUE(ReadUntil("\n", 5000));
    ReadUntil("Running ");
    // The announced token is at least 40 URL-safe characters; the view link still names the
    // loopback address.
    const auto m = QRegularExpression("Web view: http://127\\.0\\.0\\.1:(\\d+)/ \\(listening on 0\\.0\\.0\\.0:\\d+\\), "
                                      "access token: ([A-Za-z0-9_-]{40,})")
                       .match(QString::fromLocal8Bit(out));
    ASSERT_TRUE(m.hasMatch()) << out.toStdString();
    const quint16 port = m.captured(1).toUShort();
    const QByteArray token = m.captured(2).toLatin1();
    // Without a token, and with a wrong bearer token, requests get 401; the announced token gets
    // 200.
    EXPECT_EQ(HttpGet(port, "/api/v1/measurements").Status, 401);
    EXPECT_EQ(HttpGet(port, "/metrics", "Authorization: Bearer nonsense\r\n").Status, 401);
    EXPECT_EQ(HttpGet(port, "/metrics", "Authorization: Bearer " + token + "\r\n").Status, 200);
    Stop();
}
