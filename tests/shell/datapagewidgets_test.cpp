// The "Measurement data" and "Node data" pages of the window, driven as a user drives them.
#include <QFile>
#include <QFontMetricsF>
#include <QTest>
#include <QTextBlock>

#include <vector>

#include "shelltest.h"
#include "tavlo/datatables.h"
#include "tavlo/guiinteraction.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementdatapage.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/nodedatapage.h"
#include "tavlo/numformat.h"
#include "tavlo/rawexport.h"

namespace {
// Fixture: an open window whose one measurement has three nodes of ten points each, two of type M2
// and one of type IS. The Measurements page is brought to the front so its tree and detail pages
// can be reached.
class DataPageWidgets : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        m = window->NewMeasurement();
        // The comma in this caption shows up in the proposed save names. The .tvq header writes it
        // as a period, as the raw-data test checks.
        m->SetCaption("Run, 7");
        // Value1 runs 1..10 here, 101..110 in the second node and 201..210 in the sweep. A value
        // therefore tells both the node and the position.
        first = AddNode("M2", 0);
        second = AddNode("M2", 100);
        sweep = AddNode("IS", 200);
        // Without this notification the pages would not know about the nodes added above.
        window->Session().NotifyMeasurementChanged(m);
        window->show();
        window->Pages->setCurrentWidget(window->MeasurementsPage);
    }
    // A node whose point at position p (1-based) holds offset + p.
    TMeasurementNode* AddNode(const QString& type, int offset) {
        // The second argument of AddData comes back as Value1 in Values(); the other three
        // arguments vary per point but are never checked here.
        TMeasurementNode* node = AddNewNode(*m);
        node->NodeType = type;
        for (int p = 1; p <= 10; ++p)
            node->AddData(45000 + p, offset + p, 0.5, 1000.0 / p);
        return node;
    }
    TNodeDataPage& Data() { return *window->MeasurementsPage->NodeData; }
    void ShowNodeData(TMeasurementNode* node) {
        // Selecting the node and bringing the page to the front come first. processEvents then
        // lets the page's queued updates fill the memo before the test reads it.
        window->MeasurementsPage->Tree->Select(node);
        window->MeasurementsPage->Details->setCurrentWidget(&Data());
        QApplication::processEvents();
    }
    static std::vector<int> Values(const TMeasurementNode& node) {
        std::vector<int> values;
        for (const TMeasurementResult& point : node.Points())
            values.push_back(static_cast<int>(point.Value1));
        return values;
    }
    // Where a click on a memo line lands.
    QPoint LinePoint(int line) {
        QTextCursor cursor(Data().Memo->document()->findBlockByNumber(line));
        // Three characters in, so the click lands inside the line's text rather than on its left
        // edge.
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 3);
        // cursorRect gives viewport coordinates, which is where the tests send their mouse clicks.
        return Data().Memo->cursorRect(cursor).center();
    }
    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    TMeasurement* m = nullptr;
    TMeasurementNode* first = nullptr;
    TMeasurementNode* second = nullptr;
    TMeasurementNode* sweep = nullptr;
};
} // namespace

// The table text must equal NodeDataTable for the node, so the page adds nothing of its own.
TEST_F(DataPageWidgets, NodeDataShowsTheTableOfTheSelectedNodeNewestFirst) {
    ShowNodeData(first);
    EXPECT_EQ(Data().Memo->toPlainText(), NodeDataTable(*first).join('\n'));
    EXPECT_TRUE(Data().Memo->toPlainText().split('\n').at(1).startsWith("10      "));
    // Columns line up: narrow and wide glyphs take the same width on screen.
    const QFontMetricsF metrics(Data().Memo->font());
    // Equal widths for 'i' and 'W' mean a fixed-pitch font, so the fixed-width columns of
    // NodeDataTable stay aligned.
    EXPECT_DOUBLE_EQ(metrics.horizontalAdvance(QLatin1Char('i')),
                     metrics.horizontalAdvance(QLatin1Char('W')));
    // Another node while the page stays in front: the page stays and shows that node.
    window->MeasurementsPage->Tree->Select(second);
    QApplication::processEvents();
    // Selecting another node must not switch the details back to another page.
    EXPECT_EQ(window->MeasurementsPage->Details->currentWidget(), &Data());
    EXPECT_EQ(Data().Memo->toPlainText(), NodeDataTable(*second).join('\n'));
}

TEST_F(DataPageWidgets, SelectingRowsSevenToFiveGivesThatRange) {
    ShowNodeData(first);
    // Mouse events go to the viewport, not to the edit itself.
    QWidget* lines = Data().Memo->viewport();
    // Row r is on line 11 - r. Down from row 7, up from row 5, and whole lines by keyboard.
    QTest::mouseClick(lines, Qt::LeftButton, {}, LinePoint(4));
    QTest::mouseClick(lines, Qt::LeftButton, Qt::ShiftModifier, LinePoint(6));
    EXPECT_EQ(Data().FromIndex->value(), 5);
    EXPECT_EQ(Data().ToIndex->value(), 7);

    // Both spins are reset to 1, so the next pair of clicks must set them again and cannot pass on
    // leftovers.
    Data().FromIndex->setValue(1);
    Data().ToIndex->setValue(1);
    QTest::mouseClick(lines, Qt::LeftButton, {}, LinePoint(6));
    QTest::mouseClick(lines, Qt::LeftButton, Qt::ShiftModifier, LinePoint(4));
    EXPECT_EQ(Data().FromIndex->value(), 5);
    EXPECT_EQ(Data().ToIndex->value(), 7);

    Data().FromIndex->setValue(1);
    Data().ToIndex->setValue(1);
    QTest::mouseClick(lines, Qt::LeftButton, {}, LinePoint(4));
    QTest::keyClick(Data().Memo, Qt::Key_Home);
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(Data().Memo, Qt::Key_Down, Qt::ShiftModifier);
    // In selectedText each line break counts as one separator character, so three whole lines give
    // 3 * (NodeTableLineWidth + 1).
    EXPECT_EQ(Data().Memo->textCursor().selectedText().size(), 3 * (NodeTableLineWidth + 1));
    EXPECT_EQ(Data().FromIndex->value(), 5);
    EXPECT_EQ(Data().ToIndex->value(), 7);
}

// The same range deletion runs once without and once with the "keep every 2nd" option.
TEST_F(DataPageWidgets, DeleteThreeToEightThroughTheSelection) {
    struct TCase {
        bool KeepEvery2nd;
        std::vector<int> Kept; // positions left in every node but the sweep
    };
    const TCase cases[] = {
        {false, {1, 2, 9, 10}},
        {true, {1, 2, 4, 6, 8, 9, 10}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.KeepEvery2nd);
        // The data is rebuilt before each case, so the second case starts from ten points again
        // and not from what the first case left.
        for (TMeasurementNode* node : {first, second}) {
            node->ClearData();
            for (int p = 1; p <= 10; ++p)
                node->AddData(45000 + p, (node == second ? 100 : 0) + p, 0, 0);
        }
        window->Session().NotifyMeasurementChanged(m);
        ShowNodeData(first);
        QTest::mouseClick(Data().Memo->viewport(), Qt::LeftButton, {}, LinePoint(3));  // row 8
        QTest::mouseClick(Data().Memo->viewport(), Qt::LeftButton, Qt::ShiftModifier,
                          LinePoint(8)); // row 3
        ASSERT_EQ(Data().FromIndex->value(), 3);
        ASSERT_EQ(Data().ToIndex->value(), 8);
        Data().KeepEvery2nd->setChecked(c.KeepEvery2nd);
        // Only the first node is shown, but the expectations below show the same positions leaving
        // the second node too, while the sweep keeps all ten points.
        Click(Data().DeleteData);

        std::vector<int> others;
        for (int p : c.Kept)
            others.push_back(100 + p);
        EXPECT_EQ(Values(*first), c.Kept);
        EXPECT_EQ(Values(*second), others);
        EXPECT_EQ(sweep->DataCount(), 10);
        // The table follows at once.
        EXPECT_EQ(Data().Memo->toPlainText(), NodeDataTable(*first).join('\n'));
    }
    // The range never includes position 1, so no confirmation is asked, and a valid range gives no
    // message.
    EXPECT_TRUE(ui.Questions().isEmpty());
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(DataPageWidgets, PositionOneIsOnlyDeletedAfterItsTitledQuestion) {
    ShowNodeData(first);
    Data().FromIndex->setValue(1);
    Data().ToIndex->setValue(3);
    // With no answer queued the fake interaction answers No. The point at position 1 therefore
    // stays.
    Click(Data().DeleteData); // No, the default
    EXPECT_EQ(ui.QuestionTitles(), QStringList{"Confirm deleting data in index 1"});
    EXPECT_EQ(ui.Questions(),
              QStringList{"Deleting the data in index 1 will change the values for elapsed time."});
    // After No, From moves to 2 yet nothing is deleted, as the unchanged count shows.
    EXPECT_EQ(Data().FromIndex->value(), 2);
    EXPECT_EQ(first->DataCount(), 10);

    Data().FromIndex->setValue(1);
    // A queued Yes lets the second click delete positions 1..3, leaving 4..10.
    ui.QueueAnswer(true);
    Click(Data().DeleteData);
    EXPECT_EQ(Values(*first), (std::vector<int>{4, 5, 6, 7, 8, 9, 10}));
}

TEST_F(DataPageWidgets, AnOutOfOrderRangeChangesNothing) {
    ShowNodeData(first);
    Data().FromIndex->setValue(8);
    Data().ToIndex->setValue(3);
    Click(Data().DeleteData);
    // From 8 is above To 3. The page reports the range and neither M2 node loses a point.
    EXPECT_EQ(ui.Messages(), QStringList{"Cannot delete, check 'from' and 'to' index values."});
    EXPECT_EQ(first->DataCount(), 10);
    EXPECT_EQ(second->DataCount(), 10);
}

TEST_F(DataPageWidgets, TheSweepsNewestPointStays) {
    ShowNodeData(sweep);
    Data().FromIndex->setValue(3);
    Data().ToIndex->setValue(10);
    Click(Data().DeleteData);
    // Deleting 3..10 on the sweep keeps its newest point. Only 3..9 go, leaving 201, 202 and 210.
    EXPECT_EQ(Values(*sweep), (std::vector<int>{201, 202, 210}));
    // To is clipped to 9, the last position that was actually deleted.
    EXPECT_EQ(Data().ToIndex->value(), 9);
    EXPECT_EQ(first->DataCount(), 10);
}

TEST_F(DataPageWidgets, SaveRawDataWritesTheExportOfTheChosenFormatInACommaLocale) {
    // Comma as the decimal separator for the rest of the test. The memo follows it, but the
    // exported files must not.
    const TDecimalSeparatorScope comma(u',');
    first->SetData(9, TMeasurementResult{45010, 1234.5, 0.5, 100});
    ShowNodeData(first);
    EXPECT_TRUE(Data().Memo->toPlainText().contains("1234,5"));
    struct TCase {
        TMeasurementNode* Node;
        int FilterItem;
        TRawDataFormat Format;
        const char* Name;     // typed without extension
        const char* Proposed; // the dialog's folder and name
        const char* Written;
    };
    // FilterItem picks the dialog's filter and so the format. A name typed without an extension
    // gets one from the filter ("first" becomes first.tvq), and "circuit.eqc" is not doubled.
    const TCase cases[] = {
        {first, 1, TRawDataFormat::Tvq, "first", "/Saved data/Run, 7-A10 Undefined node-M2", "first.tvq"},
        {sweep, 2, TRawDataFormat::ZViewOld, "old", "/Saved data/Run, 7-A30 Undefined node-IS", "old.z"},
        {sweep, 3, TRawDataFormat::ZViewNew, "new", "/Saved data/Run, 7-A30 Undefined node-IS", "new.z"},
        {sweep, 4, TRawDataFormat::Eqc, "circuit.eqc", "/Saved data/Run, 7-A30 Undefined node-IS",
         "circuit.eqc"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Written);
        ShowNodeData(c.Node);
        // The path and filter item are queued before the click, and the fake interaction hands
        // them to the save dialog.
        ui.QueuePath(dir.Path(c.Name));
        ui.QueueFilterItem(c.FilterItem);
        Click(Data().SaveRawData);
        // The recorded dialog text holds the title and the proposed path under the test folder:
        // the caption, then the node's label and type.
        EXPECT_EQ(ui.Dialogs().last(), "Save raw data: " + dir.Path() + c.Proposed);
        const QByteArray bytes = dir.Read(c.Written);
        // The file must be exactly what RawDataBytes gives for the same node and format, which
        // ties the button to that exporter.
        EXPECT_EQ(bytes, RawDataBytes(*c.Node, c.Format));
        EXPECT_FALSE(bytes.isEmpty());
        // Even with the comma separator active, no export writes 1234.5 with a comma.
        EXPECT_FALSE(bytes.contains("1234,5"));
    }
    // The first line is the caption with its comma written as a period, and lines end in CR LF.
    EXPECT_TRUE(dir.Read("first.tvq").startsWith("Run. 7-A10 Undefined node\r\n"));
    EXPECT_TRUE(dir.Read("first.tvq").contains(";1234.5;0.5;100;\r\n"));
    // Cancelled: nothing written, nothing said.
    Click(Data().SaveRawData);
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(DataPageWidgets, MeasurementDataFollowsTheSelectedMeasurement) {
    // A second measurement with one MV node of one point, so the page has two different tables to
    // switch between.
    TMeasurement* other = window->NewMeasurement();
    TMeasurementNode* node = AddNewNode(*other);
    node->NodeType = "MV";
    node->AddData(45000.5, 7.25, 0, 0);
    window->Session().NotifyMeasurementChanged(other);
    TMeasurementDataPage& page = *window->MeasurementsPage->MeasurementData;

    window->MeasurementsPage->Tree->Select(m);
    window->MeasurementsPage->Details->setCurrentWidget(&page);
    QApplication::processEvents();
    EXPECT_EQ(page.Memo->toPlainText(), MeasurementDataTable(*m).join('\n'));
    // Eleven lines for the fixture measurement, whose nodes hold ten points each.
    EXPECT_EQ(page.Memo->document()->blockCount(), 11);
    window->MeasurementsPage->Tree->Select(other);
    QApplication::processEvents();
    // As with node data, choosing another measurement leaves this page in front and refills it.
    EXPECT_EQ(window->MeasurementsPage->Details->currentWidget(), &page);
    EXPECT_EQ(page.Memo->toPlainText(), MeasurementDataTable(*other).join('\n'));
    // 7.25 appears with a period because no comma scope is active in this test.
    EXPECT_TRUE(page.Memo->toPlainText().contains("7.25"));
}

// QtFilters reads the text as pairs of description and pattern separated by '|', and turns each
// pair into one "description (pattern)" entry.
TEST(SaveDialogFilters, EachItemOfTheFilterIsOfferedOnItsOwn) {
    EXPECT_EQ(TGuiUserInteraction::QtFilters("Tavlo raw data|*.tvq"),
              QStringList{"Tavlo raw data (*.tvq)"});
    EXPECT_EQ(TGuiUserInteraction::QtFilters(
                  "Tavlo raw data|*.tvq|ZView format OLD type|*.z|Equivalent ciruict|*.eqc"),
              QStringList({"Tavlo raw data (*.tvq)", "ZView format OLD type (*.z)",
                           "Equivalent ciruict (*.eqc)"}));
    // Empty input gives no entries, not one empty entry.
    EXPECT_EQ(TGuiUserInteraction::QtFilters(""), QStringList());
}
