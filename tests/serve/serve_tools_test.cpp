// The web view as outside programs use it: a real browser and a real Prometheus, both on
// the loopback address.
#include <cmath>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrl>

#include "servelab.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"

namespace {

QString Program(const QStringList& names) {
    for (const QString& name : names) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    return QString();
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Colours drawn in the graph's own picture that are not grey, with their counts (the
// examples' series get colours of the palette, some of them pale).
QHash<QRgb, int> GraphColours(const QImage& image) {
    QHash<QRgb, int> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() == 255 && std::max({c.red(), c.green(), c.blue()}) -
                                        std::min({c.red(), c.green(), c.blue()}) > 25)
                ++colours[c.rgb() & 0xFFFFFF];
        }
    return colours;
}

int PixelsOf(const QImage& shot, const QSet<QRgb>& colours) {
    int count = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb p = shot.pixel(x, y) & 0xFFFFFF;
            for (QRgb c : colours)
                if (std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) < 40) {
                    ++count;
                    break;
                }
        }
    return count;
}

// Each node's caption, point count and how many of its points have a NaN first value.
QString NodeValues(const TMeasurement& m) {
    QStringList parts;
    for (int i = 0; i < m.NodeCount(); ++i) {
        const TMeasurementNode* node = m.Node(i);
        int nan = 0;
        for (int k = 0; k < node->DataCount(); ++k)
            nan += std::isnan(node->GetData(k).Value1) ? 1 : 0;
        parts << QStringLiteral("%1: %2 points, %3 NaN").arg(node->Caption).arg(node->DataCount()).arg(nan);
    }
    return parts.join(QStringLiteral("; "));
}

class ServeTools : public TServeLabTest {
protected:
    QImage Screenshot(const QString& chromium, const QByteArray& path, const QString& name) {
        const QString file = dir.Path(name);
        QProcess browser;
        browser.setProgram(chromium);
        browser.setArguments({"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                              "--no-first-run", "--disable-extensions", "--disable-sync",
                              "--user-data-dir=" + dir.Path("chromium-profile"), "--window-size=1000,1600",
                              "--virtual-time-budget=6000", "--screenshot=" + file,
                              QStringLiteral("http://127.0.0.1:%1").arg(port) + QString::fromLatin1(path)});
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.start();
        EXPECT_TRUE(RunUntil([&] { return browser.state() == QProcess::NotRunning; }, 120000))
            << browser.readAll().toStdString();
        if (browser.state() != QProcess::NotRunning) {
            browser.kill();
            browser.waitForFinished();
        }
        QImage shot(file);
        // TAVLO_SERVE_SHOTS=DIR keeps the pictures for a look.
        if (!qEnvironmentVariableIsEmpty("TAVLO_SERVE_SHOTS"))
            QFile::copy(file, qEnvironmentVariable("TAVLO_SERVE_SHOTS") + u'/' + name);
        EXPECT_FALSE(shot.isNull()) << "no screenshot from chromium: " << browser.readAll().toStdString();
        return shot;
    }
};

} // namespace

TEST_F(ServeTools, HeadlessChromiumShowsTheStartPageAndTheGraphs) {
    const QString chromium = Program({"chromium", "chromium-browser"});
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/setup.sh installs it)";
    Serve();
    RunsDone(3);
    const QByteArray id = Id().toLatin1();
    // Looked at once, the graphs are drawn; the page then shows them at its first refresh.
    ASSERT_TRUE(Published([](const QJsonObject& d) {
        const QJsonArray graphs = d["graphs"].toArray();
        return !graphs.isEmpty() && graphs[0].toObject()["version"].toInt() > 0;
    }));
    auto* graph = static_cast<TRtGraph2D*>(measurement->Graphs->Items().value(0));
    ASSERT_NE(graph, nullptr);
    // A slow machine may fail the first readings (NaN, nothing drawn): measuring goes on until
    // the graph's own picture shows its line.
    QSet<QRgb> colours;
    QElapsedTimer sinceLook;
    RunUntil(
        [&] {
            if (sinceLook.isValid() && sinceLook.elapsed() < 500)
                return false;
            sinceLook.start();
            const QHash<QRgb, int> drawn = GraphColours(graph->AsTBitmap());
            for (auto it = drawn.cbegin(); it != drawn.cend(); ++it)
                if (it.value() >= 20)
                    colours.insert(it.key());
            return !colours.isEmpty();
        },
        120000);
    ASSERT_FALSE(colours.isEmpty()) << "the graph draws no coloured line after " << session->CompletedRuns
                                    << " runs; " << NodeValues(*measurement).toStdString();

    const QImage startShot = Screenshot(chromium, "/", "start.png");
    const QImage pageShot = Screenshot(chromium, "/m/" + id, "measurement.png");
    ASSERT_FALSE(startShot.isNull());
    ASSERT_FALSE(pageShot.isNull());
    session->StopTimer();
    // The start page lists the measurement, measuring: its "running" badge (green) is there.
    EXPECT_GT(PixelsOf(startShot, {qRgb(0x1d, 0x7a, 0x35)}), 50);
    // The measurement page shows the graph: its line colours cover many pixels, where the
    // start page has (almost) none of them.
    const int onPage = PixelsOf(pageShot, colours);
    const int onStart = PixelsOf(startShot, colours);
    EXPECT_GT(onPage, 150) << "graph colours on the measurement page";
    EXPECT_GT(onPage, 5 * (onStart + 10));
    // The page is mostly light (not an error page) and the graph lies in its upper part.
    int graphRows = 0;
    for (int y = 0; y < pageShot.height() / 2; ++y) {
        int hits = 0;
        for (int x = 0; x < pageShot.width(); ++x) {
            const QRgb p = pageShot.pixel(x, y) & 0xFFFFFF;
            for (QRgb c : colours)
                if (std::abs(qRed(p) - qRed(c)) + std::abs(qGreen(p) - qGreen(c)) + std::abs(qBlue(p) - qBlue(c)) < 40) {
                    ++hits;
                    break;
                }
        }
        graphRows += hits > 0 ? 1 : 0;
    }
    EXPECT_GT(graphRows, 40) << "rows of the upper half that show the graph's colours";
}

TEST_F(ServeTools, PrometheusScrapesThePointCount) {
    const QString prometheus = Program({"prometheus"});
    if (prometheus.isEmpty())
        GTEST_SKIP() << "prometheus is not installed (scripts/setup.sh installs it)";
    // With a token, as a lab's Prometheus would scrape a station beyond loopback.
    Serve("127.0.0.1:0", "prometheus-test-token");
    RunsDone(2);
    session->StopTimer();
    session->WaitForEngine(); // the run under way ends; without the timer nothing else releases it
    ASSERT_FALSE(session->EngineRunning());
    const TMeasurementNode* node = measurement->NodeInOrder(1);
    const int count = node->DataCount();
    ASSERT_GT(count, 0);

    const quint16 promPort = FreePort();
    dir.Write("prometheus.yml", QStringLiteral("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                                               "scrape_configs:\n  - job_name: tavlo\n"
                                               "    authorization:\n      credentials: prometheus-test-token\n"
                                               "    static_configs:\n      - targets: ['127.0.0.1:%1']\n")
                                    .arg(port)
                                    .toUtf8());
    QProcess server;
    server.setProgram(prometheus);
    server.setArguments({"--config.file=" + dir.Path("prometheus.yml"), "--storage.tsdb.path=" + dir.Path("tsdb"),
                         QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(promPort), "--log.level=warn"});
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start();
    ASSERT_TRUE(server.waitForStarted(20000));
    const QByteArray query = "/api/v1/query?query=" +
                             QUrl::toPercentEncoding("tavlo_node_points{node=\"" + node->objectName() +
                                                     "\",measurement=\"" + Id() + "\"}");
    QString seen;
    const bool scraped = RunUntil(
        [&] {
            const THttpAnswer a = WhileServing([&] { return HttpGet(promPort, query); }, 10000);
            const QJsonArray result =
                QJsonDocument::fromJson(a.Body).object()["data"].toObject()["result"].toArray();
            if (result.isEmpty())
                return false;
            seen = result[0].toObject()["value"].toArray()[1].toString();
            return seen == QString::number(count);
        },
        90000);
    const QByteArray output = server.readAll();
    server.terminate();
    if (!server.waitForFinished(20000))
        server.kill();
    EXPECT_TRUE(scraped) << "Prometheus answered " << seen.toStdString() << ", the node has " << count
                         << "\n" << output.toStdString();
}
