// The number format, time, ramp, import data, regexp designer and data import tools of the
// Tools page, driven as a user drives them.
#include <QLocale>
#include <QRegularExpression>
#include <QTest>

#include <cmath>

#include "shelltest.h"
#include "tavlo/dataimporttool.h"
#include "tavlo/importdatatool.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/numberformattool.h"
#include "tavlo/numformat.h"
#include "tavlo/ramptool.h"
#include "tavlo/regexpdesigner.h"
#include "tavlo/timetool.h"

namespace {
class ToolPages : public TWindowTest {
protected:
    // Each test starts on the Tools page with the window shown, so mouse clicks reach the widgets.
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        window->show();
        window->Pages->setCurrentWidget(window->ToolsPages);
    }
    // Processing events lets the newly shown tool be laid out before any clicks land on it.
    void Show(QWidget* tool) {
        window->Pages->setCurrentWidget(window->ToolsPages);
        window->ToolsPages->setCurrentWidget(tool);
        QApplication::processEvents();
    }
    void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton); }
    // Makes an action-unit node of the given type, captioned with the type plus " node" as the
    // ramp tool's list shows it.
    TMeasurementNode* ActionNode(TMeasurement* m, const QString& auType) {
        TMeasurementNode* node = AddNewNode(*m);
        node->NodeType = "AU";
        node->AUType = auType;
        node->Caption = auType + " node";
        return node;
    }
    // Splits on newlines, so a trailing newline would give an empty last entry.
    static QStringList Lines(const QPlainTextEdit* memo) { return memo->toPlainText().split('\n'); }
};
} // namespace

TEST_F(ToolPages, TheSubPagesInOrder) {
    QStringList tabs;
    for (int i = 0; i < window->ToolsPages->count(); ++i)
        tabs << window->ToolsPages->tabText(i);
    EXPECT_EQ(tabs, QStringList({"GPIB", "COM", "Furnace tool", "Mass flow", "Number format tool",
                                 "Time tool", "Ramp tool", "Import data", "Regexp designer",
                                 "Data import", "About"}));
    // Index 6 is the seventh tab, "Ramp tool".
    EXPECT_EQ(window->ToolsPages->widget(6), window->RampTool);
}

TEST_F(ToolPages, NumberFormatRulesInEitherLocale) {
    TNumberFormatTool& tool = *window->NumberFormatTool;
    Show(&tool);
    // The design lines with the design rule.
    Click(tool.Format);
    EXPECT_EQ(Lines(tool.FormattedNumbers),
              QStringList({"0", "1", "1.1", "1.01", "0", "0", "0", "0", "0", "1234567890.1",
                           "1234567890.01"}));
    struct TCase {
        const char* Rule;
        const char* Source;
        const char* Expected;
    };
    // Worked example: "0.0E+" on 0.0000123456789 gives one decimal, 1.2, and exponent -5 without
    // padding. "0.0E+0000" pads the exponent to four digits, giving 1.2E-0005.
    const TCase cases[] = {
        {"0.0E+", "0.0000123456789", "1.2E-5"},
        {"0.0E+0000", "0.0000123456789", "1.2E-0005"},
        {"0,#####", "1.1", "1,1"},
        {"0,0", "2.5", "2,5"},
        {"0.0", "2.5", "2.5"},
        {"0.0E-", "9.0987654321E5", "9.1E5"},
        {"0.0e+", "-9.0987654321e-5", "-9.1e-5"},
        {"0", "1234567890.0987654321", "1234567890"},
        {"0.00", "2,5", "0.00"}, // not a number with a decimal point: counts as 0
    };
    // The same cases run under both separators. The rule's own ',' or '.' decides the output
    // separator, not the locale. Sources are read with a point in both, so "2,5" is 0 either way.
    for (char16_t separator : {u'.', u','}) {
        // The previous separator returns when the scope ends after each pass.
        const TDecimalSeparatorScope scope(separator);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Rule);
            tool.SourceNumbers->setPlainText(QString::fromLatin1(c.Source));
            tool.FormatRule->setText(c.Rule);
            Click(tool.Format);
            EXPECT_EQ(tool.FormattedNumbers->toPlainText(), QString::fromLatin1(c.Expected));
        }
    }
    // An example rule is taken over by a click.
    QListWidgetItem* example = tool.ExampleRules->item(4);
    ASSERT_EQ(example->text(), "0.0E+0000");
    // Clicks the centre of the fifth example in the viewport, as a user would.
    QTest::mouseClick(tool.ExampleRules->viewport(), Qt::LeftButton, {},
                      tool.ExampleRules->visualItemRect(example).center());
    EXPECT_EQ(tool.FormatRule->text(), "0.0E+0000");
}

TEST_F(ToolPages, TimeToolDayNumbers) {
    TTimeTool& tool = *window->TimeTool;
    Show(&tool);
    struct TCase {
        QDate Date;
        QTime Time;
        const char* Number;
    };
    // Day numbers count days from day zero, with the time as a fraction. 12:00 adds 0.5, 14:05
    // adds 845/1440 = 0.5868055556 and one second adds 1/86400 = 0.0000115741. Before day zero the
    // whole days turn negative while the fraction 6/24 = 0.25 is written after them, giving -1.25.
    const TCase cases[] = {
        {QDate(2024, 3, 3), QTime(14, 5), "45354.5868055556"},
        {QDate(1899, 12, 30), QTime(0, 0), "0"},
        {QDate(1900, 1, 1), QTime(12, 0), "2.5"},
        {QDate(1899, 12, 29), QTime(6, 0), "-1.25"}, // whole days back, the hours forward
        {QDate(2000, 1, 1), QTime(0, 0, 1), "36526.0000115741"},
    };
    for (const TCase& c : cases) {
        tool.Date->setDate(c.Date);
        tool.Time->setTime(c.Time);
        Click(tool.AddToList);
        // Each click appends a "date time - number" line, read here from the last item.
        const QString line = tool.List->item(tool.List->count() - 1)->text();
        EXPECT_EQ(line, TTimeTool::DateTimeText(QDateTime(c.Date, c.Time)) + " - " + c.Number);
    }
    EXPECT_EQ(tool.List->count(), 5);
    // The date part uses the locale's short format, and the seconds are shown.
    EXPECT_TRUE(TTimeTool::DateTimeText(QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9)))
                    .contains(QLocale().toString(QDate(2024, 3, 3), QLocale::ShortFormat)));
    EXPECT_TRUE(TTimeTool::DateTimeText(QDateTime(QDate(2024, 3, 3), QTime(14, 5, 9))).contains("09"));
    // A comma locale writes the day number with its separator.
    const TDecimalSeparatorScope comma(u',');
    tool.Date->setDate(QDate(1900, 1, 1));
    tool.Time->setTime(QTime(12, 0));
    Click(tool.AddToList);
    EXPECT_TRUE(tool.List->item(5)->text().endsWith(" - 2,5"));
}

namespace {
// Adds a row as the user does: the two fields, then "Add".
void AddRampRow(TRampTool& tool, int time, const QString& value) {
    tool.TimeValue->setValue(time);
    tool.ProcessTarget->setText(value);
    // Every row passes through the Add click, so its checks and messages apply to it.
    QTest::mouseClick(tool.Add, Qt::LeftButton);
}
} // namespace

TEST_F(ToolPages, RampToolWorkedExample) {
    TRampTool& tool = *window->RampTool;
    Show(&tool);
    EXPECT_EQ(tool.TimeUnit->currentText(), "Minute");
    // Node number 3 becomes the $N3 in every expression; the dwell 25 is the value after the last
    // row.
    tool.NodeNumber->setValue(3);
    tool.ProcessDwell->setText("25");
    AddRampRow(tool, 0, "20");
    EXPECT_EQ(tool.FlowExpression->text(), ""); // fewer than two rows
    AddRampRow(tool, 60, "100");
    AddRampRow(tool, 120, "100");
    // Each pair of rows becomes a time window on $N3.TM, nested into the next IF. A rising segment
    // interpolates 20+(100-20)/(60-0)*(t-0), a flat one is just 100, and outside all windows the
    // dwell 25 applies.
    EXPECT_EQ(tool.FlowExpression->text(),
              "IF((($N3.TM>=0)&($N3.TM<=60)), (20+((100-20)/(60-0))*($N3.TM-0)), "
              "IF((($N3.TM>=60)&($N3.TM<=120)), 100, 25))");
    // The setpoint of each window is the value of the row at its end.
    EXPECT_EQ(tool.SetpointExpression->text(),
              "IF((($N3.TM>=0)&($N3.TM<=60)), 100, IF((($N3.TM>=60)&($N3.TM<=120)), 100, 25))");
    // Rate 13 comes from 80 degrees over 60 minutes, 1.33 per minute, times ten and rounded. Only
    // the first window appears, and 13 also fills the fallback.
    EXPECT_EQ(tool.RateExpression->text(), "IF((($N3.TM>=0)&($N3.TM<=60)), 13, 13)");
    // The maxima are the highest target and the highest rate over all rows.
    EXPECT_EQ(tool.MaxValue->text(), "100");
    EXPECT_EQ(tool.MaxRate->text(), "13");
    EXPECT_EQ(tool.Grid->item(1, 0)->text(), "60");
    EXPECT_EQ(tool.Grid->horizontalHeaderItem(0)->text(), "Time value");
    EXPECT_EQ(tool.Grid->horizontalHeaderItem(1)->text(), "Process target");

    // In hours the ramp takes 3600 minutes: 80 / 3600 * 10 rounds to 0.
    tool.TimeUnit->setCurrentText("Hour");
    EXPECT_TRUE(tool.FlowExpression->text().contains("$N3.TH>=60"));
    EXPECT_EQ(tool.RateExpression->text(), "IF((($N3.TH>=0)&($N3.TH<=60)), 0, 0)");
    // A rate that rounds to 0 is reported once through the user interaction.
    EXPECT_EQ(ui.Messages(), QStringList{"Too small ramp rate in .AF2 (Furnace), lowest possible is "
                                         "0.1 degrees per minute."});
    tool.TimeUnit->setCurrentText("Second");
    // In seconds the same 80 over 60 is 80 per minute, and times ten gives 800.
    EXPECT_EQ(tool.RateExpression->text(), "IF((($N3.TS>=0)&($N3.TS<=60)), 800, 800)");

    // "Delete" takes the selected row (else the last one) away.
    tool.Grid->selectRow(0);
    Click(tool.Delete);
    ASSERT_EQ(tool.Grid->rowCount(), 2);
    EXPECT_EQ(tool.SetpointExpression->text(), "IF((($N3.TS>=60)&($N3.TS<=120)), 100, 25)");
    EXPECT_EQ(tool.RateExpression->text(), "1");
    // Clicking an expression selects it all for copying.
    QTest::mouseClick(tool.SetpointExpression, Qt::LeftButton);
    EXPECT_EQ(tool.SetpointExpression->selectedText(), tool.SetpointExpression->text());
}

TEST_F(ToolPages, RampToolAddChecks) {
    TRampTool& tool = *window->RampTool;
    Show(&tool);
    struct TStep {
        int Time;
        const char* Value;
        const char* Message; // empty: the row is added
    };
    // Times must not decrease, a time may appear at most twice to form a step, and the target must
    // parse as a number; each refusal leaves the grid as it was.
    const TStep steps[] = {
        {10, "20", ""},
        {5, "30", "Time value cannot be smaller than the previous time value"},
        {10, "40", ""},
        {10, "50", "Time value 10 already defined twice."},
        {20, "abc", "Process target \"abc\" is not a number."},
        {20, "60", ""},
    };
    int rows = 0;
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Time);
        // Messages are counted before each step, so exactly one new message is expected per
        // refusal.
        const int messages = static_cast<int>(ui.Messages().size());
        AddRampRow(tool, step.Time, step.Value);
        // An empty message string means the step succeeds.
        if (*step.Message) {
            ASSERT_EQ(ui.Messages().size(), messages + 1);
            EXPECT_EQ(ui.Messages().last(), step.Message);
        } else {
            ++rows;
            EXPECT_EQ(ui.Messages().size(), messages);
        }
        EXPECT_EQ(tool.Grid->rowCount(), rows);
    }
}

TEST_F(ToolPages, RampToolSetsAndGetsTheNodesOfTheList) {
    TMeasurement* m = window->NewMeasurement();
    m->SetCaption("Sinter");
    TMeasurementNode* reading = AddNewNode(*m);
    reading->NodeType = "M2";
    TMeasurementNode* furnace = ActionNode(m, "Furnace"); // N2
    TMeasurementNode* flow = ActionNode(m, "Flow");       // N3
    ActionNode(m, "GPIB");
    window->Session().NotifyMeasurementChanged(m);
    TRampTool& tool = *window->RampTool;
    Show(&tool);
    // Only the Furnace and Flow nodes are listed; the M2 reading and the GPIB node are left out.
    ASSERT_EQ(tool.SelectNode->count(), 2);
    // Each entry shows the measurement caption, the node caption and the AU type in brackets.
    EXPECT_EQ(tool.SelectNode->item(0)->text(), "Sinter - Furnace node (Furnace)");
    EXPECT_EQ(tool.SelectNode->item(1)->text(), "Sinter - Flow node (Flow)");

    tool.SelectNode->setCurrentRow(0);
    // Choosing an entry copies that node's number into NodeNumber.
    EXPECT_EQ(tool.NodeNumber->value(), 2);
    AddRampRow(tool, 0, "20");
    AddRampRow(tool, 60, "100");
    Click(tool.Set);
    EXPECT_EQ(ui.Messages(),
              QStringList{"Node ($N2), Furnace node has been updated with this ramp and safety limits."});
    // The program stores time and value pairs separated by spaces, with a trailing space. A
    // furnace gets the setpoint in AF1 and the rate in AF2, and both fall back to 0 because no
    // dwell was given.
    EXPECT_EQ(furnace->AURampProgram, "0 20 60 100 ");
    EXPECT_EQ(furnace->AF1Expression, "IF((($N2.TM>=0)&($N2.TM<=60)), 100, 0)");
    EXPECT_EQ(furnace->AF2Expression, "IF((($N2.TM>=0)&($N2.TM<=60)), 13, 13)");
    EXPECT_EQ(furnace->AF1Max, 100);
    EXPECT_EQ(furnace->AF2Max, 13);
    // The node that was not chosen stays untouched.
    EXPECT_EQ(flow->AM1Expression, "");

    // A number that is not the node's own is pointed out, and the expressions still go.
    tool.SelectNode->setCurrentRow(1);
    EXPECT_EQ(tool.NodeNumber->value(), 3);
    tool.NodeNumber->setValue(7);
    Click(tool.Set);
    // The mismatch warning adds a message beside the update message, so there are three in all.
    ASSERT_EQ(ui.Messages().size(), 3);
    EXPECT_EQ(ui.Messages().at(1), "Node number provided (7) is different from the nodenumber these "
                                   "expressions are being applied to. ($N3)");
    // A Flow node gets the interpolating expression in AM1 with its maximum, and AF1 becomes 0.
    // The expressions use the typed number 7, not the node's own 3.
    EXPECT_EQ(flow->AM1Expression, "IF((($N7.TM>=0)&($N7.TM<=60)), (20+((100-20)/(60-0))*($N7.TM-0)), 0)");
    EXPECT_EQ(flow->AM1Max, 100);
    EXPECT_EQ(flow->AF1Expression, "0");

    // "<< Get <<" brings a node's program back; one that cannot be read changes nothing.
    furnace->AURampProgram = "0 5 30 7,5 90 7.5 ";
    tool.SelectNode->setCurrentRow(0);
    Click(tool.Get);
    ASSERT_EQ(tool.Grid->rowCount(), 3);
    // Rows()[1] is the pair of 30 and "7,5".
    EXPECT_EQ(tool.Rows()[1].Value, 7.5);
    EXPECT_EQ(tool.SetpointExpression->text(),
              "IF((($N2.TM>=0)&($N2.TM<=30)), 7.5, IF((($N2.TM>=30)&($N2.TM<=90)), 7.5, 0))");
    // An odd count of numbers is refused with a message, and the grid keeps its three rows.
    furnace->AURampProgram = "0 5 30";
    Click(tool.Get);
    EXPECT_EQ(ui.Messages().last(),
              "The ramp program \"0 5 30\" does not consist of pairs of time and value.");
    EXPECT_EQ(tool.Grid->rowCount(), 3);

    // The list follows the measurements.
    TMeasurement* other = window->NewMeasurement();
    other->SetCaption("Anneal");
    ActionNode(other, "Flow");
    window->Session().NotifyMeasurementChanged(other);
    ASSERT_EQ(tool.SelectNode->count(), 3);
    // The nodes of a newer measurement come first in the list.
    EXPECT_EQ(tool.SelectNode->item(0)->text(), "Anneal - Flow node (Flow)");
    // Rebuilding the list keeps the selected node while it is still listed.
    EXPECT_EQ(tool.ChosenNode(), furnace); // the choice stays
    window->Session().CloseMeasurement(m);
    EXPECT_EQ(tool.SelectNode->count(), 1);
    // Closing the chosen node's measurement drops the choice, so Set has nothing to act on.
    EXPECT_EQ(tool.ChosenNode(), nullptr);
    Click(tool.Set);
    EXPECT_EQ(ui.Messages().last(), "No node selected.");
}

TEST_F(ToolPages, ImportDataReplacesTheFirstNodesPoints) {
    // B is made first and its node must stay empty; the points go to the node of A, which is made
    // last.
    TMeasurement* later = window->NewMeasurement();
    later->SetCaption("B");
    TMeasurementNode* untouched = AddNewNode(*later);
    TMeasurement* m = window->NewMeasurement();
    m->SetCaption("A");
    TMeasurementNode* node = AddNewNode(*m);
    node->NodeType = "FL";
    // One existing point makes the tool ask before replacing it.
    node->AddData(45000, 1, 2, 3);
    window->Session().NotifyMeasurementChanged(m);
    TImportDataTool& tool = *window->ImportDataTool;
    Show(&tool);
    tool.X->setPlainText("1.5\n2\n3\n");
    tool.Y->setPlainText("10\n20\n30");
    // The queued yes answers the "Replace node data?" question.
    ui.QueueAnswer(true);
    Click(tool.AddData);
    EXPECT_EQ(ui.QuestionTitles(), QStringList{"Replace node data?"});
    EXPECT_EQ(ui.Messages(), QStringList{"Added 3 points of data to X and Y"});
    // The trailing newline in X adds no point, so both columns give 3.
    ASSERT_EQ(node->DataCount(), 3);
    EXPECT_TRUE(node->Active);
    EXPECT_EQ(node->GetData(0).Value1, 1.5);
    EXPECT_EQ(node->GetData(2).Value2, 30);
    // Only X and Y are imported; Value3 is set to 0.
    EXPECT_EQ(node->GetData(2).Value3, 0);
    EXPECT_EQ(untouched->DataCount(), 0);

    // Numbers follow the user's separator.
    const TDecimalSeparatorScope comma(u',');
    tool.X->setPlainText("2,5");
    tool.Y->setPlainText("4");
    ui.QueueAnswer(true);
    Click(tool.AddData);
    ASSERT_EQ(node->DataCount(), 1);
    EXPECT_EQ(node->GetData(0).Value1, 2.5);
}

TEST_F(ToolPages, ImportDataOfMalformedColumnsLosesNothing) {
    TMeasurement* m = window->NewMeasurement();
    TMeasurementNode* node = AddNewNode(*m);
    // Four existing points, so any partial write would show in the count.
    for (int i = 0; i < 4; ++i)
        node->AddData(45000 + i, i, i, i);
    TImportDataTool& tool = *window->ImportDataTool;
    Show(&tool);
    struct TCase {
        const char* X;
        const char* Y;
        const char* Message;
    };
    const TCase cases[] = {
        {"1\n2\n3", "4\n5x\n6", "Line 2 of Y is not a number: \"5x\". No data was added."},
        {"1\n\n3", "4\n5\n6", "Line 2 of X is not a number: \"\". No data was added."},
        {"1\n2\n3", "4\n5",
         "X has 3 lines and Y has 2; they must have one line per point. No data was added."},
    };
    for (const TCase& c : cases) {
        tool.X->setPlainText(c.X);
        tool.Y->setPlainText(c.Y);
        Click(tool.AddData);
        // Each malformed pair is refused before any question is asked.
        ASSERT_FALSE(ui.Messages().isEmpty());
        EXPECT_EQ(ui.Messages().last(), c.Message);
    }
    EXPECT_EQ(node->DataCount(), 4);
    // No question was raised, because validation runs before the replace question.
    EXPECT_TRUE(ui.Questions().isEmpty());
    // Declining to replace the points keeps them too.
    tool.X->setPlainText("1");
    tool.Y->setPlainText("2");
    // With no answer queued, the question is declined.
    Click(tool.AddData);
    EXPECT_EQ(ui.Questions().size(), 1);
    EXPECT_EQ(node->DataCount(), 4);
    EXPECT_EQ(node->GetData(3).Value1, 3);
}

TEST_F(ToolPages, ImportDataLoadsAFileOfTwoColumnsAndRefusesAMalformedOne) {
    TImportDataTool& tool = *window->ImportDataTool;
    Show(&tool);
    // Fields split on a tab, a semicolon or spaces; blank lines are skipped and surrounding spaces
    // trimmed. With '.' as the decimal separator, the comma in "-4,40" separates the two fields,
    // so the file gives four rows.
    dir.Write("good.txt", "1.5\t10\r\n2;20\r\n\r\n 3  30 \r\n-4,40\r\n");
    ui.QueuePath(dir.Path("good.txt"));
    Click(tool.LoadFile);
    // The file dialog opens in the data folder's "Saved data".
    EXPECT_EQ(ui.Dialogs().last(), "Load X and Y from file: " + dir.Path() + "/Saved data");
    EXPECT_EQ(tool.X->toPlainText(), "1.5\n2\n3\n-4");
    EXPECT_EQ(tool.Y->toPlainText(), "10\n20\n30\n40");
    EXPECT_TRUE(ui.Messages().isEmpty());

    struct TCase {
        const char* File;
        QByteArray Content;
        const char* Message; // after the path
    };
    // Every bad file is named with its path and leaves the columns as they were last loaded.
    const TCase cases[] = {
        {"letters.txt", "1 2\nabc 3\n", "\" is not two numbers: \"abc 3\". Nothing was loaded."},
        {"three.txt", "1 2 3\n", "\" is not two numbers: \"1 2 3\". Nothing was loaded."},
        {"one.txt", "1\n2\n", "\" is not two numbers: \"1\". Nothing was loaded."},
        {"empty.txt", "\r\n", "\" holds no data. Nothing was loaded."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.File);
        dir.Write(c.File, c.Content);
        ui.QueuePath(dir.Path(c.File));
        Click(tool.LoadFile);
        ASSERT_FALSE(ui.Messages().isEmpty());
        EXPECT_TRUE(ui.Messages().last().endsWith(dir.Path(c.File) + c.Message))
            << ui.Messages().last().toStdString();
        EXPECT_EQ(tool.X->toPlainText(), "1.5\n2\n3\n-4"); // as loaded before
    }
    EXPECT_TRUE(ui.Messages().at(0).startsWith("Line 2 of \""));
    ui.QueuePath(dir.Path("missing.txt"));
    Click(tool.LoadFile);
    // A path that cannot be read also keeps the columns.
    EXPECT_TRUE(ui.Messages().last().startsWith("Cannot read \"" + dir.Path("missing.txt") + "\": "));
    EXPECT_EQ(tool.Y->toPlainText(), "10\n20\n30\n40");
    // Cancelled: nothing happens.
    const qsizetype messages = ui.Messages().size();
    // No path is queued, so the dialog is cancelled.
    Click(tool.LoadFile);
    EXPECT_EQ(ui.Messages().size(), messages);
}

TEST_F(ToolPages, RegexpDesignerTakesValuesAsAGFNode) {
    TRegexpDesigner& tool = *window->RegexpDesigner;
    Show(&tool);
    // The designer starts with an example expression and source whose three values convert.
    Click(tool.Evaluate);
    EXPECT_EQ(tool.Value1->text(), "1.000206");
    EXPECT_EQ(tool.Value2->text(), "0.0001");
    EXPECT_EQ(tool.Value3->text(), "10002.36");
    EXPECT_EQ(tool.Matches->toPlainText(), "");

    struct TCase {
        const char* Expression;
        const char* Source;
        const char* Values[3];
        const char* Matches;
    };
    // Matches fill Value1 to Value3 in order, and missing ones show NAN. If any match fails to
    // convert, all three become NAN and each failure is listed with its start counted from 1:
    // "abc" at index 4 of "1.5 abc 2" is reported as 5.
    const TCase cases[] = {
        {"\\S+", "1.5 abc 2", {"NAN", "NAN", "NAN"},
         "Value 2 : abc failed to convert to a number at position: 5"},
        {"[-+]?\\d+(\\.\\d+)?", "R=12.5\nX=-3", {"12.5", "-3", "NAN"}, ""},
        {"v\\d", "V1 v2 x", {"NAN", "NAN", "NAN"},
         "Value 1 : V1 failed to convert to a number at position: 1\n"
         "Value 2 : v2 failed to convert to a number at position: 4"},
    };
    // "v\\d" also matches "V1", so matching ignores case.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expression);
        tool.Expression->setText(c.Expression);
        tool.Source->setPlainText(c.Source);
        Click(tool.Evaluate);
        EXPECT_EQ(tool.Value1->text(), c.Values[0]);
        EXPECT_EQ(tool.Value2->text(), c.Values[1]);
        EXPECT_EQ(tool.Value3->text(), c.Values[2]);
        EXPECT_EQ(tool.Matches->toPlainText(), c.Matches);
    }
    // An unbalanced parenthesis gives no values and the regular expression's error text.
    tool.Expression->setText("(");
    Click(tool.Evaluate);
    EXPECT_EQ(tool.Value1->text(), "NAN");
    EXPECT_TRUE(tool.Matches->toPlainText().startsWith("Invalid regular expression: "));
}

TEST_F(ToolPages, DataImportMakesATemplateMeasurement) {
    window->NewMeasurement();
    TDataImportTool& tool = *window->DataImportTool;
    Show(&tool);
    tool.Data->setPlainText("t=1.5 s\nr=2E3 ohm, 7x\n");
    tool.Regexp->clear();
    // Typing one key at a time refills Matches after each key. The final pattern also takes 2E3
    // because matching ignores case.
    QTest::keyClicks(tool.Regexp, "[\\d.]+e?\\d*x?"); // every key release lists the matches
    EXPECT_EQ(tool.Matches->toPlainText(), "1.5\n2E3\n7x");

    Click(tool.Import);
    // The new node is selected in the tree.
    TMeasurementNode* node = window->MeasurementsPage->Tree->SelectedNode();
    ASSERT_NE(node, nullptr);
    TMeasurement* m = node->Measurement;
    // With one measurement already open, the new caption ends in 2.
    EXPECT_EQ(m->Caption(), "Imported data 2");
    EXPECT_TRUE(m->Template);
    EXPECT_FALSE(m->Active);
    EXPECT_TRUE(QRegularExpression("^[A-Z]{20}$").match(m->objectName()).hasMatch());
    EXPECT_EQ(m->NodeCount(), 1);
    EXPECT_EQ(node->objectName(), "N1");
    EXPECT_EQ(node->Caption, "A10 Undefined node");
    ASSERT_EQ(node->DataCount(), 3);
    // 2E3 parses as 2000. "7x" gives NaN with the failing position 2 in Value3, while a successful
    // number leaves Value3 at 0.
    EXPECT_EQ(node->GetData(0).Value1, 1.5);
    EXPECT_EQ(node->GetData(1).Value1, 2000);
    EXPECT_TRUE(std::isnan(node->GetData(2).Value1));
    EXPECT_EQ(node->GetData(2).Value2, 2);
    EXPECT_EQ(node->GetData(2).Value3, 2); // "7x" stops being a number at its 2nd character
    EXPECT_EQ(node->GetData(0).Value3, 0);

    // Nothing shown, nothing made; a broken expression says why.
    tool.Regexp->setText("(");
    // Test reports the error in Problem and clears the matches.
    Click(tool.Test);
    EXPECT_TRUE(tool.Problem->text().startsWith("Invalid regular expression: "));
    EXPECT_EQ(tool.Matches->toPlainText(), "");
    // With no matches, Import makes nothing, and the session still holds two measurements.
    Click(tool.Import);
    EXPECT_EQ(ui.Messages().last(), "No matches to import; press \"Test\" first.");
    EXPECT_EQ(window->Session().MeasurementsList->Count(), 2);
}

TEST(DataImportNumbers, WhereTheConversionFails) {
    struct TCase {
        const char* Text;
        int Position;
        double Value;
    };
    // ConvertNumber returns 0 on success. Otherwise it returns the 1-based position of the first
    // character that breaks the number, or the length plus one when the text ends too early: "1e"
    // gives 3 and "" gives 1. Leading spaces are allowed but trailing ones are not, and a comma is
    // not a decimal point here.
    const TCase cases[] = {
        {"1.5", 0, 1.5}, {"-2e3", 0, -2000}, {" 2", 0, 2},  {".5", 0, 0.5},
        {"7x", 2, NAN},  {"abc", 1, NAN},    {"", 1, NAN},  {"1e", 3, NAN},
        {"2 ", 2, NAN},  {"1,5", 2, NAN},    {"+", 2, NAN}, {"1.2.3", 4, NAN},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        double value = 0;
        EXPECT_EQ(TDataImportTool::ConvertNumber(c.Text, value), c.Position);
        // On failure the value is set to NaN.
        if (std::isnan(c.Value))
            EXPECT_TRUE(std::isnan(value));
        else
            EXPECT_EQ(value, c.Value);
    }
}
