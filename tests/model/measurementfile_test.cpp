/*
 * Tests LoadMeasurement, which reads a measurement file into a TMeasurement, rebuilds its nodes
 * and graphs, and adds it to the list of open measurements it is given. AutosaveMeasurement and
 * the handling of large files are tested as well. The fixture installs a recording user
 * interaction for each test, so messages and yes/no questions are captured, and queued answers
 * reply to the questions. Loading reports progress through an optional callback and asks whether
 * an active measurement should be made inactive. It renames an open measurement of the same name,
 * and on failure it returns nullptr with one message.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <memory>

#include "tavlo/componenttext.h"
#include "tavlo/folders.h"
#include "tavlo/graphcreation.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {
class MeasurementFile : public ::testing::Test {
protected:
    // The scope is created in SetUp and held by the fixture, so it covers the whole test body.
    void SetUp() override { scope = std::make_unique<TUserInteractionScope>(ui); }
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> scope;
    // The list of open measurements, typed for TMeasurement, that LoadMeasurement adds each loaded
    // measurement to.
    TComponentObjectList open{nullptr, "TMeasurement"};
};
} // namespace

TEST_F(MeasurementFile, OlderFormatLoads) {
    QStringList progress;
    TLoadOptions options;
    // Records each progress call as 'label:text' so that its order and wording can be checked.
    options.Progress = [&](int label, const QString& text) {
        progress << QString::number(label) + ":" + text;
    };
    TMeasurement* m = LoadMeasurement(FixturePath("old_format.mea"), &open, options);
    ASSERT_NE(m, nullptr);
    // An old-format file must load without any message.
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join("|").toStdString();
    EXPECT_EQ(open.Count(), 1);
    EXPECT_EQ(m->objectName(), "QWERTYUIOPASDFGHJKLZ");
    EXPECT_EQ(m->Caption(), "Old furnace run");
    // Stored as an integer in the old file and read as the double 15.0.
    EXPECT_EQ(m->FrequencyLimit, 15.0); // an integer in the file
    EXPECT_EQ(m->MultiTimeout, 20.0);
    EXPECT_EQ(m->SaveCount, 12);
    EXPECT_EQ(m->SampleArea, 0.25);
    EXPECT_EQ(m->StartCondition(), "T>800");
    EXPECT_EQ(m->FileLocation, FixturePath("old_format.mea"));
    // The first entry reports the total of 4 points, and the third reports node extraction at 100
    // %.
    EXPECT_EQ(progress.value(0), "1:Loading 4 points of data");
    EXPECT_EQ(progress.value(2), "2:Extract nodes from data 100 %");

    ASSERT_EQ(m->NodeCount(), 2);
    const TMeasurementNode* n1 = m->Node(0);
    EXPECT_EQ(n1->objectName(), "N1");
    EXPECT_EQ(n1->Caption, "Step * heat");
    EXPECT_EQ(n1->GPIBBeforePoint, "*CLS\r\nFUNC 'RES'");
    EXPECT_EQ(n1->Instrument, "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB");
    ASSERT_EQ(n1->DataCount(), 2);
    // The fixture writes a comma, which still reads as 41192.5 under the default separator.
    EXPECT_EQ(n1->GetData(0).Time, 41192.5); // comma file on a point system
    EXPECT_EQ(n1->GetData(0).Value1, 10.5);
    EXPECT_TRUE(std::isnan(n1->GetData(1).Value2));
    // The second node is N3, so node names from the file are kept, not renumbered.
    EXPECT_EQ(m->Node(1)->objectName(), "N3");
    EXPECT_EQ(m->Node(1)->GetData(1).Value3, 41);
    // The graph holds what the graphs' text ("Caption=\"Resistance\"", double quotes read as
    // single ones) said; the text is not kept.
    ASSERT_EQ(m->Graphs->Count(), 1);
    // The double quotes in the graph text come back as single quotes.
    EXPECT_EQ(m->Graphs->Item<TRtGraph2D>(0)->Caption, "'Resistance'");
    EXPECT_TRUE(m->GraphsAsString.isEmpty());
}

TEST_F(MeasurementFile, CurrentFormatLoadsAndAsksAboutTheActiveFlag) {
    // Answers Yes to the first question that loading asks.
    ui.QueueAnswer(true);
    TMeasurement* m = LoadMeasurement(FixturePath("current_format.mea"), &open);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(ui.Questions().size(), 1);
    EXPECT_TRUE(ui.Questions().first().startsWith(
        "The measurement 'Cell 7 \u00A4 conductivity' is marked as active.\r\n\r\nIt will try"));
    EXPECT_TRUE(ui.Questions().first().endsWith(
        "etc.\r\n\r\nDo you want to make the measurement inactive?"));
    EXPECT_FALSE(m->Active); // Yes
    EXPECT_EQ(m->FrequencyLimit, 0.5);
    ASSERT_EQ(m->NodeCount(), 2);
    const TMeasurementNode* n1 = m->Node(0);
    EXPECT_EQ(n1->Caption, "Resistance \"A\"");
    EXPECT_EQ(n1->NodeType, "M4");
    EXPECT_EQ(n1->GPIBBeforePoint, "*RST\r\n:MEAS?");
    EXPECT_EQ(n1->StartExpression, "$N2.V1>800");
    EXPECT_EQ(n1->FAM, 46001.4);
    EXPECT_EQ(n1->AM1Value, 12.5f);
    EXPECT_EQ(n1->DataCount(), 2);
    EXPECT_EQ(n1->Measurement, m);
    EXPECT_EQ(m->Node(1)->GetData(0).Value3, 33);

    // Answering No keeps it active.
    TComponentObjectList other(nullptr, "TMeasurement");
    // Nothing is queued this time, which the test takes as the No answer.
    TMeasurement* again = LoadMeasurement(FixturePath("current_format.mea"), &other);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->Active);
}

TEST_F(MeasurementFile, SaveThenLoadKeepsEverything) {
    TTestFolder dir;
    TMeasurement* m = LoadMeasurement(FixturePath("old_format.mea"), &open);
    ASSERT_NE(m, nullptr);
    // Saving raises SaveCount from 12 to 13.
    ASSERT_TRUE(m->Save(dir.Path("upgraded.mea")));
    EXPECT_EQ(m->SaveCount, 13);
    const QByteArray first = dir.Read("upgraded.mea");
    // The upgraded file carries escaped, named nodes.
    EXPECT_TRUE(first.contains("'object N1: TMeasurementNode'#13#10"));
    EXPECT_FALSE(first.contains("*CLS"));

    TComponentObjectList other(nullptr, "TMeasurement");
    TMeasurement* back = LoadMeasurement(dir.Path("upgraded.mea"), &other);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->NodeCount(), 2);
    EXPECT_EQ(back->Node(0)->GPIBBeforePoint, "*CLS\r\nFUNC 'RES'");
    EXPECT_EQ(back->Node(0)->Caption, "Step * heat");
    EXPECT_TRUE(back->GraphsAsString.isEmpty()); // the graphs hold it; the file below shows it
    EXPECT_EQ(back->GraphsListName, m->GraphsListName);
    ASSERT_EQ(back->Graphs->Count(), 1);
    // Saving the reloaded measurement gives the same file again, up to the save count and
    // the new names of the graph list and the graph.
    back->SaveCount = 12;
    ASSERT_TRUE(back->Save(dir.Path("again.mea")));
    QByteArray again = dir.Read("again.mea");
    // Each save gives the list and the graph new names, so these are mapped back before the
    // byte-for-byte comparison.
    again.replace(back->GraphsListName.toLatin1(), m->GraphsListName.toLatin1());
    again.replace(back->Graphs->Items().first()->objectName().toLatin1(),
                  m->Graphs->Items().first()->objectName().toLatin1());
    EXPECT_EQ(again, first);
}

TEST_F(MeasurementFile, NameInUseRenamesTheOpenMeasurement) {
    TMeasurement* first = LoadMeasurement(FixturePath("old_format.mea"), &open);
    ASSERT_NE(first, nullptr);
    // The same file is loaded while the first copy is still open.
    TMeasurement* second = LoadMeasurement(FixturePath("old_format.mea"), &open);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(open.Count(), 2);
    EXPECT_EQ(second->objectName(), "QWERTYUIOPASDFGHJKLZ");
    // The earlier copy gets a fresh 20-character name and loses its location, so it cannot
    // overwrite the file; the new copy keeps the file's name.
    EXPECT_NE(first->objectName(), "QWERTYUIOPASDFGHJKLZ");
    EXPECT_EQ(first->objectName().size(), 20);
    EXPECT_TRUE(first->FileLocation.isEmpty());
    EXPECT_EQ(ui.Messages(), QStringList{"File " + FixturePath("old_format.mea") +
                                         " is already open. To avoid conflicts, save it with "
                                         "different name."});
}

TEST_F(MeasurementFile, UnreadableFilesAddNothing) {
    TTestFolder dir;
    dir.Write("empty.mea", "");
    dir.Write("junk.mea", "this is not\r\na measurement\r\n");
    dir.Write("node.mea", "object N1: TMeasurementNode\r\nend\r\n");
    dir.Write("cut.mea", "object QWERTYUIOPASDFGHJKLZ: TMeasurement\r\n  Caption = 'Cut sh");
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {dir.Path("missing.mea"), "File '" + dir.Path("missing.mea") + "' failed to open."},
        {dir.Path("empty.mea"), "File '" + dir.Path("empty.mea") + "' failed to open."},
        // The cause follows on the next line, with its line number where it has one.
        {dir.Path("junk.mea"),
         "Opening measurement failed. Possibly an old file format\nLine 1: 'object' expected"},
        {dir.Path("node.mea"), "Opening measurement failed. Possibly an old file format\nThe "
                               "file holds a TMeasurementNode, not a measurement"},
        {dir.Path("cut.mea"),
         "Opening measurement failed. Possibly an old file format\nLine 2: Unterminated string"},
    };
    // Each case records into its own interaction, so every failure must give exactly one message
    // of its own.
    for (const auto& c : cases) {
        TRecordingUserInteraction local;
        TUserInteractionScope s(local);
        EXPECT_EQ(LoadMeasurement(c.path, &open), nullptr);
        EXPECT_EQ(local.Messages(), QStringList{c.message});
    }
    // No failed load may add to the open list.
    EXPECT_EQ(open.Count(), 0);
}

TEST_F(MeasurementFile, ABrokenNodeKeepsTheNodesBeforeItAndProtectsTheFile) {
    TTestFolder dir;
    QByteArray text = dir.Read("x"); // empty
    QFile fixture(FixturePath("old_format.mea"));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    text = fixture.readAll();
    // One value of the second node (N3) becomes 'oops', so N1 loads and N3 fails.
    text.replace("41192.5/850/851/40.5", "41192.5/850/oops/40.5");
    dir.Write("broken.mea", text);
    TMeasurement* m = LoadMeasurement(dir.Path("broken.mea"), &open);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ui.Messages(),
              QStringList{"Loading nodes from the measurement file failed. The file may be "
                          "corrupt, or is incompatible (newer?) version than the Tavlo trying "
                          "to open it."});
    EXPECT_EQ(m->NodeCount(), 1);
    // The flag marks a measurement that lost nodes while loading.
    EXPECT_TRUE(m->NodesIncomplete);
    // Its own location is forgotten so that no save overwrites the file with fewer nodes.
    EXPECT_TRUE(m->FileLocation.isEmpty());
    // The file on disk is left byte for byte as it was.
    EXPECT_EQ(dir.Read("broken.mea"), text);
}

TEST_F(MeasurementFile, AutosaveWritesANumberedCopy) {
    TTestFolder dir;
    // Autosave copies are written below this data folder.
    SetDataFolder(dir.Path());
    TMeasurement m;
    m.SetCaption("Furnace/2");
    m.SaveCount = 3;
    m.FileLocation = dir.Path("own.mea");
    // The copy is named from the caption with '/' turned into '_' plus the save count before the
    // increment (3), and it goes into Measurements/Autosave. FileLocation is kept, and own.mea is
    // not written.
    ASSERT_TRUE(AutosaveMeasurement(m));
    EXPECT_EQ(m.SaveCount, 4);
    EXPECT_EQ(m.FileLocation, dir.Path("own.mea"));
    EXPECT_TRUE(QFile::exists(dir.Path("Measurements/Autosave/Furnace_2-save_3.mea")));
    EXPECT_FALSE(QFile::exists(dir.Path("own.mea")));
}

TEST_F(MeasurementFile, ALargeFileIsNotKeptAsTextAfterReadingOrWriting) {
    TTestFolder dir;
    auto m = std::make_unique<TMeasurement>();
    m->setObjectName("LARGEFILEMEASUREMENT");
    m->SetCaption("Large");
    // With 60000 points per node, the file grows past 5,000,000 bytes.
    constexpr int points = 60000;
    for (int k = 1; k <= 2; ++k) {
        auto* node = new TMeasurementNode;
        node->setObjectName(QStringLiteral("N%1").arg(k));
        node->NodeType = "M4";
        for (int i = 0; i < points; ++i)
            node->AddData(46000 + i / 1024.0, 1000 + k + (i % 1013) * 0.125, NAN, i);
        m->AddNode(node);
    }
    TRtGraph2D* graph = AddGraph(*m);
    TRtPointSeries* series = AddSerie(*graph);
    for (int i = 0; i < points; ++i) {
        series->XData()->Add(i / 10.0);
        series->YData()->Add(1000 + (i % 977) * 0.375);
    }
    ASSERT_TRUE(m->Save(dir.Path("large.mea")));
    const qint64 fileSize = QFile(dir.Path("large.mea")).size();
    ASSERT_GT(fileSize, 5'000'000);
    // Written: the nodes' text is gone, the graphs' text is kept compressed; read: neither.
    EXPECT_TRUE(m->NodesAsString.isEmpty());
    EXPECT_EQ(m->NodesAsString.capacity(), 0);
    const qsizetype graphsLength = m->GraphsAsString.ToString().size();
    EXPECT_GT(graphsLength, 500'000);
    EXPECT_LT(m->GraphsAsString.Bytes().size(), graphsLength / 2);

    // After reading, both texts are empty with no buffer held.
    TMeasurement* back = LoadMeasurement(dir.Path("large.mea"), &open);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->NodesAsString.isEmpty());
    EXPECT_EQ(back->NodesAsString.capacity(), 0);
    EXPECT_TRUE(back->GraphsAsString.isEmpty());
    EXPECT_EQ(back->GraphsAsString.Bytes().capacity(), 0);
    // What the text said is in the nodes and series.
    ASSERT_EQ(back->NodeCount(), 2);
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(back->Node(k)->DataCount(), points);
        // The last point and a middle point match across the round trip.
        EXPECT_EQ(back->Node(k)->GetData(points - 1).Value1, m->Node(k)->GetData(points - 1).Value1);
        EXPECT_EQ(back->Node(k)->GetData(12345).Time, m->Node(k)->GetData(12345).Time);
    }
    ASSERT_EQ(back->Graphs->Count(), 1);
    const auto seriesBack = back->Graphs->Item<TRtGraph2D>(0)->Series();
    ASSERT_FALSE(seriesBack.isEmpty());
    auto* p = qobject_cast<TRtPointSeries*>(seriesBack.first());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->Count(), points);
    // Spot checks at the first, second, a middle and the last index.
    for (int i : {0, 1, 777, points - 1}) {
        EXPECT_EQ(p->XData()->GetValue(i), series->XData()->GetValue(i)) << i;
        EXPECT_EQ(p->YData()->GetValue(i), series->YData()->GetValue(i)) << i;
    }
}
