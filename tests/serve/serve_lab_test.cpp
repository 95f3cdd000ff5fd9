// The web view against a measurement running on the simulated laboratory, over real
// loopback connections.
#include <QBuffer>
#include <QFile>
#include <QElapsedTimer>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include <atomic>
#include <thread>

#include "servelab.h"
#include "tavlo/log.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"

namespace {

// Returns -1 when no node in the nodes array has the id, so a predicate such as >= 2 stays false
// until the node appears.
int PointCount(const QJsonObject& detail, const QString& node) {
    for (const QJsonValue& n : detail["nodes"].toArray())
        if (n.toObject()["id"].toString() == node)
            return n.toObject()["pointCount"].toInt();
    return -1;
}

} // namespace

TEST_F(TServeLabTest, EveryEndpointFollowsTheRunningMeasurement) {
    Serve();
    // Two completed runs first, so that each node has points before the list and detail are read.
    RunsDone(2);
    const QByteArray id = Id().toLatin1();
    const QJsonObject list = GetJson("/api/v1/measurements");
    // The assertion requires exactly one measurement in the list, so index 0 below is the
    // session's measurement.
    ASSERT_EQ(list["measurements"].toArray().size(), 1);
    const QJsonObject summary = list["measurements"].toArray()[0].toObject();
    EXPECT_EQ(summary["id"].toString(), Id());
    EXPECT_EQ(summary["caption"].toString(), measurement->Caption());
    EXPECT_EQ(summary["state"].toString(), "running");
    EXPECT_TRUE(summary["devicesValidated"].toBool());

    // The points as the session holds them, node by node, and new ones as they come.
    ASSERT_TRUE(Published([&](const QJsonObject& d) {
        // Requiring two points on both nodes keeps the per-node checks below from racing the first
        // runs.
        return PointCount(d, "N1") >= 2 && PointCount(d, "N2") >= 2;
    }));
    const QJsonObject detail = GetJson("/api/v1/measurements/" + id);
    const QJsonArray nodes = detail["nodes"].toArray();
    // The JSON node order must match NodeInOrder, because the loop pairs them by index.
    ASSERT_EQ(nodes.size(), measurement->NodeCount());
    for (int i = 0; i < nodes.size(); ++i) {
        const TMeasurementNode* node = measurement->NodeInOrder(i);
        const QJsonObject n = nodes[i].toObject();
        EXPECT_EQ(n["id"].toString(), node->objectName());
        EXPECT_EQ(n["caption"].toString(), node->Caption);
        EXPECT_EQ(n["type"].toString(), node->NodeType);
        EXPECT_GE(n["pointCount"].toInt(), 2);
        EXPECT_FALSE(n["lastPoint"].isNull());
    }
    // The second node in order; its points are compared below with sessionNode, taken at the same
    // index.
    const QByteArray node = nodes[1].toObject()["id"].toString().toLatin1();
    const QJsonObject all = GetJson("/api/v1/measurements/" + id + "/nodes/" + node + "/points?since=0");
    // The comparison below pairs served point i with session point i, so since=0 must return
    // points from the first one on.
    const int count = all["points"].toArray().size();
    ASSERT_GE(count, 2);
    const TMeasurementNode* sessionNode = measurement->NodeInOrder(1);
    for (int i = 0; i < count; ++i) {
        const QJsonArray values = all["points"].toArray()[i].toObject()["values"].toArray();
        // Non-finite values must appear as JSON null, since JSON has no NaN or infinity, while
        // finite ones must match exactly.
        const double v1 = sessionNode->Points()[i].Value1;
        if (std::isfinite(v1))
            EXPECT_DOUBLE_EQ(values[0].toDouble(), v1) << i;
        else
            EXPECT_TRUE(values[0].isNull()) << i;
    }
    // A script follows with since=next and gets only what is new.
    RunsDone(session->CompletedRuns + 2);
    // Waits until the node holds more points than the first answer did, so the since query below
    // has something new to return.
    ASSERT_TRUE(Published([&](const QJsonObject& d) { return PointCount(d, QString::fromLatin1(node)) > count; }));
    // next from the earlier answer is the cursor; with a count of 5 the first new point must carry
    // index 5, with no gap and no repeat.
    const QJsonObject newer = GetJson("/api/v1/measurements/" + id + "/nodes/" + node + "/points?since=" +
                                      QByteArray::number(all["next"].toInt()));
    ASSERT_GE(newer["points"].toArray().size(), 1);
    EXPECT_EQ(newer["points"].toArray()[0].toObject()["index"].toInt(), count);

    // The pages and their script and style, all from this server.
    for (const QByteArray& path : {QByteArray("/"), "/m/" + id, QByteArray("/static/tavlo.js"),
                                   QByteArray("/static/tavlo.css")}) {
        // Every page and asset must be served with 200, contain no absolute http or https URL, and
        // carry a CSP limited to its own origin.
        const THttpAnswer a = Get(path);
        EXPECT_EQ(a.Status, 200) << path.constData();
        EXPECT_FALSE(a.Body.contains("http://")) << path.constData();
        EXPECT_FALSE(a.Body.contains("https://")) << path.constData();
        EXPECT_TRUE(a.Header("Content-Security-Policy").contains("default-src 'self'"));
    }
    // The graphs as SVG, drawn once someone looks at the measurement.
    ASSERT_TRUE(Published([](const QJsonObject& d) {
        const QJsonArray graphs = d["graphs"].toArray();
        return !graphs.isEmpty() && graphs[0].toObject()["version"].toInt() > 0;
    }));
    const QJsonArray graphs = GetJson("/api/v1/measurements/" + id)["graphs"].toArray();
    // The number of served graphs must equal the measurement's own graph count.
    ASSERT_EQ(graphs.size(), measurement->Graphs->Count());
    const THttpAnswer svg = Get(graphs[0].toObject()["svg"].toString().toLatin1());
    EXPECT_EQ(svg.Status, 200);
    EXPECT_EQ(svg.Header("Content-Type"), "image/svg+xml");
    EXPECT_TRUE(svg.Body.contains("<svg")) << svg.Body.left(200).constData();
    // A path or polyline element shows that curves were drawn, not just an empty frame.
    EXPECT_TRUE(svg.Body.contains("<path") || svg.Body.contains("<polyline"));
    // The same picture as the graph's own SVG export (tavlo-cli render) of the same data.
    session->StopTimer();
    session->WaitForEngine(); // the run under way ends; without the timer nothing else releases it
    ASSERT_FALSE(session->EngineRunning());
    session->NotifyMeasurementChanged(measurement); // drawn anew from the data as it now is
    // The version before the notification; the wait below needs a newer one, so the served picture
    // reflects the frozen data.
    int version = graphs[0].toObject()["version"].toInt();
    ASSERT_TRUE(Published([&](const QJsonObject& d) {
        return d["graphs"].toArray()[0].toObject()["version"].toInt() > version;
    }));
    // The first graph is taken as TRtGraph2D, whose SaveImage writes the SVG export that the
    // served picture is compared with.
    auto* graph = static_cast<TRtGraph2D*>(measurement->Graphs->Items().value(0));
    QByteArray exported;
    QBuffer buffer(&exported);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(graph->SaveImage(&buffer, TRtGraph2D::ImageSvg));
    // Read again, so the svg link is that of the newest version.
    const QJsonArray now = GetJson("/api/v1/measurements/" + id)["graphs"].toArray();
    const THttpAnswer served = Get(now[0].toObject()["svg"].toString().toLatin1());
    ASSERT_EQ(served.Status, 200);
    // Rasterises at the SVG's own default size over white, so transparent areas compare as white
    // in both images.
    auto raster = [](const QByteArray& svgText) {
        QSvgRenderer renderer(svgText);
        QImage image(renderer.defaultSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        renderer.render(&painter);
        return image;
    };
    const QImage a = raster(served.Body), b = raster(exported);
    // With TAVLO_SERVE_SHOTS naming a directory, both rasters and both SVG texts are written there
    // for inspection; a file that cannot be opened is skipped.
    if (!qEnvironmentVariableIsEmpty("TAVLO_SERVE_SHOTS")) {
        a.save(qEnvironmentVariable("TAVLO_SERVE_SHOTS") + "/served.png");
        b.save(qEnvironmentVariable("TAVLO_SERVE_SHOTS") + "/exported.png");
        for (const auto& [name, text] : {std::pair{"/served.svg", served.Body}, std::pair{"/exported.svg", exported}}) {
            QFile file(qEnvironmentVariable("TAVLO_SERVE_SHOTS") + name);
            if (file.open(QIODevice::WriteOnly))
                file.write(text);
        }
    }
    // Equal sizes are required first, since the pixel loop reads both images at the same
    // coordinates.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.isNull());
    // Equal up to anti-aliasing (text lies a fraction of a pixel apart where the fonts
    // round differently): a pixel differs when no pixel next to it in the other
    // picture has its colour.
    auto near = [](QRgb p, QRgb q) {
        // Sums the absolute differences of the three colour channels, ignoring alpha; at most 150
        // out of a possible 765 counts as the same colour.
        return std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) <= 150;
    };
    int differing = 0, inked = 0;
    // Border pixels are skipped so that every 3x3 neighbourhood stays inside a.
    for (int y = 1; y + 1 < a.height(); ++y)
        for (int x = 1; x + 1 < a.width(); ++x) {
            const QRgb q = b.pixel(x, y);
            // inked counts the dark pixels of the export (gray under 200), the reference for how
            // much was drawn.
            inked += qGray(q) < 200 ? 1 : 0;
            bool matched = false;
            for (int dy = -1; dy <= 1 && !matched; ++dy)
                for (int dx = -1; dx <= 1 && !matched; ++dx)
                    matched = near(a.pixel(x + dx, y + dy), q);
            // A pixel of b counts as differing only when none of the nine pixels around it in a is
            // near its colour.
            differing += matched ? 0 : 1;
        }
    EXPECT_GT(inked, 1000);
    // Fewer than one in fifty inked pixels may differ: 5000 inked pixels allow at most 99.
    EXPECT_LT(differing, inked / 50) << differing << " of " << inked << " drawn pixels differ";
    // Restarts the timer stopped above, so the later sections see runs and ticks again.
    session->StartTimer();

    // The metrics hold the node's point count.
    const THttpAnswer metrics = Get("/metrics");
    EXPECT_EQ(metrics.Status, 200);
    // The trailing space in these names matches unlabelled series followed by their value.
    EXPECT_TRUE(metrics.Body.contains("tavlo_engine_runs_total "));
    EXPECT_TRUE(metrics.Body.contains("tavlo_node_points{measurement=\"" + id + "\""));
    EXPECT_TRUE(metrics.Body.contains("tavlo_engine_run_duration_seconds "));
    // The run duration must be a number, not NaN, once runs have completed.
    EXPECT_FALSE(metrics.Body.contains("tavlo_engine_run_duration_seconds NaN"));

    // Pausing the measurement shows on the start page's data.
    measurement->Active = false;
    session->NotifyMeasurementChanged(measurement);
    ASSERT_TRUE(Published([](const QJsonObject& d) { return d["state"].toString() == "paused"; }));
}

TEST_F(TServeLabTest, NothingIsChangedAndNoFileIsNamed) {
    Serve();
    RunsDone(1);
    // The engine is stopped first so that no run adds data between before and the final DataCount
    // check.
    session->StopTimer();
    session->WaitForEngine(); // the run under way ends; without the timer nothing else releases it
    ASSERT_FALSE(session->EngineRunning());
    const QByteArray id = Id().toLatin1();
    const int before = measurement->NodeInOrder(0)->DataCount();
    // Write methods and path escapes, both plain and percent-encoded, each aimed at files outside
    // what the server serves.
    const QByteArray requests[] = {
        "POST /api/v1/measurements/" + id + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}",
        "PUT /api/v1/measurements/" + id + " HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}",
        "DELETE /api/v1/measurements/" + id + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /../../../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /static/..%2f..%2fCMakeLists.txt HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET /m/" + id + "/graphs/..%2f..%2f..%2fetc%2fpasswd HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    for (const QByteArray& request : requests) {
        // HttpRaw sends each request exactly as written, method and escapes included, on its own
        // connection while the event loop serves.
        const THttpAnswer a = WhileServing([&] { return HttpRaw(port, request); });
        // Any of not found, method not allowed or bad request is accepted; a 200 fails the check.
        EXPECT_TRUE(a.Status == 404 || a.Status == 405 || a.Status == 400) << request.constData() << a.Status;
        // Entries in the passwd file start like root:, so their absence shows that the file was
        // not served.
        EXPECT_FALSE(a.Body.contains("root:")) << request.constData();
    }
    EXPECT_EQ(measurement->NodeInOrder(0)->DataCount(), before);
    // The measurement is still open after the DELETE attempt.
    EXPECT_TRUE(session->IsOpen(measurement));
}

TEST_F(TServeLabTest, BeyondLoopbackEveryRequestNeedsTheToken) {
    // Listening on every address needs a token: none is made up silently for the caller.
    TServeServer bare(web->State());
    QString error;
    // An empty token with a non-loopback address must fail, and the error text must mention the
    // token.
    EXPECT_FALSE(bare.Start(TServeAddress::Parse("0.0.0.0:0"), QString(), &error));
    EXPECT_TRUE(error.contains("token")) << error.toStdString();
    // The web view makes one and tells it.
    Serve("0.0.0.0:0");
    const QString token = web->Token();
    // The web view's own token must be at least 40 characters long and appear in its announcement.
    ASSERT_GE(token.size(), 40);
    EXPECT_TRUE(web->Announcement().contains(token));
    RunsDone(1);
    const QByteArray id = Id().toLatin1();
    // Captures log lines from here on for the count of refusal messages below.
    TLogCapture log;
    for (const QByteArray& path : {QByteArray("/"), QByteArray("/metrics"), QByteArray("/api/v1/measurements"),
                                   "/api/v1/measurements/" + id, "/m/" + id, QByteArray("/static/tavlo.js")}) {
        // Per path: no credentials and a wrong bearer token (the real one with a prefix) both get
        // 401 without the caption, while the right token as bearer or as cookie gets 200.
        const THttpAnswer none = Get(path);
        EXPECT_EQ(none.Status, 401) << path.constData();
        EXPECT_FALSE(none.Body.contains(measurement->Caption().toUtf8())) << path.constData();
        EXPECT_EQ(Get(path, "Authorization: Bearer wrong-" + token.toLatin1() + "\r\n").Status, 401);
        EXPECT_EQ(Get(path, "Authorization: Bearer " + token.toLatin1() + "\r\n").Status, 200) << path.constData();
        EXPECT_EQ(Get(path, "Cookie: tavlo_token=" + token.toLatin1() + "\r\n").Status, 200) << path.constData();
    }
    // The refusals from one source are logged once a minute.
    int logged = 0;
    for (const QString& line : log.Lines())
        logged += line.contains("Web view: refused a request from 127.0.0.1") ? 1 : 0;
    EXPECT_EQ(logged, 1) << log.Lines().join('\n').toStdString();
    // Six paths with two refused requests each give 12.
    EXPECT_GE(web->Server().RefusedCount(), 12);

    // The login page sets the cookie that the pages then carry.
    const QByteArray form = "token=" + QUrl::toPercentEncoding(token);
    const THttpAnswer login = WhileServing([&] {
        return HttpRaw(port, "POST /login HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Content-Length: " + QByteArray::number(form.size()) + "\r\n\r\n" + form);
    });
    // The right token gets 303 with Set-Cookie; the name=value part before the first semicolon is
    // sent back as the Cookie header.
    EXPECT_EQ(login.Status, 303);
    const QByteArray cookie = login.Header("Set-Cookie");
    EXPECT_TRUE(cookie.startsWith("tavlo_token=" + token.toLatin1() + ";")) << cookie.constData();
    EXPECT_EQ(Get("/", "Cookie: " + cookie.left(cookie.indexOf(';')) + "\r\n").Status, 200);
    const THttpAnswer wrong = WhileServing([&] {
        // Content-Length 11 matches "token=wrong" exactly.
        return HttpRaw(port, "POST /login HTTP/1.1\r\nHost: x\r\nContent-Length: 11\r\n\r\ntoken=wrong");
    });
    EXPECT_EQ(wrong.Status, 401);
    // A wrong token gets 401 and no cookie at all.
    EXPECT_TRUE(wrong.Header("Set-Cookie").isEmpty());
}

TEST_F(TServeLabTest, MalformedAndOversizedRequestsAreRefused) {
    // A short idle limit lets silent connections end well within the 20 s client read limit.
    web->Limits.IdleMs = 1500;
    Serve();
    struct Case {
        const char* what;
        QByteArray request;
        int status; // 0: the connection is closed without an answer
    } cases[] = {
        {"head without end, too long", "GET /" + QByteArray(40000, 'a'), 414},
        {"too many header fields",
         "GET / HTTP/1.1\r\n" + QByteArray("X-A: b\r\n").repeated(100) + "\r\n", 431},
        {"huge header field", "GET / HTTP/1.1\r\nX-A: " + QByteArray(30000, 'b') + "\r\n\r\n", 431},
        {"body too large", "POST /login HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n", 413},
        {"chunked body", "POST /login HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411},
        {"bad content length", "POST /login HTTP/1.1\r\nContent-Length: -5\r\n\r\n", 400},
        {"header without colon", "GET / HTTP/1.1\r\nnonsense\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        // Each case runs on a fresh connection; the 20 s read limit exceeds the idle limit, so the
        // server answers or closes first.
        const THttpAnswer a = WhileServing([&] { return HttpRaw(port, c.request, 20000); });
        // The head and any error are printed on failure to show what the server sent instead.
        EXPECT_EQ(a.Status, c.status) << c.what << ": " << a.Head.constData() << a.Error.toStdString();
        // An empty Error means an answer or a close came, not a time-out or a failed connect.
        EXPECT_TRUE(a.Error.isEmpty()) << c.what;
    }
    // Garbage is not answered as a request; the connection ends (at the latest when idle).
    const THttpAnswer garbage =
        WhileServing([&] { return HttpRaw(port, QByteArray("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", 15), 20000); });
    // The explicit length of 15 in the request above keeps its embedded zero bytes.
    EXPECT_NE(garbage.Status, 200);
    // Closed means the server ended the connection rather than Read timing out.
    EXPECT_TRUE(garbage.Closed) << garbage.Error.toStdString();
    // A client that says nothing is dropped after the idle time.
    const THttpAnswer silent = WhileServing([&] { return HttpRaw(port, QByteArray(), 20000); });
    // An empty request sends nothing, so only the idle limit can close this connection before the
    // 20 s read limit.
    EXPECT_TRUE(silent.Closed);
    // A half-sent request is dropped too, and the server still answers others.
    const THttpAnswer half = WhileServing([&] { return HttpRaw(port, "GET / HTTP/1.1\r\nHost:", 20000); });
    EXPECT_TRUE(half.Closed);
    // After all these, a normal request must still get 200.
    EXPECT_EQ(Get("/api/v1/measurements").Status, 200);
}

TEST_F(TServeLabTest, ManyClientsAtOnceNeitherStopTheEngineNorTheServer) {
    // Both limits are raised to 40, so the 20 clients fit, and later exactly 40 held connections
    // reach the bound.
    web->Limits.MaxConnections = 40;
    web->Limits.MaxPerSource = 40;
    Serve();
    RunsDone(1);
    const QByteArray id = Id().toLatin1();
    // 20 clients refresh the measurement page's data and graphs while the engine measures;
    // the ticks keep coming.
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0}, failed{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 20; ++c)
        clients.emplace_back([&, c] {
            // Each client keeps one connection and sends its requests one after another; Read
            // keeps any surplus bytes for the next answer.
            THttpConnection connection(port);
            int i = 0;
            while (!stop && i < 400) {
                const QByteArray path = (i++ + c) % 3 == 0 ? QByteArray("/metrics")
                                        : (i + c) % 3 == 1 ? "/api/v1/measurements/" + id
                                                           : QByteArray("/api/v1/measurements");
                if (!connection.Send("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n")) {
                    ++failed;
                    return;
                }
                const THttpAnswer a = connection.Read(20000);
                (a.Status == 200 ? answered : failed)++;
                if (a.Status != 200)
                    return;
            }
        });
    const qint64 ticks = session->TickCounter;
    const int runs = session->CompletedRuns;
    QElapsedTimer timer;
    timer.start();
    // Runs until two more runs have completed and at least 3 s have passed, 120 s at most.
    RunUntil([&] { return session->CompletedRuns >= runs + 2 && timer.elapsed() > 3000; }, 120000);
    stop = true;
    for (std::thread& t : clients)
        t.join();
    // No client may have had a send fail or a non-200 answer.
    EXPECT_EQ(failed.load(), 0);
    EXPECT_GT(answered.load(), 100);
    EXPECT_GE(session->CompletedRuns, runs + 2);
    // About ten ticks a second went on (generous: a loaded machine).
    EXPECT_GT(session->TickCounter - ticks, timer.elapsed() / 100 / 3);

    // Connections beyond the bound get 503 and are closed; the rest are served.
    std::vector<std::unique_ptr<THttpConnection>> held;
    // Forty open but idle connections fill MaxConnections, so the next connection gets 503.
    for (int c = 0; c < 40; ++c)
        held.push_back(std::make_unique<THttpConnection>(port));
    const THttpAnswer refused = WhileServing([&] { return HttpGet(port, "/"); });
    EXPECT_EQ(refused.Status, 503);
    // Closing them frees the slots; the server may notice the closes late, so a 200 is polled for
    // up to 20 s.
    held.clear();
    EXPECT_TRUE(RunUntil([&] {
        return WhileServing([&] { return HttpGet(port, "/api/v1/measurements"); }).Status == 200;
    }, 20000));
}

TEST_F(TServeLabTest, AVanishedInstrumentShowsAsFailingWithItsFailedReadings) {
    Serve();
    RunsDone(1);
    const QByteArray id = Id().toLatin1();
    // The GPIB adapter of the sample's multimeter goes away: its readings fail.
    lab.RemovePort("COM33");
    // The two runs after the removal give the failure time to be counted.
    const int runs = session->CompletedRuns;
    RunsDone(runs + 2);
    QJsonObject sample;
    // sample keeps the last node of type M4 in the published nodes, and the wait ends once it
    // reports a failed reading; otherwise the message prints it.
    ASSERT_TRUE(Published([&](const QJsonObject& d) {
        for (const QJsonValue& n : d["nodes"].toArray())
            if (n.toObject()["type"].toString() == "M4")
                sample = n.toObject();
        return sample["failedReadings"].toInt() >= 1;
    })) << QJsonDocument(sample).toJson().toStdString();
    EXPECT_TRUE(sample["failing"].toBool());
    EXPECT_FALSE(sample["failingSince"].toString().isEmpty());
    EXPECT_FALSE(sample["lastFailure"].toString().isEmpty());
    const QJsonObject list = GetJson("/api/v1/measurements");
    // The failure also shows in the list, both on the measurement's summary and in the overall
    // failedReadings total.
    EXPECT_TRUE(list["measurements"].toArray()[0].toObject()["failing"].toBool());
    EXPECT_GE(list["measurements"].toArray()[0].toObject()["failedReadings"].toInt(), 1);
    EXPECT_GE(list["failedReadings"].toInt(), 1);
    const QByteArray metrics = Get("/metrics").Body;
    const QByteArray node = sample["id"].toString().toLatin1();
    // Matches the failed-readings series with the measurement and node labels in that order, other
    // labels allowed between them, and captures the count after the closing brace.
    const QRegularExpression failed(QStringLiteral("tavlo_node_failed_readings\\{measurement=\"%1\"[^}]*node=\"%2\"[^}]*\\} (\\d+)")
                                        .arg(QString::fromLatin1(id), QString::fromLatin1(node)));
    const auto match = failed.match(QString::fromUtf8(metrics));
    ASSERT_TRUE(match.hasMatch()) << metrics.constData();
    EXPECT_GE(match.captured(1).toInt(), 1);
    // The trailing newline makes the match exact, so a count such as 10 would not pass.
    EXPECT_TRUE(metrics.contains("tavlo_failing_nodes 1\n")) << metrics.constData();
}

TEST_F(TServeLabTest, ThePublisherWorksRightAfterATickNotBetweenTicks) {
    Serve();
    web->Publisher()->PublishIntervalMs = 0;
    session->NotifyMeasurementChanged(measurement);
    // The snapshot before the tick, to tell whether the tick itself published anything.
    const auto before = web->State()->Snapshot();
    // Queued behind the tick: nothing is published while the tick runs...
    session->EngineTick();
    // Unchanged right after EngineTick returns: the publication is queued, not done inside the
    // tick.
    EXPECT_EQ(web->State()->Snapshot(), before);
    // ...and it is, from the posted events alone, before any timer could fire.
    QCoreApplication::sendPostedEvents();
    EXPECT_NE(web->State()->Snapshot(), before);
    // Without ticks the publisher's own timer keeps the snapshot fresh.
    const auto afterTick = web->State()->Snapshot();
    session->NotifyMeasurementChanged(measurement);
    // No tick runs now, so only the publisher's timer can change the snapshot within the 20 s.
    EXPECT_TRUE(RunUntil([&] { return web->State()->Snapshot() != afterTick; }, 20000));
}
