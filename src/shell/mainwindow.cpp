/*
 * Builds and runs the main window. It owns one TTavloSession and presents it through tabbed pages
 * for devices, measurements, graphs, tools, defaults, run info and help, with menus, toolbars and
 * status-bar panels driven by session signals. File commands run inside a TFileOperation scope,
 * which stops the engine timer and disables the pages for the work and restores both afterwards.
 * Loads go through LoadMeasurement, which shows a TFormLoad window and swaps in a user interaction
 * that marks questions in it. Closing lets device work end first and then waits for the engine,
 * and SaveScreenshots walks every page and editor to write images.
 */
#include "tavlo/mainwindow.h"
#include "tavlo/devicetools.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QSet>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <QTextCursor>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTime>
#include <QToolBar>
#include <QPointer>
#include <QTreeWidgetItemIterator>

#include "captioneditfrm.h"
#include "tavlo/accessibletabs.h"
#include "rtcaptionedit.h"
#include "tavlo/aboutpage.h"
#include "tavlo/addcurvedialog.h"
#include "tavlo/curveparameters.h"
#include "tavlo/comterminal.h"
#include "tavlo/dataimporttool.h"
#include "tavlo/defaultspage.h"
#include "tavlo/devicespage.h"
#include "tavlo/expressioneditor.h"
#include "tavlo/folders.h"
#include "tavlo/graphspage.h"
#include "tavlo/furnacetool.h"
#include "tavlo/gpibterminal.h"
#include "tavlo/guiinteraction.h"
#include "tavlo/helppages.h"
#include "tavlo/importdatatool.h"
#include "tavlo/loadingwindow.h"
#include "tavlo/log.h"
#include "tavlo/logmode.h"
#include "tavlo/massflowtool.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementdatapage.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/nodedatapage.h"
#include "tavlo/numberformattool.h"
#include "tavlo/ramptool.h"
#include "tavlo/regexpdesigner.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/runbar.h"
#include "tavlo/webview.h"
#include "tavlo/webviewsettings.h"
#include "tavlo/runinfopage.h"
#include "tavlo/pointjournal.h"
#include "tavlo/session.h"
#include "tavlo/startup.h"
#include "tavlo/timetool.h"
#include "tavlo/userinteraction.h"

namespace {
// Used as the start folder of the open and save dialogs.
QString MeasurementsFolder() { return DataPath(QStringLiteral("Measurements")); }

// Points measured since its file was last saved or loaded: the journal holds them.
int UnsavedPoints(const TMeasurement& m) { return std::max(0, m.TotalPoints() - m.PointsInFile); }
} // namespace

namespace {
// While a file loads, a question shows "Confirm de-activation" in the loading window.
class TLoadingInteraction : public IUserInteraction {
public:
    // Forwards every call to the wrapped interaction. Only the two yes/no questions first change
    // label 2 of the loading window.
    TLoadingInteraction(IUserInteraction& inner, TFormLoad& loading) : FInner(inner), FLoading(loading) {}
    void ShowMessage(const QString& text) override { FInner.ShowMessage(text); }
    bool AskYesNo(const QString& text) override {
        FLoading.SetLabel(2, QStringLiteral("Confirm de-activation"));
        return FInner.AskYesNo(text);
    }
    bool AskYesNoTitled(const QString& title, const QString& text) override {
        FLoading.SetLabel(2, QStringLiteral("Confirm de-activation"));
        return FInner.AskYesNoTitled(title, text);
    }
    bool InputQuery(const QString& title, const QString& prompt, QString& value) override {
        return FInner.InputQuery(title, prompt, value);
    }
    QString SelectFolder(const QString& title, const QString& start) override {
        return FInner.SelectFolder(title, start);
    }
    QString OpenFileName(const QString& title, const QString& folder, const QString& filter) override {
        return FInner.OpenFileName(title, folder, filter);
    }
    QString SaveFileName(const QString& title, const QString& folder, const QString& name,
                         const QString& filter) override {
        return FInner.SaveFileName(title, folder, name, filter);
    }
    void SetStatusText(int panel, const QString& text) override { FInner.SetStatusText(panel, text); }
    QString StatusText(int panel) const override { return FInner.StatusText(panel); }
    void SetBusy(bool busy) override { FInner.SetBusy(busy); }

private:
    IUserInteraction& FInner;
    TFormLoad& FLoading;
};
} // namespace

// File work stops the engine timer for the work, not for the time a person needs: a question
// or dialog met on the way gives the timer back while it waits, and information boxes are
// shown once the work is done, with measuring under way.
class TFormMain::TFileOperation {
public:
    // Recording whether the timer was active must happen before StopTimer. The destructor restarts
    // the timer only in that case, so a paused engine stays paused after the work.
    TFileOperation(TFormMain& window, const QString& status)
        : FWindow(window), FTimerWasActive(window.FSession->TimerActive()),
          FInteraction(
              [this] {
                  if (FTimerWasActive)
                      FWindow.FSession->StartTimer();
              },
              [this] { FWindow.FSession->StopTimer(); }) {
        // The pages are disabled and the busy state is set for the length of the scope. An empty
        // status leaves the status text as it is.
        FWindow.FSession->StopTimer();
        FWindow.Pages->setEnabled(false);
        UserInteraction().SetBusy(true);
        if (!status.isEmpty())
            FWindow.FSession->SetStatusText(status);
    }
    ~TFileOperation() {
        // Teardown runs in the reverse order of setup. Finish comes last, after the timer is
        // running again, so messages held back during the work appear while measuring goes on.
        FWindow.FSession->SetStatusText(QString());
        UserInteraction().SetBusy(false);
        FWindow.Pages->setEnabled(true);
        if (FTimerWasActive)
            FWindow.FSession->StartTimer();
        FInteraction.Finish();
    }
    // Copying would run the restore steps twice, so the scope cannot be copied.
    TFileOperation(const TFileOperation&) = delete;
    TFileOperation& operator=(const TFileOperation&) = delete;

private:
    TFormMain& FWindow;
    bool FTimerWasActive;
    TWorkInteraction FInteraction;
};

TFormMain::TFormMain(const TFormMainOptions& options, QWidget* parent)
    : QMainWindow(parent), FSession(std::make_unique<TTavloSession>()) {
    InstallAccessibleTabBars();
    setObjectName(QStringLiteral("TFormMainWindow"));
    // Stored graph paths begin "FormMain.MCOL.": the session owns the measurement list.
    FSession->setObjectName(QStringLiteral("FormMain"));
    // Without this option no GUI interaction is installed, and the window keeps whatever user
    // interaction is already set.
    if (options.InstallGuiInteraction) {
        FGui = std::make_unique<TGuiUserInteraction>();
        FGui->SetDialogParent(this);
        SetUserInteraction(FGui.get());
    }

    Pages = new QTabWidget(this);
    Pages->setObjectName(QStringLiteral("PageControlMain"));
    Pages->setAccessibleName(QStringLiteral("Pages"));
    DevicesPage = new TDevicesPage(*FSession, Pages);
    // The devices page is told which window to block while device work runs.
    DevicesPage->SetBlockedWindow(this);
    Pages->addTab(DevicesPage, QStringLiteral("Devices"));
    MeasurementsPage = new TMeasurementsPage(*FSession, Pages);
    Pages->addTab(MeasurementsPage, QStringLiteral("Measurements"));
    GraphsPage = new TGraphsPage(*FSession, Pages);
    Pages->addTab(GraphsPage, QStringLiteral("Graphs"));
    ToolsPages = new QTabWidget(Pages);
    ToolsPages->setAccessibleName(QStringLiteral("Tools"));
    auto addTool = [this](QWidget* page, const QString& name) {
        page->setAccessibleName(name);
        ToolsPages->addTab(page, name);
    };
    addTool(new TGpibTerminal(*FSession, ToolsPages), QStringLiteral("GPIB"));
    addTool(new TComTerminal(*FSession, ToolsPages), QStringLiteral("COM"));
    addTool(new TFurnaceTool(*FSession, ToolsPages), QStringLiteral("Furnace tool"));
    addTool(new TMassFlowTool(*FSession, ToolsPages), QStringLiteral("Mass flow"));
    NumberFormatTool = new TNumberFormatTool(ToolsPages);
    ToolsPages->addTab(NumberFormatTool, QStringLiteral("Number format tool"));
    TimeTool = new TTimeTool(ToolsPages);
    ToolsPages->addTab(TimeTool, QStringLiteral("Time tool"));
    RampTool = new TRampTool(*FSession, ToolsPages);
    ToolsPages->addTab(RampTool, QStringLiteral("Ramp tool"));
    ImportDataTool = new TImportDataTool(*FSession, ToolsPages);
    ToolsPages->addTab(ImportDataTool, QStringLiteral("Import data"));
    RegexpDesigner = new TRegexpDesigner(ToolsPages);
    ToolsPages->addTab(RegexpDesigner, QStringLiteral("Regexp designer"));
    DataImportTool = new TDataImportTool(*FSession, ToolsPages);
    ToolsPages->addTab(DataImportTool, QStringLiteral("Data import"));
    // A node imported by the data import tool is selected in the measurements tree.
    connect(DataImportTool, &TDataImportTool::NodeImported, this,
            [this](TMeasurementNode* node) { MeasurementsPage->Tree->Select(node); });
    AboutPage = new TAboutPage(ToolsPages);
    ToolsPages->addTab(AboutPage, QStringLiteral("About"));
    Pages->addTab(ToolsPages, QStringLiteral("Tools"));
    DefaultsPage = new TDefaultsPage(Pages);
    WebView = new TWebView(*FSession, this);
    // The web view belongs to the window, while its settings group sits on the defaults page.
    WebViewSettings = new TWebViewSettings(*WebView, DefaultsPage);
    DefaultsPage->AddGroup(WebViewSettings);
    Pages->addTab(DefaultsPage, QStringLiteral("Defaults"));
    RunInfoPage = new TRunInfoPage(*FSession, Pages);
    Pages->addTab(RunInfoPage, QStringLiteral("Run info"));
    HelpPage = new THelpPage(Pages);
    Pages->addTab(HelpPage, QStringLiteral("Help"));
    HelpFunctionsPage = new THelpFunctionsPage(Pages);
    Pages->addTab(HelpFunctionsPage, QStringLiteral("Help: Functions"));
    HelpParametersPage = new THelpParametersPage(Pages);
    Pages->addTab(HelpParametersPage, QStringLiteral("Help: Parameters"));
    setCentralWidget(Pages);

    StatusPanel = new QLabel(this);
    StatusPanel->setObjectName(QStringLiteral("StatusPanel"));
    statusBar()->addWidget(StatusPanel, 1);
    statusBar()->setAccessibleName(QStringLiteral("Status bar"));
    // Setting an empty text also sets the accessible name to "Status: ", so the name has the same
    // form before any status arrives.
    SetStatusPanel(QString());
    connect(FSession.get(), &TTavloSession::StatusTextChanged, this, &TFormMain::SetStatusPanel);
    FaultPanel = new QLabel(this);
    FaultPanel->setObjectName(QStringLiteral("FaultPanel"));
    FaultPanel->setAccessibleName(QStringLiteral("Failing nodes"));
    FaultPanel->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgb(200, 0, 0); "
                                             "padding: 0 6px; }"));
    // The fault panel stays hidden until ShowFaults finds a failing node.
    FaultPanel->hide();
    statusBar()->addPermanentWidget(FaultPanel);
    connect(FSession.get(), &TTavloSession::NodeRunStateChanged, this, [this] { ShowFaults(); });
    connect(FSession.get(), &TTavloSession::MeasurementClosed, this,
            [this] { QMetaObject::invokeMethod(this, [this] { ShowFaults(); }, Qt::QueuedConnection); });
    // Where points are kept when their journal cannot be written beside the file.
    JournalPanel = new QLabel(this);
    JournalPanel->setAccessibleName(QStringLiteral("Journal"));
    statusBar()->addPermanentWidget(JournalPanel);
    // The status-text signal of the GUI interaction is used only when this window created that
    // interaction. Panel 0 goes to the status panel, panel 1 to the journal panel, and other
    // panels are ignored.
    if (FGui)
        connect(FGui.get(), &TGuiUserInteraction::StatusTextChanged, this,
                [this](int panel, const QString& text) {
                    if (panel == 0)
                        SetStatusPanel(text);
                    else if (panel == 1)
                        JournalPanel->setText(text);
                });
    connect(FSession.get(), &TTavloSession::ModifiedChanged, this, &TFormMain::UpdateTitle);
    connect(FSession.get(), &TTavloSession::MeasurementAdded, this, &TFormMain::UpdateTitle);
    // Sent before the measurement goes: the title follows once it has.
    connect(FSession.get(), &TTavloSession::MeasurementClosed, this, &TFormMain::UpdateTitle,
            Qt::QueuedConnection);
    connect(Pages, &QTabWidget::currentChanged, this, &TFormMain::PageChanged);
    // While device work runs, both the menus and the pages are disabled, so no command can start
    // beside it.
    connect(DevicesPage, &TDevicesPage::DeviceWorkStarted, this, [this] {
        menuBar()->setEnabled(false);
        Pages->setEnabled(false);
    });
    connect(DevicesPage, &TDevicesPage::DeviceWorkFinished, this, [this] {
        menuBar()->setEnabled(true);
        Pages->setEnabled(true);
        // A close asked for during the work is carried out now, queued so it runs after this
        // signal's handlers return. FQuitAfterDeviceWork chooses between quitting the application
        // and only closing the window.
        if (FCloseAfterDeviceWork)
            QMetaObject::invokeMethod(
                this, [this] { FQuitAfterDeviceWork ? CloseAndQuit() : void(close()); },
                Qt::QueuedConnection);
    });

    BuildMenus();
    FormCreate(options);
    resize(1200, 800);
}

TFormMain::~TFormMain() {
    // The web view reads the session: it ends first.
    delete WebView;
    WebView = nullptr;
    // The session waits for a run that is still under way, then frees the measurements.
    FSession.reset();
    // The global interaction is cleared only when it is still this window's. An interaction
    // installed by someone else is left as it is.
    if (FGui && &UserInteraction() == FGui.get())
        SetUserInteraction(nullptr);
}

void TFormMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    // Creates a menu action bound to a slot or lambda with optional shortcuts, and returns it so
    // it can be stored and reused on the toolbar.
    auto add = [this](QMenu* menu, const QString& caption, auto slot,
                      const QList<QKeySequence>& keys = {}) {
        QAction* action = menu->addAction(caption);
        action->setShortcuts(keys);
        // Window-wide, whichever page has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    NewMeasurementAction = add(file, QStringLiteral("New measurement"), [this] { NewMeasurement(); },
                               {QKeySequence::New});
    OpenMeasurementAction = add(file, QStringLiteral("Open measurement"), &TFormMain::OpenMeasurement,
                                {QKeySequence::Open});
    SaveAsAction = add(file, QStringLiteral("Save (selected) as"), &TFormMain::SaveSelectedAs,
                       {QKeySequence::SaveAs});
    SaveAllAction = add(file, QStringLiteral("Save all"), &TFormMain::SaveAll, {QKeySequence::Save});
    LoadAllAction = add(file, QStringLiteral("Load all"), &TFormMain::LoadAll);
    CloseMeasurementAction = add(file, QStringLiteral("Close measurement"),
                                 &TFormMain::CloseSelectedMeasurement, {QKeySequence::Close});
    file->addSeparator();
    ExitAction = add(file, QStringLiteral("Exit"), [this] { close(); }, {QKeySequence::Quit});

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    UndoDeleteAction = add(edit, QStringLiteral("Undo delete"), &TFormMain::UndoDelete,
                           {QKeySequence::Undo});
    // Undo stays disabled until the node data page reports something to undo.
    UndoDeleteAction->setEnabled(false);

    QMenu* measurement = menuBar()->addMenu(QStringLiteral("&Measurement"));
    AddNodeAction = add(measurement, QStringLiteral("Add new node"),
                        [this] { MeasurementsPage->AddNewNode(); },
                        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N)});
    ApplyAction = add(measurement, QStringLiteral("Apply changes to measurement or node"),
                      [this] { MeasurementsPage->ApplyChanges(); },
                      {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});

    QMenu* run = menuBar()->addMenu(QStringLiteral("&Run"));
    // One action toggles between pausing and resuming, and PausedChanged updates its caption to
    // match.
    PauseAction = add(run, QStringLiteral("Pause"), [this] { FSession->SetPaused(!FSession->Paused()); },
                      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P), QKeySequence(Qt::Key_Pause)});

    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    NextPageAction = add(view, QStringLiteral("Next page"), [this] { StepPage(1); },
                         {QKeySequence(Qt::CTRL | Qt::Key_PageDown)});
    PreviousPageAction = add(view, QStringLiteral("Previous page"), [this] { StepPage(-1); },
                             {QKeySequence(Qt::CTRL | Qt::Key_PageUp)});
    ResetZoomAction = add(view, QStringLiteral("Reset zoom"), [this] { GraphsPage->ResetZoom(); },
                          {QKeySequence(Qt::CTRL | Qt::Key_0)});

    QToolBar* bar = addToolBar(QStringLiteral("Measurements"));
    bar->setObjectName(QStringLiteral("ToolBarMeasurements"));
    bar->setMovable(false);
    // The toolbar reuses the File menu actions, so both share shortcuts and enabled state. Each
    // tool button takes its action's text as its accessible name.
    for (QAction* a : {NewMeasurementAction, OpenMeasurementAction, SaveAsAction, SaveAllAction,
                       LoadAllAction, CloseMeasurementAction}) {
        bar->addAction(a);
        bar->widgetForAction(a)->setAccessibleName(a->text());
    }
    addToolBarBreak();
    QToolBar* runBar = addToolBar(QStringLiteral("Run"));
    runBar->setObjectName(QStringLiteral("ToolBarRun"));
    runBar->setMovable(false);
    RunBar = new TRunBar(*FSession, runBar);
    runBar->addWidget(RunBar);
    // The tooltip shows the Pause action's first shortcut in the platform's notation.
    RunBar->PauseButton->setToolTip(QStringLiteral("Pause or resume the measuring (%1)")
                                        .arg(PauseAction->shortcut().toString(QKeySequence::NativeText)));
    connect(FSession.get(), &TTavloSession::PausedChanged, this, [this](bool paused) {
        PauseAction->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    });
    connect(MeasurementsPage->NodeData, &TNodeDataPage::UndoAvailable, this, [this] {
        const bool can = MeasurementsPage->NodeData->CanUndoDelete();
        UndoDeleteAction->setEnabled(can);
        UndoDeleteAction->setToolTip(can ? QStringLiteral("Undo delete of ") +
                                               MeasurementsPage->NodeData->UndoText()
                                         : QString());
    });
}

// Tries the tabs 1 to n steps away in the given direction and selects the first that is visible
// and enabled. Example with 8 tabs, current 0 and step -1: ((0 - 1) % 8 + 8) % 8 = 7. At k = n the
// index is the current tab, so the selection never moves to an unusable tab.
void TFormMain::StepPage(int step) {
    const int n = Pages->count();
    for (int k = 1; k <= n; ++k) {
        const int index = ((Pages->currentIndex() + step * k) % n + n) % n;
        if (Pages->isTabVisible(index) && Pages->isTabEnabled(index)) {
            Pages->setCurrentIndex(index);
            return;
        }
    }
}

// Returns true as soon as one measurement reports Modified. An empty list returns false.
bool TFormMain::AnyModified() const {
    for (QObject* item : FSession->MeasurementsList->Items())
        if (static_cast<TMeasurement*>(item)->Modified())
            return true;
    return false;
}

void TFormMain::UpdateTitle() {
    // While the window is closing or waiting for the engine, the title shows a waiting text, so
    // updates are skipped.
    if (FClosing || property(KWaitingForEngineProperty).toBool())
        return;
    const QString title = QStringLiteral("Tavlo 2 - ") + BuildDate();
    // Example: with one modified measurement the title becomes "*Tavlo 2 - " followed by the build
    // date.
    setWindowTitle(AnyModified() ? u'*' + title : title);
}

void TFormMain::FormCreate(const TFormMainOptions& options) {
    Pages->setCurrentIndex(0);
    // An explicit setup file replaces the default setup in the data folder.
    const QString setup = options.SetupFile.isEmpty()
                              ? DataPath(QStringLiteral("Device Setups/default.tdq"))
                              : options.SetupFile;
    // A setup that loads adds a memo about validation. An explicit file that fails adds a failure
    // memo. A missing or failing default setup only sets the setup ID from the current device
    // tree, with no memo.
    if (QFile::exists(setup) && FSession->LoadDeviceSetup(setup))
        FSession->AddDeviceMemo(QStringLiteral("Note that any loaded setup (including default.tdq) "
                                               "requires validation before the devices can be used."));
    else if (!options.SetupFile.isEmpty())
        FSession->AddDeviceMemo(QStringLiteral("Device setup ") + setup +
                                QStringLiteral(" could not be loaded."));
    else
        FSession->SetDeviceSetupID(FSession->DeviceTree.DeviceSetupID());
    // Every start leaves the devices unvalidated, whether or not a setup was loaded.
    FSession->SetDevicesValidated(false);
    UpdateTitle();
    // The log mode selected on the run info page is applied at start, so logging follows it from
    // the first message.
    RunInfoPage->ApplySelectedLogMode();
    FSession->SetStatusText(QStringLiteral("Idle"));
}

void TFormMain::UndoDelete() {
    // The description is read before the undo runs, so the status names what was restored.
    const QString what = MeasurementsPage->NodeData->UndoText();
    if (MeasurementsPage->NodeData->UndoDelete())
        SetStatusPanel(QStringLiteral("Deletion undone: ") + what);
}

void TFormMain::SetStatusPanel(const QString& text) {
    StatusPanel->setText(text);
    // Assistive technology reads the text in the name.
    StatusPanel->setAccessibleName(QStringLiteral("Status: ") + text);
}

void TFormMain::Start() { FSession->StartTimer(); }

// Rebuilds the fault panel from scratch on each call, in tree order. A node counts as failing when
// the summary of its run state is not empty, and nodes with no recorded state use the default
// state. Example: two failing nodes A and B in measurement M show "2 node(s) failing: 'A' (M), 'B'
// (M)", and the tooltip gives one line per node with its summary.
void TFormMain::ShowFaults() {
    QStringList failing, details;
    for (QObject* item : FSession->MeasurementsList->ItemsInOrder()) {
        const auto* m = static_cast<TMeasurement*>(item);
        const QHash<QString, TNodeRunState> states = FSession->NodeRunStates(m->objectName());
        for (QObject* nodeItem : m->Nodes->ItemsInOrder()) {
            const auto* node = static_cast<TMeasurementNode*>(nodeItem);
            const QString summary = FailureSummary(states.value(node->objectName()));
            if (summary.isEmpty())
                continue;
            failing << u'\'' + node->Caption + QStringLiteral("' (") + m->Caption() + u')';
            details << m->Caption() + QStringLiteral(" / ") + node->Caption + QStringLiteral(": ") + summary;
        }
    }
    FaultPanel->setVisible(!failing.isEmpty());
    FaultPanel->setText(failing.isEmpty() ? QString()
                                          : QStringLiteral("%1 node(s) failing: ").arg(failing.size()) +
                                                failing.join(QStringLiteral(", ")));
    FaultPanel->setToolTip(details.join(u'\n'));
}

void TFormMain::PageChanged(int index) {
    QWidget* page = Pages->widget(index);
    // The device tree is expanded each time its page is shown.
    if (page == DevicesPage)
        DevicesPage->Tree->expandAll();
}

TMeasurement* TFormMain::NewMeasurement() {
    // The scope has an empty status, so the status text is left unchanged, and the timer stops
    // only while the measurement is created.
    TFileOperation operation(*this, QString());
    TMeasurement* m = FSession->NewMeasurement();
    MeasurementsPage->Tree->Select(m);
    MeasurementsPage->Details->setCurrentWidget(MeasurementsPage->Settings);
    MeasurementsPage->Tree->CloseNodes();
    Pages->setCurrentWidget(MeasurementsPage);
    return m;
}

TMeasurement* TFormMain::LoadMeasurement(const QString& path) {
    TFormLoad loading(this);
    QElapsedTimer elapsed;
    elapsed.start();
    // Returns the time since the load started, as hours, minutes, seconds and milliseconds.
    auto stamp = [&elapsed] {
        return QTime(0, 0).addMSecs(static_cast<int>(elapsed.elapsed())).toString(QStringLiteral("hh:mm:ss.zzz"));
    };
    LogLine(QStringLiteral("-------------------"));
    LogLine(QStringLiteral("Loading measurement"));
    loading.SetLabel(2, QStringLiteral("Get data from disk"));
    loading.show();
    // For the length of the load, questions go through the loading interaction. The scope is
    // expected to restore the previous interaction when the method returns.
    TLoadingInteraction interaction(UserInteraction(), loading);
    TUserInteractionScope scope(interaction);
    bool nodesStarted = false;
    bool graphsStarted = false;
    // The progress callback forwards every text to the loading window. It also writes stage
    // timings to the log: both file lines on a label-1 text, and the node and graph stages once
    // each on their first label-2 text.
    TMeasurement* m = FSession->OpenMeasurement(path, [&](int label, const QString& text) {
        loading.SetLabel(label, text);
        // The stages of the load, as their first progress text shows them.
        if (label == 1) {
            // The head has been read and its lines released.
            LogLine(QStringLiteral("Open file           : ") + stamp());
            LogLine(QStringLiteral("Close file          : ") + stamp());
        } else if (!nodesStarted && text.startsWith(QLatin1String("Extract nodes"))) {
            nodesStarted = true;
            LogLine(QStringLiteral("Assign file         : ") + stamp());
        } else if (!graphsStarted && text.startsWith(QLatin1String("Extract graphs"))) {
            graphsStarted = true;
            LogLine(QStringLiteral("Retrieve nodes      : ") + stamp());
        }
    });
    // A null result means the load failed: no stage timings are completed and nothing is selected.
    // The tree is still expanded below.
    if (m) {
        // A measurement without nodes or graphs reports no progress for them.
        if (!nodesStarted)
            LogLine(QStringLiteral("Assign file         : ") + stamp());
        if (!graphsStarted)
            LogLine(QStringLiteral("Retrieve nodes      : ") + stamp());
        LogLine(QStringLiteral("Retrieve graphs     : ") + stamp());
        MeasurementsPage->Tree->Select(m);
    }
    MeasurementsPage->Tree->expandAll();
    return m;
}

void TFormMain::OpenMeasurement() {
    // The file is chosen before the file operation starts, so measuring continues while the dialog
    // is open.
    const QString path = UserInteraction().OpenFileName(
        QStringLiteral("Open measurement"), MeasurementsFolder(),
        QStringLiteral("Tavlo measurement files|*.mea*"));
    if (path.isEmpty())
        return;
    {
        TFileOperation operation(*this, QStringLiteral("Loading measurement from disk"));
        LoadMeasurement(path);
    }
    Pages->setCurrentWidget(MeasurementsPage);
    MeasurementsPage->Tree->CloseNodes();
}

void TFormMain::OpenFiles(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    {
        TFileOperation operation(*this, QStringLiteral("Loading measurement from disk"));
        // Relative paths are made absolute against the current directory before loading, and each
        // file is loaded in turn under one file operation.
        for (const QString& path : paths)
            LoadMeasurement(QFileInfo(path).absoluteFilePath());
    }
    Pages->setCurrentWidget(MeasurementsPage);
    MeasurementsPage->Tree->CloseNodes();
}

void TFormMain::SaveSelectedAs() {
    TMeasurement* m = MeasurementsPage->SelectedMeasurement();
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("No measurement selected, can not save."));
        return;
    }
    // Measuring goes on while the name is chosen; only the saving stops the timer.
    QPointer<TMeasurement> guarded(m);
    QString path = UserInteraction().SaveFileName(QStringLiteral("Save measurement"), MeasurementsFolder(),
                                                  m->Caption(), QStringLiteral("Tavlo measurements|*.mea"));
    if (path.isEmpty())
        return;
    // The save dialog lets events run, so the measurement may have been closed while it was open.
    if (!guarded || !FSession->IsOpen(guarded)) {
        UserInteraction().ShowMessage(QStringLiteral("The measurement was closed; nothing was saved."));
        return;
    }
    // Example: "run1" becomes "run1.mea". "run1.txt" keeps its suffix.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".mea");
    {
        TFileOperation operation(*this, QStringLiteral("Saving measurement to disk"));
        SaveMeasurementAs(*m, path);
    }
    FSession->NotifyMeasurementChanged(m, false);
}

void TFormMain::SaveAll() {
    // SaveAll runs under a file operation with an empty status. Afterwards each measurement in the
    // list is notified with false.
    TFileOperation operation(*this, QString());
    FSession->SaveAll();
    for (QObject* item : FSession->MeasurementsList->Items())
        FSession->NotifyMeasurementChanged(static_cast<TMeasurement*>(item), false);
}

void TFormMain::LoadAll() {
    // The list holds one measurement path per line, with any line ending.
    const QString listPath = DataPath(QStringLiteral("Utility/MeasurementsOpen.txt"));
    QFile list(listPath);
    // A missing list and an unreadable list give the same message.
    if (!list.exists() || !list.open(QIODevice::ReadOnly)) {
        UserInteraction().ShowMessage(QStringLiteral("No open measurements saved"));
        return;
    }
    const QStringList lines = QString::fromLocal8Bit(list.readAll()).split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    list.close();
    // The file operation starts only after the list has been read, so the message about a missing
    // list appears with measuring still running.
    TFileOperation operation(*this, QStringLiteral("Loading measurements..."));
    for (const QString& line : lines) {
        const QString path = line.trimmed();
        if (path.isEmpty())
            continue;
        // A path that no longer exists is reported on its own, and the remaining paths are still
        // loaded.
        if (QFile::exists(path))
            LoadMeasurement(path);
        else
            UserInteraction().ShowMessage(QStringLiteral("File for measurement ") + path +
                                          QStringLiteral(" no longer exists."));
    }
}

void TFormMain::CloseSelectedMeasurement() {
    TMeasurement* m = MeasurementsPage->SelectedMeasurement();
    if (!m)
        return;
    // Everything the message needs is read before CloseMeasurement, and m is not used after that
    // call.
    const QString caption = m->Caption();
    const int unsaved = UnsavedPoints(*m);
    const bool modified = m->Modified();
    const QString journal = m->Journal().TargetPath(*m);
    FSession->CloseMeasurement(m);
    QString text = QStringLiteral("Closed measurement ") + caption;
    // Example: 120 points in total and 100 in the file leave 20 unsaved points, named with the
    // journal path. With no unsaved points, only the settings are reported as modified or not.
    if (unsaved > 0)
        text += QStringLiteral("; %1 unsaved points are kept in the journal %2 and come back when "
                               "the file is opened")
                    .arg(unsaved)
                    .arg(QDir::toNativeSeparators(journal));
    else if (modified)
        text += QStringLiteral("; its unsaved settings were not saved");
    else
        text += QStringLiteral("; nothing unsaved");
    SetStatusPanel(text);
    UpdateTitle();
}

// Writes one PNG per page and per sub-view into folder, numbered in shooting order, and returns
// the paths that were saved. It changes the current page, tree selection and detail tabs as it
// goes.
QStringList TFormMain::SaveScreenshots(const QString& folder) {
    QDir().mkpath(folder);
    QStringList written;
    int number = 0;
    auto shootWidget = [&](QWidget* widget, const QString& name) {
        // Pending events except user input are processed before each grab, so the page just
        // selected is laid out and painted.
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        QString file = name;
        file.remove(u':');
        file.replace(u' ', u'_');
        // Example: shot 3 named "Help: Functions" is written as "03-Help_Functions.png", with the
        // colon removed and spaces turned into underscores.
        const QString path = folder + QStringLiteral("/%1-%2.png").arg(++number, 2, 10, QChar(u'0')).arg(file);
        if (widget->grab().save(path))
            written << path;
    };
    auto shoot = [&](const QString& name) { shootWidget(this, name); };
    for (int i = 0; i < Pages->count(); ++i) {
        QWidget* page = Pages->widget(i);
        Pages->setCurrentIndex(i);
        if (page == MeasurementsPage) {
            TMeasurementTree* tree = MeasurementsPage->Tree;
            QTreeWidgetItem* first = tree->topLevelItemCount() > 0 ? tree->topLevelItem(0) : nullptr;
            if (first)
                tree->setCurrentItem(first);
            shoot(Pages->tabText(i));
            if (first) {
                MeasurementsPage->Details->setCurrentWidget(MeasurementsPage->MeasurementData);
                shoot(Pages->tabText(i) + QStringLiteral(" data"));
                MeasurementsPage->Details->setCurrentWidget(MeasurementsPage->Settings);
            }
            // The node shots need a measurement with at least one node, and they use its first
            // node.
            if (first && first->childCount() > 0) {
                tree->setCurrentItem(first->child(0));
                shoot(Pages->tabText(i) + QStringLiteral(" node"));
                MeasurementsPage->Details->setCurrentWidget(MeasurementsPage->NodeData);
                shoot(Pages->tabText(i) + QStringLiteral(" node data"));
                MeasurementsPage->Details->setCurrentWidget(MeasurementsPage->Settings);
            }
            // Each node page once, shown with the first node whose type shows it.
            QTabWidget* details = MeasurementsPage->Details;
            QSet<QWidget*> shown;
            QList<QTreeWidgetItem*> nodes;
            for (int t = 0; t < tree->topLevelItemCount(); ++t)
                for (int c = 0; c < tree->topLevelItem(t)->childCount(); ++c)
                    nodes << tree->topLevelItem(t)->child(c);
            for (QTreeWidgetItem* nodeItem : nodes) {
                tree->setCurrentItem(nodeItem);
                for (QWidget* nodePage : MeasurementsPage->NodePages) {
                    const int tab = details->indexOf(nodePage);
                    // A page already shot or hidden for the current node's type is skipped. Each
                    // node page is shot once, with the first node that shows it.
                    if (shown.contains(nodePage) || !details->isTabVisible(tab))
                        continue;
                    shown.insert(nodePage);
                    details->setCurrentIndex(tab);
                    // Only the tab text before the first dot goes into the file name.
                    shoot(QStringLiteral("Node page ") + details->tabText(tab).section(u'.', 0, 0));
                }
            }
        } else if (page == DevicesPage) {
            // An instrument selected, so that its info panel shows.
            QTreeWidgetItemIterator it(DevicesPage->Tree);
            QTreeWidgetItem* chosen = *it;
            // Walks the tree until it finds an item two levels below the top, and selects it if
            // found. Otherwise the first item stays selected.
            for (; *it; ++it)
                if ((*it)->parent() && (*it)->parent()->parent() && !chosen->parent()) {
                    chosen = *it;
                    break;
                }
            if (chosen)
                DevicesPage->Tree->setCurrentItem(chosen);
            shoot(Pages->tabText(i));
        } else if (page == GraphsPage) {
            // The two sample scopes cover only the graph shots and end when this branch is left.
            TSampleGraphScope sample(*FSession);
            TSampleCurveScope fit(FSession->MeasurementsList->ItemsInOrder());
            GraphsPage->UpdateTreeViewGraphs();
            shoot(Pages->tabText(i));
            for (const auto& [kind, object] : GraphsPage->FirstOfEachKind()) {
                GraphsPage->SelectObject(object);
                shoot(Pages->tabText(i) + u' ' + kind);
            }
        } else if (page == ToolsPages) {
            for (int t = 0; t < ToolsPages->count(); ++t) {
                ToolsPages->setCurrentIndex(t);
                shoot(QStringLiteral("Tools ") + ToolsPages->tabText(t));
            }
            // After the tool shots, the About tab is left selected.
            ToolsPages->setCurrentWidget(AboutPage);
        } else {
            shoot(Pages->tabText(i));
        }
    }
    // The editor windows are shot after all pages, with the same numbering and folder.
    ShootEditors(shootWidget);
    return written;
}

void TFormMain::ShootEditors(const std::function<void(QWidget*, const QString&)>& shoot) {
    // The two editor windows, filled from the first series of the first open measurement.
    TMeasurement* m = FSession->MeasurementsList->Count() > 0
                          ? FSession->MeasurementsList->Item<TMeasurement>(0) : nullptr;
    TRtPointSeries* series = nullptr;
    TRtGraph2D* graph = nullptr;
    // Searches the graphs of the first measurement for the first point series, and stops at the
    // first one found. graph ends as the last graph checked, which gives the caption font.
    for (int i = 0; m && !series && i < m->Graphs->Count(); ++i)
        if ((graph = m->Graphs->Item<TRtGraph2D>(i)))
            for (TRtSeries* s : graph->Series())
                if ((series = qobject_cast<TRtPointSeries*>(s)))
                    break;
    TCaptionEditFrm caption(this);
    if (graph)
        caption.SetBaseFont(*graph->CaptionFont);
    caption.show();
    shoot(&caption, QStringLiteral("Edit Caption"));
    caption.close();
    if (series) {
        TAddCurveDialog curve(*series, this);
        // The curve dialog is preset to a fitted line with a sample expression and start values,
        // so the shot shows a filled-in form.
        curve.Kind->setCurrentIndex(curve.Kind->findData(static_cast<int>(TCurveKind::FittedLine)));
        curve.Parameters->Expression->setText(QStringLiteral("A0*EXP(-X/A1)+A2"));
        curve.Parameters->StartValues->setText(QStringLiteral("1 10 0"));
        curve.show();
        shoot(&curve, QStringLiteral("Add fit or derived curve"));
        curve.close();
    }
    if (!m)
        return;
    TExpressionEditor expressions(this);
    expressions.M = m;
    expressions.S = series;
    expressions.Prepare();
    // Without a series: the first node's minutes against the last variable listed.
    QListWidget* vars = expressions.ListBoxVariables;
    const QString x = series ? series->XExpression()
                             : (vars->count() > 3 ? vars->item(3)->text() : QStringLiteral("$I"));
    const QString y = series ? series->YExpression() : vars->item(vars->count() - 1)->text();
    expressions.SetOldExpressions(x, y);
    expressions.RtCaptionEditXNew->SetCaption(x);
    expressions.RtCaptionEditYNew->SetCaption(u'(' + y + QStringLiteral(")*1000"));
    QTextCursor behindBracket = expressions.RtCaptionEditYNew->textCursor();
    // Position 1 is just after the opening bracket added above.
    behindBracket.setPosition(1);  // its partner shows
    expressions.RtCaptionEditYNew->setTextCursor(behindBracket);
    // The syntax pass runs after the cursor is placed, so the bracket highlighting matches the
    // cursor.
    expressions.Syntax(expressions.RtCaptionEditYNew);
    expressions.show();
    expressions.PreviewOld();
    vars->setCurrentRow(vars->count() - 1);
    shoot(&expressions, QStringLiteral("Expression Editor"));
    expressions.close();
}

void TFormMain::CloseAndQuit() {
    // Nobody answers any more: open questions get their default answer.
    if (FGui)
        FGui->EndDialogs();
    // If device work is running, closeEvent will refuse the close. The flag makes the end of that
    // work call CloseAndQuit again.
    if (FSession->DeviceWorkRunning())
        FQuitAfterDeviceWork = true;
    // A modal dialog has its own loop; quitting ends it too.
    if (close())
        QCoreApplication::quit();
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // A close during device work only asks the search to stop and remembers the request. The
    // DeviceWorkFinished handler closes the window afterwards.
    if (FSession->DeviceWorkRunning()) {
        // The search ends at its next step; the window closes when it has.
        FSession->StopDeviceSearch();
        FCloseAfterDeviceWork = true;
        event->ignore();
        return;
    }
    // WaitForEngine can let events run, and a second close arriving meanwhile is refused by this
    // flag.
    if (FClosing) {
        event->ignore(); // already waiting
        return;
    }
    FClosing = true;
    // The timer is stopped before the wait, so the engine is not started again while the window
    // waits for it to finish.
    FSession->StopTimer();
    const QString caption = windowTitle();
    // The waiting title replaces the saved one, and UpdateTitle stays silent while FClosing is
    // set, so the waiting text remains until the window closes.
    setWindowTitle(QStringLiteral("Waiting measurement thread to finish"));
    Pages->setEnabled(false);
    menuBar()->setEnabled(false);
    UserInteraction().SetBusy(true);
    FSession->WaitForEngine();
    UserInteraction().SetBusy(false);
    // FClosing is cleared before the event is accepted, so the flag only covers the wait.
    FClosing = false;
    event->accept();
}
