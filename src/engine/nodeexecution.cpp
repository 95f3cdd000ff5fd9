// The instrument steps of the engine: what one node copy does with its instrument.
#include <QString>

#include <cmath>
#include <limits>

#include "tavlo/clock.h"
#include "tavlo/commandlist.h"
#include "tavlo/device.h"
#include "tavlo/engine.h"
#include "tavlo/formatfloat.h"
#include "tavlo/immediateboxes.h"
#include "tavlo/instrumentcontext.h"
#include "tavlo/lan.h"
#include "tavlo/log.h"
#include "tavlo/mainthread.h"
#include "tavlo/measurementnode.h"
#include "tavlo/mfia.h"
#include "tavlo/prologix.h"
#include "tavlo/readings.h"
#include "tavlo/userinteraction.h"

#include <QTime>

namespace {

// The engine as the instrument operations see it.
class TEngineContext : public IInstrumentContext {
public:
    // Gives the instrument operations their view of the engine. It holds a reference, so it is
    // built on the stack for one frame and must not outlive the engine.
    explicit TEngineContext(TMeasuringEngine& engine) : E(engine) {}
    void Feedback(const QString& line) override { E.Feedback.Add(line); }
    // The text becomes StepStatus, which the engine's ShowStatus appends to the node status on the
    // main thread.
    void ShowStatus(const QString& text) override {
        E.StepStatus = text;
        E.RequestShowStatus();
    }
    // Reports a thread interruption request; this is separate from the Abort flag that
    // SweepReading checks.
    bool Aborting() const override { return E.isInterruptionRequested(); }
    void SetStartTime(double time) override { E.StartTime = time; }
    void HandOverSweepPoint(TMeasurementNode& node, const TMeasurementResult& point) override {
        // Attaches the node's Origin and measurement name, so the session can add the point to the
        // original node rather than to this copy.
        E.HandOverSweepPoint({node.Origin, node.MeasurementName, point});
    }
    void Refresh() override { E.RequestFlushFeedback(); }
    void Failure(TMeasurementNode& node, const QString& cause) override { E.NoteFailure(node, cause); }
    void SendLAN(TMeasurementNode& node, const QString& text) override {
        // Passing this context lets the LAN code send its feedback and failures to the engine.
        ParseAndSendLAN(node, text, this);
    }
    bool ReadLAN(TMeasurementNode& node, QString& reply) override {
        return ReadLANReply(node, reply, this);
    }

private:
    TMeasuringEngine& E;
};

// Gives wall-clock time with milliseconds, for example "14:03:07:512", to prefix log lines.
QString Clock() { return QTime::currentTime().toString(QStringLiteral("hh:mm:ss:zzz")); }

// The pause for manual cable switching: the engine waits until the user confirms.
void ManualSwitching(const TMeasurementNode& node, const char* phase) {
    // Builds the message naming the measurement, node and phase, and shows it on the main thread.
    const QString text = QStringLiteral("Tavlo 2 is paused for manual cable switching.\r\n\r\n"
                                        "Measurement: ") +
                         node.MeasurementCaption + QStringLiteral(" \r\nNode: ") + node.Caption +
                         QStringLiteral(" \r\nPhase: ") + QLatin1String(phase);
    RunInMainThread([&] {
        TImmediateBoxes now; // the engine waits for this one
        UserInteraction().ShowMessage(text);
    });
}

// "Manual" pauses for the user, "Switch" sends the node's before-switch commands to the switch
// device, and any other value only logs. Switching points the shared adapter at the switch's
// address and terminator.
void SwitchBefore(TMeasurementNode& node, TPrologix& adapter, IInstrumentContext& context) {
    if (node.Connection == QLatin1String("Manual")) {
        ManualSwitching(node, "Before measurement of this node");
    } else if (node.Connection == QLatin1String("Switch")) {
        const TDevice sw = SwitchData(node);
        // The switch gets the adapter's address first; InstrumentFrame sets the GPIB instrument's
        // address again only afterwards.
        adapter.SetAddress(static_cast<quint32>(sw.Address));
        adapter.SetTerminator(sw.EOS);
        ParseAndSendGPIB(node, node.SwitchGPIBBeforePoint, adapter, &context);
    } else {
        LogLine(QStringLiteral("**1st switching stage PRE: No switching"));
    }
}

// This mirrors SwitchBefore and uses the after-switch command list. It also writes each stage to
// the feedback, not only to the log.
void SwitchAfter(TMeasurementNode& node, TPrologix& adapter, IInstrumentContext& context) {
    if (node.Connection == QLatin1String("Manual")) {
        context.Feedback(QStringLiteral("**2st switching stage: Manual switching"));
        ManualSwitching(node, "After measurement of this node");
    } else if (node.Connection == QLatin1String("Switch")) {
        context.Feedback(QStringLiteral("**1st switching stage: External switching"));
        const TDevice sw = SwitchData(node);
        adapter.SetAddress(static_cast<quint32>(sw.Address));
        adapter.SetTerminator(sw.EOS);
        context.Feedback(QStringLiteral("**Serial port component address : ") +
                         QString::number(sw.Address));
        ParseAndSendGPIB(node, node.SwitchGPIBAfterPoint, adapter, &context);
    } else {
        context.Feedback(QStringLiteral("**1st switching stage POST: No switching"));
    }
}

// The instrument frame: adapter, switching, before list, the reading, after list.
// What a node type does between the before and after lists of the instrument frame; false
// ends the node at once (no after list, no switching after).
using TInstrumentReading = bool (*)(TMeasuringEngine& engine, TMeasurementNode& node,
                                    TPrologix& adapter, TEngineContext& context);

// Builds one adapter and context per node, sets the adapter's timeouts in milliseconds, and names
// the port. It then switches, sends the before list, lets the node type take its reading, sends
// the after list, and switches back.
void InstrumentFrame(TMeasuringEngine& engine, TMeasurementNode& node, TInstrumentReading read) {
    TEngineContext context(engine);
    const TDevice instrument = InstrumentData(node);
    TPrologix adapter;
    adapter.SetWindowsReadLoopTimeoutMS(250);
    adapter.SetReadoutTimeoutMS(3000);
    adapter.SetEOIonSend(true);
    adapter.SetEOTEnabled(false);
    adapter.SetAutoRead(false);
    adapter.SetPort(instrument.Port);
    // The adapter is created for every interface type, so the switch commands always have a port
    // to use.
    context.Feedback(QStringLiteral(" GPIB node, serial port component created (even for LAN/ZAPInodes)"));
    context.Feedback(QStringLiteral(" **Serial port component created : ") + instrument.Port);
    context.Feedback(QStringLiteral(" **Serial port component address : ") +
                     QString::number(instrument.Address));

    // Switching comes first, so the instrument is connected before any command reaches it.
    SwitchBefore(node, adapter, context);

    context.Feedback(QStringLiteral(" **Handling GPIB before"));
    LogLine(Clock() + QStringLiteral(" **GPIB before"));
    if (instrument.InterfaceType == ditGPIB) {
        // Sets the instrument's own address and terminator again, replacing the switch's if
        // SwitchBefore set them.
        adapter.SetAddress(static_cast<quint32>(instrument.Address));
        adapter.SetTerminator(instrument.EOS);
        ParseAndSendGPIB(node, node.GPIBBeforePoint, adapter, &context);
    } else if (instrument.InterfaceType == ditLAN) {
        context.SendLAN(node, node.GPIBBeforePoint);
    } else if (instrument.InterfaceType == ditAPIZ) {
        ParseAndSendZIAPI(node, node.GPIBBeforePoint, &context);
    }
    context.Feedback(QStringLiteral(" **Handling GPIB after"));
    LogLine(Clock() + QStringLiteral(" **GPIB after"));

    // A reading that returns false, such as a stopped sweep, skips both the after list and the
    // switching after it.
    if (!read(engine, node, adapter, context))
        return;

    context.Feedback(QString());
    context.Feedback(QStringLiteral("**GPIB after"));
    // For every interface type other than ZAPI, the after list goes through the GPIB sender on the
    // adapter.
    if (instrument.InterfaceType != ditAPIZ)
        ParseAndSendGPIB(node, node.GPIBAfterPoint, adapter, &context);
    context.Feedback(QString());
    SwitchAfter(node, adapter, context);
    context.Feedback(QStringLiteral("Measuring loop ended"));
    context.Feedback(QString());
}

// This is the reading for "AU/GPIB" action nodes. It does not use the adapter.
bool ActionReading(TMeasuringEngine& engine, TMeasurementNode& node, TPrologix&,
                   TEngineContext& context) {
    GPIBAction(engine, node, &context);
    return true;
}

bool PotentiostatReading(TMeasuringEngine&, TMeasurementNode& node, TPrologix& adapter,
                         TEngineContext& context) {
    MeasureP1(node, adapter, &context);
    return true;
}

bool ImpedanceReading(TMeasuringEngine&, TMeasurementNode& node, TPrologix& adapter,
                      TEngineContext& context) {
    // Measures once, at the node's own Frequency.
    MeasureImpedance(node, adapter, node.Frequency, &context);
    return true;
}

// Steps the frequency geometrically. With start 10 Hz, step 2 and 4 points, it measures at 10, 20,
// 40 and 80 Hz. A SweepPoints value of zero or less runs no point but still marks the copy
// finished.
bool SweepReading(TMeasuringEngine& engine, TMeasurementNode& node, TPrologix& adapter,
                  TEngineContext& context) {
    double f = node.SweepStartHz;
    for (int i = 0; i < node.SweepPoints; ++i) {
        // Checked before each point, so a point already being measured is completed before the
        // sweep stops.
        if (engine.Abort) {
            context.Feedback(QStringLiteral("Sweep stopped: the node was made inactive"));
            return false;
        }
        // FormatFloat with "0.000" gives, for 1234.5 Hz, the text " *** At 1234.500Hz".
        engine.StepStatus = QStringLiteral(" *** At ") + FormatFloat(QStringLiteral("0.000"), f) +
                            QStringLiteral("Hz");
        engine.RequestShowStatus();
        context.Feedback(engine.StepStatus);
        MeasureImpedance(node, adapter, f, &context);
        // Sends each point's feedback to the run log right away instead of at the end of a long
        // sweep.
        engine.RequestFlushFeedback();
        f *= node.SweepStep;
    }
    node.SweepFinished = true;
    engine.StepStatus.clear();
    return true;
}

bool MultimeterReading(TMeasuringEngine&, TMeasurementNode& node, TPrologix& adapter,
                       TEngineContext& context) {
    ReceiveResult(node, adapter, &context);
    return true;
}

// TI: the frame only.
bool NoReading(TMeasuringEngine&, TMeasurementNode&, TPrologix&, TEngineContext&) { return true; }

// The node types run in the instrument frame, by step key.
struct TInstrumentStep {
    const char* Key;
    TInstrumentReading Read;
};
// M2, M4, MV, MC and GF all share the multimeter reading.
constexpr TInstrumentStep InstrumentSteps[] = {
    {"AU/GPIB", ActionReading},    {"P1", PotentiostatReading}, {"IC", ImpedanceReading},
    {"IS", SweepReading},          {"M2", MultimeterReading},   {"M4", MultimeterReading},
    {"MV", MultimeterReading},     {"MC", MultimeterReading},   {"GF", MultimeterReading},
    {"TI", NoReading},
};

// Oxygen nodes run outside the instrument frame, with no adapter, switching or command lists. Only
// the failure cause is passed to the engine.
void OxygenStep(TMeasuringEngine& engine, TMeasurementNode& node) {
    QString cause;
    if (!MeasureOxygen(node, &cause))
        engine.NoteFailure(node, cause);
}

} // namespace

// The static initialiser runs once per process, so every engine that is built calls this without
// registering twice.
void RegisterInstrumentSteps() {
    static const bool registered = [] {
        for (const TInstrumentStep& step : InstrumentSteps)
            TMeasuringEngine::RegisterNodeStep(QLatin1String(step.Key),
                                               [read = step.Read](TMeasuringEngine& engine,
                                                                  TMeasurementNode& node) {
                                                   // Each key gets its own wrapper around its reading,
                                                   // all sharing the same frame.
                                                   InstrumentFrame(engine, node, read);
                                               });
        TMeasuringEngine::RegisterNodeStep(QStringLiteral("OX"), OxygenStep);
        // Registered after the table, so any key this registers again replaces the table's entry.
        RegisterControllerSteps();
        return true;
    }();
    (void)registered;
}
