// The engine's 100 ms tick while the web view serves clients.
//
// The four-wire/furnace example measures on the in-process simulated laboratory; its nodes
// are first given a history of points (--history N, default 20000 each: about a day at a
// point every 4 s) so that drawing the graphs is real work. The session's timer is replaced by
// one of the same kind that calls EngineTick and notes when each tick comes; the tick delay
// is the time between two ticks beyond 100 ms. Scenarios, each --seconds long (default 60):
//   off          no web view
//   idle         the web view serving, nobody asking
//   20 clients   20 threads, each with its own keep-alive connection, fetching in turn the
//                measurement's JSON, a graph's SVG, the list and /metrics, without pause
//                (a browser refreshes every 2 s; this is far more). They stand in for
//                browsers on other computers and run at nice 19; the server thread runs
//                at nice 10 as in the program.
// Printed: ticks, tick delay p50 / p99 / max in ms, answers per second, publish and graph
// drawing time on the main thread.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "../tests/serve/httpclient.h"
#include "tavlo/clock.h"
#include "tavlo/folders.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/servepublisher.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/webview.h"
#include "tavlosim/examples.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/simlab.h"
#include "tavlosim/standardlab.h"

namespace {

struct TFigures {
    int Ticks = 0;
    double P50 = 0, P99 = 0, Max = 0;
    int Runs = 0;
    long Answers = 0;
    long Failures = 0;
};

double Percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * (v.size() - 1) + 0.5));
    return v[i];
}

TFigures Measure(TTavloSession& session, int seconds, quint16 port, int clients, const QByteArray& id) {
    std::vector<double> delays;
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    QTimer tick; // as the session's own: 100 ms, coarse
    tick.setInterval(100);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (last >= 0)
            delays.push_back(std::max(0.0, (now - last) / 1e6 - 100.0));
        last = now;
        session.EngineTick();
    });
    std::atomic<bool> stop{false};
    std::atomic<long> answers{0}, failures{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            // The clients stand in for browsers on other computers: they yield the processor.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
            const QByteArray paths[] = {"/api/v1/measurements/" + id, "/m/" + id + "/graphs/1.svg",
                                        "/api/v1/measurements", "/metrics", "/m/" + id + "/graphs/2.svg"};
            int i = c;
            while (!stop) {
                THttpConnection connection(port);
                while (!stop) {
                    const QByteArray& path = paths[i++ % 5];
                    if (!connection.Send("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"))
                        break;
                    const THttpAnswer a = connection.Read(20000);
                    if (a.Status == 200 || a.Status == 503)
                        ++answers;
                    else
                        ++failures;
                    if (a.Closed || !a.Error.isEmpty())
                        break;
                }
            }
        });
    const int runsBefore = session.CompletedRuns;
    tick.start();
    QElapsedTimer wall;
    wall.start();
    while (wall.elapsed() < seconds * 1000LL)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    stop = true;
    for (std::thread& t : threads)
        t.join();
    session.WaitForEngine();
    TFigures f;
    f.Ticks = static_cast<int>(delays.size());
    f.P50 = Percentile(delays, 0.50);
    f.P99 = Percentile(delays, 0.99);
    f.Max = delays.empty() ? 0 : *std::max_element(delays.begin(), delays.end());
    f.Runs = session.CompletedRuns - runsBefore;
    f.Answers = answers;
    f.Failures = failures;
    return f;
}

void Print(const char* name, const TFigures& f, int seconds) {
    std::printf("%-12s ticks %5d  delay p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  runs %4d  answers/s %8.1f  "
                "failed %ld\n",
                name, f.Ticks, f.P50, f.P99, f.Max, f.Runs, double(f.Answers) / seconds, f.Failures);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    InstallGraphFeed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    int seconds = 60, history = 20000, clients = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QLatin1String("--seconds"))
            seconds = args[i + 1].toInt();
        if (args[i] == QLatin1String("--history"))
            history = args[i + 1].toInt();
        if (args[i] == QLatin1String("--clients"))
            clients = args[i + 1].toInt();
    }
    THeadlessUserInteraction ui;
    SetUserInteraction(&ui);
    QTemporaryDir dir;
    SetDataFolder(dir.path());
    TSimLab lab;
    TStandardLab standard;
    TModbusLab modbus;
    QString error;
    if (!BuildStandardLab(lab, standard, &error) || !BuildModbusLab(lab, modbus, &error)) {
        std::fprintf(stderr, "laboratory: %s\n", qPrintable(error));
        return 1;
    }
    lab.Start();
    lab.WritePortMap(dir.path());
    TTavloSession session;
    session.SetDeviceSetupID(QStringLiteral("4711"));
    session.SetDevicesValidated(true);
    session.LastAutosave = Now();
    if (!WriteExampleMeasurements(dir.path(), QStringLiteral("4711"), &error)) {
        std::fprintf(stderr, "examples: %s\n", qPrintable(error));
        return 1;
    }
    TLoadOptions options;
    options.AskActive = false;
    TMeasurement* m = LoadMeasurement(ExampleMeasurementPaths(dir.path()).value(0), session.MeasurementsList, options);
    if (!m)
        return 1;
    // A history: a point every 4 s up to now.
    const double start = Now() - history * 4.0 / SecondsPerDay;
    for (QObject* item : m->Nodes->Items()) {
        auto* node = static_cast<TMeasurementNode*>(item);
        for (int i = 0; i < history; ++i)
            node->AddData(start + i * 4.0 / SecondsPerDay, 100 + 10 * std::sin(i / 500.0), 20 + i * 1e-3, 0);
    }
    GraphFeed(*m).UpdateSeries();
    m->LastMeasured = Now();
    session.StopTimer();
    const QByteArray id = m->objectName().toLatin1();
    std::printf("bench_serve_load: %d s per scenario, %d points of history per node, %d graphs, %s\n", seconds,
                history, m->Graphs->Count(), qPrintable(QThread::currentThread()->objectName()));

    Print("off", Measure(session, seconds, 0, 0, id), seconds);

    TWebView web(session);
    if (!web.Start(QStringLiteral("127.0.0.1:0"), QString(), &error)) {
        std::fprintf(stderr, "web view: %s\n", qPrintable(error));
        return 1;
    }
    // Main-thread cost of the web view: publishes and graph drawings timed around the
    // publisher's own work.
    Print("idle", Measure(session, seconds, web.Port(), 0, id), seconds);
    const TFigures loaded = Measure(session, seconds, web.Port(), clients, id);
    char name[32];
    std::snprintf(name, sizeof name, "%d clients", clients);
    Print(name, loaded, seconds);

    // The publisher's main-thread work alone: a publish with graph drawing, and without.
    std::vector<double> withGraphs, withoutGraphs;
    for (int i = 0; i < 20; ++i) {
        web.State()->NoteDemand(QString::fromLatin1(id));
        GraphFeed(*m).UpdateSeries(); // new data: the graphs are drawn again
        session.NotifyMeasurementChanged(m);
        QElapsedTimer t;
        web.Publisher()->GraphIntervalMs = 0;
        t.start();
        web.Publisher()->Publish();
        withGraphs.push_back(t.nsecsElapsed() / 1e6);
        t.restart();
        web.Publisher()->Publish();
        withoutGraphs.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("publish on the main thread: with recording the %d graphs' painting median %.2f ms (max %.2f), "
                "without drawing median %.2f ms (max %.2f)\n",
                m->Graphs->Count(), Percentile(withGraphs, 0.5),
                *std::max_element(withGraphs.begin(), withGraphs.end()), Percentile(withoutGraphs, 0.5),
                *std::max_element(withoutGraphs.begin(), withoutGraphs.end()));
    web.Stop();
    SetUserInteraction(nullptr);
    lab.Stop();
    return loaded.Failures == 0 ? 0 : 1;
}
