// The node pages offscreen: showing a node, Apply, the pages' own buttons.
#include <QAbstractButton>
#include <QFocusEvent>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <cmath>

#include "rtintegeredit.h"
#include "shelltest.h"
#include "tavlo/actionnodepage.h"
#include "tavlo/activityrulespage.h"
#include "tavlo/analyserpage.h"
#include "tavlo/catalogue.h"
#include "tavlo/clock.h"
#include "tavlo/graphfeed.h"
#include "tavlo/numformat.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/device.h"
#include "tavlo/externalswitchingpage.h"
#include "tavlo/furnacecontrolpage.h"
#include "tavlo/geometrypage.h"
#include "tavlo/graphcreation.h"
#include "tavlo/instrumentcommandspage.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/nodeeditor.h"
#include "tavlo/nodefields.h"
#include "tavlo/nodetypepage.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/switchingpage.h"

namespace {
// Device lines exactly as the tree and the instrument lists show them; tests compare list entries
// and node fields against these strings.
const QString KMeter = "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB";
const QString KHioki = "Imp.Spectrometer Hioki_3522-50 COM33 ADDR:5 EOS:0 GPIB";
const QString KSwitch = "U-role KEITHLEY_7001 COM33 ADDR:7 EOS:0 GPIB";
const QString KFurnace = "Eurotherm 3208 COM34 ADDR:1";
const QString KFlow = "MassFlowController GSC COM35 ADDR:1";

// SetUp opens the window, adds COM33 with a GPIB adapter holding meter, impedance analyser and
// switch, COM34 with the furnace and COM35 with the flow controller, then creates a measurement
// captioned 'Sample' with one new node and shows it.
class NodePages : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        TDeviceTree& tree = window->Session().DeviceTree;
        const int com33 = tree.AddRoot("COM33");
        const int adapter = tree.AddChild(com33, "Prologix USB-GPIB device");
        for (const QString& line : {KMeter, KHioki, KSwitch})
            tree.AddChild(adapter, line);
        tree.AddChild(tree.AddRoot("COM34"), KFurnace);
        tree.AddChild(tree.AddRoot("COM35"), KFlow);
        // m and node are set here for every test; node is node 1 of m.
        m = window->NewMeasurement();
        m->SetCaption("Sample");
        node = AddNewNode(*m);
        window->Session().NotifyMeasurementChanged(m);
        Show(node);
    }
    TMeasurementsPage& Page() { return *window->MeasurementsPage; }
    TNodeEditor& Editor() { return *window->MeasurementsPage->NodeEditor; }
    // Selects the measurement and then the node; reselecting reloads the pages from the node's
    // stored values, as tests that change a field and call Show again rely on.
    void Show(TMeasurementNode* n) {
        Page().Tree->Select(n->Measurement);
        Page().Tree->Select(n);
    }
    void Apply() { Page().Apply->click(); }
    // Entry texts in list order, for comparing whole lists.
    QStringList Lines(const QListWidget* list) {
        QStringList lines;
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
        return lines;
    }
    // Fails unless exactly one entry matches; the ASSERT returns from this helper only. Earlier
    // selection is cleared so only that entry is selected.
    static void Select(QListWidget* list, const QString& text) {
        const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << text.toStdString();
        list->clearSelection();
        found.first()->setSelected(true);
    }
    // Clears and then types key by key, so the edit sees real key input rather than setText.
    static void Type(QLineEdit* edit, const QString& text) {
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Sends a focus-out event directly, so an edit reacts to being left without moving real focus.
    static void Leave(QWidget* widget) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(widget, &out);
    }
    TMeasurement* m = nullptr;
    TMeasurementNode* node = nullptr;
};
} // namespace

TEST_F(NodePages, ANewNodeShowsItsStoredDefaults) {
    EXPECT_EQ(Editor().ActivityRules->Start->text(), "1");
    EXPECT_EQ(Editor().ActivityRules->Stop->text(), "0");
    EXPECT_FALSE(Editor().ActivityRules->NodeActive->isChecked());
    EXPECT_EQ(Page().NodeVariable->text(), "$N1");
    EXPECT_EQ(Editor().ActivityRules->Variables->text(),
              "Various node expressions evaluated\n.LAM: -1.0\n.FAM: -1.0\n .TS: -1.0\n .TM: -1.0\n"
              " .TH: -1.0\n .TD: -1.0\n  $I: 0");
    // The ratio field shows the stored ratio plus one, as the later tests show with 1.5 shown and
    // 0.5 stored.
    EXPECT_EQ(Editor().Analyser->ResultsRatio->text(), "1.001");
    EXPECT_EQ(Editor().Furnace->ThisNodeFAM->text(), "Never executed, will start from 0 when is executed");
    EXPECT_EQ(Editor().Furnace->LastExecutedLine->text(), "0");
    EXPECT_TRUE(Editor().NodeType->NodeType().isEmpty());
    EXPECT_TRUE(Editor().Switching->Direct->isChecked()); // no connection runs unswitched
    for (QRadioButton* button : Editor().NodeType->TypeButtons)
        EXPECT_FALSE(button->isChecked());
}

TEST_F(NodePages, ChoosingATypeListsItsInstruments) {
    // Each type code with the fixture instruments it lists, in tree order; an empty list means no
    // instrument in this tree fits the type.
    struct {
        const char* Code;
        QStringList Listed;
    } const cases[] = {{"AU", {KMeter, KHioki, KSwitch, KFurnace}},
                       {"ET", {KFurnace}},
                       {"FL", {KFlow}},
                       {"GF", {}},
                       {"IC", {KHioki}},
                       {"IS", {KHioki}},
                       {"M2", {KMeter, KSwitch}},
                       {"MC", {KMeter, KSwitch}},
                       {"OX", {}},
                       {"TI", {}}};
    for (const auto& c : cases) {
        Editor().NodeType->TypeButton(c.Code)->click();
        EXPECT_EQ(Editor().NodeType->NodeType(), c.Code);
        EXPECT_EQ(Lines(Editor().NodeType->Instruments), c.Listed) << c.Code;
        // The default-graph button is visible for every type in the table except AU.
        EXPECT_EQ(Editor().NodeType->CreateDefaultGraph->isVisibleTo(Editor().NodeType),
                  QString(c.Code) != "AU");
    }
}

TEST_F(NodePages, AFreeGpibNodeListsTheGpibInstrumentsWhenShownAgain) {
    // A GF node lists nothing right after its button is clicked; after Apply and Show it lists all
    // three GPIB instruments and has Readback ticked.
    Editor().NodeType->TypeButton("GF")->click();
    EXPECT_TRUE(Lines(Editor().NodeType->Instruments).isEmpty());
    Apply();
    EXPECT_EQ(node->NodeType, "GF");
    Show(node);
    EXPECT_EQ(Lines(Editor().NodeType->Instruments), QStringList({KMeter, KHioki, KSwitch}));
    EXPECT_TRUE(Editor().Commands->Readback->isChecked());
}

TEST_F(NodePages, TheInformationMemoShowsTheHintUnderTheMouse) {
    QEvent enter(QEvent::Enter);
    // An Enter event on the IS button is enough to put its hint in the information memo.
    QApplication::sendEvent(Editor().NodeType->TypeButton("IS"), &enter);
    EXPECT_EQ(Editor().NodeType->Information->toPlainText(), "Uninterruptable full impedance sweep");
}

TEST_F(NodePages, ResultsRatioAndFrequencyAreShownAsTheUserThinksOfThem) {
    // A stored frequency of 0 shows as 10000, and Apply then stores 10000.
    node->Frequency = 0;
    Show(node);
    EXPECT_EQ(Editor().Analyser->Frequency->text(), "10000");
    Type(Editor().Analyser->ResultsRatio, "1.5");
    Apply();
    // Typed 1.5 is stored as 0.5 and shown again as 1.5.
    EXPECT_DOUBLE_EQ(node->MFIARR, 0.5);
    EXPECT_DOUBLE_EQ(node->Frequency, 10000);
    Show(node);
    EXPECT_EQ(Editor().Analyser->ResultsRatio->text(), "1.5");
}

TEST_F(NodePages, TheSweepStepIsTheRatioOfNeighbouringFrequencies) {
    TAnalyserPage& page = *Editor().Analyser;
    // 1000000 Hz down to 1 Hz in 10 points is 9 steps over six decades, so each step is 10^(-6/9),
    // about 0.215.
    Type(page.StartHz, "1000000");
    Type(page.EndHz, "1");
    page.SweepPoints->SetValue(10);
    double step = 0;
    ASSERT_TRUE(TryStrToFloat(page.Step->text(), step));
    EXPECT_NEAR(step, std::pow(10.0, -6.0 / 9), 1e-12);
    EXPECT_NEAR(step, 0.215, 0.001);
    Apply();
    EXPECT_NEAR(node->SweepStep, std::pow(10.0, -6.0 / 9), 1e-15);
    EXPECT_EQ(node->SweepPoints, 10);
    // A start of 0 or a single point gives step 0.
    EXPECT_EQ(TAnalyserPage::SweepStep(0, 1, 10), 0);
    EXPECT_EQ(TAnalyserPage::SweepStep(1000, 1, 1), 0);
}

TEST_F(NodePages, ARampRateMaximumBelowOneBecomesOneOnLeaving) {
    struct {
        const char* Typed;
        const char* Left;
    } const cases[] = {{"0", "1"}, {"0.5", "1"}, {"-3", "1"}, {"1", "1"}, {"7.5", "7.5"}};
    for (const auto& c : cases) {
        Type(Editor().Action->AF2Max, c.Typed);
        Leave(Editor().Action->AF2Max);
        EXPECT_EQ(Editor().Action->AF2Max->text(), c.Left) << c.Typed;
    }
}

TEST_F(NodePages, ApplyFillsEmptyCommandsWithTheCatalogueDefaultsExceptForFlowAndFurnace) {
    // FL and ET nodes get only the during-point commands from the catalogue; M2 and M4 get before,
    // during and after. In DefaultCommands, index 1 is before, 2 during and 3 after.
    struct {
        const char* Code;
        QString Instrument;
        bool Filled;
    } const cases[] = {{"FL", KFlow, false}, {"ET", KFurnace, false}, {"M2", KMeter, true},
                       {"M4", KMeter, true}};
    for (const auto& c : cases) {
        TMeasurementNode* n = AddNewNode(*m);
        window->Session().NotifyMeasurementChanged(m);
        Show(n);
        Editor().NodeType->TypeButton(c.Code)->click();
        Select(Editor().NodeType->Instruments, c.Instrument);
        Apply();
        // The device is parsed from the same line the list shows, so the expected commands come
        // from the same catalogue entry.
        const TDevice device = TDevice::FromLine(c.Instrument);
        EXPECT_EQ(n->Instrument, c.Instrument);
        EXPECT_EQ(n->GPIBDuring, DefaultCommands(device, c.Code, 2)) << c.Code;
        if (c.Filled) {
            EXPECT_FALSE(n->GPIBBeforePoint.isEmpty()) << c.Code;
            EXPECT_EQ(n->GPIBBeforePoint, DefaultCommands(device, c.Code, 1));
            EXPECT_EQ(n->GPIBAfterPoint, DefaultCommands(device, c.Code, 3));
        } else {
            EXPECT_TRUE(n->GPIBBeforePoint.isEmpty()) << c.Code;
            EXPECT_TRUE(n->GPIBAfterPoint.isEmpty()) << c.Code;
        }
    }
}

TEST_F(NodePages, ApplyWarnsOfANodeThatWillNotMeasure) {
    struct {
        const char* Code;
        bool Active;
        QString Instrument;
        const char* Warning;
    } const cases[] = {{"TI", false, "", "Timer type node not marked active."},
                       {"M2", true, "", "No instrument defined."},
                       {"M2", true, KMeter, nullptr},
                       {"TI", true, "", nullptr},
                       {"AU", true, "", nullptr},
                       {"", true, KMeter, "No node type defined."},
                       // The last warning that applies is shown.
                       {"", true, "", "No instrument defined."},
                       {"", false, "", nullptr}};
    for (const auto& c : cases) {
        TMeasurementNode* n = AddNewNode(*m);
        n->NodeType = c.Code;
        n->Instrument = c.Instrument;
        window->Session().NotifyMeasurementChanged(m);
        Show(n);
        Editor().ActivityRules->NodeActive->setChecked(c.Active);
        // Only messages shown during this Apply are compared.
        const int before = ui.Messages().size();
        Apply();
        const QStringList shown = ui.Messages().mid(before);
        if (c.Warning)
            EXPECT_EQ(shown, QStringList(QString(c.Warning) + "\r\n\r\nAs result, node will not measure."))
                << c.Code;
        else
            EXPECT_TRUE(shown.isEmpty()) << c.Code << shown.join("|").toStdString();
    }
}

TEST_F(NodePages, EveryFieldGoesToItsPropertyAndComesBack) {
    // Fills every field on every page, applies once and checks each stored property; text typed
    // with LF line breaks is stored with CRLF.
    TNodeEditor& e = Editor();
    Page().NodeCaption->setText("A10 Four wire");
    e.ActivityRules->NodeActive->setChecked(true);
    e.ActivityRules->Start->setText("$I<5");
    e.ActivityRules->Stop->setText("$I>9");
    e.NodeType->TypeButton("IC")->click();
    Select(e.NodeType->Instruments, KHioki);
    e.Commands->Before->setPlainText("*CLS\n:MEAS?");
    e.Commands->After->setPlainText("*RST");
    e.Commands->Regexp->setText("\\d+");
    e.Commands->GPIB1Expression->setText("$N1.V1*2");
    Type(e.Commands->GPIB1Bound, "2.5");
    // Fractional and power digits are stored as AGPIB1FormatA and AGPIB1FormatB.
    e.Commands->FractionalDigits->SetValue(4);
    e.Commands->PowerDigits->SetValue(3);
    e.Switching->External->click();
    Select(e.ExternalSwitching->Switches, KSwitch);
    e.ExternalSwitching->SwitchBefore->setPlainText(":CLOS (@1)");
    e.ExternalSwitching->SwitchAfter->setPlainText(":OPEN ALL");
    Type(e.Analyser->ACVoltage, "0.5");
    Type(e.Analyser->DCBias, "-1.5");
    Type(e.Analyser->BiasWait, "3");
    Type(e.Analyser->StartHz, "100000");
    Type(e.Analyser->EndHz, "10");
    e.Analyser->SweepPoints->SetValue(21);
    Type(e.Analyser->Frequency, "2000");
    Type(e.Analyser->ResultsRatio, "1.25");
    e.Geometry->ApplyCorrection->setChecked(true);
    Type(e.Geometry->Area, "2");
    Type(e.Geometry->Thickness, "0.5");
    Type(e.Geometry->Density, "0.95");
    // The second action type button stores AUType 'GPIB'.
    e.Action->TypeButtons[1]->click();
    e.Action->AF1->setText("800");
    e.Action->AF2->setText("5");
    Type(e.Action->AF1Max, "900");
    Type(e.Action->AF2Max, "10");
    // For i = 0, 1, 2: expressions '0+$I', '1+$I', '2+$I'; maximums 10, 20, 30; formats '0.0',
    // '0.00', '0.000'.
    for (int i = 0; i < 3; ++i) {
        e.Action->AG[i]->setText(QString("%1+$I").arg(i));
        Type(e.Action->AGMax[i], QString::number(10 * (i + 1)));
        e.Action->AGFormat[i]->setText(QString("0.%1").arg(QString(i + 1, '0')));
    }
    e.Action->GPIBCode->setPlainText("VOLT $AG1\nCURR $AG2");
    e.Action->AM1->setText("$I/2");
    Type(e.Action->AM1Max, "50");
    e.Action->ComPort->setText("ttyUSB3");
    e.Action->BroadcastExpression->setText("$N1.V1");
    e.Action->NumberFormat->setText("0.000");
    e.Action->StaticBinary->setPlainText("AB");
    Apply();

    const TMeasurementNode& n = *node;
    EXPECT_EQ(n.Caption, "A10 Four wire");
    EXPECT_TRUE(n.Active);
    EXPECT_EQ(n.StartExpression, "$I<5");
    EXPECT_EQ(n.StopExpression, "$I>9");
    EXPECT_EQ(n.NodeType, "IC");
    EXPECT_EQ(n.Instrument, KHioki);
    EXPECT_EQ(n.GPIBBeforePoint, "*CLS\r\n:MEAS?");
    EXPECT_EQ(n.GPIBAfterPoint, "*RST");
    EXPECT_EQ(n.GPIBFreeExp, "\\d+");
    EXPECT_FALSE(n.GPIBFreeRead); // only free GPIB nodes are shown with readback
    EXPECT_EQ(n.AGPIB1Expression, "$N1.V1*2");
    EXPECT_EQ(n.AGPIB1Bound, 2.5);
    EXPECT_EQ(n.AGPIB1FormatA, 4);
    EXPECT_EQ(n.AGPIB1FormatB, 3);
    EXPECT_EQ(n.Connection, "Switch");
    EXPECT_EQ(n.Switch, KSwitch);
    EXPECT_EQ(n.SwitchGPIBBeforePoint, ":CLOS (@1)");
    EXPECT_EQ(n.SwitchGPIBAfterPoint, ":OPEN ALL");
    EXPECT_EQ(n.ACVoltage, 0.5);
    EXPECT_EQ(n.DCBias, -1.5);
    EXPECT_EQ(n.DCBiasWait, 3);
    EXPECT_EQ(n.SweepStartHz, 100000);
    EXPECT_EQ(n.SweepEndHz, 10);
    EXPECT_EQ(n.SweepPoints, 21);
    EXPECT_EQ(n.Frequency, 2000);
    // Typed 1.25 is stored as 0.25.
    EXPECT_DOUBLE_EQ(n.MFIARR, 0.25);
    EXPECT_TRUE(n.SampleCorrect);
    EXPECT_EQ(n.SampleArea, 2);
    EXPECT_EQ(n.SampeThickness, 0.5);
    EXPECT_EQ(n.SampleDensity, 0.95);
    EXPECT_EQ(n.AUType, "GPIB");
    EXPECT_EQ(n.AF1Expression, "800");
    EXPECT_EQ(n.AF2Expression, "5");
    EXPECT_EQ(n.AF1Max, 900);
    EXPECT_EQ(n.AF2Max, 10);
    EXPECT_EQ(n.AG2Expression, "1+$I");
    EXPECT_EQ(n.AG3Max, 30);
    EXPECT_EQ(n.AG1Format, "0.0");
    EXPECT_EQ(n.AG3Format, "0.000");
    EXPECT_EQ(n.AGGPIBCode, "VOLT $AG1\r\nCURR $AG2");
    EXPECT_EQ(n.AM1Expression, "$I/2");
    EXPECT_EQ(n.AM1Max, 50);
    EXPECT_EQ(n.AUCOM, "ttyUSB3");
    EXPECT_EQ(n.AUCOMExpression, "$N1.V1");
    EXPECT_EQ(n.AUCOMNumberFormat, "0.000");
    EXPECT_EQ(n.AUCOMBinary, "AB");
    EXPECT_TRUE(n.SegmentProgram.isEmpty()); // not an ET node

    // Shown again and applied unchanged, the node stays exactly as it was.
    const QString stored = n.AsText();
    Page().Tree->Select(m);
    Show(node);
    EXPECT_EQ(e.Analyser->ResultsRatio->text(), "1.25");
    EXPECT_EQ(e.Commands->Before->toPlainText(), "*CLS\n:MEAS?");
    EXPECT_EQ(e.NodeType->SelectedInstrument(), KHioki);
    EXPECT_EQ(e.ExternalSwitching->SelectedSwitch(), KSwitch);
    EXPECT_TRUE(e.Action->TypeButtons[1]->isChecked());
    Apply();
    EXPECT_EQ(node->AsText(), stored);
}

TEST_F(NodePages, AFurnaceNodeKeepsItsSegmentProgram) {
    Editor().NodeType->TypeButton("ET")->click();
    Select(Editor().NodeType->Instruments, KFurnace);
    TFurnaceControlPage& page = *Editor().Furnace;
    struct {
        int Time, Ramp, Setpoint;
    } const segments[] = {{0, 5, 800}, {120, 0, 25}, {300, 2, 400}};
    for (const auto& s : segments) {
        page.Time->SetValue(s.Time);
        page.RampRate->SetValue(s.Ramp);
        page.Setpoint->SetValue(s.Setpoint);
        page.AddSegmentButton->click();
    }
    EXPECT_EQ(page.Program->toPlainText(), "0 800 5\n120 25 0\n300 400 2");
    // Delete removes the last segment, leaving two, which Apply stores with CRLF between them.
    page.DeleteSegmentButton->click();
    Apply();
    EXPECT_EQ(node->SegmentProgram, "0 800 5\r\n120 25 0");
    page.DeleteSegmentButton->click();
    page.DeleteSegmentButton->click();
    page.DeleteSegmentButton->click(); // nothing left to delete
    EXPECT_TRUE(page.Program->toPlainText().isEmpty());
}

TEST_F(NodePages, TheFurnaceCounterIsResetOnlyWhenConfirmed) {
    node->NodeType = "ET";
    node->FAM = Now() - 1.0 / 24; // an hour ago
    node->SegmentLine = 2;
    Show(node);
    // An hour ago shows as about 60, so the counter field is in minutes.
    EXPECT_NEAR(Editor().Furnace->ThisNodeFAM->text().toDouble(), 60, 0.1);
    // SegmentLine 2 shows as 3 and -1 shows as 0: the field counts lines from one.
    EXPECT_EQ(Editor().Furnace->LastExecutedLine->text(), "3");
    Editor().Furnace->ResetCounter->click(); // answered No
    EXPECT_EQ(node->SegmentLine, 2);
    ui.QueueAnswer(true);
    Editor().Furnace->ResetCounter->click();
    EXPECT_EQ(ui.QuestionTitles().last(), "Reset the .FAM counter?");
    // Confirming sets both FAM and SegmentLine to -1.
    EXPECT_EQ(node->FAM, -1);
    EXPECT_EQ(node->SegmentLine, -1);
    EXPECT_EQ(Editor().Furnace->LastExecutedLine->text(), "0");
}

TEST_F(NodePages, PagesShownPerNodeType) {
    struct {
        const char* Code;
        const char* Connection;
        // Page numbers are 1-based indexes into NodePages. In this table pages 1 to 4 and 7 show
        // for every type; 5 shows for the M2 and IS nodes with a Switch connection, 6 for IS and
        // IC, 8 for AU and 9 for ET.
        QList<int> Shown; // page numbers
    } const cases[] = {{"AU", "Direct", {1, 2, 3, 4, 7, 8}},   {"ET", "Direct", {1, 2, 3, 4, 7, 9}},
                       {"IC", "Direct", {1, 2, 3, 4, 6, 7}},   {"IS", "Switch", {1, 2, 3, 4, 5, 6, 7}},
                       {"M4", "Manual", {1, 2, 3, 4, 7}},      {"M2", "Switch", {1, 2, 3, 4, 5, 7}},
                       {"GF", "Direct", {1, 2, 3, 4, 7}},      {"TI", "", {1, 2, 3, 4, 7}},
                       {"", "", {1, 2, 3, 4, 7}}};
    QTabWidget& tabs = *Page().Details;
    for (const auto& c : cases) {
        node->NodeType = c.Code;
        node->Connection = c.Connection;
        Show(node);
        QList<int> shown;
        for (int i = 0; i < Page().NodePages.size(); ++i)
            if (tabs.isTabVisible(tabs.indexOf(Page().NodePages[i])))
                shown << i + 1;
        EXPECT_EQ(shown, c.Shown) << c.Code;
        // While a node is shown, the node data tab is always visible and the measurement settings
        // tab is hidden.
        EXPECT_TRUE(tabs.isTabVisible(tabs.indexOf(Page().NodeData)));
        EXPECT_FALSE(tabs.isTabVisible(tabs.indexOf(Page().Settings)));
        // The defaults group is hidden for FL, ET and AU nodes.
        EXPECT_EQ(Editor().ExternalSwitching->DefaultsGroup->isVisibleTo(Editor().ExternalSwitching),
                  !QStringList({"FL", "ET", "AU"}).contains(c.Code));
    }
}

TEST_F(NodePages, TryEvaluatesAtTheEngineIndexAndReportsFailures) {
    // Node 2 with V1 values 0, 10, 20; three points put the engine index at 2, so $N2.V1+1 gives
    // 21 and $I*2 gives 4.
    TMeasurementNode* other = AddNewNode(*m);
    other->Active = true;
    other->NodeType = "M2";
    for (int i = 0; i < 3; ++i)
        other->AddData(45000 + i, 10 * i, 0, 0);
    struct {
        QPushButton* Button;
        QLineEdit* Edit;
        const char* Expression;
        QString Message;
    } const cases[] = {
        {Editor().ActivityRules->TryStart, Editor().ActivityRules->Start, "$N2.V1+1",
         "Start expression (using index 2) results as: 21"},
        {Editor().ActivityRules->TryStop, Editor().ActivityRules->Stop, "$I*2", "Stop expression results as: 4"},
        {Editor().ActivityRules->TryStart, Editor().ActivityRules->Start, "1+*",
         "Start expression (using index 2) failed to evaluate with following feedback\r\n\r\n"},
        {Editor().ActivityRules->TryStop, Editor().ActivityRules->Stop, "sin(",
         "Stop expression failed to evaluate with following feedback\r\n\r\n"}};
    for (const auto& c : cases) {
        c.Edit->setText(c.Expression);
        const int before = ui.Messages().size();
        c.Button->click();
        // Each Try click shows exactly one message; only Start messages name the index.
        ASSERT_EQ(ui.Messages().size(), before + 1) << c.Expression;
        EXPECT_TRUE(ui.Messages().last().startsWith(c.Message)) << ui.Messages().last().toStdString();
    }
    EXPECT_TRUE(ui.Messages().last().endsWith("This may also occur due to no data available for replacing the variable(s)."));
    // The feedback sits between the fixed opening and closing text, so a failure message is longer
    // than the two joined.
    EXPECT_GT(ui.Messages().last().size(), QString("Stop expression failed to evaluate with following feedback\r\n\r\n\r\n\r\nThis may also occur due to no data available for replacing the variable(s).").size());
    EXPECT_EQ(node->StartExpression, "1"); // nothing stored
}

TEST_F(NodePages, TryOnAMeasurementWithoutDataSaysSoFirst) {
    // With no data anywhere, a special-case notice comes first and the index used is 0.
    Editor().ActivityRules->Start->setText("2*3");
    Editor().ActivityRules->TryStart->click();
    EXPECT_EQ(ui.Messages(), QStringList({"Special case: No data in the nodes, so all node references in the "
                                          "formula will return 0 as their value.",
                                          "Start expression (using index 0) results as: 6"}));
}

TEST_F(NodePages, ADefaultSetOverwritesSampleAndSwitchingOfTheNode) {
    // The area is written with a decimal comma, 0,25, and is read as 0.25.
    dir.Write("Defaults/DefaultSets.ini",
              "[Four probe]\r\nCorrect for Geometry=1\r\nSample Area=0,25\r\nSample Thickness=2\r\n"
              "Sample Density=0.9\r\nSwitching Before=:CLOS (@1)\xc2\xa7:CLOS (@2)\r\nSwitching After=:OPEN ALL\r\n"
              "[Only switching]\r\nSwitching Before=ROUTE 3\r\n");
    node->SampleArea = 7;
    node->SampleDensity = 0.5;
    Show(node);
    QListWidget* sets = Editor().ExternalSwitching->DefaultSets;
    EXPECT_EQ(Lines(sets), QStringList({"Only switching", "Four probe"}));
    Select(sets, "Four probe");
    // Applying a set writes the node at once, without the page's Apply.
    Editor().ExternalSwitching->ApplyDefaultSet->click();
    EXPECT_EQ(ui.Messages().last(), "Sample and Switching commands overwritten from selected default set");
    EXPECT_EQ(node->Defaults, "Four probe");
    EXPECT_TRUE(node->SampleCorrect);
    EXPECT_EQ(node->SampleArea, 0.25);
    EXPECT_EQ(node->SampeThickness, 2);
    EXPECT_EQ(node->SampleDensity, 0.9);
    // The set's two switching commands become CRLF-separated in the node and LF-separated in the
    // edit.
    EXPECT_EQ(node->SwitchGPIBBeforePoint, ":CLOS (@1)\r\n:CLOS (@2)");
    EXPECT_EQ(node->SwitchGPIBAfterPoint, ":OPEN ALL");
    EXPECT_EQ(Editor().ExternalSwitching->SwitchBefore->toPlainText(), ":CLOS (@1)\n:CLOS (@2)");
    EXPECT_EQ(Editor().ExternalSwitching->SelectedDefaultSet(), "Four probe");

    Select(sets, "Only switching");
    Editor().ExternalSwitching->ApplyDefaultSet->click();
    EXPECT_EQ(node->SwitchGPIBBeforePoint, "ROUTE 3");
    EXPECT_EQ(node->SwitchGPIBAfterPoint, ":OPEN ALL"); // missing keys keep the node's values
    EXPECT_EQ(node->SampleArea, 0.25);

    // With nothing selected, applying clears the node's Defaults name and keeps its commands.
    sets->clearSelection();
    Editor().ExternalSwitching->ApplyDefaultSet->click();
    EXPECT_TRUE(node->Defaults.isEmpty());
    EXPECT_EQ(node->SwitchGPIBBeforePoint, "ROUTE 3");
}

TEST_F(NodePages, ResettingASweepNodeClearsItsPointsAndOnlyItsSeries) {
    // node (IS, node 1) feeds the nyquist series and other (M2, node 2) feeds the resistance
    // series, so resetting node 1 must empty nyquist only.
    node->NodeType = "IS";
    node->SweepFinished = true;
    TMeasurementNode* other = AddNewNode(*m);
    other->NodeType = "M2";
    for (int i = 0; i < 4; ++i) {
        node->AddData(45000 + i, 100 + i, -20 - i, 1000.0 / (i + 1));
        other->AddData(45000 + i, i, 0, 0);
    }
    TRtGraph2D* graph = AddGraph(*m);
    TRtPointSeries* nyquist = AddSerie(*graph);
    nyquist->SetXExpression("$N1.RS");
    nyquist->SetYExpression("-$N1.X");
    TRtPointSeries* resistance = AddSerie(*graph);
    resistance->SetXExpression("$N2.TM");
    resistance->SetYExpression("$N2.V1");
    for (TRtPointSeries* s : {nyquist, resistance})
        ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*s));
    ASSERT_GT(nyquist->YData()->Count(), 0);
    Show(node);

    Editor().NodeType->ResetIS->click(); // No
    EXPECT_EQ(node->DataCount(), 4);
    // The question names the node by its default caption.
    EXPECT_EQ(ui.QuestionTitles().last(), "Reset node 'A10 Undefined node'");
    ui.QueueAnswer(true);
    Editor().NodeType->ResetIS->click();
    EXPECT_EQ(node->DataCount(), 0);
    EXPECT_FALSE(node->SweepFinished);
    EXPECT_EQ(nyquist->XData()->Count(), 0);
    EXPECT_EQ(nyquist->YData()->Count(), 0);
    EXPECT_GT(resistance->YData()->Count(), 0);
    EXPECT_EQ(other->DataCount(), 4);

    // On a node of another type the button refuses with a message and leaves the data; no answer
    // is queued.
    Show(other);
    Editor().NodeType->ResetIS->click();
    EXPECT_EQ(ui.Messages().last(), "Can not apply, selected node is not of type IS");
    EXPECT_EQ(other->DataCount(), 4);
}

TEST_F(NodePages, TheDefaultGraphFollowsTheNodeType) {
    struct {
        const char* Code;
        const char* XCaption;
        const char* YCaption;
        // Each entry is the series caption, then its X and Y expressions.
        QStringList Series; // caption: X | Y
    } const cases[] = {
        {"M4", "Elapsed time, m", "Resistance", {"Resistance vs Time: $N1.TM | $N1.M4"}},
        {"IS", "RS", "-X", {"Nyquist plot: $N1.RS | -$N1.X"}},
        {"IC", "Elapsed time, m", "Conductance, G", {"Conductance vs Time: $N1.TM | $N1.G"}},
        {"FL", "Elapsed time, m", "FLow", {"Flow vs Time: $N1.TM | $N1.FL", "Setpoint vs Time: $N1.TM | $N1.FLS"}},
        {"OX", nullptr, nullptr, {}}};
    for (const auto& c : cases) {
        node->NodeType = c.Code;
        Show(node);
        // Each click must add exactly one graph, captioned with the measurement caption, node
        // caption and type code; OX adds a graph with no series.
        const int graphs = m->Graphs->Count();
        Editor().NodeType->CreateDefaultGraph->click();
        ASSERT_EQ(m->Graphs->Count(), graphs + 1) << c.Code;
        auto* graph = static_cast<TRtGraph2D*>(m->Graphs->Items().last());
        EXPECT_EQ(graph->Caption, QString("Sample A10 Undefined node ") + c.Code);
        if (c.XCaption) {
            EXPECT_EQ(graph->PrimaryXAxis->Caption, c.XCaption);
            EXPECT_EQ(graph->PrimaryYAxis->Caption, c.YCaption);
        }
        QStringList series;
        for (TRtPointSeries* s : graph->findChildren<TRtPointSeries*>(Qt::FindDirectChildrenOnly))
            series << s->Caption + ": " + s->XExpression() + " | " + s->YExpression();
        EXPECT_EQ(series, c.Series) << c.Code;
    }
    // The status text is checked once, after the last successful creation.
    EXPECT_EQ(window->Session().StatusText(), "Default graph created for selected node");
    node->NodeType = "AU";
    Show(node);
    const int graphs = m->Graphs->Count();
    Editor().CreateDefaultGraph(); // the button is hidden for action nodes
    EXPECT_EQ(ui.Messages().last(), "For action node type there is no default graph type.");
    node->NodeType = "";
    Show(node);
    Editor().NodeType->CreateDefaultGraph->click();
    // A node without a type gets a message, and neither refusal adds a graph.
    EXPECT_EQ(ui.Messages().last(), "Can not apply, selected node has no type.");
    EXPECT_EQ(m->Graphs->Count(), graphs);
}

TEST_F(NodePages, TheK2401ButtonAndTheGpib1Example) {
    TInstrumentCommandsPage& page = *Editor().Commands;
    EXPECT_EQ(page.GPIB1Example->text(), "Example: 0.123457E-01");
    // Digits are edited by keys so the example updates: fractional digits 3 gives 1.23E-01, power
    // digits 4 gives E-0001.
    QTest::keyClick(page.FractionalDigits, Qt::Key_Backspace);
    QTest::keyClicks(page.FractionalDigits, "3");
    EXPECT_EQ(page.GPIB1Example->text(), "Example: 1.23E-01");
    QTest::keyClick(page.PowerDigits, Qt::Key_Backspace);
    QTest::keyClicks(page.PowerDigits, "4");
    EXPECT_EQ(page.GPIB1Example->text(), "Example: 1.23E-0001");
    {
        // Sets a comma decimal separator until the scope ends, which the example follows.
        TDecimalSeparatorScope comma(u',');
        QTest::keyClick(page.PowerDigits, Qt::Key_Backspace);
        QTest::keyClicks(page.PowerDigits, "2");
        EXPECT_EQ(page.GPIB1Example->text(), "Example: 1,23E-01");
    }
    // Fills ten before-point lines with their comments aligned at column 28, ticks readback and
    // sets a pattern and digit fields for six fractional and two exponent digits.
    page.K2401->click();
    const QStringList before = page.Before->toPlainText().split('\n');
    ASSERT_EQ(before.size(), 10);
    EXPECT_EQ(before.first(), ":SYST:BEEP:STAT OFF         // BEEP is OFF");
    EXPECT_EQ(before[7], ":SENS:FUNC 'VOLT', 'CURR'   // Measure both voltage and current");
    EXPECT_EQ(before.last(), ":READ?                      // Trigger measurement and fetch result");
    for (const QString& line : before)
        EXPECT_EQ(line.indexOf("// "), 28) << line.toStdString();
    EXPECT_EQ(page.After->toPlainText(), ":OUTP OFF                   // Disconnect instrument (Sourcing OFF)");
    EXPECT_TRUE(page.Readback->isChecked());
    EXPECT_EQ(page.Regexp->text(), "[+-]\\d\\.\\d{6}E[+-]\\d{2}");
    EXPECT_EQ(page.FractionalDigits->Value(), 6);
    EXPECT_EQ(page.PowerDigits->Value(), 2);
}

TEST_F(NodePages, RestoreToDefaultWritesTheCatalogueCommandsAtOnce) {
    node->NodeType = "M2";
    node->Instrument = KMeter;
    node->GPIBBeforePoint = "*RST";
    Show(node);
    // Restore writes the catalogue commands into the node at once, without Apply; the later Apply
    // keeps them.
    Editor().Commands->RestoreBefore->click();
    const QString defaults = DefaultCommands(TDevice::FromLine(KMeter), "M2", 1);
    ASSERT_FALSE(defaults.isEmpty());
    EXPECT_EQ(node->GPIBBeforePoint, defaults);
    Apply();
    EXPECT_EQ(node->GPIBBeforePoint, defaults);
}

TEST_F(NodePages, TheGeometryTest) {
    TGeometryPage& page = *Editor().Geometry;
    struct {
        const char *Input, *Area, *Thickness, *Density;
        const char* Result;
    } const cases[] = {{"5", "2", "1", "0.99", "10.2030405060708"},
                       {"5", "2", "1", "0", "10"},
                       {"3", "1", "4", "1", "0.75"},
                       {"3", "1", "0", "1", "Thickness or distance is 0: no result."},
                       {"x", "1", "1", "1", "'x' is not a valid number for \"Input value\"."}};
    for (const auto& c : cases) {
        Type(page.InputValue, c.Input);
        Type(page.Area, c.Area);
        Type(page.Thickness, c.Thickness);
        Type(page.Density, c.Density);
        page.CalculateButton->click();
        EXPECT_EQ(page.Result->text(), c.Result) << c.Input << " " << c.Density;
    }
    Type(page.Density, "0");
    // A density of 0 is stored as 1.
    Apply();
    EXPECT_EQ(node->SampleDensity, 1);
}

TEST_F(NodePages, AWrongNumberIsReportedAndNothingIsChanged) {
    struct {
        TNumberEdit* Edit;
        const char* Text;
        const char* Message;
    } const cases[] = {
        {Editor().Geometry->Area, "abc", "'abc' is not a valid number for \"Area\". Nothing has been changed."},
        {Editor().Geometry->Density, "1001",
         "\"Density\" must lie between 0 and 1000 (it is 1001). Nothing has been changed."},
        {Editor().Action->AM1Max, "1.2.3", "'1.2.3' is not a valid number for \".AM1 Max\". Nothing has been changed."}};
    // A bad number on any page stops the whole Apply: caption and start expression typed before it
    // stay unchanged. Density must lie between 0 and 1000.
    for (const auto& c : cases) {
        Show(node);
        Page().NodeCaption->setText("Renamed");
        Editor().ActivityRules->Start->setText("0");
        Type(c.Edit, c.Text);
        Apply();
        EXPECT_EQ(ui.Messages().last(), c.Message);
        EXPECT_EQ(node->Caption, "A10 Undefined node");
        EXPECT_EQ(node->StartExpression, "1");
        EXPECT_EQ(c.Edit->text(), c.Text); // the edit is kept for correcting
    }
}

TEST_F(NodePages, AnAnalyserSetsTheLimitsOfItsFields) {
    node->NodeType = "IC";
    node->Instrument = KHioki;
    Show(node);
    // Limits come from the analyser named in the instrument line.
    const TAnalyserLimits limits = GetAnalyserLimits("Hioki_3522-50");
    ASSERT_GT(limits.FrequencyMax, 0);
    EXPECT_EQ(Editor().Analyser->ACVoltage->Maximum(), limits.ACVoltageMax);
    EXPECT_EQ(Editor().Analyser->StartHz->Maximum(), limits.FrequencyMax);
    EXPECT_EQ(Editor().Analyser->Frequency->Minimum(), limits.FrequencyMin);
    // The stored start of 1 MHz is beyond this analyser: the field shows its highest frequency.
    EXPECT_EQ(Editor().Analyser->StartHz->text(), QString::number(limits.FrequencyMax));
    // Ten times the analyser's highest frequency is refused, and the stored frequency stays 10000.
    Type(Editor().Analyser->Frequency, QString::number(limits.FrequencyMax * 10));
    Apply();
    ASSERT_FALSE(ui.Messages().isEmpty());
    EXPECT_TRUE(ui.Messages().last().startsWith("\"Frequency (Hz)\" must lie between"))
        << ui.Messages().last().toStdString();
    EXPECT_EQ(node->Frequency, 10000);
    node->NodeType = "M2";
    node->Instrument = KMeter;
    Show(node);
    // For an instrument that is not an analyser, the maximum lies above 1e100.
    EXPECT_GT(Editor().Analyser->StartHz->Maximum(), 1e100);
}

TEST_F(NodePages, ApplyLinesANewNodeUpWithTheOthersByMissingValues) {
    // The other node already holds three points; an active TI node applied beside it gets three
    // points too, its values NaN.
    TMeasurementNode* measured = AddNewNode(*m);
    measured->Active = true;
    measured->NodeType = "M2";
    for (int i = 0; i < 3; ++i)
        measured->AddData(45000 + i, 5, 0, 0);
    Editor().NodeType->TypeButton("TI")->click();
    Editor().ActivityRules->NodeActive->setChecked(true);
    Apply();
    ASSERT_EQ(node->DataCount(), 3);
    EXPECT_TRUE(std::isnan(node->GetData(2).Value1));
    // In a measurement without points nothing is added.
    TMeasurement* empty = window->NewMeasurement();
    TMeasurementNode* lone = AddNewNode(*empty);
    window->Session().NotifyMeasurementChanged(empty);
    Show(lone);
    Editor().NodeType->TypeButton("TI")->click();
    Apply();
    EXPECT_EQ(lone->DataCount(), 0);
}

TEST_F(NodePages, EveryControlIsNamedByItsCaption) {
    // Buttons with text must use that text as their accessible name; line edits, text edits and
    // lists must have some accessible name.
    for (QWidget* page : Page().NodePages) {
        EXPECT_FALSE(page->accessibleName().isEmpty());
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (!button->text().isEmpty()) {
                EXPECT_EQ(button->accessibleName(), button->text());
            }
        }
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
                qobject_cast<QListWidget*>(w)) {
                EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
            }
        }
    }
}

TEST_F(NodePages, ApplyOfAnActiveMeasurementNamesTheNodesThatWillNotMeasure) {
    // The node came from "Add new node": it is inactive until someone ticks it.
    Page().NodeCaption->setText("R sample");
    Editor().NodeType->TypeButton("M2")->click();
    Select(Editor().NodeType->Instruments, KMeter);
    // Applied without ticking active, the node stays inactive.
    Apply();
    ASSERT_FALSE(node->Active);
    const int before = ui.Messages().size();
    Page().Tree->Select(m);
    Page().Settings->MeasurementActive->setChecked(true);
    Apply();
    ASSERT_TRUE(m->Active);
    // Activating the measurement gives one message naming the inactive node.
    ASSERT_EQ(ui.Messages().size(), before + 1) << ui.Messages().join("|").toStdString();
    const QString warning = ui.Messages().last();
    EXPECT_TRUE(warning.contains("Node 'R sample' is not marked active.")) << warning.toStdString();
    EXPECT_TRUE(warning.contains("will not measure")) << warning.toStdString();
    // A second node without an instrument is named too, with its own reason.
    TMeasurementNode* other = AddNewNode(*m);
    other->Caption = "T oven";
    other->NodeType = "ET";
    other->Active = true;
    window->Session().NotifyMeasurementChanged(m);
    Show(node);
    Editor().ActivityRules->NodeActive->setChecked(true);
    const int beforeSecond = ui.Messages().size();
    Apply();
    EXPECT_TRUE(node->Active);
    // Only the node without an instrument is named now, because the first node was ticked active
    // in this Apply.
    const QStringList said = ui.Messages().mid(beforeSecond).filter("will not measure");
    ASSERT_EQ(said.size(), 1) << ui.Messages().join("|").toStdString();
    EXPECT_TRUE(said.first().contains("Node 'T oven' has no instrument defined.")) << said.first().toStdString();
    EXPECT_FALSE(said.first().contains("R sample")) << said.first().toStdString();
    // Once every node measures, Apply says nothing.
    other->Instrument = KFurnace;
    const int quiet = ui.Messages().size();
    Page().Tree->Select(m);
    Apply();
    EXPECT_EQ(ui.Messages().size(), quiet) << ui.Messages().join("|").toStdString();
}
