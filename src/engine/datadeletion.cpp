#include "tavlo/datadeletion.h"

#include <QPointer>
#include <QTimer>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointdeletion.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"

namespace {

const char* const Index1Question =
    "Deleting the data in index 1 will change the values for elapsed time.";
const char* const Index1Title = "Confirm deleting data in index 1";

// Stops the engine timer for the scope and puts it back as it was.
class TTimerPause {
public:
    explicit TTimerPause(TTavloSession& session)
        : FSession(&session), FWasActive(session.TimerActive()) {
        session.StopTimer();
    }
    ~TTimerPause() {
        if (FSession && FWasActive)
            FSession->StartTimer();
    }
    TTimerPause(const TTimerPause&) = delete;
    TTimerPause& operator=(const TTimerPause&) = delete;

private:
    QPointer<TTavloSession> FSession;
    bool FWasActive;
};

} // namespace

QString DeleteDataWaitText() {
    return QStringLiteral(
        "Measurement thread needs to finish before deleting points can be done. Please wait.");
}

TDeleteDataResult DeleteData(TTavloSession& session, TMeasurementNode* node,
                             const TDeleteDataRequest& request,
                             const std::function<void(const QString&)>& showWaitText) {
    TDeleteDataResult result;
    result.FromIndex = request.FromIndex;
    result.ToIndex = request.ToIndex;
    IUserInteraction& ui = UserInteraction();
    if (!node) {
        ui.ShowMessage(QStringLiteral("No node selected."));
        return result;
    }
    if (request.FromIndex < 0 || request.ToIndex < request.FromIndex) {
        ui.ShowMessage(QStringLiteral("Cannot delete, check 'from' and 'to' index values."));
        result.Outcome = TDeleteDataOutcome::BadRange;
        return result;
    }
    // Position 1 is the base of every elapsed time; a range from 0 includes it as well.
    if (request.FromIndex <= 1 && request.ToIndex >= 1 &&
        !ui.AskYesNoTitled(QLatin1String(Index1Title), QLatin1String(Index1Question))) {
        result.FromIndex = 2;
        result.Outcome = TDeleteDataOutcome::Index1Kept;
        return result;
    }

    QPointer<TMeasurementNode> guarded(node);
    bool vanished = false;
    {
        TTimerPause pause(session);
        TBusyCursor busy;
        if (session.EngineRunning()) {
            // One more dot every second that the run keeps us waiting.
            QString waitText = DeleteDataWaitText();
            QTimer dots;
            if (showWaitText) {
                showWaitText(waitText);
                QObject::connect(&dots, &QTimer::timeout, [&] {
                    waitText += u'.';
                    showWaitText(waitText);
                });
                dots.start(1000);
            }
            session.WaitForEngine();
        }
        // The node or its measurement may have been closed while the run finished.
        vanished = !guarded || (guarded->Measurement && !session.IsOpen(guarded->Measurement));
    }
    // The box waits for its OK with the timer running again.
    if (vanished) {
        ui.ShowMessage(QStringLiteral("No node selected."));
        return result;
    }
    {
        TTimerPause pause(session);
        const TPointDeletion deletion = DeletePointRange(*guarded, request.FromIndex,
                                                         request.ToIndex, request.KeepEvery2nd);
        result.ToIndex = deletion.ToIndex;
        result.PointsRemoved = deletion.PointsRemoved;
        result.Outcome = TDeleteDataOutcome::Deleted;
        // The journal follows at once, so that a crash does not bring the points back; the
        // graphs no longer show the deleted points.
        if (deletion.PointsRemoved > 0 && guarded->Measurement) {
            guarded->Measurement->JournalChanges();
            guarded->Measurement->RefillSeries();
        }
    }
    return result;
}
