/*
 * Checks TRtUndoStack, which records named properties, series layers and vector contents of
 * objects found by path, and replays them. PushProperty stores the current value before a change;
 * Undo(i) and Redo(i) replay entries 0 to i of the newest-first lists. StartGroup and StopGroup
 * nest, and only the outermost pair makes one entry. Entries go to memory or to two temporary
 * files, one per list. A failed restore empties both lists.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

#include "legendfixture.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtundo.h"

namespace {
// A named graph with a named axis and legend to record.
struct TUndoFixture : TLegendGraph {
    TRtUndoStack* Stack;
    TRtLegend* Legend;
    TUndoFixture() {
        // The stack belongs to the graph; the legend is named so that it has a path to be recorded
        // by.
        Stack = Graph->UndoStack();
        Legend = new TRtLegend(Graph);
        Legend->setObjectName("L");
    }
};
} // namespace

TEST(UndoStack, RecordsEveryKind) {
    struct TCase {
        const char* Property;
        QVariant Before, After;
    };
    const TCase cases[] = {
        {"ZeroOrigin", true, false},                                                    // ordinal (boolean)
        {"SmoothingMode", int(TRtGraph2D::AntiAlias), int(TRtGraph2D::None)},           // ordinal (enumeration)
        {"BackColor", QVariant::fromValue<TRtColor>(0xFF102030), QVariant::fromValue<TRtColor>(0x80FFFFFF)},
        {"DistanceBorderAxisTop", 2.5f, 7.25f},                                         // float
        {"Caption", QString("First\rline"), QString("Second")},                         // string
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Property);
        TUndoFixture f;
        // Each case sets and reads back the value before recording, since a setter may store it in
        // another form.
        ASSERT_TRUE(f.Graph->setProperty(c.Property, c.Before));
        const QVariant before = f.Graph->property(c.Property);
        ASSERT_TRUE(f.Stack->PushProperty(f.Graph, "Change", c.Property));
        ASSERT_TRUE(f.Graph->setProperty(c.Property, c.After));
        const QVariant after = f.Graph->property(c.Property);
        ASSERT_NE(before, after);
        ASSERT_TRUE(f.Stack->Undo());
        EXPECT_EQ(f.Graph->property(c.Property), before);
        EXPECT_EQ(f.Stack->RedoList(), QStringList{"Change"});
        ASSERT_TRUE(f.Stack->Redo());
        EXPECT_EQ(f.Graph->property(c.Property), after);
    }
    // A string list (the legend's order list) and a set (shift state) of a legend.
    TUndoFixture f;
    f.Legend->ItemsOrderList = {"G.S1", "G.S2"};
    f.Legend->StartFreeFloatingMovingKeys = TRtShiftStateFlag::Left | TRtShiftStateFlag::Ctrl;
    ASSERT_TRUE(f.Stack->PushProperty(f.Legend, "List", "ItemsOrderList"));
    ASSERT_TRUE(f.Stack->PushProperty(f.Legend, "Keys", "StartFreeFloatingMovingKeys"));
    f.Legend->ItemsOrderList.clear();
    f.Legend->StartFreeFloatingMovingKeys = TRtShiftStateFlag::Right;
    // Undo(1) replays both legend entries at once.
    ASSERT_TRUE(f.Stack->Undo(1));
    EXPECT_EQ(f.Legend->ItemsOrderList, (QStringList{"G.S1", "G.S2"}));
    EXPECT_EQ(f.Legend->StartFreeFloatingMovingKeys, TRtShiftStateFlag::Left | TRtShiftStateFlag::Ctrl);
    // Objects without a path and properties without a recordable kind are refused.
    TRtGraph2D unnamed;
    // A graph with no name has no path, Font is not a recordable kind, and a missing property is
    // refused.
    EXPECT_FALSE(f.Stack->PushProperty(&unnamed, "x", "ZeroOrigin"));
    EXPECT_FALSE(f.Stack->PushProperty(f.Legend, "x", "Font"));
    EXPECT_FALSE(f.Stack->PushProperty(f.Legend, "x", "NoSuchProperty"));
    EXPECT_EQ(f.Stack->UndoCount(), 0);
}

TEST(UndoStack, UndoAndRedoToAnIndex) {
    TUndoFixture f;
    for (int i = 0; i < 5; ++i) {
        f.Graph->Caption = QStringLiteral("v%1").arg(i);
        f.Stack->PushProperty(f.Graph, QStringLiteral("step %1").arg(i), "Caption");
    }
    f.Graph->Caption = "v5";
    EXPECT_EQ(f.Stack->UndoList(), (QStringList{"step 4", "step 3", "step 2", "step 1", "step 0"}));
    // Entries 0 ... 2 of the list: the three newest.
    ASSERT_TRUE(f.Stack->Undo(2));
    EXPECT_EQ(f.Graph->Caption, "v2");
    EXPECT_EQ(f.Stack->UndoCount(), 2);
    EXPECT_EQ(f.Stack->RedoList(), (QStringList{"step 2", "step 3", "step 4"}));
    // Redoing steps 2 and 3 brings back the caption that step 3's undo replaced, "v4".
    ASSERT_TRUE(f.Stack->Redo(1));
    EXPECT_EQ(f.Graph->Caption, "v4");
    EXPECT_EQ(f.Stack->UndoCount(), 4);
    EXPECT_EQ(f.Stack->RedoCount(), 1);
    // An index beyond the list does nothing.
    EXPECT_FALSE(f.Stack->Undo(7));
    EXPECT_EQ(f.Graph->Caption, "v4");
    // A new change drops what could be redone.
    f.Stack->PushProperty(f.Graph, "new", "Caption");
    EXPECT_EQ(f.Stack->RedoCount(), 0);
    // Disabled: nothing is recorded and the stack empties.
    f.Stack->SetEnabled(false);
    // Disabling empties the stack, and pushes fail while it is off.
    EXPECT_EQ(f.Stack->UndoCount(), 0);
    EXPECT_FALSE(f.Stack->PushProperty(f.Graph, "off", "Caption"));
}

TEST(UndoStack, LimitDropsTheOldestGroups) {
    // Both the memory and the file streams must drop the oldest entries the same way.
    for (bool memory : {true, false}) {
        SCOPED_TRACE(memory);
        TUndoFixture f;
        f.Stack->SetToMemoryStream(memory);
        f.Stack->SetLimit(3);
        for (int i = 0; i < 6; ++i) {
            f.Graph->DistanceBorderAxisLeft = static_cast<float>(i);
            f.Stack->PushProperty(f.Graph, QStringLiteral("step %1").arg(i), "DistanceBorderAxisLeft");
        }
        f.Graph->DistanceBorderAxisLeft = 6;
        EXPECT_EQ(f.Stack->UndoList(), (QStringList{"step 5", "step 4", "step 3"}));
        // Undoing the three kept entries ends at the value recorded by step 3; steps 0 to 2 are
        // gone.
        ASSERT_TRUE(f.Stack->Undo(2));
        EXPECT_EQ(f.Graph->DistanceBorderAxisLeft, 3);
        EXPECT_EQ(f.Stack->UndoCount(), 0);
        ASSERT_TRUE(f.Stack->Redo(2));
        EXPECT_EQ(f.Graph->DistanceBorderAxisLeft, 6);
    }
}

TEST(UndoStack, GroupsUndoTogether) {
    TUndoFixture f;
    f.Graph->Caption = "a";
    f.Graph->ZeroOrigin = false;
    f.Stack->StartGroup("Both");
    // The label passed inside a group is unused; the outermost group's name labels the entry.
    f.Stack->PushProperty(f.Graph, "ignored inside a group", "Caption");
    f.Stack->StartGroup("Nested");
    // The nested group merges into the outer one.
    f.Stack->PushProperty(f.Graph, "", "ZeroOrigin");
    f.Stack->StopGroup();
    EXPECT_EQ(f.Stack->UndoCount(), 0); // still open
    f.Graph->Caption = "b";
    // The same property twice in a group: undo ends at the oldest value.
    f.Stack->PushProperty(f.Graph, "", "Caption");
    f.Stack->StopGroup();
    f.Graph->Caption = "c";
    f.Graph->ZeroOrigin = true;
    ASSERT_EQ(f.Stack->UndoList(), QStringList{"Both"});
    ASSERT_TRUE(f.Stack->Undo());
    EXPECT_EQ(f.Graph->Caption, "a");
    EXPECT_FALSE(f.Graph->ZeroOrigin);
    // Redo restores the values current when the group was undone, "c" and true.
    ASSERT_TRUE(f.Stack->Redo());
    EXPECT_EQ(f.Graph->Caption, "c");
    EXPECT_TRUE(f.Graph->ZeroOrigin);
    // An empty group leaves no entry.
    f.Stack->StartGroup("Empty");
    f.Stack->StopGroup();
    // Still only the "Both" entry.
    EXPECT_EQ(f.Stack->UndoCount(), 1);
}

TEST(UndoStack, TemporaryFileStreams) {
    // A private temporary folder: other test processes free and take numbers in the shared one.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray oldTemp = qgetenv("TMPDIR");
    // Temporary streams are created under TMPDIR, so pointing it at the private folder isolates
    // them.
    qputenv("TMPDIR", QFile::encodeName(folder.path()));
    struct TRestore {
        QByteArray Value;
        ~TRestore() {
            if (Value.isEmpty())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", Value);
        }
    } restore{oldTemp};
    QStringList names;
    {
        TUndoFixture f;
        f.Stack->SetToMemoryStream(false);
        names = f.Stack->FileNames();
        // One file for the undo list and one for the redo list, named after the executable with a
        // running number.
        ASSERT_EQ(names.size(), 2);
        const QString base = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
        const QRegularExpression pattern("^" + QRegularExpression::escape(base) + "\\.RtUndoStack\\.\\d+$");
        for (const QString& name : names) {
            EXPECT_TRUE(QFile::exists(name));
            EXPECT_EQ(QFileInfo(name).absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
            EXPECT_TRUE(pattern.match(QFileInfo(name).fileName()).hasMatch()) << name.toStdString();
        }
        // A second stack takes the next free numbers.
        TRtUndoStack other;
        other.SetToMemoryStream(false);
        for (const QString& name : other.FileNames())
            EXPECT_FALSE(names.contains(name));
        f.Graph->Caption = "on disk";
        ASSERT_TRUE(f.Stack->PushProperty(f.Graph, "Caption", "Caption"));
        EXPECT_GT(QFileInfo(names[0]).size(), 0);
        f.Graph->Caption = "changed";
        ASSERT_TRUE(f.Stack->Undo());
        EXPECT_EQ(f.Graph->Caption, "on disk");
        // Undo moves the record from the first file to the second.
        EXPECT_EQ(QFileInfo(names[0]).size(), 0);
        EXPECT_GT(QFileInfo(names[1]).size(), 0);
        ASSERT_TRUE(f.Stack->Redo());
        EXPECT_EQ(f.Graph->Caption, "changed");
    }
    // Freed with the stack.
    for (const QString& name : names)
        EXPECT_FALSE(QFile::exists(name));
}

TEST(UndoStack, AFailureWhileRestoringClearsTheStack) {
    TUndoFixture f;
    // Undo needs the marker by path; deleting it below makes its group unrestorable.
    auto* marker = new TRtVerticalMarker(f.Graph);
    marker->setObjectName("M");
    marker->SetX(10);
    f.Graph->Caption = "kept";
    ASSERT_TRUE(f.Stack->PushProperty(f.Graph, "Caption", "Caption"));
    f.Stack->StartGroup("Marker move");
    ASSERT_TRUE(f.Stack->PushProperty(f.Graph, "", "ZeroOrigin"));
    ASSERT_TRUE(f.Stack->PushProperty(marker, "", "X"));
    f.Stack->StopGroup();
    f.Graph->Caption = "new";
    f.Graph->ZeroOrigin = true;
    delete marker; // its record can no longer be restored
    // The failure clears both lists and sets LastError; the older Caption entry is dropped, not
    // replayed.
    EXPECT_FALSE(f.Stack->Undo());
    EXPECT_EQ(f.Stack->UndoCount(), 0);
    EXPECT_EQ(f.Stack->RedoCount(), 0);
    EXPECT_FALSE(f.Stack->LastError().isEmpty());
    EXPECT_EQ(f.Graph->Caption, "new"); // older groups are gone, not replayed
}

TEST(UndoStack, SeriesLayer) {
    TUndoFixture f;
    TRtPointSeries* a = f.AddSeries("A");
    TRtPointSeries* b = f.AddSeries("B");
    // Render brings RelatedSeries into layer order, so each check of the order follows a Render.
    f.Render();
    ASSERT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{a, b}));
    f.Stack->StartGroup("Layer");
    // Each PushLayer records the series' current layer inside one group.
    ASSERT_TRUE(f.Stack->PushLayer(a, ""));
    ASSERT_TRUE(f.Stack->PushLayer(b, ""));
    f.Stack->StopGroup();
    a->Layer = 5;
    b->Layer = 0;
    f.Render();
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{b, a}));
    ASSERT_TRUE(f.Stack->Undo());
    f.Render();
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{a, b}));
    ASSERT_TRUE(f.Stack->Redo());
    f.Render();
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{b, a}));
}

TEST(UndoStack, GraphMovesASeriesToALayer) {
    TUndoFixture f;
    TRtPointSeries* a = f.AddSeries("A");
    TRtPointSeries* b = f.AddSeries("B");
    TRtPointSeries* c = f.AddSeries("C");
    f.Render();
    // SetSeriesLayer reorders at once and records a "Layer" entry itself. The layer acts as a
    // position: 0 goes first, 99 goes last, and 1 puts a behind b.
    f.Graph->SetSeriesLayer(c, 0);
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{c, a, b}));
    f.Graph->SetSeriesLayer(c, 99);
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{a, b, c}));
    f.Graph->SetSeriesLayer(a, 1);
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{b, a, c}));
    EXPECT_EQ(f.Stack->UndoList(), (QStringList{"Layer", "Layer", "Layer"}));
    // Undo(1) reverts the two newest moves, leaving c first.
    ASSERT_TRUE(f.Stack->Undo(1));
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{c, a, b}));
    ASSERT_TRUE(f.Stack->Undo());
    f.Render();
    EXPECT_EQ(f.Graph->RelatedSeries(), (QList<TRtSeries*>{a, b, c}));
}

TEST(UndoStack, VectorState) {
    TUndoFixture f;
    // After Delete(0) and Add(99) Y holds 20, 30, 99, and the outlier mark follows its value from
    // index 1 to 0.
    TRtPointSeries* s = f.AddSeries("A", {{1, 10}, {2, 20}, {3, 30}});
    auto* y = s->YData();
    y->setObjectName("VY");
    y->AddOutlier(1);
    // The vector state includes the outlier marks as well as the values.
    ASSERT_TRUE(f.Stack->PushVectorState(y, "Delete points"));
    y->Delete(0);
    y->Add(99);
    ASSERT_TRUE(f.Stack->Undo());
    ASSERT_EQ(y->Count(), 3);
    EXPECT_EQ(y->GetValue(0), 10);
    EXPECT_EQ(y->GetValue(2), 30);
    EXPECT_TRUE(y->IsOutlier(1));
    EXPECT_FALSE(y->IsOutlier(0));
    ASSERT_TRUE(f.Stack->Redo());
    ASSERT_EQ(y->Count(), 3);
    EXPECT_EQ(y->GetValue(0), 20);
    EXPECT_EQ(y->GetValue(2), 99);
    EXPECT_TRUE(y->IsOutlier(0));
}
