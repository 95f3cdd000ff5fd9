#pragma once

#include <functional>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QTabWidget>

#include <memory>

class TAboutPage;
class TDataImportTool;
class TImportDataTool;
class TNumberFormatTool;
class TRampTool;
class TRegexpDesigner;
class TTimeTool;
class TDefaultsPage;
class TWebView;
class TWebViewSettings;
class TDevicesPage;
class TGraphsPage;
class TGuiUserInteraction;
class THelpFunctionsPage;
class THelpPage;
class THelpParametersPage;
class TMeasurement;
class TMeasurementsPage;
class TRunBar;
class TRunInfoPage;
class TTavloSession;

struct TFormMainOptions {
    // A device setup to load in place of Device Setups/default.tdq.
    QString SetupFile;
    // The window installs its own dialogs as the user interaction (off in tests, which
    // install a recording one).
    bool InstallGuiInteraction = true;
};

// The program's window: it owns the session and shows it on its pages.
class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TFormMain(const TFormMainOptions& options = {}, QWidget* parent = nullptr);
    ~TFormMain() override;

    TTavloSession& Session() { return *FSession; }

    QTabWidget* Pages;
    TDevicesPage* DevicesPage;
    TMeasurementsPage* MeasurementsPage;
    TGraphsPage* GraphsPage;
    QTabWidget* ToolsPages;
    TNumberFormatTool* NumberFormatTool;
    TTimeTool* TimeTool;
    TRampTool* RampTool;
    TImportDataTool* ImportDataTool;
    TRegexpDesigner* RegexpDesigner;
    TDataImportTool* DataImportTool;
    TAboutPage* AboutPage;
    TDefaultsPage* DefaultsPage;
    // The read-only web server and its settings (on the Defaults page).
    TWebView* WebView;
    TWebViewSettings* WebViewSettings;
    TRunInfoPage* RunInfoPage;
    THelpPage* HelpPage;
    THelpFunctionsPage* HelpFunctionsPage;
    THelpParametersPage* HelpParametersPage;
    QLabel* StatusPanel;
    // The failing nodes, red, beside the status text; hidden while none fails.
    QLabel* FaultPanel;
    QLabel* JournalPanel = nullptr;

    QAction* NewMeasurementAction;
    QAction* OpenMeasurementAction;
    QAction* SaveAsAction;
    QAction* SaveAllAction;
    QAction* LoadAllAction;
    QAction* CloseMeasurementAction;
    QAction* ExitAction;
    QAction* UndoDeleteAction;
    QAction* AddNodeAction;
    QAction* ApplyAction;
    QAction* PauseAction;
    QAction* NextPageAction;
    QAction* PreviousPageAction;
    QAction* ResetZoomAction;
    // The run state, engine runs, last point and next run, with Pause/Resume.
    TRunBar* RunBar;

    // The status bar's panel of failing nodes follows the nodes' run states.
    void ShowFaults();
    // Starts the engine timer (after the window is shown).
    void Start();

    // File operations.
    TMeasurement* NewMeasurement();
    void OpenMeasurement();
    // Reads one measurement file with the loading window; null after the message.
    TMeasurement* LoadMeasurement(const QString& path);
    void SaveSelectedAs();
    void SaveAll();
    void LoadAll();
    // Closes without asking; the status text says how many unsaved points the journal keeps.
    void CloseSelectedMeasurement();
    // "Edit > Undo delete": brings back the last "Delete data" with its points, outlier marks
    // and graphs.
    void UndoDelete();
    // Status panel 0 (its accessible name carries the text).
    void SetStatusPanel(const QString& text);
    // Some open measurement has changes its file does not hold.
    bool AnyModified() const;
    // Opens files as "Open measurement" does (command line).
    void OpenFiles(const QStringList& paths);

    // Writes a PNG of every page into folder (the Measurements page with the first measurement
    // and with its first node selected, each also with its data page; the Tools page with each
    // of its sub-pages);
    // returns the files written.
    QStringList SaveScreenshots(const QString& folder);
    // Pictures of the caption and the expression editor windows.
    void ShootEditors(const std::function<void(QWidget*, const QString&)>& shoot);

    // Closes the window as its close command does and ends the program, also when a question
    // is left open (SIGTERM, SIGINT); during a device search or validation, once it has ended.
    void CloseAndQuit();

    // The window is waiting for the engine run to end before it closes.
    bool Closing() const { return FClosing; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenus();
    void FormCreate(const TFormMainOptions& options);
    void PageChanged(int index);
    void StepPage(int step);
    // The caption, with "*" in front while a measurement has unsaved changes; left alone while
    // a device exchange waits for the engine.
    Q_INVOKABLE void UpdateTitle();

    // Timer off, pages disabled and busy cursor while a file operation works.
    class TFileOperation;

    std::unique_ptr<TTavloSession> FSession;
    std::unique_ptr<TGuiUserInteraction> FGui;
    bool FClosing = false;
    bool FCloseAfterDeviceWork = false;
    bool FQuitAfterDeviceWork = false;
};
