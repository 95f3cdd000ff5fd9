/*
 * Tests the point journal, which keeps the points and node states added after the last save.
 * JournalChanges writes records, ReadPointJournal and ParsePointJournal read them back, and
 * LoadMeasurement and ReplayPointJournal apply them. The PointJournal fixture points the data
 * folder, XDG_STATE_HOME and TMPDIR into a temporary folder, so fallback journals land there, and
 * it records the messages the model shows. Saved writes a two-node measurement, Load reopens it,
 * and Aside lists journals moved beside the file under a kind name. A full disk is imitated by
 * lowering RLIMIT_FSIZE while SIGXFSZ is ignored, so writes fail instead of ending the process.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QFileInfo>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tavlo/folders.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementgraphs.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointjournal.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {

// Compares the bit patterns, so NaN matches a NaN with the same payload and -0.0 differs from
// +0.0, which == cannot tell.
bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool SamePoint(const TMeasurementResult& a, const TMeasurementResult& b) {
    return SameBits(a.Time, b.Time) && SameBits(a.Value1, b.Value1) &&
           SameBits(a.Value2, b.Value2) && SameBits(a.Value3, b.Value3);
}

// Values that decimal text of 15 digits would not keep.
TMeasurementResult Awkward(int i) {
    // Worked example: Awkward(1) is {46000.1 + 1/3, 0.25, NaN, 2 × denorm_min}. Even indices give
    // -0.0 instead of NaN, and the subnormal Value3 always differs per index, so a point can only
    // come back exactly from its bits.
    return {46000.1 + i / 3.0, 1.0 / (i + 3), i % 2 ? std::numeric_limits<double>::quiet_NaN() : -0.0,
            std::numeric_limits<double>::denorm_min() * (i + 1)};
}

// Type M2 unless given; the node is active and handed to the measurement, and the pointer is
// returned for adding points.
TMeasurementNode* AddNode(TMeasurement& m, const QString& name, const QString& type = "M2") {
    auto* node = new TMeasurementNode;
    node->setObjectName(name);
    node->NodeType = type;
    node->Active = true;
    m.AddNode(node);
    return node;
}

// Every file below a folder with its content.
QMap<QString, QByteArray> Snapshot(const QString& root) {
    // Files that cannot be opened are stored as "?" so the snapshot can still be compared;
    // QDir::Hidden makes dot files count too.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        files.insert(path, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("?"));
    }
    return files;
}

// A file size limit for this process (as a full disk): writes beyond it fail with EFBIG.
class TFileSizeLimit {
public:
    // Only the soft limit is lowered. SIGXFSZ is set to ignored first because its default action
    // ends the process when a write crosses the limit; ignored, the write fails with EFBIG
    // instead. Set tells whether setrlimit worked, and the tests ASSERT it.
    explicit TFileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = FOld;
        small.rlim_cur = bytes;
        FSet = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // Restores the old limit and handler whether or not setting succeeded, so later writes in the
    // test see the normal limit again.
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    bool Set() const { return FSet; }

private:
    struct rlimit FOld {};
    void (*FOldHandler)(int) = nullptr;
    bool FSet = false;
};

class PointJournal : public ::testing::Test {
protected:
    // SetDataFolder moves the autosave and fallback places into the test folder; one test below
    // finds the fallback journal under data/Measurements/Autosave there.
    void SetUp() override {
        scope = std::make_unique<TUserInteractionScope>(ui);
        SetDataFolder(dir.Path("data"));
        QDir().mkpath(dir.Path("data"));
        // The fallback places of this test, not the user's.
        oldState = qgetenv("XDG_STATE_HOME");
        oldTemp = qgetenv("TMPDIR");
        qputenv("XDG_STATE_HOME", dir.Path("state").toLocal8Bit());
        qputenv("TMPDIR", dir.Path("tmp").toLocal8Bit());
        QDir().mkpath(dir.Path("tmp"));
    }
    // Puts back the two variables saved in SetUp so later tests see the environment as before.
    void TearDown() override {
        qputenv("XDG_STATE_HOME", oldState);
        qputenv("TMPDIR", oldTemp);
    }
    // Lists every *.journal* file in every fallback folder, as full paths; the tests expect it to
    // be empty unless the journal could not be written beside the file.
    QStringList FallbackJournals() const {
        QStringList found;
        for (const QString& folder : JournalFallbackFolders())
            for (const QString& f : QDir(folder).entryList({"*.journal*"}, QDir::Files))
                found << folder + "/" + f;
        return found;
    }
    QByteArray oldState, oldTemp;
    // A saved measurement of two nodes with two points each.
    std::unique_ptr<TMeasurement> Saved(const QString& file = "m.mea") {
        auto m = std::make_unique<TMeasurement>();
        m->SetCaption("Sample A");
        for (const char* name : {"N1", "N2"}) {
            TMeasurementNode* node = AddNode(*m, name);
            node->AddData(Awkward(0));
            node->AddData(Awkward(1));
        }
        EXPECT_TRUE(m->Save(dir.Path(file)));
        return m;
    }
    // Returns null when the load fails; AskActive is off in every load of these tests.
    std::unique_ptr<TMeasurement> Load(const QString& file = "m.mea") {
        TLoadOptions options;
        options.AskActive = false;
        return std::unique_ptr<TMeasurement>(LoadMeasurement(dir.Path(file), nullptr, options));
    }
    QString Journal(const QString& file = "m.mea") const { return JournalPathOf(dir.Path(file)); }
    // Journals moved away by a load are named m.mea.journal.<kind>-…; the kinds checked below are
    // damaged, other, unreadable and superseded.
    QStringList Aside(const QString& kind) const {
        return QDir(dir.Path()).entryList({"m.mea.journal." + kind + "-*"}, QDir::Files);
    }

    TTestFolder dir;
    TRecordingUserInteraction ui;
    // Declared after ui, so the scope is destroyed first and never outlives the recorder it routes
    // messages to.
    std::unique_ptr<TUserInteractionScope> scope;
};

} // namespace

TEST(JournalRecords, CarryTheBitsOfEveryValueAndAChecksum) {
    TTestFolder dir;
    // The header carries a 20-character measurement name; each point line carries node, index and
    // value.
    QByteArray text = JournalHeaderLine("ABCDEFGHIJKLMNOPQRST");
    for (int i = 0; i < 4; ++i)
        text += JournalPointLine("N7", i, Awkward(i));
    dir.Write("j", text);
    const TJournalContents c = ReadPointJournal(dir.Path("j"));
    ASSERT_TRUE(c.HeaderValid);
    EXPECT_EQ(c.MeasurementName, "ABCDEFGHIJKLMNOPQRST");
    ASSERT_EQ(c.Records.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(c.Records[i].Node, "N7");
        EXPECT_EQ(c.Records[i].Index, i);
        EXPECT_TRUE(SamePoint(c.Records[i].Value, Awkward(i))) << i;
    }
    EXPECT_EQ(c.BadLines, 0);
    EXPECT_FALSE(c.TornTail);
    // The checksum is the CRC-32 of the line before it.
    EXPECT_EQ(Crc32("123456789", 9), 0xCBF43926u);
}

TEST(JournalRecords, ADamagedLineIsFoundWhereverItIs) {
    // One flipped character in a line: in the middle it is damage, at the end a torn record.
    const QByteArray head = JournalHeaderLine("ABCDEFGHIJKLMNOPQRST");
    const QByteArray p0 = JournalPointLine("N1", 0, Awkward(0));
    const QByteArray p1 = JournalPointLine("N1", 1, Awkward(1));
    QByteArray flipped = p0;
    // Toggles one character between '1' and '2', so the line's checksum no longer matches.
    flipped[10] = flipped[10] == '1' ? '2' : '1';
    struct TCase {
        QByteArray Text;
        size_t Records;
        int BadLines;
        bool Torn;
    } cases[] = {
        {head + p0 + p1, 2, 0, false},
        {head + p0 + p1.left(p1.size() - 1), 1, 0, true}, // no line end
        {head + p0 + p1.left(30), 1, 0, true},
        {head + flipped + p1, 1, 1, false},
        {head + p0 + flipped, 1, 0, true},
    };
    TTestFolder dir;
    for (const TCase& c : cases) {
        dir.Write("j", c.Text);
        const TJournalContents r = ReadPointJournal(dir.Path("j"));
        EXPECT_TRUE(r.HeaderValid);
        EXPECT_EQ(r.Records.size(), c.Records) << c.Text.toStdString();
        EXPECT_EQ(r.BadLines, c.BadLines) << c.Text.toStdString();
        EXPECT_EQ(r.TornTail, c.Torn) << c.Text.toStdString();
    }
    dir.Write("j", "TAVLO POINT JOURNAL 1 X 00000000\n" + p0);
    // A header that does not check out makes the whole journal invalid.
    EXPECT_FALSE(ReadPointJournal(dir.Path("j")).HeaderValid);
}

TEST_F(PointJournal, PointsAfterTheSaveComeBackExactlyOnLoad) {
    auto m = Saved();
    TMeasurementNode* n1 = m->Node(0);
    TMeasurementNode* n2 = m->Node(1);
    // The state record comes from changing SweepFinished and FAM, so the journal holds three point
    // records and one state record.
    n1->AddData(Awkward(2));
    n2->AddData(Awkward(3));
    n2->SweepFinished = true;
    n2->FAM = 46001.25;
    ASSERT_TRUE(m->JournalChanges());
    n1->AddData(Awkward(4));
    ASSERT_TRUE(m->JournalChanges());
    // A call with nothing new still reports success.
    EXPECT_TRUE(m->JournalChanges()); // nothing new: nothing written
    ASSERT_TRUE(QFile::exists(Journal()));
    const TJournalContents c = ReadPointJournal(Journal());
    EXPECT_EQ(c.Records.size(), 4u); // three points, one state

    auto loaded = Load();
    ASSERT_TRUE(loaded);
    // The message counts points only; the state record is applied but not counted.
    EXPECT_TRUE(ui.Messages().contains("Recovered 3 points measured after the last save of 'Sample A'"))
        << ui.Messages().join("|").toStdString();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 4);
    ASSERT_EQ(loaded->Node(1)->DataCount(), 3);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(2), Awkward(2)));
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(3), Awkward(4)));
    EXPECT_TRUE(SamePoint(loaded->Node(1)->GetData(2), Awkward(3)));
    EXPECT_TRUE(loaded->Node(1)->SweepFinished);
    EXPECT_EQ(loaded->Node(1)->FAM, 46001.25);

    // Loaded again without a save: nothing twice.
    auto again = Load();
    EXPECT_EQ(again->Node(0)->DataCount(), 4);
    EXPECT_EQ(again->Node(1)->DataCount(), 3);
}

TEST_F(PointJournal, SavingEmptiesItAndAutosaveCopiesDoNot) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    ASSERT_TRUE(m->JournalChanges());
    ASSERT_TRUE(QFile::exists(Journal()));
    // An autosave copy leaves the journal and FileLocation alone: the journal still belongs to
    // m.mea, which has not been saved since.
    ASSERT_TRUE(AutosaveMeasurement(*m));
    EXPECT_EQ(ReadPointJournal(Journal()).Records.size(), 1u);
    EXPECT_EQ(m->FileLocation, dir.Path("m.mea"));

    ASSERT_TRUE(m->Save(m->FileLocation));
    // A real save takes the points into the file and removes the journal.
    EXPECT_FALSE(QFile::exists(Journal()));
    // Only what comes after the save is written next.
    m->Node(1)->AddData(Awkward(5));
    ASSERT_TRUE(m->JournalChanges());
    const TJournalContents c = ReadPointJournal(Journal());
    ASSERT_EQ(c.Records.size(), 1u);
    EXPECT_EQ(c.Records[0].Node, "N2");
    // Index 2 is N2's first point after the save, since the file holds indices 0 and 1.
    EXPECT_EQ(c.Records[0].Index, 2);
    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 3);
    EXPECT_EQ(loaded->Node(1)->DataCount(), 3);
}

TEST_F(PointJournal, ATornFinalRecordIsIgnoredAndCutBeforeNewRecords) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    m->Node(0)->AddData(Awkward(3));
    ASSERT_TRUE(m->JournalChanges());
    m.reset();
    QFile f(Journal());
    const qint64 size = QFileInfo(f).size();
    // Cutting 20 bytes leaves the Awkward(3) record without its end, so it is dropped as torn and
    // only Awkward(2) is recovered.
    ASSERT_TRUE(f.resize(size - 20)); // the last record is cut in the middle
    f.close();

    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 3);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(2), Awkward(2)));
    EXPECT_TRUE(ui.Messages().contains("Recovered 1 points measured after the last save of 'Sample A'"));
    // A torn tail is expected after a crash, so the journal is not set aside as damaged.
    EXPECT_TRUE(Aside("damaged").isEmpty());
    // Journaling goes on in the same file, after the last whole record.
    loaded->Node(0)->AddData(Awkward(6));
    ASSERT_TRUE(loaded->JournalChanges());
    const TJournalContents c = ReadPointJournal(Journal());
    // No bad line and no torn tail after appending: the torn bytes were cut off before the new
    // record was written. Awkward(6) then sits at index 3 because the node held three points.
    EXPECT_EQ(c.BadLines, 0);
    EXPECT_FALSE(c.TornTail);
    auto last = Load();
    ASSERT_EQ(last->Node(0)->DataCount(), 4);
    EXPECT_TRUE(SamePoint(last->Node(0)->GetData(3), Awkward(6)));
}

TEST_F(PointJournal, AnotherMeasurementsJournalIsNotAppliedAndKeptAside) {
    auto other = Saved("other.mea");
    other->Node(0)->AddData(Awkward(2));
    ASSERT_TRUE(other->JournalChanges());
    auto m = Saved();
    m.reset();
    // The copied journal's header names the other measurement, not the one in m.mea.
    ASSERT_TRUE(QFile::copy(Journal("other.mea"), Journal()));

    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 2);
    // The journal is moved away from its place, unchanged, to a name of kind "other". The single
    // message names that file so the user can find it.
    EXPECT_FALSE(QFile::exists(Journal()));
    const QStringList aside = Aside("other");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(dir.Read(aside.first()), dir.Read("other.mea.journal"));
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages().first().contains("belongs to another measurement"));
    EXPECT_TRUE(ui.Messages().first().contains(aside.first()));
}

TEST_F(PointJournal, RecordsOfNodesNoLongerThereOrAlreadyInTheFileAreNotApplied) {
    auto m = Saved();
    const QString name = m->objectName();
    m.reset();
    QByteArray text = JournalHeaderLine(name);
    // The records test four cases: an index the file already holds, the next free index, a node
    // that no longer exists and an index that would leave a gap. Only the second is applied.
    text += JournalPointLine("N1", 1, Awkward(7)); // the file holds index 1
    text += JournalPointLine("N1", 2, Awkward(2));
    text += JournalPointLine("N9", 0, Awkward(3)); // deleted since
    text += JournalPointLine("N2", 5, Awkward(4)); // beyond its end
    dir.Write("m.mea.journal", text);
    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 3);
    // Compared by time only; that is enough to tell the file's point (time about 46000.43) from
    // Awkward(7) (time about 46002.43).
    EXPECT_NEAR(loaded->Node(0)->GetData(1).Time, Awkward(1).Time, 1e-9); // the file's point
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(2), Awkward(2)));
    EXPECT_EQ(loaded->Node(1)->DataCount(), 2);
    EXPECT_EQ(loaded->FindNode("N9"), nullptr);
    EXPECT_TRUE(ui.Messages().contains("Recovered 1 points measured after the last save of 'Sample A'"));
}

TEST_F(PointJournal, AnUnreadableJournalIsKeptAsideAndReported) {
    auto m = Saved();
    m.reset();
    dir.Write("m.mea.journal", "this is not a journal\n");
    auto loaded = Load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Node(0)->DataCount(), 2);
    const QStringList aside = Aside("unreadable");
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(dir.Read(aside.first()), "this is not a journal\n");
    EXPECT_TRUE(ui.Messages().join("|").contains("could not be read"));
    // The measurement journals on in a new file that holds all its points.
    loaded->Node(0)->AddData(Awkward(3));
    ASSERT_TRUE(loaded->JournalChanges());
    // With the old journal set aside, the new one starts from the whole measurement: node N1's
    // three points and N2's two, plus one state per node.
    EXPECT_EQ(ReadPointJournal(Journal()).Records.size(), 7u); // 5 points, 2 states
}

TEST_F(PointJournal, ADamagedRecordInTheMiddleAppliesTheRestAndKeepsTheJournalAside) {
    auto m = Saved();
    const QString name = m->objectName();
    m.reset();
    QByteArray damaged = JournalPointLine("N2", 2, Awkward(5));
    // Damages N2's only record, so N2 keeps its two points while both N1 records around it are
    // applied.
    damaged[5] = 'x';
    dir.Write("m.mea.journal", JournalHeaderLine(name) + JournalPointLine("N1", 2, Awkward(2)) +
                                   damaged + JournalPointLine("N1", 3, Awkward(3)));
    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 4);
    EXPECT_EQ(loaded->Node(1)->DataCount(), 2);
    EXPECT_EQ(Aside("damaged").size(), 1);
    EXPECT_TRUE(ui.Messages().join("|").contains("has 1 damaged records"));
}

TEST_F(PointJournal, ASaveThatFailsHalfWayKeepsTheJournal) {
    auto m = Saved();
    // Enough points that the file cannot be written within the size limit below.
    for (int i = 0; i < 3000; ++i)
        m->Node(0)->AddData(Awkward(i));
    m->Node(1)->AddData(Awkward(9));
    // The journal is written before the limit is lowered, so it already holds every point.
    ASSERT_TRUE(m->JournalChanges());
    const QByteArray journal = dir.Read("m.mea.journal");
    const QByteArray file = dir.Read("m.mea");

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    small.rlim_cur = 64 * 1024;
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool saved = m->Save(m->FileLocation);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved);
    EXPECT_TRUE(ui.Messages().join("|").contains("has not been saved"));
    // A failed save leaves both the old file and the journal byte for byte, so the next load still
    // gets 2 + 3000 points for N1 and 3 for N2.
    EXPECT_EQ(dir.Read("m.mea"), file);
    EXPECT_EQ(dir.Read("m.mea.journal"), journal);
    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 3002);
    EXPECT_EQ(loaded->Node(1)->DataCount(), 3);
}

TEST_F(PointJournal, AMeasurementWithoutFileJournalsUnderItsNameAndItsAutosaveCopyRecovers) {
    auto m = std::make_unique<TMeasurement>();
    m->SetCaption("Unsaved");
    AddNode(*m, "N1")->AddData(Awkward(0));
    // Without a file the journal is kept under the measurement's component name (NameJournalPath).
    // Loading the autosave copy, made when there was one point, applies it and brings back the
    // second point.
    const QString copy = AutosavePath(*m);
    ASSERT_TRUE(AutosaveMeasurement(*m));
    m->Node(0)->AddData(Awkward(1));
    ASSERT_TRUE(m->JournalChanges());
    EXPECT_TRUE(QFile::exists(NameJournalPath(m->objectName())));
    m.reset();

    TLoadOptions options;
    options.AskActive = false;
    std::unique_ptr<TMeasurement> loaded(LoadMeasurement(copy, nullptr, options));
    ASSERT_TRUE(loaded);
    ASSERT_EQ(loaded->Node(0)->DataCount(), 2);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(1), Awkward(1)));
}

TEST_F(PointJournal, RemovedPointsAreWrittenAgainInFull) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    ASSERT_TRUE(m->JournalChanges());
    // DataSize(1) cuts N1 to one point, so index 1 is taken by Awkward(8). The journal's earlier
    // record of Awkward(2) at index 2 must not come back: the node is written again in full.
    m->Node(0)->DataSize(1); // the user deleted points
    m->Node(0)->AddData(Awkward(8));
    ASSERT_TRUE(m->JournalChanges());
    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 2);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(1), Awkward(8)));
}

TEST_F(PointJournal, RecoveredPointsReachTheSeriesAsIfTheyHadJustArrived) {
    auto m = Saved();
    TMeasurementNode* n1 = m->Node(0);
    auto* graph = new TRtGraph2D;
    m->Graphs->Add(graph);
    auto* s = new TRtPointSeries(graph);
    s->setObjectName("S");
    s->SetXData(new TRtDoubleVector(graph));
    s->SetYData(new TRtDoubleVector(graph));
    // X is the point index and Y twice N1's Value1, so rebuilding from the file gives two points.
    s->SetXExpression("$I");
    s->SetYExpression("$N1.V1*2");
    ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*s));
    ASSERT_EQ(s->Count(), 2);
    QByteArray text = JournalHeaderLine(m->objectName());
    for (int i = 2; i < 4; ++i) {
        // Worked example: the N1 record at index 2 has Value1 20, so the series gets x = 2, y =
        // 40; index 3 gives y = 60. Recovered counts the N2 records too, four in all.
        text += JournalPointLine("N1", i, {46001.0 + i, 10.0 * i, 0, 0});
        text += JournalPointLine("N2", i, {46001.0 + i, 1, 0, 0});
    }
    dir.Write("m.mea.journal", text);
    const TJournalReplay r = ReplayPointJournal(*m, Journal());
    EXPECT_EQ(r.Recovered, 4);
    ASSERT_EQ(n1->DataCount(), 4);
    ASSERT_EQ(s->Count(), 4);
    EXPECT_EQ(s->XData()->GetValue(3), 3);
    EXPECT_EQ(s->YData()->GetValue(2), 40);
    EXPECT_EQ(s->YData()->GetValue(3), 60);
}

namespace {
// What the model told the keepers of the graphs it made.
QStringList Told;

// Records each notification by name. The graph text read during a load is kept so Text gives it
// back unchanged, and SubstituteSeries does nothing.
class TRecordingGraphs : public TMeasurementGraphs {
public:
    void PointsAdded() override { Told << "added"; }
    void PointsAddedFrom(int firstIndex) override {
        Told << QStringLiteral("from %1").arg(firstIndex);
    }
    void SweepPointsAdded() override { Told << "sweep"; }
    void PointsReplaced() override { Told << "replaced"; }
    QString Text() override { return FText; }
    void ReadText(const QString& all, const TLoadProgress&) override { FText = all; }
    void ReadLatin1Text(const char* text, qsizetype size, const TLoadProgress&) override {
        FText = QString::fromLatin1(text, size);
    }
    void SubstituteSeries(QString&, int) const override {}

private:
    QString FText;
};
} // namespace

TEST_F(PointJournal, ReplayTellsTheGraphsOnceWhichPointsAreNew) {
    struct TCase {
        const char* What;
        const char* File;
        bool Deleted; // points of N1 were deleted before the new one
        const char* Told;
    };
    // New points after the file's two give a single "from 2". A node whose points were deleted and
    // written again gives a single "replaced".
    for (const TCase& c : {TCase{"new points", "added.mea", false, "from 2"},
                           TCase{"a node written again", "replaced.mea", true, "replaced"}}) {
        auto m = Saved(c.File);
        if (c.Deleted) {
            m->Node(0)->DataSize(1);
            ASSERT_TRUE(m->JournalChanges()) << c.What;
        }
        m->Node(0)->AddData(Awkward(8));
        ASSERT_TRUE(m->JournalChanges()) << c.What;
        Told.clear();
        // The static factory is swapped only for this load and put back right after, so other
        // loads make their usual graphs.
        const auto make = TMeasurement::MakeGraphs;
        TMeasurement::MakeGraphs = [](TMeasurement&) -> std::unique_ptr<TMeasurementGraphs> {
            return std::make_unique<TRecordingGraphs>();
        };
        auto loaded = Load(c.File);
        TMeasurement::MakeGraphs = make;
        ASSERT_TRUE(loaded) << c.What;
        EXPECT_EQ(Told, QStringList{QString::fromLatin1(c.Told)}) << c.What;
    }
}

TEST_F(PointJournal, AJournalRemovedBehindItsBackIsWrittenAgainInFull) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    ASSERT_TRUE(m->JournalChanges());
    // The journal is removed behind the measurement's back. The next call notices this and writes
    // everything since the save again, so both Awkward(2) and Awkward(3) come back.
    ASSERT_TRUE(QFile::remove(Journal()));
    m->Node(0)->AddData(Awkward(3));
    ASSERT_TRUE(m->JournalChanges());
    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 4);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(2), Awkward(2)));
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(3), Awkward(3)));
}

// Written by another program from the format's description: header, a point with NaN and -0,
// a restart and a state record.
TEST(JournalRecords, AHandWrittenJournalReads) {
    QFile f(FixturePath("hand_written.journal"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // ParsePointJournal reads from bytes in memory; ReadPointJournal reads a file.
    const TJournalContents c = ParsePointJournal(f.readAll());
    ASSERT_TRUE(c.HeaderValid);
    EXPECT_EQ(c.MeasurementName, "ABCDEFGHIJKLMNOPQRST");
    ASSERT_EQ(c.Records.size(), 3u);
    EXPECT_EQ(c.Records[0].Kind, TJournalRecord::Point);
    EXPECT_TRUE(SamePoint(c.Records[0].Value, {46000.5, 1.0 / 3, std::numeric_limits<double>::quiet_NaN(), -0.0}));
    EXPECT_EQ(c.Records[1].Kind, TJournalRecord::Restart);
    EXPECT_EQ(c.Records[1].Node, "N2");
    const TJournalRecord& s = c.Records[2];
    EXPECT_EQ(s.Kind, TJournalRecord::State);
    EXPECT_TRUE(s.SweepFinished);
    EXPECT_EQ(s.FAM, 46000.25);
    EXPECT_EQ(s.LAM, 46001.5);
    EXPECT_EQ(s.SegmentLine, 2);
    EXPECT_EQ(s.SegmentSPPrev, 300);
    EXPECT_EQ(s.SegmentRRPrev, 60);
    EXPECT_EQ(c.BadLines, 0);
    EXPECT_FALSE(c.TornTail);
}

// The journal of file A, kept in the autosave folder while A's folder could not take it, is
// never applied to a copy B with the same component name, and a save of A removes it.
TEST_F(PointJournal, AJournalOfFileANeverChangesFileBWithTheSameName) {
    auto a = Saved("a.mea");
    // A folder at the journal's path means no file can be created there, so the records go to the
    // fallback folder and a message names that file.
    QDir().mkpath(Journal("a.mea")); // beside A nothing can be written
    a->Node(0)->AddData(Awkward(2));
    a->Node(1)->AddData(Awkward(2));
    ASSERT_TRUE(a->JournalChanges());
    const QStringList fallback = FallbackJournals();
    ASSERT_EQ(fallback.size(), 1);
    EXPECT_TRUE(fallback.first().startsWith(dir.Path("data/Measurements/Autosave/")));
    EXPECT_TRUE(ui.Messages().join("|").contains("are kept in the journal '" + fallback.first()))
        << ui.Messages().join("|").toStdString();
    // The copy has the same component name as A, so only where the journal lies can tell the two
    // files apart.
    ASSERT_TRUE(QFile::copy(dir.Path("a.mea"), dir.Path("b.mea"))); // same component name
    const QByteArray journalBytes = dir.Read(fallback.first().mid(dir.Path().size() + 1));

    const int messagesBefore = static_cast<int>(ui.Messages().size());
    auto b = Load("b.mea");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->objectName(), a->objectName());
    EXPECT_EQ(b->Node(0)->DataCount(), 2);
    EXPECT_EQ(b->Node(1)->DataCount(), 2);
    // Loading B applies nothing and shows nothing, because the fallback journal belongs to file A.
    EXPECT_EQ(ui.Messages().size(), messagesBefore) << ui.Messages().join("|").toStdString();
    b->Node(0)->AddData(Awkward(7));
    ASSERT_TRUE(b->JournalChanges()); // B journals beside itself, A's journal untouched
    ASSERT_TRUE(b->Save(b->FileLocation));
    EXPECT_EQ(FallbackJournals(), fallback);
    // B's journal and its save leave A's fallback journal byte for byte unchanged.
    EXPECT_EQ(dir.Read(fallback.first().mid(dir.Path().size() + 1)), journalBytes);
    b.reset();

    a.reset();
    auto reopened = Load("a.mea");
    ASSERT_EQ(reopened->Node(0)->DataCount(), 3);
    EXPECT_TRUE(SamePoint(reopened->Node(0)->GetData(2), Awkward(2)));
    // Saving A takes its journal in, wherever it lies; deleted points never come back.
    ASSERT_TRUE(QDir().rmdir(Journal("a.mea")));
    reopened->Node(0)->DataSize(1);
    ASSERT_TRUE(reopened->Save(reopened->FileLocation));
    // The save of A removes its fallback journal even though the journal's own place can be
    // written again. After that, A keeps one N1 point, N1 of B keeps its three and N2 of A keeps
    // the Awkward(2) it recovered.
    EXPECT_TRUE(FallbackJournals().isEmpty()) << FallbackJournals().join("|").toStdString();
    reopened.reset();
    auto last = Load("a.mea");
    EXPECT_EQ(last->Node(0)->DataCount(), 1);
    EXPECT_EQ(last->Node(1)->DataCount(), 3);
    EXPECT_EQ(Load("b.mea")->Node(0)->DataCount(), 3);
}

// A journal that began with an earlier version of its file is not applied: the file was
// saved since, so the points deleted before that save stay deleted.
TEST_F(PointJournal, AJournalOfAnEarlierVersionOfTheFileIsNotApplied) {
    auto m = Saved();
    for (int i = 2; i < 6; ++i)
        m->Node(0)->AddData(Awkward(i));
    ASSERT_TRUE(m->JournalChanges());
    const QByteArray stale = dir.Read("m.mea.journal");
    m->Node(0)->DataSize(1);
    ASSERT_TRUE(m->Save(m->FileLocation));
    m.reset();
    // The stale journal began before the last save, so the load sets it aside as superseded, and
    // the point deleted before that save stays deleted.
    dir.Write("m.mea.journal", stale); // as if the save had died before removing it
    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 1);
    EXPECT_EQ(Aside("superseded").size(), 1);
}

// Deleting points rewrites the journal into a new file renamed over the old one: when the
// rewrite cannot be written, the old journal still describes every point.
TEST_F(PointJournal, ATornRewriteNeverShrinksANode) {
    auto m = Saved();
    for (int i = 2; i < 400; ++i)
        m->Node(0)->AddData(Awkward(i));
    m->Node(1)->AddData(Awkward(2));
    ASSERT_TRUE(m->JournalChanges());
    const QByteArray before = dir.Read("m.mea.journal");
    // N1 holds Awkward(i) at index i for i from 0 to 399; after cutting to 399 points, index 398
    // still holds Awkward(398).
    m->Node(0)->DataSize(399); // one point deleted: the node is written again as a whole
    {
        // Half the old journal's size leaves too little room for the rewritten journal, so the
        // call fails. The old journal is left as it was, and nothing is written to a fallback
        // folder.
        TFileSizeLimit limit(static_cast<rlim_t>(before.size() / 2));
        ASSERT_TRUE(limit.Set());
        EXPECT_FALSE(m->JournalChanges());
    }
    EXPECT_EQ(dir.Read("m.mea.journal"), before);
    EXPECT_TRUE(FallbackJournals().isEmpty()) << FallbackJournals().join("|").toStdString();
    {
        auto crashed = Load(); // what a crash at this moment leaves
        EXPECT_EQ(crashed->Node(0)->DataCount(), 400);
        EXPECT_EQ(crashed->Node(1)->DataCount(), 3);
    }
    // The limit is gone once the block ends, so the rewrite now succeeds and replaces the old
    // journal.
    ASSERT_TRUE(m->JournalChanges());
    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 399);
    EXPECT_EQ(loaded->Node(1)->DataCount(), 3);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(398), Awkward(398)));
}

// A flipped bit in one record of a four-run journal loses that record only: the later records
// of its node are applied at their indices, the lost point is an empty one.
TEST_F(PointJournal, ADamagedRecordLosesOnlyItself) {
    auto m = Saved();
    const QString name = m->objectName();
    // Both nodes are emptied and saved, so every later point exists only in the journal, written
    // in four separate appends.
    for (TMeasurementNode* node : {m->Node(0), m->Node(1)})
        node->DataSize(0);
    ASSERT_TRUE(m->Save(m->FileLocation));
    for (int run = 0; run < 4; ++run) {
        m->Node(0)->AddData(Awkward(run));
        m->Node(1)->AddData(Awkward(10 + run));
        ASSERT_TRUE(m->JournalChanges());
    }
    m.reset();
    QByteArray text = dir.Read("m.mea.journal");
    const qsizetype at = text.indexOf("P N2 1 ");
    ASSERT_GT(at, 0);
    // Toggles a digit in N2's record for index 1, so that record fails its check.
    text[at + 12] = text[at + 12] == '0' ? '1' : '0';
    dir.Write("m.mea.journal", text);

    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 4);
    ASSERT_EQ(loaded->Node(1)->DataCount(), 4);
    EXPECT_TRUE(SamePoint(loaded->Node(1)->GetData(0), Awkward(10)));
    // The lost record leaves an empty point at index 1, so N2's later records still land at
    // indices 2 and 3. That gives 7 of the 8 points recovered.
    EXPECT_TRUE(std::isnan(loaded->Node(1)->GetData(1).Value1));
    EXPECT_TRUE(SamePoint(loaded->Node(1)->GetData(2), Awkward(12)));
    EXPECT_TRUE(SamePoint(loaded->Node(1)->GetData(3), Awkward(13)));
    const QString messages = ui.Messages().join("|");
    EXPECT_TRUE(messages.contains("Recovered 7 points")) << messages.toStdString();
    EXPECT_TRUE(messages.contains("has 1 damaged records; 7 records were applied and 0 skipped"))
        << messages.toStdString();
    EXPECT_TRUE(messages.contains("1 damaged points were replaced by empty points"));
    EXPECT_EQ(Aside("damaged").size(), 1);
    Q_UNUSED(name);
}

// Nothing can be written: the measurement is not claimed for measuring, and no empty journal
// is left anywhere; an empty journal found at opening is no "unreadable" one.
TEST_F(PointJournal, NoSpaceAnywhereRefusesToMeasureAndLeavesNoEmptyJournal) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    QString why;
    {
        // A zero limit fails every write, beside the file and in each fallback folder; the reason
        // text is the system's message for EFBIG.
        TFileSizeLimit limit(0);
        ASSERT_TRUE(limit.Set());
        // Claim fails, so the measurement cannot be taken for measuring, and the records are not
        // written.
        EXPECT_FALSE(m->Journal().Claim(*m, &why));
        EXPECT_FALSE(m->JournalChanges());
    }
    EXPECT_TRUE(why.contains("File too large")) << why.toStdString();
    EXPECT_FALSE(m->Journal().AllKept());
    EXPECT_FALSE(QFile::exists(Journal()));
    EXPECT_TRUE(FallbackJournals().isEmpty()) << FallbackJournals().join("|").toStdString();
    EXPECT_TRUE(ui.Messages().join("|").contains("cannot be kept in any journal"));
    // The last resort: the records themselves.
    EXPECT_TRUE(m->Journal().Pending(*m).contains(JournalPointLine("N1", 2, Awkward(2))));
    // Space again: everything is written.
    ASSERT_TRUE(m->JournalChanges());
    EXPECT_TRUE(m->Journal().AllKept());
    m.reset();

    ASSERT_TRUE(QFile::remove(Journal()));
    // An empty journal found when opening is removed quietly: no message and nothing set aside as
    // unreadable.
    dir.Write("m.mea.journal", "");
    const int messagesBefore = static_cast<int>(ui.Messages().size());
    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 2);
    EXPECT_EQ(ui.Messages().size(), messagesBefore) << ui.Messages().join("|").toStdString();
    EXPECT_FALSE(QFile::exists(Journal()));
    EXPECT_TRUE(Aside("unreadable").isEmpty());
}

// Reading only: the journals are applied in memory; no file changes, none is renamed.
TEST_F(PointJournal, ReadingOnlyChangesNoFile) {
    auto m = Saved();
    const QString name = m->objectName();
    m.reset();
    QByteArray damaged = JournalPointLine("N1", 3, Awkward(3));
    damaged[6] = 'x';
    const QStringList journals{"m.mea.journal", "other.mea.journal"};
    // N1 gets indices 2 and 4 plus a damaged index 3 that becomes an empty point, so the node has
    // five points, all in memory only.
    dir.Write("m.mea.journal", JournalHeaderLine(name) + JournalPointLine("N1", 2, Awkward(2)) +
                                   damaged + JournalPointLine("N1", 4, Awkward(4)));
    Saved("other.mea");
    dir.Write("other.mea.journal", "");
    const auto before = Snapshot(dir.Path());
    TLoadOptions options;
    options.AskActive = false;
    options.ReadOnly = true;
    std::unique_ptr<TMeasurement> loaded(LoadMeasurement(dir.Path("m.mea"), nullptr, options));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->Node(0)->DataCount(), 5);
    std::unique_ptr<TMeasurement> other(LoadMeasurement(dir.Path("other.mea"), nullptr, options));
    ASSERT_TRUE(other);
    // The snapshots match, so in reading-only mode nothing was moved aside, removed or rewritten,
    // not even the empty journal of other.mea.
    EXPECT_EQ(Snapshot(dir.Path()), before);
    EXPECT_TRUE(ui.Messages().join("|").contains("it was left as it is"));
}

TEST_F(PointJournal, APipeIsRefusedAtOnce) {
    // A named pipe with no writer. A load that opened it for reading would wait, so it is refused
    // before being read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.Path("pipe.mea")).constData(), 0600), 0);
    EXPECT_EQ(Load("pipe.mea"), nullptr);
    EXPECT_TRUE(ui.Messages().join("|").contains("not a regular file"));
}

// Recovered points reach a series and its regression as one batch.
TEST_F(PointJournal, ReplayUpdatesTheRegressionAfterTheBatch) {
    auto m = Saved();
    auto* graph = new TRtGraph2D;
    m->Graphs->Add(graph);
    auto* s = new TRtPointSeries(graph);
    s->setObjectName("S");
    s->SetXData(new TRtDoubleVector(graph));
    s->SetYData(new TRtDoubleVector(graph));
    s->SetXExpression("$I");
    s->SetYExpression("$N1.V1");
    // A coefficient gives the series a regression; the rebuild starts it from the file's two
    // points.
    ASSERT_TRUE(AddCoefficient(*s));
    ASSERT_TRUE(s->Regression());
    ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*s));
    QByteArray text = JournalHeaderLine(m->objectName());
    for (int i = 2; i < 200; ++i)
        text += JournalPointLine("N1", i, {46001.0 + i, 3.0 * i + 1, 0, 0});
    dir.Write("m.mea.journal", text);
    const TJournalReplay r = ReplayPointJournal(*m, Journal());
    EXPECT_EQ(r.Recovered, 198);
    ASSERT_EQ(s->Count(), 200);
    // The regression, computed after the batch, is the least-squares line of every point.
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const int n = s->Count();
    for (int i = 0; i < n; ++i) {
        const double x = s->XData()->GetValue(i), y = s->YData()->GetValue(i);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    EXPECT_NEAR(s->Regression()->Slope, (n * sxy - sx * sy) / (n * sxx - sx * sx), 1e-9);
}

// Points deleted and then outgrown by new ones before the journal moves to another place:
// the moved journal restarts the node, so the deleted points stay deleted.
TEST_F(PointJournal, ADeletionOutgrownBeforeTheJournalMovesStaysDeleted) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    ASSERT_TRUE(m->JournalChanges()); // beside the file
    m->Node(0)->DataSize(1);
    // Marks N1 to be written again as a whole; the three new points then give it four, more than
    // the three it had before the deletion.
    m->Journal().RewriteNode("N1");
    for (int i = 8; i < 11; ++i)
        m->Node(0)->AddData(Awkward(i)); // more points than before the deletion
    m->Node(1)->AddData(Awkward(5));
    ASSERT_TRUE(QFile::remove(Journal()));
    // The journal is removed and a folder put in its place, so the next write goes to a fallback
    // folder.
    QDir().mkpath(Journal()); // beside the file nothing can be written any more
    ASSERT_TRUE(m->JournalChanges());
    ASSERT_EQ(FallbackJournals().size(), 1);
    m.reset();
    ASSERT_TRUE(QDir().rmdir(Journal()));

    auto loaded = Load();
    // Loading gives N1's first point from the file and the three newer ones. The deleted
    // Awkward(2) at index 2 is not applied from the first journal's records.
    const std::vector<TMeasurementResult> n1 = {Awkward(0), Awkward(8), Awkward(9), Awkward(10)};
    ASSERT_EQ(loaded->Node(0)->DataCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(i), n1[static_cast<size_t>(i)])) << i;
    ASSERT_EQ(loaded->Node(1)->DataCount(), 3);
    EXPECT_TRUE(SamePoint(loaded->Node(1)->GetData(2), Awkward(5)));
}
