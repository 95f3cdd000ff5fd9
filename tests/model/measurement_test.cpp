/*
 * Tests a measurement that owns a list of nodes and a list of graphs. The cases cover the defaults
 * of a new measurement, the code-page conversion of its string properties, and the equalizing of
 * point counts across nodes with NaN padding. They also check the start time, the due time and
 * validity, and saving to a text component file and reading it back. AddNode creates nodes named
 * N1, N2, ... from the measurement's own counter. Save updates SaveCount, AmountOfData,
 * FileLocation and the graph list name, and a failed save must keep the old file and location and
 * report one message.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <QVariant>

#include <cmath>

#include "tavlo/clock.h"
#include "tavlo/componenttext.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {
// The name comes from the incremented NodeIDCounter, so the third node added is N3. Value1 equals
// the index i, and the times rise by 1/1440 from firstTime.
TMeasurementNode* AddNode(TMeasurement& m, const char* type, int points, bool active = true,
                          double firstTime = 45000) {
    auto* node = new TMeasurementNode;
    node->setObjectName(QStringLiteral("N%1").arg(++m.NodeIDCounter));
    node->NodeType = type;
    node->Active = active;
    for (int i = 0; i < points; ++i)
        node->AddData(firstTime + i / 1440.0, i, 0, 0);
    m.AddNode(node);
    return node;
}
} // namespace

TEST(Measurement, NewMeasurement) {
    TMeasurement m;
    // A new measurement and its node list each get a generated 20-character name, and Initialize
    // gives the node list a new one.
    EXPECT_EQ(m.objectName().size(), 20);
    EXPECT_EQ(m.ImpTimeout, 15);
    EXPECT_EQ(m.MultiTimeout, 15);
    EXPECT_EQ(m.Nodes->ListType, "TMeasurementNode");
    EXPECT_EQ(m.Graphs->ListType, "TRtGraph2D");
    EXPECT_EQ(m.Nodes->objectName().size(), 20);
    const QString nodesName = m.Nodes->objectName();
    m.Initialize();
    EXPECT_NE(m.Nodes->objectName(), nodesName);
    // With no nodes, both the start time and the highest index are 0.
    EXPECT_EQ(m.StartTime(), 0);
    EXPECT_EQ(m.MaxIndexAll(), 0);
}

TEST(Measurement, AnsiPropertiesKeepTheCodePageOnly) {
    TMeasurement m;
    // The degree and euro signs survive the code page, but the omega becomes '?'.
    m.SetCaption(QStringLiteral("Ofen \u00B0C \u20AC \u03A9"));
    EXPECT_EQ(m.Caption(), QStringLiteral("Ofen \u00B0C \u20AC ?"));
    // Setting the property by name goes through the same conversion as the setter.
    m.setProperty("DeviceSetup", QStringLiteral("\u4E2D1"));
    EXPECT_EQ(m.DeviceSetup(), "?1");
}

TEST(Measurement, CurrentIndexAndEqualizing) {
    TMeasurement m;
    auto* a = AddNode(m, "M2", 5);
    auto* b = AddNode(m, "MV", 4);
    auto* sweep = AddNode(m, "IS", 50);
    auto* idle = AddNode(m, "ET", 2, false);
    // MaxIndexNonIS skips the IS node, so the largest other count of 5 points gives index 4;
    // counting IS as well gives 49 from 50 points.
    EXPECT_EQ(m.MaxIndexNonIS(), 4);
    EXPECT_EQ(m.MaxIndexAll(), 49);
    // Every non-IS node, active or not, is padded up to the largest non-IS count of 5, and the IS
    // sweep keeps its 50.
    m.EqualizeDataCountInNodes();
    EXPECT_EQ(a->DataCount(), 5);
    EXPECT_EQ(b->DataCount(), 5);
    EXPECT_EQ(idle->DataCount(), 5); // inactive nodes are padded too
    EXPECT_EQ(sweep->DataCount(), 50);
    // b's fifth point is padding, with a NaN value and a time past the start of the series.
    EXPECT_TRUE(std::isnan(b->GetData(4).Value1));
    EXPECT_GT(b->GetData(4).Time, 45000);
}

TEST(Measurement, ANodeJoiningLaterIsPaddedWithNaNAndItsGraphHoldsOnlyMeasuredPoints) {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TMeasurement m;
    // oven gets three readings while meter has none yet, so equalizing gives meter three padding
    // points.
    TMeasurementNode* oven = AddNode(m, "ET", 0);
    for (int i = 0; i < 3; ++i)
        oven->AddData(45000 + i / 1440.0, 298 + i, 300, 10);
    TRtGraph2D* ovenGraph = AddDefaultGraph(m, *oven);
    ASSERT_NE(ovenGraph, nullptr);
    TMeasurementNode* meter = AddNode(m, "M2", 0);
    TRtGraph2D* meterGraph = AddDefaultGraph(m, *meter);
    ASSERT_NE(meterGraph, nullptr);
    m.EqualizeDataCountInNodes();
    ASSERT_EQ(meter->DataCount(), 3);
    // Both nodes then get one real point at the fourth step, so meter holds 3 padding points plus
    // 1 reading.
    meter->AddData(45000 + 3 / 1440.0, 100, 0, 0);
    oven->AddData(45000 + 3 / 1440.0, 301, 300, 10);
    // Rebuilds the graphs' series from the node data; the padded NaN points must neither count as
    // valid nor widen the range.
    GraphFeed(m).RefillSeries();
    auto series = [](TRtGraph2D* g) { return g->findChild<TRtPointSeries*>(); };
    ASSERT_NE(series(meterGraph), nullptr);
    // The meter's graph has its one reading; the padding is not drawn anywhere.
    EXPECT_EQ(series(meterGraph)->ValidCount(), 1);
    double low = 0, high = 0;
    // For meter, both ends of the range are its single reading of 100; for oven, 298 to 301 spans
    // all four readings.
    ASSERT_TRUE(series(meterGraph)->GetRange(false, low, high));
    EXPECT_EQ(low, 100);
    EXPECT_EQ(high, 100);
    ASSERT_TRUE(series(ovenGraph)->GetRange(false, low, high));
    EXPECT_EQ(low, 298);
    EXPECT_EQ(high, 301);
    // Every point the series marks visible must be that reading.
    for (int i = 0; i < series(meterGraph)->Count(); ++i) {
        if (series(meterGraph)->PointVisible(i)) {
            EXPECT_EQ(series(meterGraph)->TransformedY(i), 100) << i;
        }
    }
}

TEST(Measurement, StoredZeroPaddingLoadsAsItIs) {
    // Files written before padding was NaN hold zeros: they are kept, not guessed at.
    TMeasurementNode node;
    // Zero values are kept as zero; nothing replaces them with NaN on load.
    node.SetDataString(QStringLiteral("45000/0/0/0!45001/5/6/7"));
    ASSERT_EQ(node.DataCount(), 2);
    EXPECT_EQ(node.GetData(0).Value1, 0);
    EXPECT_EQ(node.GetData(0).Value3, 0);
    EXPECT_EQ(node.GetData(1).Value1, 5);
}

TEST(Measurement, EqualizingEmptyNodesAddsNoPoints) {
    TMeasurement m;
    // When no node has points, equalizing has no count to pad to, and the inactive node keeps its
    // own 3.
    auto* a = AddNode(m, "M2", 0);
    auto* b = AddNode(m, "MV", 0);
    auto* idle = AddNode(m, "ET", 3, false);
    m.EqualizeDataCountInNodes();
    EXPECT_EQ(a->DataCount(), 0);
    EXPECT_EQ(b->DataCount(), 0);
    EXPECT_EQ(idle->DataCount(), 3);
    a->AddData(45000, 1, 2, 3);
    // Once a holds 1 point, b is padded to 1, while idle already has more and stays at 3.
    m.EqualizeDataCountInNodes();
    EXPECT_EQ(b->DataCount(), 1);
    EXPECT_EQ(idle->DataCount(), 3);
}

TEST(Measurement, StartTimeIsTheEarliestFirstPoint) {
    TMeasurement m;
    AddNode(m, "M2", 2, true, 45010);
    AddNode(m, "M2", 2, true, 45005);
    AddNode(m, "M2", 2, true, 45020);
    AddNode(m, "M2", 0);
    // The earliest first point is 45005, taken less OneMillisecond; the empty fourth node does not
    // pull the start down to 0.
    EXPECT_DOUBLE_EQ(m.StartTime(), 45005 - OneMillisecond);
    TMeasurement firstEmpty;
    AddNode(firstEmpty, "M2", 0);
    AddNode(firstEmpty, "M2", 3, true, 45000);
    EXPECT_DOUBLE_EQ(firstEmpty.StartTime(), -OneMillisecond); // the first node sets the start
}

TEST(Measurement, DueAndValid) {
    TMeasurement m;
    // FrequencyLimit counts minutes: a measurement 10 minutes ago is too soon for a limit of 15,
    // and one 16 minutes ago is late enough.
    m.FrequencyLimit = 15;
    m.LastMeasured = Now() - 10.0 / MinutesPerDay;
    EXPECT_FALSE(m.LateEnoughToMeasure());
    m.LastMeasured = Now() - 16.0 / MinutesPerDay;
    EXPECT_TRUE(m.LateEnoughToMeasure());
    m.SetDeviceSetup("4711");
    m.Active = true;
    // Validity needs a matching device setup, a true flag and an active measurement; each false
    // case breaks exactly one of these.
    EXPECT_TRUE(m.EvaluateMeasurementValidity("4711", true));
    EXPECT_FALSE(m.EvaluateMeasurementValidity("4711", false));
    EXPECT_FALSE(m.EvaluateMeasurementValidity("4712", true));
    m.Active = false;
    EXPECT_FALSE(m.EvaluateMeasurementValidity("4711", true));
}

TEST(Measurement, SaveAndReadBack) {
    TTestFolder dir;
    TMeasurement m;
    m.SetCaption("Run 'A'");
    m.Active = true;
    m.FrequencyLimit = 2.5;
    // Preset so the test can see Save replace it.
    m.GraphsListName = "OLDGRAPHLISTNAMEAAAA";
    auto* graph = new TRtGraph2D(m.Graphs);
    graph->setObjectName("GRAPHONE");
    graph->Caption = "Run 'A' \"R\"!";
    auto* n1 = AddNode(m, "M2", 3);
    n1->Caption = "R \"quoted\" 'single'";
    // Both quote kinds and a multi-line GPIB text exercise the escaping in the file.
    n1->GPIBBeforePoint = "*RST\r\n*CLS\r\nFUNC 'RES'\r\n:MEAS?";
    // A fourth point with only NaN values; AmountOfData then counts 4 + 0 points over the two
    // nodes.
    n1->AddData(45001, NAN, NAN, NAN);
    AddNode(m, "IS", 0);
    const int count = m.SaveCount;
    ASSERT_TRUE(m.Save(dir.Path("run.mea")));
    EXPECT_EQ(m.SaveCount, count + 1);
    EXPECT_EQ(m.AmountOfData, 4);
    EXPECT_EQ(m.FileLocation, dir.Path("run.mea"));
    // The graph list takes a new name at every save; the graph texts name it.
    EXPECT_NE(m.GraphsListName, "OLDGRAPHLISTNAMEAAAA");
    EXPECT_EQ(m.Graphs->objectName(), m.GraphsListName);
    // The graph settings name the graph by the measurement name, the list name and the graph name
    // joined by dots.
    EXPECT_TRUE(m.GraphsAsString.startsWith("[GraphSettings]\r\nName=" + m.objectName() + "." +
                                            m.GraphsListName + ".GRAPHONE\r\n"));
    // Quotes are swapped and "!" is the joint of graphs, so it is left out.
    EXPECT_TRUE(m.GraphsAsString.contains("\r\nCaption=Run \"A\" \"R\"\r\n"));

    const QByteArray bytes = dir.Read("run.mea");
    EXPECT_TRUE(bytes.startsWith("object " + m.objectName().toLatin1() + ": TMeasurement\r\n"));
    EXPECT_TRUE(bytes.endsWith("end\r\n"));
    // The file must be plain ASCII with CRLF line ends only, with every LF part of a CRLF and no
    // blank line.
    for (char c : bytes)
        ASSERT_TRUE(static_cast<unsigned char>(c) < 128) << "file is not plain ASCII";
    EXPECT_FALSE(bytes.contains("\n\n"));
    EXPECT_EQ(bytes.count("\n"), bytes.count("\r\n"));

    // Loading restores the measurement but not its nodes; RetrieveNodesFromDataString rebuilds
    // them from the stored text.
    auto obj = LoadComponentFromFile(dir.Path("run.mea"));
    auto* back = qobject_cast<TMeasurement*>(obj.get());
    ASSERT_NE(back, nullptr);
    back->RetrieveNodesFromDataString();
    EXPECT_EQ(back->Caption(), "Run 'A'");
    EXPECT_EQ(back->FrequencyLimit, 2.5);
    EXPECT_EQ(back->GraphsAsString, m.GraphsAsString);
    EXPECT_EQ(back->GraphsListName, m.GraphsListName);
    ASSERT_EQ(back->NodeCount(), 2);
    const TMeasurementNode* r = back->Node(0);
    EXPECT_EQ(r->objectName(), "N1");
    EXPECT_EQ(r->Caption, n1->Caption);
    EXPECT_EQ(r->GPIBBeforePoint, n1->GPIBBeforePoint);
    // Rebuilt nodes point back to the measurement that loaded them.
    EXPECT_EQ(r->Measurement, back);
    ASSERT_EQ(r->DataCount(), 4);
    EXPECT_EQ(r->GetData(2).Value1, 2);
    EXPECT_TRUE(std::isnan(r->GetData(3).Value2));
    EXPECT_EQ(back->Node(1)->NodeType, "IS");
}

TEST(Measurement, WithoutNodesWritesNoNodesLine) {
    TTestFolder dir;
    TMeasurement m;
    ASSERT_TRUE(m.Save(dir.Path("empty.mea")));
    // An empty node list writes no NodesAsString entry, yet reading back still gives zero nodes
    // and a start of 0.
    EXPECT_FALSE(dir.Read("empty.mea").contains("NodesAsString"));
    auto obj = LoadComponentFromFile(dir.Path("empty.mea"));
    auto* back = qobject_cast<TMeasurement*>(obj.get());
    ASSERT_NE(back, nullptr);
    back->RetrieveNodesFromDataString();
    EXPECT_EQ(back->NodeCount(), 0);
    EXPECT_EQ(back->StartTime(), 0);
}

TEST(Measurement, FailedSaveShowsTheMessageAndKeepsTheOldFile) {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TTestFolder dir;
    TMeasurement m;
    m.SetCaption("Cell 3");
    AddNode(m, "M2", 2);
    ASSERT_TRUE(m.Save(dir.Path("cell.mea")));
    const QByteArray good = dir.Read("cell.mea");

    // The target is a folder: nothing can be written there.
    const QString bad = dir.Path("folder.mea");
    // A folder at the target path makes the file unwritable.
    QDir().mkpath(bad);
    AddNode(m, "M2", 5);
    EXPECT_FALSE(m.Save(bad));
    EXPECT_EQ(ui.Messages().value(0),
              "Measurement 'Cell 3' has not been saved because the default save location '" +
                  bad + "' is not accessible.");
    // The location and the file are those of the last good save, and no other file is left in the
    // folder.
    EXPECT_EQ(m.FileLocation, dir.Path("cell.mea"));
    EXPECT_EQ(dir.Read("cell.mea"), good);
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files), QStringList{"cell.mea"}); // no leftovers
}

TEST(Measurement, SaveNeedsANameAndAPath) {
    TMeasurement m;
    // Save refuses an empty path and an empty object name, and in the second case writes no file.
    EXPECT_FALSE(m.Save(QString()));
    m.setObjectName(QString());
    TTestFolder dir;
    EXPECT_FALSE(m.Save(dir.Path("x.mea")));
    EXPECT_FALSE(QFile::exists(dir.Path("x.mea")));
}
