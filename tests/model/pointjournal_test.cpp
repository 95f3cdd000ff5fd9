#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <bit>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <limits>
#include <memory>
#include <sys/resource.h>

#include "tavlo/folders.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointjournal.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {

bool SameBits(double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); }

bool SamePoint(const TMeasurementResult& a, const TMeasurementResult& b) {
    return SameBits(a.Time, b.Time) && SameBits(a.Value1, b.Value1) &&
           SameBits(a.Value2, b.Value2) && SameBits(a.Value3, b.Value3);
}

// Values that decimal text of 15 digits would not keep.
TMeasurementResult Awkward(int i) {
    return {46000.1 + i / 3.0, 1.0 / (i + 3), i % 2 ? std::numeric_limits<double>::quiet_NaN() : -0.0,
            std::numeric_limits<double>::denorm_min() * (i + 1)};
}

TMeasurementNode* AddNode(TMeasurement& m, const QString& name, const QString& type = "M2") {
    auto* node = new TMeasurementNode;
    node->setObjectName(name);
    node->NodeType = type;
    node->Active = true;
    m.AddNode(node);
    return node;
}

class PointJournal : public ::testing::Test {
protected:
    void SetUp() override {
        scope = std::make_unique<TUserInteractionScope>(ui);
        SetDataFolder(dir.Path("data"));
        QDir().mkpath(dir.Path("data"));
    }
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
    std::unique_ptr<TMeasurement> Load(const QString& file = "m.mea") {
        TLoadOptions options;
        options.AskActive = false;
        return std::unique_ptr<TMeasurement>(LoadMeasurement(dir.Path(file), nullptr, options));
    }
    QString Journal(const QString& file = "m.mea") const { return JournalPathOf(dir.Path(file)); }
    QStringList Aside(const QString& kind) const {
        return QDir(dir.Path()).entryList({"m.mea.journal." + kind + "-*"}, QDir::Files);
    }

    TTestFolder dir;
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> scope;
};

} // namespace

TEST(JournalRecords, CarryTheBitsOfEveryValueAndAChecksum) {
    TTestFolder dir;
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
    EXPECT_FALSE(ReadPointJournal(dir.Path("j")).HeaderValid);
}

TEST_F(PointJournal, PointsAfterTheSaveComeBackExactlyOnLoad) {
    auto m = Saved();
    TMeasurementNode* n1 = m->Node(0);
    TMeasurementNode* n2 = m->Node(1);
    n1->AddData(Awkward(2));
    n2->AddData(Awkward(3));
    n2->SweepFinished = true;
    n2->FAM = 46001.25;
    ASSERT_TRUE(m->JournalChanges());
    n1->AddData(Awkward(4));
    ASSERT_TRUE(m->JournalChanges());
    EXPECT_TRUE(m->JournalChanges()); // nothing new: nothing written
    ASSERT_TRUE(QFile::exists(Journal()));
    const TJournalContents c = ReadPointJournal(Journal());
    EXPECT_EQ(c.Records.size(), 4u); // three points, one state

    auto loaded = Load();
    ASSERT_TRUE(loaded);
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
    ASSERT_TRUE(AutosaveMeasurement(*m));
    EXPECT_EQ(ReadPointJournal(Journal()).Records.size(), 1u);
    EXPECT_EQ(m->FileLocation, dir.Path("m.mea"));

    ASSERT_TRUE(m->Save(m->FileLocation));
    EXPECT_FALSE(QFile::exists(Journal()));
    // Only what comes after the save is written next.
    m->Node(1)->AddData(Awkward(5));
    ASSERT_TRUE(m->JournalChanges());
    const TJournalContents c = ReadPointJournal(Journal());
    ASSERT_EQ(c.Records.size(), 1u);
    EXPECT_EQ(c.Records[0].Node, "N2");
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
    ASSERT_TRUE(f.resize(size - 20)); // the last record is cut in the middle
    f.close();

    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 3);
    EXPECT_TRUE(SamePoint(loaded->Node(0)->GetData(2), Awkward(2)));
    EXPECT_TRUE(ui.Messages().contains("Recovered 1 points measured after the last save of 'Sample A'"));
    EXPECT_TRUE(Aside("damaged").isEmpty());
    // Journaling goes on in the same file, after the last whole record.
    loaded->Node(0)->AddData(Awkward(6));
    ASSERT_TRUE(loaded->JournalChanges());
    const TJournalContents c = ReadPointJournal(Journal());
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
    ASSERT_TRUE(QFile::copy(Journal("other.mea"), Journal()));

    auto loaded = Load();
    EXPECT_EQ(loaded->Node(0)->DataCount(), 2);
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
    text += JournalPointLine("N1", 1, Awkward(7)); // the file holds index 1
    text += JournalPointLine("N1", 2, Awkward(2));
    text += JournalPointLine("N9", 0, Awkward(3)); // deleted since
    text += JournalPointLine("N2", 5, Awkward(4)); // beyond its end
    dir.Write("m.mea.journal", text);
    auto loaded = Load();
    ASSERT_EQ(loaded->Node(0)->DataCount(), 3);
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
    EXPECT_EQ(ReadPointJournal(Journal()).Records.size(), 7u); // 5 points, 2 states
}

TEST_F(PointJournal, ADamagedRecordInTheMiddleAppliesTheRestAndKeepsTheJournalAside) {
    auto m = Saved();
    const QString name = m->objectName();
    m.reset();
    QByteArray damaged = JournalPointLine("N2", 2, Awkward(5));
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
    s->SetXExpression("$I");
    s->SetYExpression("$N1.V1*2");
    ASSERT_TRUE(m->RebuildSeries(*s));
    ASSERT_EQ(s->Count(), 2);
    QByteArray text = JournalHeaderLine(m->objectName());
    for (int i = 2; i < 4; ++i) {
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

TEST_F(PointJournal, AJournalRemovedBehindItsBackIsWrittenAgainInFull) {
    auto m = Saved();
    m->Node(0)->AddData(Awkward(2));
    ASSERT_TRUE(m->JournalChanges());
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
