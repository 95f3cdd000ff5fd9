/*
 * Holds the open measurements, the run log, the device setup state and a 100 ms timer that drives
 * measuring. Each tick may clear the run log, rewrite the list of open files and autosave. It then
 * either releases a finished engine or builds a new one: it checks each measurement, claims its
 * journal, copies its due nodes into the engine through PrepareNode, and starts the engine's
 * thread. While the run goes on, the engine calls ReturnSweepPoint and, at the end, ReturnResults
 * on the main thread. These add points to the original nodes, write them to the journal and update
 * per-node run state. That state is guarded by FRunStateMutex for readers on other threads. At
 * most one engine exists at a time.
 */
#include "tavlo/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTime>

#include <algorithm>
#include <cmath>

#include "tavlo/actionvalues.h"
#include "tavlo/atomicfile.h"
#include "tavlo/clock.h"
#include "tavlo/componenttext.h"
#include "tavlo/device.h"
#include "tavlo/engine.h"
#include "tavlo/folders.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/pointjournal.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/userinteraction.h"
#include "tavlo/variables.h"
#include "tavlo/zhinst.h"

namespace {

// A sweep that was interrupted (the node holds points but is not finished) goes on at the next
// frequency of the copy that runs: its first frequencies are never measured into the node twice.
QString ResumeSweep(const TMeasurementNode& node, TMeasurementNode& copy) {
    // Counts points already measured, capped at the planned total and at zero when that total is
    // negative. With start 100 Hz, step 2, 5 points and 2 held, done is 2, next is 400 Hz and last
    // is 200 Hz. The copy then measures 3 points from 400 Hz, reported as "resumed at point 3 of
    // 5".
    const int done = std::min(node.DataCount(), std::max(node.SweepPoints, 0));
    const double next = node.SweepStartHz * std::pow(node.SweepStep, done);
    const double last = node.SweepStartHz * std::pow(node.SweepStep, done - 1);
    // Value3 of the node's last point is compared with the planned frequency of that point.
    const double measured = node.GetData(node.DataCount() - 1).Value3;
    copy.SweepStartHz = next;
    copy.SweepPoints = node.SweepPoints - done;
    // A node that already holds every planned point gives a copy with no points; its sweep only
    // gets marked finished.
    if (copy.SweepPoints <= 0)
        return QStringLiteral("Sweep of '%1' holds all its %2 points; it is finished without "
                              "measuring again")
            .arg(node.Caption)
            .arg(node.SweepPoints);
    QString line = QStringLiteral("Sweep of '%1' resumed at point %2 of %3: the first %4 were "
                                  "measured before it was interrupted")
                       .arg(node.Caption)
                       .arg(done + 1)
                       .arg(node.SweepPoints)
                       .arg(node.DataCount());
    // Allows a relative difference of 1e-3: 200.1 Hz against a planned 200 Hz passes. A NaN
    // measured value fails the test and gets the note.
    if (!(std::abs(measured - last) <= 1e-3 * std::abs(last)))
        line += QStringLiteral(" (its last point is at %1 Hz, not at the planned %2 Hz)")
                    .arg(measured)
                    .arg(last);
    return line;
}
// The interval, given in days, is about one hour. At the timer's 100 ms, 10000 ticks clear the run
// log about every 1000 seconds.
constexpr double AutosaveInterval = 0.04167; // days
constexpr qint64 RunLogClearTicks = 10000;

// "hh:mm:ss" of a date-time.
QString TimeOfDay(double dateTime) {
    // Only the fraction of the day counts. The modulo turns a value that rounds up to a full day
    // into 00:00:00.
    const double fraction = dateTime - std::floor(dateTime);
    return QTime(0, 0).addSecs(static_cast<int>(std::lround(fraction * SecondsPerDay) % 86400))
        .toString(QStringLiteral("hh:mm:ss"));
}

// Rounds to 10 decimal places, so 0.99999999999 becomes 1.0 and a residue such as 1e-12 becomes 0
// in PrepareNode's tests. NaN, infinities and values too large to scale pass through unchanged.
double RoundTo10(double v) {
    if (!std::isfinite(v))
        return v;
    const double scaled = v * 1e10;
    return std::isfinite(scaled) ? std::nearbyint(scaled) / 1e10 : v;
}
} // namespace

TTavloSession::TTavloSession(QObject* parent)
    : QObject(parent),
      MeasurementsList(new TComponentObjectList(this, QStringLiteral("TMeasurement"))) {
    RegisterModelClasses();
    // Stored graph paths begin "FormMain.MCOL.", with the window and headless alike.
    setObjectName(QStringLiteral("FormMain"));
    MeasurementsList->setObjectName(QStringLiteral("MCOL"));
    // Measurements added or freed anywhere (loading adds to the list itself) update the list
    // of open files once the change is complete.
    MeasurementsList->installEventFilter(this);
    // The timer is only set up here; StartTimer starts it.
    FTimer.setInterval(100);
    connect(&FTimer, &QTimer::timeout, this, &TTavloSession::EngineTick);
}

TTavloSession::~TTavloSession() {
    // The filter goes first, so clearing the list below queues no update to a session being
    // destroyed. The timer stops so no new run starts, and the running engine returns its results
    // while the measurements still exist.
    MeasurementsList->removeEventFilter(this);
    FTimer.stop();
    WaitForEngine();
    MeasurementsList->Clear();
    // The analyser connection ends with the program's session.
    ReplaceMFIAObject(nullptr);
}

void TTavloSession::AppendRunLog(const QString& line) {
    FRunLog.append(line);
    emit RunLogAppended(line);
}

void TTavloSession::ClearRunLog() {
    FRunLog.clear();
    emit RunLogCleared();
}

void TTavloSession::SetStatusText(const QString& text) {
    FStatusText = text;
    // Also shown in the first status field of the user interaction.
    UserInteraction().SetStatusText(0, text);
    emit StatusTextChanged(text);
}

void TTavloSession::SetDeviceSetupID(const QString& id) {
    FDeviceSetupID = id;
    emit DevicesChanged();
}

void TTavloSession::SetDevicesValidated(bool validated) {
    FDevicesValidated = validated;
    emit DevicesChanged();
}

void TTavloSession::WatchModified(TMeasurement* measurement) {
    connect(measurement, &TMeasurement::ModifiedChanged, this,
            [this, measurement] { emit ModifiedChanged(measurement); });
}

void TTavloSession::AddMeasurement(TMeasurement* measurement) {
    WatchModified(measurement);
    MeasurementsList->Add(measurement);
    UpdateMeasurementsOpen();
    emit MeasurementAdded(measurement);
}

// Draws random 20-character names until none matches an open measurement. The caption numbers by
// count, so with two open the new one is "New measurement 3".
TMeasurement* TTavloSession::NewMeasurement() {
    auto* m = new TMeasurement;
    QString name;
    do
        name = RandomName(20);
    while (FindOpenMeasurement(name));
    m->setObjectName(name);
    m->SetCaption(QStringLiteral("New measurement ") + QString::number(MeasurementsList->Count() + 1));
    m->SetDeviceSetup(DeviceSetupID());
    AddMeasurement(m);
    return m;
}

TMeasurement* TTavloSession::OpenMeasurement(const QString& path,
                                             const std::function<void(int, const QString&)>& progress) {
    // LoadMeasurement adds the loaded measurement to the list itself, so only the ones open before
    // loading are checked for a change.
    const QList<QObject*> before = MeasurementsList->Items();
    TLoadOptions options;
    options.Progress = progress;
    TMeasurement* m = LoadMeasurement(path, MeasurementsList, options);
    // An open copy of the same file got a new name and lost its location.
    for (QObject* item : before)
        if (IsOpen(static_cast<TMeasurement*>(item)))
            emit MeasurementChanged(static_cast<TMeasurement*>(item));
    // A load that fails returns null without any added signal.
    if (m) {
        WatchModified(m);
        emit MeasurementAdded(m);
    }
    return m;
}

void TTavloSession::NotifyMeasurementChanged(TMeasurement* measurement, bool changed) {
    if (changed && measurement)
        measurement->SetModified();
    emit MeasurementChanged(measurement);
}

// Deleting the measurement also removes it from the list, which queues an update through the event
// filter; the direct call writes the list at once.
void TTavloSession::CloseMeasurement(TMeasurement* measurement) {
    if (!measurement)
        return;
    emit MeasurementClosed(measurement);
    // A run holding copies of its nodes finds the measurement gone when results return. Its
    // journal stays: what was measured since the last save comes back when it is opened again.
    delete measurement;
    UpdateMeasurementsOpen();
}

// A load or close can raise many child events. The flag turns each burst into one queued update,
// and it is cleared when that update runs. The event is always passed on.
bool TTavloSession::eventFilter(QObject* watched, QEvent* event) {
    if (watched == MeasurementsList &&
        (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) &&
        !FOpenListUpdateQueued) {
        FOpenListUpdateQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                FOpenListUpdateQueued = false;
                UpdateMeasurementsOpen();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

QStringList TTavloSession::OpenFileLocations() const {
    QStringList locations;
    // Measurements with no file location are left out.
    for (QObject* item : MeasurementsList->ItemsInOrder()) {
        const auto* m = static_cast<TMeasurement*>(item);
        if (!m->FileLocation.isEmpty())
            locations << m->FileLocation;
    }
    return locations;
}

// The sorted set is compared with the last one written, so a change in order alone causes no
// write. The file itself keeps the list order.
void TTavloSession::UpdateMeasurementsOpen() {
    QStringList locations = OpenFileLocations();
    QStringList set = locations;
    set.sort();
    // An empty set leaves the file as it is: a session that has opened nothing yet must not
    // forget what was open before a crash.
    if (set.isEmpty() || set == FWrittenOpenSet)
        return;
    if (WriteMeasurementsOpen(locations))
        FWrittenOpenSet = set;
}

TMeasurement* TTavloSession::FindOpenMeasurement(const QString& componentName) const {
    // An empty name never matches, even if a measurement has one.
    if (componentName.isEmpty())
        return nullptr;
    for (QObject* item : MeasurementsList->Items())
        if (item->objectName() == componentName)
            return static_cast<TMeasurement*>(item);
    return nullptr;
}

bool TTavloSession::IsOpen(const TMeasurement* measurement) const {
    // A measurement counts as open only while the list is its parent.
    return measurement && measurement->parent() == MeasurementsList;
}

QString TTavloSession::InstrumentIDString(const TMeasurementNode& node) const {
    return InstrumentData(node).IDString;
}

void TTavloSession::AddDeviceMemo(const QString& line) {
    FDeviceMemo.append(line);
    emit DeviceMemoAppended(line);
}

void TTavloSession::ClearDeviceMemo() {
    FDeviceMemo.clear();
    emit DeviceMemoCleared();
}

bool TTavloSession::SaveDeviceSetup(const QString& path) {
    QString error;
    const QString folder = QFileInfo(path).absolutePath();
    // A folder that cannot be made is reported the same way as a failed save, through the device
    // memo.
    if (!QDir().mkpath(folder))
        error = QStringLiteral("the folder ") + folder + QStringLiteral(" cannot be made");
    if (!error.isEmpty() || !DeviceTree.SaveToFile(path, &error)) {
        AddDeviceMemo(QStringLiteral("Device setup ") + path + QStringLiteral(" could not be saved: ") +
                      error);
        return false;
    }
    return true;
}

bool TTavloSession::LoadDeviceSetup(const QString& path) {
    QString error;
    if (!DeviceTree.LoadFromFile(path, &error)) {
        AddDeviceMemo(QStringLiteral("Device setup ") + path + QStringLiteral(" could not be loaded: ") +
                      error);
        return false;
    }
    // A loaded setup replaces the ID and always clears validation. TickWork then treats devices as
    // not validated until SetDevicesValidated(true).
    SetDeviceSetupID(DeviceTree.DeviceSetupID());
    SetDevicesValidated(false);
    return true;
}

bool TTavloSession::LoadDefaultDeviceSetup() {
    const QString path = DataPath(QStringLiteral("Device Setups/default.tdq"));
    // A missing default file returns false without any memo line.
    if (!QFile::exists(path) || !LoadDeviceSetup(path))
        return false;
    AddDeviceMemo(QStringLiteral("Note that any loaded setup (including default.tdq) requires "
                                 "validation before the devices can be used."));
    return true;
}

void TTavloSession::SetPaused(bool paused) {
    // Setting the current state again emits no signal.
    if (paused == FPaused)
        return;
    FPaused = paused;
    if (paused) {
        StopTimer();
        ReleaseFinishedEngine(); // no tick will free it while paused
    } else {
        StartTimer();
    }
    emit PausedChanged(paused);
}

bool TTavloSession::ReleaseFinishedEngine() {
    // Only a run that has set FinishedMeasuring is released. The reset destroys the engine, whose
    // destructor waits for the thread.
    if (!FEngine || !FEngine->FinishedMeasuring)
        return false;
    FEngine.reset(); // joins the thread, which has nothing left to do
    ++CompletedRuns;
    {
        std::lock_guard lock(FRunStateMutex);
        // The run count is copied into the totals under the lock, because RunTotals may read them
        // from another thread.
        FTotals.EngineRuns = CompletedRuns;
    }
    emit RunFinished(CompletedRuns);
    return true;
}

void TTavloSession::WaitForEngine() {
    if (!FEngine)
        return;
    // Events wake the wait: the engine's requests, its thread ending, anything else the program
    // serves meanwhile; the timer only bounds a sleep that nothing else would end.
    QTimer wake;
    wake.start(100);
    // The queued slot is empty; it only posts an event when the thread ends, so the blocking
    // processEvents call returns.
    const QMetaObject::Connection ended =
        connect(FEngine.get(), &QThread::finished, this, [] {}, Qt::QueuedConnection);
    // processEvents, unlike a nested event loop, keeps serving events after the application
    // was told to quit.
    while (FEngine && !FEngine->FinishedMeasuring)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    disconnect(ended);
    ReleaseFinishedEngine();
}

void TTavloSession::EngineTick() {
    TickWork();
    emit Ticked();
}

// Log clearing, the open-files list and autosave run on every tick, even with no measurements. A
// tick that finds an engine only releases it if finished; a new run starts at the earliest on the
// next tick.
void TTavloSession::TickWork() {
    ++TickCounter;
    if (TickCounter % RunLogClearTicks == 0)
        ClearRunLog();
    UpdateMeasurementsOpen();
    if (Now() - LastAutosave > AutosaveInterval)
        AutosaveAll();
    if (MeasurementsList->Count() == 0)
        return;
    if (FEngine) {
        if (ReleaseFinishedEngine())
            SetStatusText(QStringLiteral("Idle"));
        return;
    }

    // The engine is built before anything is known to be due. When no node is prepared, it is
    // destroyed unstarted at the end of this function.
    auto engine = std::make_unique<TMeasuringEngine>(this);
    const QString did = DeviceSetupID();
    const bool valid = DevicesValidated();
    QList<TMeasurement*> prepared;
    for (QObject* item : MeasurementsList->ItemsInOrder()) {
        auto* m = static_cast<TMeasurement*>(item);
        if (!m->EvaluateMeasurementValidity(did, valid)) {
            // This flag is not reset here, so the skip line is written once per measurement, not
            // on every tick.
            if (!m->UnfitNoticeGiven) {
                const QString line =
                    QStringLiteral("Skipping measurement '") + m->Caption() +
                    QStringLiteral("' Check: Is it marked active, what is the frequency limit, if "
                                   "device setup IDs match, are devices validated");
                AppendRunLog(line);
                LogTo(TLogCategory::MainForm, line);
                m->UnfitNoticeGiven = true;
            }
            continue;
        }
        // Measured only by one process at a time, and only where its points can be kept.
        QString why;
        if (!m->Journal().Claim(*m, &why)) {
            JournalTrouble(m, why);
            continue;
        }
        // A successful claim forgets the stored journal trouble, so a later failure with the same
        // reason is logged again.
        FJournalTrouble.remove(m->objectName());
        prepared.append(m);
        m->EqualizeDataCountInNodes();
        for (QObject* nodeItem : m->Nodes->ItemsInOrder()) {
            auto* node = static_cast<TMeasurementNode*>(nodeItem);
            // Inactive nodes are skipped, and so are sweeps already marked finished (ReturnResults
            // sets that flag).
            if (!node->Active || node->SweepFinished)
                continue;
            try {
                PrepareNode(*m, *node, *engine);
            } catch (const std::exception& e) {
                // A node that cannot be prepared is left out; the run goes on without it.
                LogLine(QStringLiteral("Node '") + node->Caption +
                        QStringLiteral("' skipped, preparing it failed: ") +
                        QString::fromLocal8Bit(e.what()));
            }
        }
    }
    // Padding, held-back points and execution times go to the journal now; the end of the run
    // flushes them with its own points (a killed program loses nothing written).
    for (TMeasurement* m : prepared)
        m->JournalChanges(false);
    // Counts the node copies that PrepareNode added to the engine.
    const int count = engine->Nodes->Count();
    if (count == 0)
        return; // nothing due: the run is never started
    const QString started = QStringLiteral("Engine started with %1 nodes.").arg(count);
    SetStatusText(started);
    AppendRunLog(started);
    FEngine = std::move(engine);
    // A run that ends while paused is freed at once: there is no tick to free it.
    connect(FEngine.get(), &QThread::finished, this, [this] {
        if (FPaused)
            ReleaseFinishedEngine();
    }, Qt::QueuedConnection);
    FEngine->start();
    emit RunStarted(count);
    // The engine's own status requests replace this text during the run.
    SetStatusText(QStringLiteral("Idle"));
}

// Both expressions are evaluated at the measurement's MaxIndexNonIS index. After rounding, the
// node runs only when start is non-zero and stop is zero: start 1 with stop 0 runs, start 0 is
// held back, and stop 1 is held back.
bool TTavloSession::PrepareNode(TMeasurement& m, TMeasurementNode& node, TMeasuringEngine& engine) {
    const int index = m.MaxIndexNonIS();
    const TEvaluationResult start = EvaluateExpressionAt(m, index, node.StartExpression);
    const TEvaluationResult stop = EvaluateExpressionAt(m, index, node.StopExpression);
    const double startValue = RoundTo10(start.Value);
    const double stopValue = RoundTo10(stop.Value);
    const bool heldBack = startValue == 0 || stopValue != 0; // a NaN stop value holds back

    LogLine(QStringLiteral("***"));
    if (heldBack) {
        LogLine(node.Caption + QStringLiteral(" start or end condition does prevent measurement."));
        LogLine(QStringLiteral("Used index       : ") + QString::number(index));
    } else {
        LogLine(node.Caption + QStringLiteral(" passed start or end condition"));
    }
    LogLine(QStringLiteral("Start expression : ") + node.StartExpression);
    LogLine(QStringLiteral("Start evaluated  : ") + FloatToStr(startValue));
    LogLine(QStringLiteral("Message          : ") + start.Message);
    LogLine(QStringLiteral("Stop expression  : ") + node.StopExpression);
    LogLine(QStringLiteral("Stop  evaluated  : ") + FloatToStr(stopValue));
    LogLine(QStringLiteral("Message          : ") + stop.Message);

    if (heldBack) {
        // A held-back node that is not a sweep gets a NaN point stamped now, so its index keeps
        // pace with the other nodes. Sweeps get no point.
        if (!IsSweepNodeType(node.NodeType)) {
            const double nan = std::nan("");
            node.AddData(Now(), nan, nan, nan);
            m.LastMeasured = Now();
        }
        return false;
    }
    // A FAM of -1 marks a node that has never run. LAM is updated whenever the conditions pass,
    // even if the checks below then reject the node.
    if (node.FAM == -1) {
        node.FAM = Now();
        LogLine(QStringLiteral("  First ever node execution, time noted"));
    }
    node.LAM = Now();
    LogLine(QStringLiteral("  Node execution time noted"));

    if (node.NodeType.isEmpty()) {
        LogLine(node.Caption + QStringLiteral(" no node type defined."));
        return false;
    }
    const TNodeType* type = FindNodeType(node.NodeType);
    // An instrument is required unless the type is known and does not need one, or the AUType is
    // "COM". An unknown node type always requires one.
    if (node.Instrument.isEmpty() && (!type || type->NeedsInstrument) &&
        node.AUType != QLatin1String("COM")) {
        LogLine(node.Caption + QStringLiteral(" no instrument defined."));
        return false;
    }
    UtilityEvaluate(node);
    GPIBExpressionEvaluate(node);
    LogLine(QStringLiteral("$GPIB1 value formatted: ") + node.AGPIB1S);

    // Each copy carries the original's object name, the measurement's caption, name and timeouts,
    // and a pointer back to the original. The session uses that pointer when the results return.
    auto* copy = new TMeasurementNode;
    engine.Nodes->Add(copy);
    CopyProperties(&node, copy);
    copy->setObjectName(node.objectName());
    copy->MeasurementCaption = m.Caption();
    copy->MeasurementName = m.objectName();
    copy->ImpTimeout = m.ImpTimeout;
    copy->MultiTimeout = m.MultiTimeout;
    copy->Origin = &node;
    // A sweep with points resumes where it stopped; a sweep without points starts at SweepStartHz.
    if (IsSweepNodeType(node.NodeType) && node.DataCount() > 0) {
        const QString line = ResumeSweep(node, *copy);
        LogLine(line);
        AppendRunLog(line);
    }
    return true;
}

void TTavloSession::ReturnResults(const QList<TNodeResult>& results) {
    QList<TMeasurement*> touched;
    for (const TNodeResult& result : results) {
        // The origin knows its measurement even if another one took its name meanwhile.
        TMeasurementNode* origin = result.Origin;
        // Without an origin, the measurement is looked up by name. It is still noted as touched,
        // but nothing is added to it.
        TMeasurement* m = origin ? origin->Measurement : FindOpenMeasurement(result.MeasurementName);
        if (!m || !IsOpen(m))
            continue; // closed during the run
        if (!touched.contains(m))
            touched.append(m);
        if (!origin)
            continue; // the node was deleted during the run
        // Segment program state is copied back only for node types that have a segment program.
        if (HasSegmentProgram(result.NodeType)) {
            origin->SegmentLine = result.SegmentLine;
            origin->SegmentSPPrev = result.SegmentSPPrev;
            origin->SegmentRRPrev = result.SegmentRRPrev;
        }
        // Sweep points already came one by one through ReturnSweepPoint; the result only marks the
        // sweep finished.
        if (IsSweepNodeType(result.NodeType))
            origin->SweepFinished = true;
        else if (result.HasPoint)
            origin->AddData(result.Point);
        // A point from a reading type with a NaN Value1 counts as a failure even when the engine
        // noted no cause.
        const bool failed = result.Failed || (result.HasPoint &&
                                              TMeasuringEngine::IsReadingType(result.NodeType) &&
                                              std::isnan(result.Point.Value1));
        // A point counts as measured when it holds a value.
        NoteNodeReading(*m, *origin, failed, result.Failure,
                        result.HasPoint && !failed && !std::isnan(result.Point.Value1)
                            ? result.Point.Time
                            : std::nan(""));
    }
    // Sorting by object name writes the journals in a fixed order, whatever order the results came
    // in.
    std::sort(touched.begin(), touched.end(), [](TMeasurement* a, TMeasurement* b) {
        return a->objectName() < b->objectName();
    });
    // The points are on the disk before this returns, so before the run ends and the next one
    // can start.
    for (TMeasurement* m : touched)
        if (!m->JournalChanges())
            JournalTrouble(m, m->Journal().LastError());
    // Series and signals are updated only after every journal has been written.
    for (TMeasurement* m : touched) {
        m->UpdateSeries();
        m->LastMeasured = Now();
        m->SetModified();
        emit PointsReturned(m);
    }
}

// Adds one sweep point to its original node and writes it to the journal at once. Any exception
// from this is swallowed. A closed measurement returns false, so the sweep goes on and its points
// are dropped.
bool TTavloSession::ReturnSweepPoint(const TSweepPoint& point) {
    TMeasurementNode* target = point.Target;
    TMeasurement* m = target ? target->Measurement : nullptr;
    if (!m || !IsOpen(m))
        return false;
    try {
        target->AddData(point.Point);
        m->SetModified();
        if (!m->JournalChanges())
            JournalTrouble(m, m->Journal().LastError());
        m->UpdateSeriesSweeps();
    } catch (...) {
        // ends the step silently
    }
    // Only points that hold a value are counted.
    if (!std::isnan(point.Point.Value1)) {
        std::lock_guard lock(FRunStateMutex);
        TNodeRunState& state = FRunStates[m->objectName()][target->objectName()];
        ++state.Points;
        ++FTotals.Points;
        state.LastPoint = point.Point.Time;
    }
    emit PointsReturned(m);
    m->LastMeasured = point.Point.Time;
    // True when the node was switched off, which makes the engine stop the sweep.
    return !target->Active;
}

void TTavloSession::JournalTrouble(TMeasurement* m, const QString& why) {
    // A run-log line is written only when the reason for this measurement changes; the signal is
    // emitted on every call.
    if (FJournalTrouble.value(m->objectName()) != why) {
        FJournalTrouble.insert(m->objectName(), why);
        const QString line = QStringLiteral("Measurement '") + m->Caption() +
                             QStringLiteral("' is not measured: ") + why;
        AppendRunLog(line);
        LogTo(TLogCategory::MainForm, line);
    }
    emit JournalFailed(m, why);
}

// One failure gives "(1 failed reading)" and three give "(3 failed readings)". A node that is not
// failing gives an empty string.
QString FailureSummary(const TNodeRunState& state) {
    if (!state.Failing)
        return {};
    return QStringLiteral("failing since ") + TimeOfDay(state.FailingSince) +
           QStringLiteral(" (%1 failed reading%2): ")
               .arg(state.EpisodeFailedReadings)
               .arg(state.EpisodeFailedReadings == 1 ? QString() : QStringLiteral("s")) +
           state.LastFailure;
}

TNodeRunState TTavloSession::NodeRunState(const QString& measurementName,
                                          const QString& nodeName) const {
    std::lock_guard lock(FRunStateMutex);
    // A measurement or node without state gives a default-constructed state.
    return FRunStates.value(measurementName).value(nodeName);
}

TNodeRunState TTavloSession::NodeRunState(const TMeasurement* measurement,
                                          const TMeasurementNode* node) const {
    if (!measurement || !node)
        return {};
    return NodeRunState(measurement->objectName(), node->objectName());
}

QHash<QString, TNodeRunState> TTavloSession::NodeRunStates(const QString& measurementName) const {
    std::lock_guard lock(FRunStateMutex);
    return FRunStates.value(measurementName);
}

bool TTavloSession::MeasurementFailing(const QString& measurementName) const {
    std::lock_guard lock(FRunStateMutex);
    const auto states = FRunStates.value(measurementName);
    return std::any_of(states.cbegin(), states.cend(),
                       [](const TNodeRunState& s) { return s.Failing; });
}

TRunTotals TTavloSession::RunTotals() const {
    std::lock_guard lock(FRunStateMutex);
    TRunTotals totals = FTotals;
    // FailingNodes is counted again on every call, over every node of every measurement.
    totals.FailingNodes = 0;
    for (const auto& nodes : FRunStates)
        for (const TNodeRunState& s : nodes)
            totals.FailingNodes += s.Failing ? 1 : 0;
    return totals;
}

// Three failures followed by a success log two lines: the first failure, then "measures again"
// with 3 failed readings. The failures in between only update counters and LastFailure.
void TTavloSession::NoteNodeReading(TMeasurement& measurement, TMeasurementNode& node, bool failed,
                                    const QString& cause, double pointTime) {
    const double now = Now();
    QString line;
    {
        std::lock_guard lock(FRunStateMutex);
        // A node's state is created on its first reading.
        TNodeRunState& state = FRunStates[measurement.objectName()][node.objectName()];
        const QString what = QStringLiteral("Node '") + node.Caption + QStringLiteral("' of '") +
                             measurement.Caption() + u'\'';
        if (failed) {
            const QString text = cause.isEmpty() ? QStringLiteral("no reading") : cause;
            // One line per failure episode, not one per run.
            if (!state.Failing) {
                state.Failing = true;
                state.FailingSince = now;
                state.EpisodeFailedReadings = 0;
                line = what + QStringLiteral(" failed: ") + text;
            }
            state.LastFailure = text;
            ++state.FailedReadings;
            ++state.EpisodeFailedReadings;
            ++FTotals.FailedReadings;
        } else {
            if (state.Failing)
                line = what + QStringLiteral(" measures again (failing since ") +
                       TimeOfDay(state.FailingSince) +
                       QStringLiteral(", %1 failed reading(s))").arg(state.EpisodeFailedReadings);
            state.Failing = false;
            state.FailingSince = std::nan("");
            // A success without a point time ends the failure episode but counts no point.
            if (!std::isnan(pointTime)) {
                ++state.Points;
                ++FTotals.Points;
                state.LastPoint = pointTime;
            }
        }
        // A non-negative FrequencyLimit is in minutes: a limit of 30 sets NextDue to now plus
        // 30/MinutesPerDay days.
        if (measurement.FrequencyLimit >= 0)
            state.NextDue = now + measurement.FrequencyLimit / MinutesPerDay;
    }
    // The run log and logging calls are made after the lock is released.
    if (!line.isEmpty()) {
        AppendRunLog(line);
        LogTo(TLogCategory::MainForm, line);
    }
    emit NodeRunStateChanged(measurement.objectName(), node.objectName());
}

bool TTavloSession::WriteMeasurementsOpen(const QStringList& locations) {
    // An empty list or a blank first entry is never written.
    if (locations.isEmpty() || locations.first().trimmed().isEmpty())
        return false;
    QDir().mkpath(DataPath(QStringLiteral("Utility")));
    // Write errors are ignored: the list only helps reopening.
    const bool written = WriteFileAtomically(
        DataPath(QStringLiteral("Utility/MeasurementsOpen.txt")),
        (locations.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLocal8Bit());
    // The written set is recorded only after a successful write, so a failed write is tried again
    // at the next update.
    if (written) {
        FWrittenOpenSet = locations;
        FWrittenOpenSet.sort();
    }
    return written;
}

void TTavloSession::AutosaveAll() {
    // With the timer stopped, no tick can start a run while saving. The timer restarts only if it
    // was running, so a paused session stays paused.
    const bool timerWasActive = FTimer.isActive();
    FTimer.stop();
    // A save that fails (a full disk) says so once measuring goes on again.
    TWorkInteraction work;
    {
        TBusyCursor busy;
        QString status = QStringLiteral("Autosaving");
        SetStatusText(status);
        QStringList locations;
        for (QObject* item : MeasurementsList->ItemsInOrder()) {
            auto* m = static_cast<TMeasurement*>(item);
            if (!m->FileLocation.isEmpty())
                locations << m->FileLocation;
            AutosaveMeasurement(*m);
            // One dot per measurement saved, so three measurements give "Autosaving...".
            status += u'.';
            SetStatusText(status);
        }
        WriteMeasurementsOpen(locations);
        SaveAll();
    }
    if (timerWasActive)
        FTimer.start();
    SetStatusText(QString());
    // The next autosave interval counts from the end of this save.
    LastAutosave = Now();
    work.Finish();
}

bool TTavloSession::SaveAll() {
    SetStatusText(QStringLiteral("Saving all open measurements..."));
    QStringList locations;
    bool allSaved = true;
    for (QObject* item : MeasurementsList->Items()) {
        auto* m = static_cast<TMeasurement*>(item);
        // Every measurement is saved to its own location. Failures count only for measurements
        // that have a location.
        m->Initialize();
        const int before = m->SaveCount;
        if (!m->Save(m->FileLocation) && !m->FileLocation.isEmpty())
            allSaved = false;
        // Saves to its own file do not advance the count (only a save that counted is undone).
        if (m->SaveCount != before)
            m->SaveCount -= 1;
        if (!m->FileLocation.isEmpty())
            locations << m->FileLocation;
    }
    // The open list is rewritten from the locations seen while saving.
    WriteMeasurementsOpen(locations);
    return allSaved;
}
