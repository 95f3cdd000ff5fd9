// Series from node data at a week of points: a refill ("Draw serie", load, delete), the update
// after one engine run, and loading the file with its graphs beside the floor of reading its
// bytes and converting every number with std::from_chars.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <charconv>
#include <cstring>
#include <malloc.h>
#include <memory>

#include "bigmeasurement.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurementfile.h"
#include "tavlo/numformat.h"
#include "tavlo/userinteraction.h"

namespace {

TRtPointSeries* FirstSeries(const TMeasurement& m) {
    for (QObject* item : m.Graphs->Items())
        if (auto* graph = qobject_cast<TRtGraph2D*>(item))
            for (TRtSeries* s : graph->Series())
                if (auto* p = qobject_cast<TRtPointSeries*>(s))
                    return p;
    return nullptr;
}

// Refill of one series from its node's points.
void BM_SeriesRefill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto m = bench::FourWireFurnace(n, false);
    TRtPointSeries* s = FirstSeries(*m);
    for (auto _ : state) {
        GraphFeed(*m).RebuildSeries(*s);
        if (s->Count() != n)
            state.SkipWithError("refill incomplete");
    }
    state.SetComplexityN(n);
    state.counters["ns_per_point"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_SeriesRefill)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One engine run: a new point in each node, then the series update (both series at 10^6).
void BM_SeriesUpdatePerRun1e6(benchmark::State& state) {
    constexpr int n = 1000000;
    auto m = bench::FourWireFurnace(n);
    GraphFeed(*m).UpdateSeries(); // the first update validates the expressions
    int i = n + 1;
    for (auto _ : state) {
        state.PauseTiming();
        m->Node(0)->AddData(bench::PointTime(i), bench::Furnace(i), NAN, NAN);
        m->Node(1)->AddData(bench::PointTime(i), bench::Sample(i), NAN, NAN);
        ++i;
        state.ResumeTiming();
        GraphFeed(*m).UpdateSeries();
    }
    state.counters["points"] = FirstSeries(*m)->Count();
}
BENCHMARK(BM_SeriesUpdatePerRun1e6)->Unit(benchmark::kMicrosecond)->Iterations(200);

QTemporaryDir& Dir() {
    static QTemporaryDir dir;
    return dir;
}

const QString& BigFile() {
    static const QString path = [] {
        const QString p = Dir().filePath("week.mea");
        bench::FourWireFurnace(1000000)->Save(p);
        return p;
    }();
    return path;
}

// Resident memory in MB (VmRSS of /proc/self/status).
double ResidentMB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

void BM_LoadWithGraphs1e6(benchmark::State& state) {
    const QString path = BigFile();
    double held = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = ResidentMB();
        TLoadOptions options;
        options.AskActive = false;
        std::unique_ptr<TMeasurement> m(LoadMeasurement(path, nullptr, options));
        if (!m || m->NodeCount() != 2 || m->Graphs->Count() != 2 || FirstSeries(*m)->Count() != 1000000)
            state.SkipWithError("load failed");
        malloc_trim(0);
        held = ResidentMB() - before;
    }
    // Nodes: time and three values per point; series: X and Y per point.
    const double values = (2.0 * 1000000 * 4 * 8 + 2.0 * 1000000 * 2 * 8) / (1024.0 * 1024.0);
    state.counters["MB"] = static_cast<double>(QFile(path).size()) / 1e6;
    state.counters["held_MB"] = held;
    state.counters["held_per_values"] = held / values;
}
BENCHMARK(BM_LoadWithGraphs1e6)->Unit(benchmark::kMillisecond)->Iterations(3);

// The floor: read the bytes and convert every number in them with std::from_chars.
void BM_LoadFloorReadFromChars1e6(benchmark::State& state) {
    const QString path = BigFile();
    for (auto _ : state) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            state.SkipWithError("no file");
        const QByteArray bytes = f.readAll();
        const char* p = bytes.constData();
        const char* end = p + bytes.size();
        double sum = 0;
        long numbers = 0;
        while (p < end) {
            if ((*p >= '0' && *p <= '9') || *p == '-') {
                double v = 0;
                const auto r = std::from_chars(p, end, v);
                if (r.ptr > p && r.ec == std::errc()) {
                    sum += v;
                    ++numbers;
                    p = r.ptr;
                    continue;
                }
            }
            ++p;
        }
        benchmark::DoNotOptimize(sum);
        state.counters["numbers"] = static_cast<double>(numbers);
    }
}
BENCHMARK(BM_LoadFloorReadFromChars1e6)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    InstallGraphFeed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Logged as the window has it by default: the common log lines reach no output.
    QLoggingCategory::setFilterRules(QStringLiteral("Common.info=false\nMain form.info=false"));
    // TAVLO_BENCH_SEPARATOR=, : the week's file written and read with a comma decimal mark.
    const QString separator = qEnvironmentVariable("TAVLO_BENCH_SEPARATOR", QStringLiteral("."));
    SetDecimalSeparator(separator.isEmpty() ? u'.' : separator.at(0).unicode());
    TRecordingUserInteraction ui;
    SetUserInteraction(&ui);
    // --write FILE: only writes the week's file (for timing tavlo-cli info on it).
    if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
        const bool saved = bench::FourWireFurnace(1000000)->Save(QString::fromLocal8Bit(argv[2]));
        SetUserInteraction(nullptr);
        return saved ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetUserInteraction(nullptr);
    return 0;
}
