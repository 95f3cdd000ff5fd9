// The main window offscreen: measurements, nodes, files, settings, run info.
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRadioButton>
#include <QTest>

#include <QAbstractSpinBox>
#include <QDir>
#include <QTabBar>
#include "shelltest.h"
#include "tavlo/aboutpage.h"
#include "tavlo/devicetree.h"
#include "tavlo/settingsstore.h"
#include "tavlo/devicespage.h"
#include "tavlo/helppages.h"
#include "tavlo/logmode.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/runinfopage.h"

namespace {
// Fixture whose window is open before each test. The recording ui answers questions with No unless
// Yes was queued, which is the "// No" the tests note.
class Window : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
    }
    TMeasurementsPage& Page() { return *window->MeasurementsPage; }
    TMeasurementTree& Tree() { return *window->MeasurementsPage->Tree; }
    // Flattens the tree to two levels, with each child's text indented by two spaces. A whole tree
    // can then be compared with one string list.
    QStringList TreeTexts() {
        QStringList texts;
        for (int i = 0; i < Tree().topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = Tree().topLevelItem(i);
            texts << item->text(0);
            for (int j = 0; j < item->childCount(); ++j)
                texts << "  " + item->child(j)->text(0);
        }
        return texts;
    }
    // A measurement saved to Measurements/<name>.mea with one node holding points.
    QString SavedMeasurement(const QString& name, int points) {
        TMeasurement* m = window->NewMeasurement();
        TMeasurementNode* node = AddNewNode(*m);
        for (int i = 0; i < points; ++i)
            node->AddData(45000 + i, i, 0, 0);
        const QString path = dir.Path("Measurements/" + name + ".mea");
        EXPECT_TRUE(SaveMeasurementAs(*m, path));
        return path;
    }
};
} // namespace

TEST_F(Window, PagesInOrderWithTheCaptionAndTheNoteOfTheSetup) {
    QStringList tabs;
    for (int i = 0; i < window->Pages->count(); ++i)
        tabs << window->Pages->tabText(i);
    // The tab order is part of the expectation, so adding or moving a page fails this test.
    EXPECT_EQ(tabs, QStringList({"Devices", "Measurements", "Graphs", "Tools", "Defaults", "Run info",
                                 "Help", "Help: Functions", "Help: Parameters"}));
    EXPECT_EQ(window->ToolsPages->tabText(window->ToolsPages->count() - 1), QStringLiteral("About"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Tavlo 2 - ") + BuildDate());
    EXPECT_EQ(window->AboutPage->FileVersion->text(), FileVersionText());
    EXPECT_EQ(window->AboutPage->DataLocation->text(), dir.Path());
    EXPECT_TRUE(window->HelpFunctionsPage->Text->toPlainText().contains("SIN"));
    EXPECT_TRUE(window->RunInfoPage->LogViewer->isChecked());
    EXPECT_EQ(TLogOutputs::Instance().Mode(), TLogMode::Viewer);
    EXPECT_EQ(window->Session().objectName(), QStringLiteral("FormMain"));
    // The measurement list is a child of the session, so it is destroyed together with the
    // session.
    EXPECT_EQ(window->Session().MeasurementsList->parent(), &window->Session());
}

TEST_F(Window, TheDefaultSetupIsLoadedUnvalidatedWithItsNote) {
    // The open window is dropped before default.tdq is written, so the window opened next finds
    // the file and loads it.
    window.reset();
    dir.Write("Device Setups/default.tdq", "COM33\r\n\tPrologix USB-GPIB device\r\n");
    OpenWindow();
    TDevicesPage& devices = *window->DevicesPage;
    ASSERT_EQ(devices.Tree->topLevelItemCount(), 1);
    EXPECT_EQ(devices.Tree->topLevelItem(0)->child(0)->text(0), QStringLiteral("Prologix USB-GPIB device"));
    EXPECT_FALSE(devices.Validated->isChecked());
    const QString id = window->Session().DeviceTree.DeviceSetupID();
    // The same setup ID is shown on the Devices page and as the required setup of the measurement
    // settings.
    EXPECT_EQ(devices.SetupID->text(), QStringLiteral("Device setup ID: ") + id);
    EXPECT_EQ(Page().Settings->RequiredDeviceSetup->text(), id);
    EXPECT_TRUE(devices.Memo->toPlainText().contains(
        "Note that any loaded setup (including default.tdq) requires validation"));
}

TEST_F(Window, NewMeasurementsAndNodesAreSortedInTheTree) {
    TMeasurement* m = window->NewMeasurement();
    EXPECT_EQ(m->Caption(), QStringLiteral("New measurement 1"));
    // Only the length of the measurement's object name is checked, not its content.
    EXPECT_EQ(m->objectName().size(), 20);
    EXPECT_EQ(Tree().SelectedMeasurement(), m);
    EXPECT_EQ(Page().Details->currentWidget(), Page().Settings);
    QTest::mouseClick(Page().AddNode, Qt::LeftButton);
    QTest::mouseClick(Page().AddNode, Qt::LeftButton);
    ASSERT_EQ(m->NodeCount(), 2);
    // Node object names follow the order of creation, N1 and N2. The displayed A10 and A20 come
    // from the default captions.
    EXPECT_EQ(m->Node(1)->objectName(), QStringLiteral("N2"));
    EXPECT_EQ(Tree().SelectedNode(), m->Node(1));
    EXPECT_EQ(Page().NodeVariable->text(), QStringLiteral("$N2"));
    // The new nodes are not in a file yet: the measurement is marked.
    EXPECT_EQ(TreeTexts(), QStringList({"New measurement 1 *", "  A10 Undefined node", "  A20 Undefined node"}));

    // Renaming a node re-sorts its measurement's children.
    Page().NodeCaption->setText("A05 First");
    QTest::mouseClick(Page().Apply, Qt::LeftButton);
    EXPECT_EQ(TreeTexts(), QStringList({"New measurement 1 *", "  A05 First", "  A10 Undefined node"}));
    // After the re-sort the selection still points to the same node object, Node(1), even though
    // its row moved.
    EXPECT_EQ(Tree().SelectedNode(), m->Node(1));
}

TEST_F(Window, CloneCopiesDataAndDeleteAsksFirst) {
    TMeasurement* m = window->NewMeasurement();
    TMeasurementNode* source = AddNewNode(*m);
    source->Active = true;
    source->StartExpression = "$N1.V1<5";
    source->AddData(45000, 1.5, 2, 3);
    window->Session().NotifyMeasurementChanged(m);
    Tree().Select(source);
    Page().CloneSelectedNode();
    ASSERT_EQ(m->NodeCount(), 2);
    TMeasurementNode* copy = m->Node(1);
    // The clone takes the caption with a "Copy of " prefix and the next free object name. It
    // carries over the expression and the data points.
    EXPECT_EQ(copy->Caption, QStringLiteral("Copy of A10 Undefined node"));
    EXPECT_EQ(copy->objectName(), QStringLiteral("N2"));
    EXPECT_EQ(copy->StartExpression, source->StartExpression);
    ASSERT_EQ(copy->DataCount(), 1);
    EXPECT_DOUBLE_EQ(copy->GetData(0).Value1, 1.5);

    // No: nothing changes; Yes: the node and its item go.
    Page().DeleteSelectedNode();
    EXPECT_EQ(m->NodeCount(), 2);
    EXPECT_EQ(ui.QuestionTitles().last(), QStringLiteral("Delete node confirmation"));
    ui.QueueAnswer(true);
    Page().DeleteSelectedNode();
    ASSERT_EQ(m->NodeCount(), 1);
    EXPECT_EQ(TreeTexts(), QStringList({"New measurement 1 *", "  A10 Undefined node"}));
    EXPECT_EQ(Tree().SelectedMeasurement(), m);
    EXPECT_EQ(Tree().SelectedNode(), nullptr);
}

TEST_F(Window, TheRightButtonOnANodeOffersCloning) {
    TMeasurement* m = window->NewMeasurement();
    TMeasurementNode* node = AddNewNode(*m);
    window->Session().NotifyMeasurementChanged(m);
    window->show();
    Tree().Select(node);
    const QRect rect = Tree().visualItemRect(Tree().ItemOf(node));
    // The click lands on the centre of the node's row, which is where the node menu must come
    // from.
    QTest::mouseClick(Tree().viewport(), Qt::RightButton, {}, rect.center());
    ASSERT_NE(Tree().NodeMenu(), nullptr);
    ASSERT_EQ(Tree().NodeMenu()->actions().size(), 1);
    EXPECT_EQ(Tree().NodeMenu()->actions().at(0)->text(), QStringLiteral("Clone highlighted node"));
    Tree().NodeMenu()->actions().at(0)->trigger();
    EXPECT_EQ(m->NodeCount(), 2);
}

// Every command is called with nothing selected. The expected messages are in call order, one per
// command.
TEST_F(Window, OperationsWithoutASelectionSaySo) {
    Page().AddNewNode();
    Page().DeleteSelectedNode();
    window->SaveSelectedAs();
    Page().ApplyChanges();
    // Yes is queued before each of the two commands that ask for confirmation, so their message
    // comes from the missing selection and not from a No.
    ui.QueueAnswer(true);
    Page().ResetSelected();
    ui.QueueAnswer(true);
    Page().UpdateToCurrent();
    EXPECT_EQ(ui.Messages(), QStringList({"Can not add, no measurement selected",
                                          "No node selected, can not delete.",
                                          "No measurement selected, can not save.",
                                          "Can not apply, no measurement or node selected",
                                          "Can not apply, no measurement selected",
                                          "Can not apply, no measurement or node selected"}));
}

TEST_F(Window, ApplyTakesTheSettingsAndRefusesTemplates) {
    TMeasurement* m = window->NewMeasurement();
    TMeasurementSettingsPage& s = *Page().Settings;
    Page().MeasurementCaption->setText("Furnace run");
    s.MeasurementActive->setChecked(true);
    s.FrequencyLimit->setText("2.5");
    s.ImpTimeout->setText("30");
    s.SampleDensity->setText("0");
    Page().ApplyChanges();
    EXPECT_EQ(m->Caption(), QStringLiteral("Furnace run"));
    EXPECT_TRUE(m->Active);
    EXPECT_DOUBLE_EQ(m->FrequencyLimit, 2.5);
    EXPECT_DOUBLE_EQ(m->ImpTimeout, 30);
    EXPECT_DOUBLE_EQ(m->SampleDensity, 1); // 0 is stored as 1
    EXPECT_EQ(Tree().topLevelItem(0)->text(0), QStringLiteral("Furnace run *"));

    // A wrong number: message, nothing changed.
    s.MultiTimeout->setText("soon");
    s.FrequencyLimit->setText("9");
    Page().ApplyChanges();
    EXPECT_DOUBLE_EQ(m->FrequencyLimit, 2.5);
    EXPECT_TRUE(ui.Messages().last().contains("'soon' is not a valid number"));

    // A template refuses changes; the caption stays as it was, and a message says why.
    m->Template = true;
    Page().MeasurementCaption->setText("Changed");
    Page().ApplyChanges();
    EXPECT_EQ(m->Caption(), QStringLiteral("Furnace run"));
    EXPECT_TRUE(ui.Messages().last().startsWith("This measurement has been made a template."));
}

TEST_F(Window, UpdateToCurrentAssignsTheSetupAndWarnsOfTcpIp) {
    window->Session().SetDeviceSetupID("214066633");
    TMeasurement* m = window->NewMeasurement();
    m->SetDeviceSetup("1");
    m->Active = true;
    TMeasurementNode* lan = AddNewNode(*m);
    lan->Instrument = "Multimeter DMM6500 192.168.10.20 5025 LAN";
    // With no answer queued the question gets No, and the measurement keeps setup "1".
    Page().UpdateToCurrent(); // No
    EXPECT_EQ(m->DeviceSetup(), QStringLiteral("1"));
    EXPECT_EQ(ui.QuestionTitles().last(), QStringLiteral("Assign a new Device ID to this measurement?"));
    // The expected question text holds four blank-line breaks.
    EXPECT_EQ(ui.Questions().last().count("\r\n\r\n"), 4);
    ui.QueueAnswer(true);
    Page().UpdateToCurrent();
    EXPECT_EQ(m->DeviceSetup(), QStringLiteral("214066633"));
    // Assigning the new setup also switches the measurement off.
    EXPECT_FALSE(m->Active);
    EXPECT_EQ(Page().Settings->AssignedDeviceSetup->text(), QStringLiteral("214066633"));
    ASSERT_FALSE(ui.Messages().isEmpty());
    // The node's instrument line ends in LAN, which brings up the TCP/IP warning after the
    // assignment.
    EXPECT_TRUE(ui.Messages().last().startsWith("One or more devices using TCPIP were found."));
}

TEST_F(Window, SaveAsWritesTheFileAndAHandSavedCopy) {
    TMeasurement* m = window->NewMeasurement();
    AddNewNode(*m)->AddData(45000, 7, 0, 0);
    m->Template = true;
    const QString path = dir.Path("Measurements/Sample 7.mea");
    // The queued path is returned by the save dialog. The caption then follows the file name, and
    // the template mark is cleared.
    ui.QueuePath(path);
    window->SaveSelectedAs();
    ASSERT_TRUE(QFile::exists(path));
    EXPECT_EQ(m->Caption(), QStringLiteral("Sample 7"));
    EXPECT_EQ(m->FileLocation, path);
    EXPECT_FALSE(m->Template);
    EXPECT_EQ(m->SaveCount, 0); // hand saves do not advance it
    // The hand-saved copy goes to the Autosave folder under the new caption, while SaveCount stays
    // at 0.
    EXPECT_TRUE(QFile::exists(dir.Path("Measurements/Autosave/Sample 7-save_0_handsaved.mea")));
    // The dialog proposed a file named after the old caption in the Measurements folder.
    EXPECT_TRUE(ui.Dialogs().last().endsWith("Measurements/New measurement 1"));
    EXPECT_EQ(Tree().topLevelItem(0)->text(0), QStringLiteral("Sample 7"));
    EXPECT_EQ(Page().Settings->FileLabel->text(), path);
}

TEST_F(Window, OpenTwiceKeepsBothAndTheFirstLosesItsLocation) {
    const QString path = SavedMeasurement("Twice", 3);
    // Closing leaves an empty tree, so both opens below start from nothing.
    window->CloseSelectedMeasurement();
    ASSERT_EQ(Tree().topLevelItemCount(), 0);
    ui.QueuePath(path);
    window->OpenMeasurement();
    ui.QueuePath(path);
    window->OpenMeasurement();
    ASSERT_EQ(window->Session().MeasurementsList->Count(), 2);
    EXPECT_EQ(Tree().topLevelItemCount(), 2);
    auto* first = window->Session().MeasurementsList->Item<TMeasurement>(0);
    auto* second = window->Session().MeasurementsList->Item<TMeasurement>(1);
    // Opening the same file twice keeps both copies. The earlier copy loses its file location, so
    // only one open measurement points at the file.
    EXPECT_TRUE(first->FileLocation.isEmpty());
    EXPECT_EQ(second->FileLocation, path);
    EXPECT_NE(first->objectName(), second->objectName());
    EXPECT_EQ(second->Node(0)->DataCount(), 3);
    EXPECT_TRUE(ui.Messages().last().contains("is already open"));
    EXPECT_TRUE(ui.StatusHistory().contains("Loading measurement from disk"));
    EXPECT_TRUE(ui.Dialogs().last().startsWith("Open measurement: " + dir.Path("Measurements")));
}

TEST_F(Window, LoadingLogsItsStagesAndAsksAboutAnActiveMeasurement) {
    TMeasurement* m = window->NewMeasurement();
    m->Active = true;
    AddNewNode(*m)->AddData(45000, 1, 0, 0);
    const QString path = dir.Path("Measurements/Active.mea");
    ASSERT_TRUE(SaveMeasurementAs(*m, path));
    window->CloseSelectedMeasurement();
    TLogCapture log;
    // Yes answers the question asked because the saved measurement is marked active, and makes the
    // loaded copy inactive.
    ui.QueueAnswer(true); // make it inactive
    TMeasurement* loaded = window->LoadMeasurement(path);
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->Active);
    EXPECT_TRUE(ui.Questions().last().contains("is marked as active"));
    // Each stage of loading must appear in the captured log.
    for (const char* line : {"Loading measurement", "Open file           : ", "Assign file         : ",
                             "Retrieve nodes      : ", "Retrieve graphs     : "})
        EXPECT_TRUE(log.Contains(QLatin1String(line))) << line;
    EXPECT_EQ(Tree().SelectedMeasurement(), loaded);
}

TEST_F(Window, AFileThatIsNoMeasurementAddsNothing) {
    dir.Write("Measurements/garbage.mea", "this is not a measurement\r\n");
    ui.QueuePath(dir.Path("Measurements/garbage.mea"));
    window->OpenMeasurement();
    EXPECT_EQ(window->Session().MeasurementsList->Count(), 0);
    EXPECT_EQ(Tree().topLevelItemCount(), 0);
    EXPECT_FALSE(ui.Messages().isEmpty());
    // A failed load still enables the pages again.
    EXPECT_TRUE(window->Pages->isEnabled());
}

TEST_F(Window, AFileFromTheAutosaveFolderLosesItsLocationOnSelection) {
    const QString path = SavedMeasurement("Kept", 1);
    window->CloseSelectedMeasurement();
    // The hand save of SavedMeasurement is the file in the Autosave folder that gets opened here.
    const QString autosaved = dir.Path("Measurements/Autosave/Kept-save_0_handsaved.mea");
    ASSERT_TRUE(QFile::exists(autosaved));
    ui.QueuePath(autosaved);
    window->OpenMeasurement();
    auto* m = window->Session().MeasurementsList->Item<TMeasurement>(0);
    ASSERT_NE(m, nullptr);
    // A measurement opened from the Autosave folder gets an empty file location, and a message
    // gives the reason.
    EXPECT_TRUE(m->FileLocation.isEmpty());
    EXPECT_TRUE(ui.Messages().last().startsWith("This measurement file location contains word \"autosave\""));
    (void)path;
}

TEST_F(Window, SaveAllAndLoadAllWithAMissingFile) {
    const QString a = SavedMeasurement("Alpha", 2);
    const QString b = SavedMeasurement("Beta", 1);
    window->NewMeasurement(); // never saved: not listed
    window->SaveAll();
    const QByteArray list = dir.Read("Utility/MeasurementsOpen.txt");
    // The list holds one CRLF-ended line per saved measurement, in the order they were opened. The
    // never-saved one is left out.
    EXPECT_EQ(list, (a + "\r\n" + b + "\r\n").toLocal8Bit());
    // The program ends and starts again; one of the files has gone meanwhile.
    window.reset();
    OpenWindow();
    // The file is removed after the new window opens and before LoadAll reads the list. Alpha
    // loads, and Beta is reported as missing.
    QFile::remove(b);
    window->LoadAll();
    ASSERT_EQ(window->Session().MeasurementsList->Count(), 1);
    EXPECT_EQ(window->Session().MeasurementsList->Item<TMeasurement>(0)->Caption(), QStringLiteral("Alpha"));
    EXPECT_EQ(ui.Messages().last(), "File for measurement " + b + " no longer exists.");
}

TEST_F(Window, LoadAllWithoutAListSaysSo) {
    // With no list file, LoadAll only reports that nothing was saved.
    window->LoadAll();
    EXPECT_EQ(ui.Messages(), QStringList("No open measurements saved"));
}

TEST_F(Window, SaveAllWithOnlyUnsavedMeasurementsKeepsTheList) {
    dir.Write("Utility/MeasurementsOpen.txt", "/old/list.mea\r\n");
    window->NewMeasurement();
    window->SaveAll();
    // When no open measurement has a file, SaveAll leaves the earlier list untouched instead of
    // emptying it.
    EXPECT_EQ(dir.Read("Utility/MeasurementsOpen.txt"), QByteArray("/old/list.mea\r\n"));
}

TEST_F(Window, TemplatesAreResetSavedAndOpenedInactive) {
    TMeasurement* m = window->NewMeasurement();
    m->SetCaption("Ramp");
    m->Active = true;
    TMeasurementNode* node = AddNewNode(*m);
    node->AddData(45000, 1, 2, 3);
    node->FAM = 45000;
    // No answer is queued, so this first call gets No and keeps the data.
    Page().SaveSelectedAsTemplate(); // No
    EXPECT_EQ(node->DataCount(), 1);
    EXPECT_EQ(ui.QuestionTitles().last(), QStringLiteral("Save as measurement template?"));
    ui.QueueAnswer(true);
    Page().SaveSelectedAsTemplate();
    const QString path = dir.Path("Measurements/Templates/Ramp.meat");
    ASSERT_TRUE(QFile::exists(path));
    // Saving as a template empties the node's data and sets FAM to -1. It also marks the
    // measurement as a template, switches it off, and disables the Active control.
    EXPECT_EQ(node->DataCount(), 0);
    EXPECT_EQ(node->FAM, -1);
    EXPECT_TRUE(m->Template);
    EXPECT_FALSE(m->Active);
    EXPECT_FALSE(Page().Settings->MeasurementActive->isEnabled());

    ui.QueuePath(path);
    window->OpenMeasurement();
    // The original measurement is still open at index 0, so the reopened template is item 1.
    auto* opened = window->Session().MeasurementsList->Item<TMeasurement>(1);
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->Template);
    EXPECT_FALSE(Page().Settings->MeasurementActive->isChecked());
}

TEST_F(Window, ResetClearsDataAfterYes) {
    TMeasurement* m = window->NewMeasurement();
    m->Active = true;
    TMeasurementNode* node = AddNewNode(*m);
    node->AddData(45000, 1, 2, 3);
    node->SweepFinished = true;
    node->LAM = 45001;
    // No answer is queued, so this call gets No and keeps the point.
    Page().ResetSelected();
    EXPECT_EQ(node->DataCount(), 1);
    EXPECT_EQ(ui.QuestionTitles().last(), QStringLiteral("Reset selected measurement?"));
    TLogCapture log;
    ui.QueueAnswer(true);
    // Yes clears the data, resets SweepFinished and LAM, and switches the measurement off. The log
    // capture started just before records the reset.
    Page().ResetSelected();
    EXPECT_EQ(node->DataCount(), 0);
    EXPECT_FALSE(node->SweepFinished);
    EXPECT_EQ(node->LAM, -1);
    EXPECT_FALSE(m->Active);
    EXPECT_TRUE(log.Contains("Accessing Node index: 0 / 0"));
    EXPECT_TRUE(log.Contains("Enter: ResetMeasurement"));
}

TEST_F(Window, StoppedMeansNoTickAndNoAutosave) {
    TMeasurement* m = window->NewMeasurement();
    m->FileLocation.clear();
    window->Start();
    ASSERT_TRUE(window->Session().TimerActive());
    // The Running button stops the timer. TickCounter must not move over the next 350 ms, and no
    // autosave file may appear.
    QTest::mouseClick(window->RunInfoPage->Running, Qt::LeftButton);
    EXPECT_EQ(window->RunInfoPage->Running->text(), QStringLiteral("Stopped"));
    EXPECT_FALSE(window->Session().TimerActive());
    const qint64 ticks = window->Session().TickCounter;
    QTest::qWait(350);
    EXPECT_EQ(window->Session().TickCounter, ticks);
    EXPECT_TRUE(QDir(dir.Path("Measurements/Autosave")).entryList(QDir::Files).isEmpty());
    // A file operation leaves the timer as the user set it.
    window->SaveAll();
    EXPECT_FALSE(window->Session().TimerActive());
    QTest::mouseClick(window->RunInfoPage->Running, Qt::LeftButton);
    EXPECT_EQ(window->RunInfoPage->Running->text(), QStringLiteral("Running"));
    // After restarting, the test waits up to two seconds for the tick count to pass the recorded
    // value.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Session().TickCounter > ticks; }, 2000));
    // The first tick autosaves (the last autosave is long ago).
    EXPECT_FALSE(QDir(dir.Path("Measurements/Autosave")).entryList(QDir::Files).isEmpty());
}

TEST_F(Window, TheLogModeRadioGroupAppliesAtOnce) {
    // The log folder is set first, so the file opened in Disk mode lands under the test folder.
    TLogOutputs::Instance().SetLogFolder(dir.Path("Logs"));
    window->RunInfoPage->LogDisk->click();
    EXPECT_EQ(TLogOutputs::Instance().Mode(), TLogMode::Disk);
    // Changing to Disk mode leaves the viewer output on, as it was in Viewer mode. Off turns both
    // outputs off.
    EXPECT_TRUE(TLogOutputs::Instance().ViewerOn()); // left on from Viewer
    const QString file = TLogOutputs::Instance().LogFilePath();
    EXPECT_TRUE(file.startsWith(dir.Path("Logs/")));
    QTest::mouseClick(window->RunInfoPage->LogEvent, Qt::LeftButton);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("[Main form] Test event"));
    window->RunInfoPage->LogOff->click();
    EXPECT_FALSE(TLogOutputs::Instance().ViewerOn());
    EXPECT_FALSE(TLogOutputs::Instance().FileOn());
}

TEST_F(Window, CauseErrorReportsWithoutEndingTheProgram) {
    QTest::mouseClick(window->RunInfoPage->CauseError, Qt::LeftButton);
    // The error is shown as a message, and the window goes on to handle the next click.
    EXPECT_EQ(ui.Messages(), QStringList("Division by zero"));
    QTest::mouseClick(window->RunInfoPage->DebugOff, Qt::LeftButton);
    // The button shows the action it will take next, so after switching debug off it reads "Debug
    // on".
    EXPECT_EQ(window->RunInfoPage->DebugOff->text(), QStringLiteral("Debug on"));
}

TEST_F(Window, TheRunLogFollowsTheSession) {
    window->Session().AppendRunLog("Engine started with 2 nodes.");
    EXPECT_EQ(window->RunInfoPage->RunLog->toPlainText(), QStringLiteral("Engine started with 2 nodes."));
    window->Session().ClearRunLog();
    EXPECT_TRUE(window->RunInfoPage->RunLog->toPlainText().isEmpty());
    window->Session().SetStatusText("Autosaving..");
    EXPECT_EQ(window->StatusPanel->text(), QStringLiteral("Autosaving.."));
}

TEST_F(Window, DeviceSetupsSaveAndLoadThroughTheirDialogs) {
    TTavloSession& s = window->Session();
    s.DeviceTree.AddRoot("COM5");
    s.DeviceTree.AddChild(0, "Eurotherm 2416 COM5 ADDR:1");
    // The session's ID is set from the tree, and the dialog's proposed file name is built from
    // that ID.
    s.SetDeviceSetupID(s.DeviceTree.DeviceSetupID());
    s.SetDevicesValidated(true);
    const QString path = dir.Path("Device Setups/furnace.tdq");
    ui.QueuePath(path);
    window->DevicesPage->SaveSetup();
    EXPECT_EQ(ui.Dialogs().last(), "Save Tavlo Device Configuration: " + dir.Path("Device Setups") + "/" +
                                       s.DeviceSetupID() + ".tdq");
    // The saved file has a root line and a tab-indented child line, each ending in CRLF.
    EXPECT_EQ(dir.Read("Device Setups/furnace.tdq"), QByteArray("COM5\r\n\tEurotherm 2416 COM5 ADDR:1\r\n"));
    s.DeviceTree.Clear();
    // The tree is cleared and the ID is reset before loading, so the two entries and the
    // unvalidated state come from the file.
    s.SetDeviceSetupID(s.DeviceTree.DeviceSetupID());
    ui.QueuePath(path);
    window->DevicesPage->LoadSetup();
    EXPECT_EQ(s.DeviceTree.Count(), 2);
    EXPECT_FALSE(window->DevicesPage->Validated->isChecked());
    // The info panel shows the selected controller.
    QTreeWidgetItem* controller = window->DevicesPage->Tree->topLevelItem(0)->child(0);
    window->DevicesPage->Tree->setCurrentItem(controller);
    // Selecting the controller row fills the info panel, including its address 1.
    EXPECT_TRUE(window->DevicesPage->Info->text().contains("Modbus"));
    EXPECT_TRUE(window->DevicesPage->Info->text().contains("Address   : 1"));
}

TEST_F(Window, TheWebPagesUseTheHostSetting) {
    EXPECT_EQ(window->HelpPage->ManualUrl().toString(), QStringLiteral("https://www.kalvex.no/Tavlo/Tavlo.html"));
    const QUrl check = window->AboutPage->VersionCheckUrl();
    EXPECT_EQ(check.path(), QStringLiteral("/tavloversion.php"));
    // The version-check query starts with the program's file version, followed by a loc parameter.
    EXPECT_TRUE(check.query().startsWith("cur=" + FileVersionText() + "&loc="));
}

TEST_F(Window, EveryControlCarriesItsCaptionAsAccessibleName) {
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Buttons of a tab bar are skipped. Any other button with text must have that text as
            // its accessible name.
            if (!b->text().isEmpty() && !qobject_cast<QTabBar*>(b->parent())) {
                EXPECT_EQ(b->accessibleName(), b->text()) << b->text().toStdString();
            }
        }
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTreeWidget*>(w)) {
            // Editors inside spin boxes and widgets named with "qt_" are skipped. Every other line
            // edit, plain-text edit and tree must have an accessible name.
            if (qobject_cast<QAbstractSpinBox*>(w->parent()) || w->objectName().startsWith("qt_"))
                continue;
            EXPECT_FALSE(w->accessibleName().isEmpty()) << w->metaObject()->className();
        }
    }
    EXPECT_EQ(Page().AddNode->accessibleName(), QStringLiteral("Add new node"));
    EXPECT_EQ(Page().NodeCaption->accessibleName(), QStringLiteral("Node caption"));
    EXPECT_EQ(Tree().accessibleName(), QStringLiteral("Measurements"));
}

TEST_F(Window, ScreenshotsShowEveryPage) {
    TMeasurement* m = window->NewMeasurement();
    AddNewNode(*m);
    window->Session().NotifyMeasurementChanged(m);
    window->show();
    const QStringList files = window->SaveScreenshots(dir.Path("shots"));
    // Pictures are numbered in the order they are taken; the names follow the pages.
    auto named = [&](const QString& name) {
        for (int i = 0; i < files.size(); ++i)
            if (files.at(i).endsWith(QStringLiteral("%1-%2.png").arg(i + 1, 2, 10, QLatin1Char('0')).arg(name)))
                return i;
        return -1;
    };
    EXPECT_EQ(named("Devices"), 0);
    EXPECT_EQ(named("Measurements"), 1);
    EXPECT_EQ(named("Measurements_data"), 2);
    EXPECT_EQ(named("Measurements_node"), 3);
    EXPECT_EQ(named("Measurements_node_data"), 4);
    // Then the node pages a node without type shows.
    const char* const nodePages[] = {"1", "2", "3", "4", "7"};
    for (int k = 0; k < 5; ++k)
        EXPECT_EQ(named(QStringLiteral("Node_page_%1").arg(nodePages[k])), 5 + k);
    EXPECT_EQ(files.filter("Node_page_").size(), 5);
    EXPECT_EQ(named("Graphs"), 10);
    EXPECT_EQ(named("Graphs_graph_settings"), 11);
    EXPECT_EQ(named("Graphs_axis_settings"), 12);
    EXPECT_EQ(named("Graphs_serie_settings"), 13);
    for (const char* name : {"Tools_GPIB", "Tools_COM", "Tools_Furnace_tool", "Tools_Mass_flow",
                             "Tools_Number_format_tool", "Tools_Time_tool", "Tools_Ramp_tool", "Tools_Import_data",
                             "Tools_Regexp_designer", "Tools_Data_import", "Tools_About", "Defaults", "Run_info",
                             "Help", "Edit_Caption", "Expression_Editor"})
        EXPECT_GE(named(QLatin1String(name)), 0) << name;
    // Among the tools pages, GPIB is pictured before Mass flow.
    EXPECT_LT(named("Tools_GPIB"), named("Tools_Mass_flow"));
    // The editors are pictured as windows of their own.
    for (const char* name : {"Edit_Caption", "Expression_Editor"}) {
        const int i = named(QLatin1String(name));
        ASSERT_GE(i, 0);
        const QImage editor(files.at(i));
        EXPECT_FALSE(editor.isNull());
        // The editors are pictured as their own windows, so their images must differ in size from
        // the main window.
        EXPECT_NE(editor.size(), window->size());
    }
    // The sample graph of the pictures is gone again.
    EXPECT_EQ(m->Graphs->Count(), 0);
    EXPECT_EQ(m->SerieIDCounter, 0);
    const QImage devices(files.at(0));
    const QImage node(files.at(3));
    EXPECT_EQ(devices.size(), window->size());
    EXPECT_NE(devices, node); // different pages, different pictures
}

TEST(ListDevices, RoleWordsAsTheNodePagesAskForThem) {
    TDeviceTree tree;
    const int com = tree.AddRoot("COM33");
    const int adapter = tree.AddChild(com, "Prologix USB-GPIB device");
    tree.AddChild(adapter, "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB");
    tree.AddChild(adapter, "U-role Switch K7001 COM33 ADDR:7 EOS:0 GPIB");
    tree.AddChild(adapter, "Source K2260B COM33 ADDR:9 EOS:0 GPIB");
    const int furnace = tree.AddRoot("COM5");
    tree.AddChild(furnace, "Eurotherm 2416 COM5 ADDR:1");
    // Each case pairs a filter with the exact string expected. The string holds every listed
    // instrument line followed by "\r". The port and adapter lines never appear.
    struct TCase {
        const char* Filter;
        QString Expected;
    } cases[] = {
        {"Multimeter", "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB\rU-role Switch K7001 COM33 ADDR:7 EOS:0 GPIB\r"},
        {"u-role", "U-role Switch K7001 COM33 ADDR:7 EOS:0 GPIB\r"},
        {"GPIBFree", "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB\rU-role Switch K7001 COM33 ADDR:7 EOS:0 GPIB\r"
                     "Source K2260B COM33 ADDR:9 EOS:0 GPIB\r"},
        {"", "Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB\rU-role Switch K7001 COM33 ADDR:7 EOS:0 GPIB\r"
             "Eurotherm 2416 COM5 ADDR:1\r"},
        {"Flow", ""},
    };
    // The lower-case "u-role" still finds the switch. The empty filter lists the meter, switch and
    // furnace controller but not the source. "Flow" matches nothing.
    for (const TCase& c : cases)
        EXPECT_EQ(ListDevices(tree, QLatin1String(c.Filter)), c.Expected) << c.Filter;
}

TEST_F(Window, ResetDataLocationStoresAWritableFolderAndKeepsOpenPaths) {
    const QString before = DataFolder();
    TMeasurement* m = window->NewMeasurement();
    m->FileLocation = dir.Path("Measurements/kept.mea");
    dir.Write("file", "not a folder");
    // The first chosen path lies inside an ordinary file and is refused as not writable. The
    // second queued path is then asked for and accepted.
    ui.QueuePath(dir.Path("file/sub")); // not writable
    ui.QueuePath(dir.Path("elsewhere"));
    QDir().mkpath(dir.Path("elsewhere"));
    window->AboutPage->ResetDataLocationClick();
    const QStringList messages = ui.Messages();
    ASSERT_EQ(messages.size(), 2);
    // Two messages are expected: the first says the program folder has no data location, the
    // second refuses the unwritable path.
    EXPECT_EQ(messages.at(0), NoDataLocationMessage(ProgramFolder()));
    EXPECT_EQ(messages.at(1), NotWritableMessage(dir.Path("file/sub")));
    EXPECT_EQ(DataFolder(), dir.Path("elsewhere"));
    EXPECT_EQ(ReadSetting(DataFolderSettingName(ProgramFolder())), dir.Path("elsewhere"));
    EXPECT_EQ(window->AboutPage->DataLocation->text(), dir.Path("elsewhere"));
    // A measurement's existing file location is kept when the data folder changes.
    EXPECT_EQ(m->FileLocation, dir.Path("Measurements/kept.mea"));
    EXPECT_FALSE(QFileInfo(dir.Path("elsewhere/Measurements")).exists()); // no folders made
    // The setting and the data folder are restored, so later tests use the test folder again.
    WriteSetting(DataFolderSettingName(ProgramFolder()), QString());
    SetDataFolder(before);
}

TEST_F(Window, TheSelectionDecidesWhichDetailPagesShow) {
    QTabWidget* details = Page().Details;
    // A page counts as shown when its tab is visible; the widget's own visibility is not checked.
    auto visible = [details](QWidget* page) { return details->isTabVisible(details->indexOf(page)); };
    EXPECT_FALSE(visible(Page().Settings));
    EXPECT_FALSE(visible(Page().NodePages.first()));
    TMeasurement* m = window->NewMeasurement();
    m->FileLocation = dir.Path("Measurements/shown.mea");
    TMeasurementNode* node = AddNewNode(*m);
    window->Session().NotifyMeasurementChanged(m);
    Tree().Select(m);
    EXPECT_TRUE(visible(Page().Settings));
    EXPECT_TRUE(visible(Page().MeasurementData));
    // With a measurement selected, its settings and data pages show and the node pages stay
    // hidden.
    EXPECT_FALSE(visible(Page().NodeData));
    EXPECT_FALSE(visible(Page().NodePages.last()));
    EXPECT_EQ(Page().Settings->FileLabel->text(), dir.Path("Measurements/shown.mea"));
    Tree().Select(node);
    EXPECT_TRUE(visible(Page().NodeData));
    // Selecting a node shows its data page and hides the measurement's settings.
    EXPECT_FALSE(visible(Page().Settings));
    // A node without type or switching: the pages of analysers, actions, furnaces and external
    // switching stay hidden.
    for (int i = 0; i < Page().NodePages.size(); ++i)
        EXPECT_EQ(visible(Page().NodePages[i]), !QList<int>({4, 5, 7, 8}).contains(i)) << i;
    EXPECT_EQ(details->tabText(details->indexOf(Page().NodePages.last())), QStringLiteral("9. Furnace Control"));
    // Closing the only measurement leaves nothing selected: the pages hide, the file label clears.
    window->CloseSelectedMeasurement();
    EXPECT_EQ(Tree().topLevelItemCount(), 0);
    EXPECT_FALSE(visible(Page().Settings));
    EXPECT_FALSE(visible(Page().NodeData));
    EXPECT_TRUE(Page().Settings->FileLabel->text().isEmpty());
}

// A measurement whose process ended without saving: the window opens it with the points
// that were journaled after its last save, as the headless program does.
TEST_F(Window, OpeningAMeasurementRecoversThePointsMeasuredAfterItsLastSave) {
    // Two points are saved. Two more are added after the save and only written to the journal, so
    // the file on disk lacks them.
    const QString path = SavedMeasurement("Crashed", 2);
    TMeasurement* m = Page().SelectedMeasurement();
    ASSERT_NE(m, nullptr);
    TMeasurementNode* node = m->Node(0);
    node->AddData(45010, 10, 0, 0);
    node->AddData(45011, 11, 0, 0);
    // JournalChanges must succeed, or there would be nothing to recover from when the file is
    // reopened.
    ASSERT_TRUE(m->JournalChanges());
    const QString caption = m->Caption();
    window->CloseSelectedMeasurement(); // no save: what is on the disk is file + journal
    ui.QueuePath(path);
    window->OpenMeasurement();
    ASSERT_EQ(window->Session().MeasurementsList->Count(), 1);
    TMeasurement* opened = window->Session().MeasurementsList->Item<TMeasurement>(0);
    // The reopened node holds the 2 saved points plus the 2 journaled ones, with 11 last. A
    // message gives the number of points recovered.
    ASSERT_EQ(opened->Node(0)->DataCount(), 4);
    EXPECT_EQ(opened->Node(0)->GetData(3).Value1, 11);
    EXPECT_TRUE(ui.Messages().contains("Recovered 2 points measured after the last save of '" +
                                       caption + "'"))
        << ui.Messages().join("|").toStdString();
}
