// The window with a week-long measurement open: the four-wire/furnace example with 2 nodes x
// 10^6 points and its two default graphs (point series: 4-pixel line and symbols). Measured
// offscreen in one run: opening the file, the first paint of the Graphs page, its repaint after
// a resize, and the resident memory of the process against the values the measurement holds.
//
//   bench_window [benchmark options]
//   bench_window --make-file PATH     (writes the file; run by the benchmark in a child process,
//                                      so that building it leaves nothing in this one)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QProcess>
#include <QTabWidget>
#include <QTemporaryDir>

#include <malloc.h>

#include "bigmeasurement.h"
#include "tavlo/folders.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphspage.h"
#include "tavlo/mainwindow.h"
#include "tavlo/numformat.h"
#include "tavlo/startup.h"
#include "tavlo/userinteraction.h"

namespace {
constexpr int Points = 1000000;

// A line of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMB(const char* key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(static_cast<int>(qstrlen(key)) + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

QString ThisProgram;

void BM_WindowGraphsPage2x1e6(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("week.mea"));
    if (QProcess::execute(ThisProgram, {QStringLiteral("--make-file"), path}) != 0 || !QFile::exists(path)) {
        state.SkipWithError("could not write the file");
        return;
    }
    for (auto _ : state) {
        malloc_trim(0);
        const double rssBefore = StatusMB("VmRSS:");
        TFormMainOptions options;
        options.InstallGuiInteraction = false;
        auto window = std::make_unique<TFormMain>(options);
        window->resize(1400, 900);
        window->show();
        QApplication::processEvents();
        const double rssWindow = StatusMB("VmRSS:");
        QElapsedTimer t;
        t.start();
        window->OpenFiles({path});
        QApplication::processEvents();
        const double open = t.nsecsElapsed() / 1e9;
        // The first click on the Graphs tab: the page shows and paints its graphs.
        t.restart();
        window->Pages->setCurrentWidget(window->GraphsPage);
        QApplication::processEvents();
        const QPixmap first = window->GraphsPage->grab();
        const double firstPaint = t.nsecsElapsed() / 1e9;
        double resize = 0;
        constexpr int resizes = 6;
        for (int k = 0; k < resizes; ++k) {
            t.restart();
            window->resize(k % 2 ? 1400 : 1300, k % 2 ? 900 : 850);
            QApplication::processEvents();
            const QPixmap again = window->GraphsPage->grab();
            resize += t.nsecsElapsed() / 1e9;
            benchmark::DoNotOptimize(again.cacheKey());
        }
        const double rssAfter = StatusMB("VmRSS:");
        // Nodes: time and three values per point; series: X and Y per point.
        const double valuesMB = (2.0 * Points * 4 * sizeof(double) + 2.0 * Points * 2 * sizeof(double)) / (1024.0 * 1024.0);
        state.counters["open_s"] = open;
        state.counters["first_paint_s"] = firstPaint;
        state.counters["repaint_after_resize_s"] = resize / resizes;
        state.counters["rss_before_window_MB"] = rssBefore;
        state.counters["rss_empty_window_MB"] = rssWindow;
        state.counters["rss_with_file_MB"] = rssAfter;
        state.counters["peak_rss_MB"] = StatusMB("VmHWM:");
        state.counters["values_MB"] = valuesMB;
        state.counters["rss_with_file_per_values"] = rssAfter / valuesMB;
        state.counters["rss_growth_per_values"] = (rssAfter - rssWindow) / valuesMB;
        benchmark::DoNotOptimize(first.cacheKey());
    }
}
BENCHMARK(BM_WindowGraphsPage2x1e6)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    InstallGraphFeed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    ThisProgram = QCoreApplication::applicationFilePath();
    SetDecimalSeparator(u'.');
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    if (argc == 3 && qstrcmp(argv[1], "--make-file") == 0)
        return bench::FourWireFurnace(Points)->Save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    QTemporaryDir data;
    SetDataFolder(data.path());
    PrepareDataFolder();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
