// The point journal: one engine run of 10 nodes with one point each, flushed to the disk, and
// the replay of 100 000 records (without graphs and with the default graph of every node)
// beside reading the same points from a measurement file.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

#include "tavlo/clock.h"
#include "tavlo/folders.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/pointjournal.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/userinteraction.h"

namespace {
constexpr int Nodes = 10;
constexpr int PointsPerNode = 10000; // 100 000 records in all

// In the working folder, so that the disk measured is the one the program runs on.
QTemporaryDir& Dir() {
    static QTemporaryDir dir(QDir::currentPath() + QStringLiteral("/bench-journal-XXXXXX"));
    return dir;
}

std::unique_ptr<TMeasurement> MakeMeasurement(int points) {
    auto m = std::make_unique<TMeasurement>();
    m->SetCaption("Benchmark");
    for (int n = 0; n < Nodes; ++n) {
        auto* node = new TMeasurementNode;
        node->setObjectName(QStringLiteral("N%1").arg(n + 1));
        node->NodeType = "M2";
        node->Active = true;
        for (int i = 0; i < points; ++i)
            node->AddData(46000.0 + i * 0.000694444, 10955.6222 + std::sin(i) * 3.5,
                          i % 7 ? 0.0 : NAN, 1e-6 * i);
        m->AddNode(node);
    }
    return m;
}

void AddRun(TMeasurement& m, int run) {
    for (int n = 0; n < Nodes; ++n) {
        TMeasurementNode* node = m.Node(n);
        node->LAM = Now(); // every execution notes its time, a state record each
        node->AddData(Now(), 100.0 + std::sin(run + n), NAN, NAN);
    }
}

// Journaling the points of one run: 10 point and 10 state records, one write, one fdatasync.
void BM_JournalOneRun(benchmark::State& state) {
    auto m = MakeMeasurement(0);
    m->Save(Dir().filePath("run.mea"));
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AddRun(*m, ++run);
        state.ResumeTiming();
        if (!m->JournalChanges())
            state.SkipWithError("journal not written");
    }
    state.counters["records/run"] = 2 * Nodes;
}
BENCHMARK(BM_JournalOneRun)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the flush: what the program itself spends.
void BM_JournalOneRunWithoutFlush(benchmark::State& state) {
    auto m = MakeMeasurement(0);
    m->Save(Dir().filePath("nosync.mea"));
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        AddRun(*m, ++run);
        state.ResumeTiming();
        if (!m->JournalChanges(false))
            state.SkipWithError("journal not written");
    }
}
BENCHMARK(BM_JournalOneRunWithoutFlush)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The disk's floor: the same bytes appended with write and fdatasync, nothing else.
void BM_DiskFloorAppendAndFdatasync(benchmark::State& state) {
    const QByteArray path = QFile::encodeName(Dir().filePath("floor.bin"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    const QByteArray bytes(2200, 'x'); // about what one run's records take
    for (auto _ : state)
        if (::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) != bytes.size() ||
            ::fdatasync(fd) != 0)
            state.SkipWithError("write failed");
    ::close(fd);
}
BENCHMARK(BM_DiskFloorAppendAndFdatasync)->Unit(benchmark::kMillisecond)->UseRealTime();

// A file without points and a journal of 100 000 points; the same points in a file.
struct TFiles {
    QString Journaled;
    QString Full;
};
const TFiles& Files() {
    static const TFiles files = [] {
        TFiles f{Dir().filePath("journaled.mea"), Dir().filePath("full.mea")};
        auto empty = MakeMeasurement(0);
        empty->Save(f.Journaled);
        auto full = MakeMeasurement(PointsPerNode);
        full->setObjectName(empty->objectName());
        full->Save(f.Full);
        QByteArray text = JournalHeaderLine(empty->objectName());
        for (int i = 0; i < PointsPerNode; ++i)
            for (int n = 0; n < Nodes; ++n)
                text += JournalPointLine(full->Node(n)->objectName(), i, full->Node(n)->GetData(i));
        QFile j(JournalPathOf(f.Journaled));
        j.open(QIODevice::WriteOnly);
        j.write(text);
        return f;
    }();
    return files;
}

std::unique_ptr<TMeasurement> Load(const QString& path) {
    TLoadOptions options;
    options.AskActive = false;
    return std::unique_ptr<TMeasurement>(LoadMeasurement(path, nullptr, options));
}

// The replay itself: reading, checking and applying 100 000 records.
void BM_Replay100000Records(benchmark::State& state) {
    const TFiles& files = Files();
    for (auto _ : state) {
        state.PauseTiming();
        auto m = MakeMeasurement(0);
        m->setObjectName(Load(files.Journaled)->objectName());
        state.ResumeTiming();
        const TJournalReplay r = ReplayPointJournal(*m, JournalPathOf(files.Journaled), true);
        if (r.Recovered != Nodes * PointsPerNode)
            state.SkipWithError("not every record was applied");
    }
    state.counters["records"] = Nodes * PointsPerNode;
}
BENCHMARK(BM_Replay100000Records)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same replay into a measurement with the default graphs (a series and its regression per
// node): the series take the recovered points once, as a batch, at the end.
void BM_Replay100000RecordsWithGraphs(benchmark::State& state) {
    const TFiles& files = Files();
    for (auto _ : state) {
        state.PauseTiming();
        auto m = MakeMeasurement(0);
        m->setObjectName(Load(files.Journaled)->objectName());
        for (int n = 0; n < Nodes; ++n)
            AddDefaultGraph(*m, *m->Node(n));
        state.ResumeTiming();
        const TJournalReplay r = ReplayPointJournal(*m, JournalPathOf(files.Journaled), true);
        if (r.Recovered != Nodes * PointsPerNode)
            state.SkipWithError("not every record was applied");
        state.PauseTiming();
        int points = 0;
        for (QObject* item : m->Graphs->Items())
            for (TRtSeries* s : static_cast<TRtGraph2D*>(item)->Series())
                if (auto* p = qobject_cast<TRtPointSeries*>(s))
                    points += p->Count();
        state.counters["series points"] = points;
        state.ResumeTiming();
    }
    state.counters["records"] = Nodes * PointsPerNode;
}
BENCHMARK(BM_Replay100000RecordsWithGraphs)->Unit(benchmark::kMillisecond)->Iterations(3);

// Opening: a file without points and its journal, against the same points in the file.
void BM_LoadWithJournal(benchmark::State& state) {
    const TFiles& files = Files();
    for (auto _ : state)
        if (Load(files.Journaled)->Node(0)->DataCount() != PointsPerNode)
            state.SkipWithError("journal not applied");
}
BENCHMARK(BM_LoadWithJournal)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LoadSamePointsFromFile(benchmark::State& state) {
    const TFiles& files = Files();
    for (auto _ : state)
        if (Load(files.Full)->Node(0)->DataCount() != PointsPerNode)
            state.SkipWithError("file not read");
}
BENCHMARK(BM_LoadSamePointsFromFile)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    InstallGraphFeed();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // graphs need fonts
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    SetDecimalSeparator(u'.');
    TRecordingUserInteraction ui;
    SetUserInteraction(&ui);
    SetDataFolder(Dir().path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetUserInteraction(nullptr);
    return 0;
}
