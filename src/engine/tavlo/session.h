#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <QHash>

#include <functional>
#include <limits>
#include <memory>
#include <mutex>

#include "tavlo/componentlist.h"
#include "tavlo/devicesearch.h"
#include "tavlo/devicetree.h"

class TMeasurement;
class TMeasurementNode;
class TMeasuringEngine;

// What the engine runs made of one node, kept by the session for the pages (tree, status bar,
// graphs, web view). Times are days as Now() gives them; NaN while unknown.
struct TNodeRunState {
    bool Failing = false;   // the node's last reading failed
    double FailingSince = std::numeric_limits<double>::quiet_NaN(); // first failure of the episode
    QString LastFailure;    // what failed, naming instrument and address; kept after recovery
    qint64 FailedReadings = 0; // failed readings since the session started
    qint64 EpisodeFailedReadings = 0; // failed readings of the current failure episode
    qint64 Points = 0;         // measured points (a value that is not NaN) since the start
    double LastPoint = std::numeric_limits<double>::quiet_NaN(); // time of the last measured point
    double NextDue = std::numeric_limits<double>::quiet_NaN();   // when its measurement runs next
};

// "failing since 12:03:04 (3 failed readings): <cause>" for a failing node, empty otherwise.
QString FailureSummary(const TNodeRunState& state);

// The session's totals since it started.
struct TRunTotals {
    int EngineRuns = 0;
    qint64 FailedReadings = 0;
    qint64 Points = 0;
    int FailingNodes = 0; // nodes whose last reading failed
};

// The open measurements and the engine cycle: what the main window owns and shows, and what
// the headless runner owns. Main thread only.
class TTavloSession : public QObject {
    Q_OBJECT
public:
    explicit TTavloSession(QObject* parent = nullptr);
    // Waits for a running engine (the event loop keeps running meanwhile), then frees all.
    ~TTavloSession() override;

    TComponentObjectList* MeasurementsList; // "MCOL", list type "TMeasurement"
    TMeasuringEngine* CurrentEngine() const { return FEngine.get(); }

    // The loaded device setup and whether its devices are validated.
    QString DeviceSetupID() const { return FDeviceSetupID; }
    void SetDeviceSetupID(const QString& id);
    bool DevicesValidated() const { return FDevicesValidated; }
    void SetDevicesValidated(bool validated);

    // The laboratory's devices and the messages about them (Devices page).
    TDeviceTree DeviceTree;
    const QStringList& DeviceMemo() const { return FDeviceMemo; }
    void AddDeviceMemo(const QString& line);
    void ClearDeviceMemo();
    // Loads a device setup file; its identity becomes the setup ID and the devices are not
    // validated. False (with the reason in the memo) when the file cannot be read.
    bool LoadDeviceSetup(const QString& path);
    // The data folder's "Device Setups/default.tdq", when it exists.
    bool LoadDefaultDeviceSetup();
    // Writes the device tree as a setup file; false (with the reason in the memo) on failure.
    bool SaveDeviceSetup(const QString& path);

    // Device discovery and validation (TDeviceSearch): main thread, they wait for a run in
    // progress and block until done. The search asks for the last GPIB address to scan unless
    // lastAddress (0 .. 30) is given; false when it ended before scanning (no answer, an
    // answer out of range, no COM ports).
    bool SearchDevices(int lastAddress = -1) { return FDeviceSearch.Search(lastAddress); }
    // True when every port, adapter and instrument of the tree answered; the devices are
    // then validated. The tree is never changed. Unattended (a start with --validate, a
    // restart after a power cut), the information boxes met on the way go to the Devices
    // log and the status text instead of waiting for someone to press OK.
    bool ValidateDevices(bool unattended = false) { return FDeviceSearch.Validate(unattended); }
    // The initialisation of every instrument of the tree (after a search or validation).
    void InitializeGPIBDevices() { FDeviceSearch.InitializeInstruments(); }
    // Asks a running search to end at its next step; the devices found so far stay listed,
    // not validated.
    void StopDeviceSearch() { FDeviceSearch.Stop(); }
    bool DeviceSearchStopRequested() const { return FDeviceSearch.StopRequested(); }
    // Device search or validation is under way.
    bool DeviceWorkRunning() const { return FDeviceSearch.Running(); }

    // The run log (Run info page).
    const QStringList& RunLog() const { return FRunLog; }
    void AppendRunLog(const QString& line);
    void ClearRunLog();
    // Status panel 0.
    void SetStatusText(const QString& text);
    QString StatusText() const { return FStatusText; }

    double LastAutosave = 0;
    qint64 TickCounter = 0;
    // Completed engine runs since the session started (also in RunTotals()).
    int CompletedRuns = 0;

    // The 100 ms timer that calls EngineTick. While the user paused the session, StartTimer
    // leaves it off (an operation that stopped it for a while does not resume the run).
    void StartTimer() {
        if (!FPaused)
            FTimer.start();
    }
    void StopTimer() { FTimer.stop(); }
    bool TimerActive() const { return FTimer.isActive(); }
    // The user's pause: no tick, so neither new engine runs nor autosave; a run already under
    // way goes on. Resuming starts the timer.
    bool Paused() const { return FPaused; }
    void SetPaused(bool paused);

    void EngineTick();
    // Autosave of all open measurements, then Save all.
    void AutosaveAll();
    // Saves every measurement to its own location and lists them in MeasurementsOpen.txt.
    // False when a measurement with a location could not be saved.
    bool SaveAll();

    // Adds a measurement (the session owns it).
    void AddMeasurement(TMeasurement* measurement);
    // A new empty measurement "New measurement " + count, made for the current device setup.
    TMeasurement* NewMeasurement();
    // Opens a measurement file into the list; nullptr after the message when it cannot be
    // opened. progress receives the loading window's texts.
    TMeasurement* OpenMeasurement(const QString& path,
                                  const std::function<void(int, const QString&)>& progress = {});
    // Tells the pages that a measurement (its caption, settings, nodes) changed; with changed
    // the measurement is marked as holding changes that are not in its file.
    void NotifyMeasurementChanged(TMeasurement* measurement, bool changed = true);
    // Closes (frees) a measurement; safe while a run is in progress.
    void CloseMeasurement(TMeasurement* measurement);
    TMeasurement* FindOpenMeasurement(const QString& componentName) const;
    // The file locations of the open measurements, in caption order.
    QStringList OpenFileLocations() const;
    // Rewrites Utility/MeasurementsOpen.txt (atomically) when the set of open measurements
    // with a file location differs from the one last written. Called on every tick and when
    // measurements are added or closed; call it after changing a file location.
    void UpdateMeasurementsOpen();
    bool IsOpen(const TMeasurement* measurement) const;

    // Whether an engine run exists (started and not yet released).
    bool EngineRunning() const { return FEngine != nullptr; }
    // Waits until no engine run exists: the run in progress finishes and its results are
    // returned, events (the engine's requests into the main thread among them) are served
    // meanwhile. Sleeps between events; safe while the application is quitting. Every wait
    // for a run goes through here.
    void WaitForEngine();

    // The run state of a node, by the component names of measurement and node (a default
    // state for a node that has not run). Written in the main thread when a run's results
    // return; the readers may be any thread.
    TNodeRunState NodeRunState(const QString& measurementName, const QString& nodeName) const;
    TNodeRunState NodeRunState(const TMeasurement* measurement, const TMeasurementNode* node) const;
    // The states of a measurement's nodes that have run, by node name.
    QHash<QString, TNodeRunState> NodeRunStates(const QString& measurementName) const;
    // Whether a node of the measurement is failing, and the session's totals.
    bool MeasurementFailing(const QString& measurementName) const;
    TRunTotals RunTotals() const;
    // Records one reading of a node (main thread): failed (with its cause) or measured, and
    // writes the failure's first and recovery lines to the run log. Called for every node
    // copy whose results return; sweeps and actions count as readings too.
    void NoteNodeReading(TMeasurement& measurement, TMeasurementNode& node, bool failed,
                         const QString& cause, double pointTime);

    // What the status text names as instrument of a node copy.
    virtual QString InstrumentIDString(const TMeasurementNode& node) const;

    // Main-thread steps requested by the engine.
    // The run's results reach their nodes (values, not the engine's copies).
    void ReturnResults(const QList<struct TNodeResult>& results);
    // A sweep point reaches its node; true when the sweep is to stop (the node is inactive).
    bool ReturnSweepPoint(const struct TSweepPoint& point);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void MeasurementAdded(TMeasurement* measurement);
    // Sent before the measurement is freed.
    void MeasurementClosed(TMeasurement* measurement);
    void MeasurementChanged(TMeasurement* measurement);
    // New points reached the measurement's nodes.
    void PointsReturned(TMeasurement* measurement);
    void RunStarted(int nodeCount);
    // The device tree, its setup ID or its validated state changed.
    void DevicesChanged();
    void StatusTextChanged(const QString& text);
    void DeviceMemoAppended(const QString& line);
    void DeviceMemoCleared();
    void RunLogAppended(const QString& line);
    void RunLogCleared();
    void RunFinished(int completedRuns);
    // The measurement cannot be measured or its points cannot be journaled: why, in words.
    void JournalFailed(TMeasurement* measurement, const QString& why);
    // A node's run state changed (a reading returned, failing or measured).
    void NodeRunStateChanged(const QString& measurementName, const QString& nodeName);
    void PausedChanged(bool paused);
    // Sent at the end of every engine tick: the main thread is free until the next one.
    void Ticked();
    // A measurement's mark of unsaved changes was set or cleared.
    void ModifiedChanged(TMeasurement* measurement);

private:
    void TickWork();
    // Tells once per cause that a measurement cannot be journaled.
    void JournalTrouble(TMeasurement* m, const QString& why);
    QHash<QString, QString> FJournalTrouble;
    void WatchModified(TMeasurement* measurement);
    // Releases the engine once it has finished measuring; true when it did.
    bool ReleaseFinishedEngine();
    bool PrepareNode(TMeasurement& m, TMeasurementNode& node, TMeasuringEngine& engine);
    bool WriteMeasurementsOpen(const QStringList& locations);

    std::unique_ptr<TMeasuringEngine> FEngine;
    QString FDeviceSetupID;
    bool FDevicesValidated = false;
    QStringList FRunLog;
    QStringList FDeviceMemo;
    QString FStatusText;
    QTimer FTimer;
    QStringList FWrittenOpenSet;
    bool FOpenListUpdateQueued = false;
    TDeviceSearch FDeviceSearch{*this};
    bool FPaused = false;
    mutable std::mutex FRunStateMutex;
    QHash<QString, QHash<QString, TNodeRunState>> FRunStates; // measurement -> node -> state
    TRunTotals FTotals;
};
