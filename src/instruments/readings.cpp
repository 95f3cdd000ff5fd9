/*
 * Turns instrument replies into stored readings and impedance points. ReceiveResult waits for a
 * result (serial polls over GPIB, a fixed pause over LAN), reads it, parses it with ParseReading
 * (a free-style regular expression or the model's Reading function), corrects the first value with
 * GeometryFactor and adds it to the node. MeasureImpedance runs the model's optional hooks in
 * order, SetUp, wait, result query, read, AfterRead and CleanUp, and MeasureP1 and MeasureOxygen
 * follow the same wait-read-store pattern for two other readings. Failures are logged and reported
 * through the context's Failure, or for the oxygen reading through cause; several failure paths
 * also store a NaN reading.
 */
#include "tavlo/readings.h"

#include "tavlo/catalogue.h"
#include "tavlo/clock.h"
#include "tavlo/device.h"
#include "tavlo/instrumentcontext.h"
#include "tavlo/instrumentmodel.h"
#include "tavlo/log.h"
#include "tavlo/measurementnode.h"
#include "tavlo/mfia.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/portmap.h"
#include "tavlo/posixserial.h"
#include "tavlo/prologix.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

#include <sys/ioctl.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <limits>
#include <thread>

namespace {
using TClock = std::chrono::steady_clock;

// The value stored where a reading is missing or unusable.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Sleeps only for a positive count; 0 or less returns at once.
void SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

TClock::time_point DeadlineAfter(double seconds) {
    // The !(seconds > 0) form also catches NaN: zero, negative or NaN seconds give a deadline of
    // now, which ends the wait loops at once.
    if (!(seconds > 0))
        return TClock::now();
    // Far-off deadlines are capped at one day.
    seconds = std::min(seconds, 86400.0);
    return TClock::now() + std::chrono::duration_cast<TClock::duration>(
                               std::chrono::duration<double>(seconds));
}

// Wall-clock time with milliseconds for log lines.
QString TimeText() { return QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")); }

// Instrument bytes are read as Latin-1, one character per byte.
QString Text(const QByteArray& bytes) { return QString::fromLatin1(bytes); }

// A number from an instrument ('.' as decimal mark); false (and the conversion logged) when
// the text is not one.
bool ToNumber(const QString& text, double& value) {
    // Whitespace around the text is removed first, so " 1.25\r" gives 1.25.
    if (TryTextToFloat(text.trimmed(), u'.', value))
        return true;
    LogLine(QStringLiteral("NewStrToFloat convert error on:") + text);
    return false;
}

// Number text with '.' as decimal mark, used in every log line here.
QString Lbl(double v) { return FloatToStrDot(v); }
} // namespace

// ---- Parsing ----

double GeometryFactor(const TMeasurementNode& node) {
    // No correction unless the node asks for it.
    if (!node.SampleCorrect)
        return 1.0;
    // Zero, negative or NaN thickness or density would make the division meaningless, so the
    // factor falls back to 1 with a log line.
    if (!(node.SampeThickness > 0) || !(node.SampleDensity > 0)) {
        LogLine(QStringLiteral("Geometry correction of ") + node.Caption +
                QStringLiteral(" not applied: thickness and density must be greater than 0; the "
                               "reading is stored uncorrected"));
        return 1.0;
    }
    // Area over thickness over density squared: area 2, thickness 0.5 and density 2 give 2 / 0.5 /
    // 4 = 1. SampleArea is not checked, so an area of 0 gives a factor of 0.
    return node.SampleArea / node.SampeThickness / (node.SampleDensity * node.SampleDensity);
}

bool ReadingField(const QString& text, double& value) {
    // Any field containing E+37, in either case, is stored as NaN and still counts as read.
    if (text.contains(QLatin1String("E+37"), Qt::CaseInsensitive)) {
        value = NaN;
        return true;
    }
    return ToNumber(text, value);
}

bool ReadSingleValue(const TMeasurementNode&, const QString& reply, TReadingValues& values) {
    // The fallback for models without their own Reading: the whole reply is one number for V1, and
    // V2 and V3 keep what the caller set.
    if (!ReadingField(reply, values.V1))
        return false;
    LogLine(QStringLiteral("Interpreted result: ") + Lbl(values.V1));
    return true;
}

bool IsReadingModel(const QString& modelKey) {
    // True only for a known model that has a Reading function.
    const TInstrumentModel* model = FindInstrumentModel(modelKey);
    return model && model->Reading;
}

bool ParseReading(const TMeasurementNode& node, const QString& modelKey, const QString& rawReply,
                  TReadingValues& values, QString* message) {
    const QString reply = rawReply.trimmed();
    // Free-style nodes ignore the model; the node's own expression finds the values.
    if (IsFreeStyleNodeType(node.NodeType)) {
        // All three start as NaN so values the expression does not find stay missing.
        values = {NaN, NaN, NaN};
        const QRegularExpression re(node.GPIBFreeExp, QRegularExpression::CaseInsensitiveOption |
                                                          QRegularExpression::MultilineOption);
        // An invalid expression fails the whole reading, with its error in message.
        if (!re.isValid()) {
            if (message)
                *message = QStringLiteral("Invalid regular expression: ") + re.errorString();
            return false;
        }
        QString problems;
        double* targets[] = {&values.V1, &values.V2, &values.V3};
        auto it = re.globalMatch(reply);
        // Each successive match fills V1, V2, V3 in turn, converting the whole match, not a group:
        // with an expression for numbers and the reply "R=1.5 X=2", V1 is 1.5, V2 is 2 and V3
        // stays NaN.
        for (int i = 0; i < 3 && it.hasNext(); ++i) {
            const QRegularExpressionMatch m = it.next();
            double v = 0;
            // A match that is no number leaves its value NaN and adds a line with its 1-based
            // position to problems; the reading still succeeds.
            if (TryTextToFloat(m.captured(0).trimmed(), u'.', v))
                *targets[i] = v;
            else
                problems += QStringLiteral("Value ") + QString::number(i + 1) +
                            QStringLiteral(" : ") + m.captured(0) +
                            QStringLiteral(" failed to convert to a number at position: ") +
                            QString::number(m.capturedStart(0) + 1) + QStringLiteral("\r\n");
        }
        if (message)
            *message = problems;
        return true;
    }
    // Other nodes start from zeros, and an empty reply is no reading.
    values = {0, 0, 0};
    if (reply.isEmpty())
        return false;
    const TInstrumentModel* model = FindInstrumentModel(modelKey);
    // The model's Reading when it has one, otherwise ReadSingleValue.
    return (model && model->Reading ? model->Reading : ReadSingleValue)(node, reply, values);
}

namespace {
// An IS sweep point goes to the engine's side, an IC point to the node.
void StoreImpedancePoint(const TImpedanceStep& s, const TMeasurementResult& point) {
    // The choice rests on the node type alone.
    if (IsSweepNodeType(s.Node.NodeType))
        s.Ctx.HandOverSweepPoint(s.Node, point);
    else
        s.Node.AddData(point);
}

// A model without a record is polled and read, and gives no point.
const TAnalyserSteps& AnalyserModel(const QString& key) {
    // One shared empty record stands for every unknown key, so callers can always hold a
    // reference.
    static const TAnalyserSteps unknown;
    const TInstrumentModel* model = FindInstrumentModel(key);
    return model ? model->Impedance : unknown;
}

// What the last serial poll of a wait that gave up said.
QString LastPollText(const TSerialResponse& last) {
    // A poll with a status reports that status as a failure; otherwise the last answer bytes are
    // shown.
    return last.Status.isEmpty() ? QStringLiteral("Last serial poll answered: ") + Text(last.Response)
                                 : QStringLiteral("Last serial poll failed: ") + Text(last.Status);
}
} // namespace

bool ParseImpedanceReply(const QString& key, const QString& rawReply, double requestedF,
                         double& R, double& X, double& F) {
    const QString reply = rawReply.trimmed();
    // R, X and F are zeroed first, so a model without Parse, or a parser that fills nothing,
    // leaves zeros that ReadImpedancePoint treats as no proper result.
    R = 0;
    X = 0;
    F = 0;
    const TAnalyserSteps& model = AnalyserModel(key);
    // Without a parser the reply counts as parsed.
    if (!model.Parse)
        return true;
    try {
        // The parser gets the comma-separated fields, the whole trimmed reply and the requested
        // frequency; only TImpedanceParseFailure is caught and means garbled, any other exception
        // goes on to the caller.
        model.Parse(reply.split(u','), reply, requestedF, R, X, F);
    } catch (const TImpedanceParseFailure&) {
        return false;
    }
    return true;
}

namespace {
// The wait of a reading: serial polls of the instrument's address until its model says ready.
bool WaitForReading(TPrologix& adapter, const TDevice& device, TClock::time_point deadline,
                    IInstrumentContext& ctx, TSerialResponse& last) {
    const QString key = device.IDString;
    TPrologix::TPoll poll;
    // The poll stops at the deadline, when the context aborts, or when IsReady accepts an answer.
    poll.Deadline = deadline;
    poll.Aborting = [&ctx] { return ctx.Aborting(); };
    poll.Address = static_cast<quint32>(device.Address);
    // Before each poll: pauses of 100 and 200 ms, 300 ms in all, then a log line with the address.
    poll.BeforePoll = [&device] {
        LogLine(QStringLiteral("while (now < Timeout) and (ResultReady = false) do..."));
        SleepMs(100);
        SleepMs(200);
        LogLine(TimeText() + QStringLiteral(" Serial poll (++spoll) Prologix instrument at: ") +
                QString::number(device.Address));
    };
    // IsResultReady decides from the poll's answer bytes, by the model key, whether the result is
    // ready; every answer is logged.
    poll.IsReady = [&key](const TSerialResponse& response) {
        LogLine(TimeText() + QStringLiteral(" Result=") + Text(response.Response) +
                QStringLiteral(" & Status=") + Text(response.Status));
        const bool ready = IsResultReady(key, response.Response);
        if (ready)
            LogLine(QStringLiteral("SPOLL, result ready"));
        return ready;
    };
    // last receives the final poll, which ReceiveResult uses to explain a time-out.
    return adapter.PollUntilReady(poll, &last);
}

// LAN instruments tell nothing of their progress: a fixed pause. Other interfaces never
// become ready.
bool WaitForOtherReading(const TDevice& device, TClock::time_point deadline,
                         IInstrumentContext& ctx) {
    // Without LAN the loop only sleeps in 100 ms steps until the deadline or an abort and reports
    // not ready; a LAN device is ready after 100 ms plus 500 ms on the first pass, unless the
    // deadline has already passed.
    while (TClock::now() < deadline && !ctx.Aborting()) {
        LogLine(QStringLiteral("while (now < Timeout) and (ResultReady = false) do..."));
        SleepMs(100);
        if (device.InterfaceType == ditLAN) {
            LogLine(QStringLiteral(" For most LAN instrument there is no check for when measurement is ready."));
            LogLine(QStringLiteral(" Software delays 500 ms by default."));
            LogLine(QStringLiteral(" For longer wait, use #SLEEP X where X is milliseconds, as the last "
                                   "line of GPIB commands in the \"GPIB BEFORE\" field."));
            SleepMs(500);
            return true;
        }
    }
    return false;
}
} // namespace

// ---- ReceiveResult ----

bool ReceiveResult(TMeasurementNode& node, TPrologix& adapter, IInstrumentContext* context) {
    // Without a context the default one is used, so callers may pass nullptr.
    IInstrumentContext& ctx = context ? *context : DefaultInstrumentContext();
    const TDevice device = InstrumentData(node);
    const QString key = device.IDString;
    // MultiTimeout seconds from now bound the whole wait, with DeadlineAfter's handling of 0 and
    // very large values.
    const auto deadline = DeadlineAfter(node.MultiTimeout);
    const auto start = TClock::now();
    adapter.SetWindowsReadLoopTimeoutMS(100);
    TSerialResponse lastPoll;
    // GPIB waits by serial polls; every other interface goes through WaitForOtherReading, where
    // only LAN can become ready.
    const bool ready = device.InterfaceType == ditGPIB
                           ? WaitForReading(adapter, device, deadline, ctx, lastPoll)
                           : WaitForOtherReading(device, deadline, ctx);
    // A 100 ms pause follows the wait whatever its outcome.
    SleepMs(100);
    QString reply;
    QString status;
    // A ready GPIB result is read up to EOI and logged with the time waited, rounded to the
    // millisecond.
    if (ready && device.InterfaceType == ditGPIB) {
        LogLine(QStringLiteral("GPIB Result is ready, sending (read EOI)"));
        TSerialResponse response;
        adapter.ReadUntilEOI(response);
        reply = Text(response.Response);
        status = Text(response.Status);
        const double waited = std::chrono::duration<double>(TClock::now() - start).count();
        LogLine(QStringLiteral(" Result -> ") + reply);
        LogLine(QStringLiteral(" Timeout : ") + Lbl(node.MultiTimeout) + QStringLiteral(" s"));
        LogLine(QStringLiteral(" Looptime: ") + Lbl(std::round(waited * 1000) / 1000) +
                QStringLiteral(" s"));
        LogLine(QStringLiteral(" Was sent: ") + Text(response.SentMessage).trimmed());
        LogLine(QStringLiteral(" Status  : ") + status);
        LogLine(QStringLiteral(" Result  : ") + reply);
    } else if (ready && device.InterfaceType == ditLAN) {
        // A ready LAN result is read through the context; a failed read sets status.
        if (!ctx.ReadLAN(node, reply))
            status = QStringLiteral("LAN read failed");
    } else {
        LogLine(QStringLiteral(" Timeout"));
        // After a GPIB time-out status tells what the last poll said; other interfaces leave it
        // empty.
        if (device.InterfaceType == ditGPIB)
            status = LastPollText(lastPoll);
    }

    // Logs the attempt with reply and status and passes cause to the context; it stores nothing
    // and always returns false.
    auto failed = [&](const QString& cause) {
        LogLine(QStringLiteral("Measuring with ") + key + QStringLiteral(" on node ") + node.Caption +
                QStringLiteral(" failed or timed out."));
        LogLine(QStringLiteral("Result      : ") + reply);
        LogLine(QStringLiteral("Read status : ") + status);
        ctx.Failure(node, DeviceLabel(device) + QStringLiteral(": ") + cause);
        return false;
    };
    const bool gf = IsFreeStyleNodeType(node.NodeType);
    // A model without a Reading fails the result unless the node is free-style, which needs no
    // model.
    if (!IsReadingModel(key) && !gf)
        return failed(QStringLiteral("the model gives no reading of node type ") + node.NodeType);
    // A result that never became ready is no reading, whatever the buffer holds.
    if (!ready) {
        // Not ready is explained in this order: a failing last poll, no poll answer at all, then a
        // plain time-out that for GPIB quotes the last poll answer.
        if (device.InterfaceType == ditGPIB && !lastPoll.Status.isEmpty())
            return failed(Text(lastPoll.Status));
        if (device.InterfaceType == ditGPIB && lastPoll.Response.isEmpty())
            return failed(QStringLiteral("the adapter is silent (no answer to the serial poll)"));
        return failed(QStringLiteral("time-out after ") + Lbl(node.MultiTimeout) +
                      QStringLiteral(" s waiting for the result") +
                      (device.InterfaceType == ditGPIB
                           ? QStringLiteral(" (last serial poll answered ") +
                                 Text(lastPoll.Response) + u')'
                           : QString()));
    }
    // A status with no reply text is a failed read; a status with some text is still parsed.
    if (!status.isEmpty() && reply.isEmpty())
        return failed(status);
    TReadingValues values;
    QString message;
    // A garbled reply is reported with at most 80 of its characters, and nothing is stored.
    if (!ParseReading(node, key, reply, values, &message)) {
        ctx.Failure(node, DeviceLabel(device) + QStringLiteral(": garbled reply '") + reply.left(80) +
                              u'\'');
        LogLine(QStringLiteral("Format result failed"));
        if (!message.isEmpty())
            LogLine(message);
        LogLine(QStringLiteral("Response: ") + reply);
        LogLine(QStringLiteral("Status  : ") + status);
        return false;
    }
    if (gf) {
        // For free-style nodes message holds the conversion problems even though parsing
        // succeeded.
        if (!message.isEmpty()) {
            LogLine(QStringLiteral("**GPIB Freestyle result conversion problem"));
            LogLine(message);
        } else {
            LogLine(QStringLiteral("**GPIB Freestyle result converted"));
            LogLine(QStringLiteral("Instrument result: ") + reply);
            LogLine(QStringLiteral("Regexp           : ") + node.GPIBFreeExp);
            LogLine(QStringLiteral("R1               : ") + Lbl(values.V1));
            LogLine(QStringLiteral("R2               : ") + Lbl(values.V2));
            LogLine(QStringLiteral("R3               : ") + Lbl(values.V3));
        }
    }
    // Only V1 gets the geometry correction; V2 and V3 are stored as read.
    values.V1 *= GeometryFactor(node);
    node.AddData(Now(), values.V1, values.V2, values.V3);
    LogLine(QStringLiteral("Format results OK"));
    LogLine(QStringLiteral("Format results 1: ") + Lbl(values.V1));
    LogLine(QStringLiteral("Format results 2: ") + Lbl(values.V2));
    LogLine(QStringLiteral("Format results 3: ") + Lbl(values.V3));
    return true;
}

// ---- MeasureImpedance ----

namespace {
// The wait for an impedance result: at most ImpTimeout s plus one period.
bool WaitForImpedance(const TImpedanceStep& s, const TAnalyserSteps& model, const QString& key,
                      TSerialResponse& last) {
    // ImpTimeout plus one period of the frequency: 10 s at 0.1 Hz gives 20 s, and at F = 0 no
    // period is added.
    double total = s.Node.ImpTimeout;
    if (s.F != 0)
        total += 1.0 / std::fabs(s.F);
    const auto start = TClock::now();
    TPrologix::TPoll poll;
    // The deadline is fixed before the 250 ms pause, so the pause counts toward it.
    poll.Deadline = DeadlineAfter(total);
    s.Ctx.SetStartTime(Now());
    SleepMs(250);
    poll.Aborting = [&s] { return s.Ctx.Aborting(); };
    // Before each poll, shows the frequency and the elapsed against total seconds.
    poll.BeforePoll = [&s, start, total] {
        const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        s.Ctx.ShowStatus(QStringLiteral(" *** At ") + QString::number(s.F, 'f', 3) +
                         QStringLiteral("Hz *** Elapsed ") + QString::number(elapsed, 'f', 0) +
                         u'/' + QString::number(total, 'f', 0) + QStringLiteral(" seconds"));
    };
    // Logs each poll's query, answer and status; readiness is decided by IsResultReady for the
    // model key.
    poll.IsReady = [&key](const TSerialResponse& response) {
        LogLine(Text(response.SentMessage).trimmed() + u':');
        LogLine(QStringLiteral("Time   : ") + TimeText());
        LogLine(QStringLiteral("Query  : ") + Text(response.SentMessage).trimmed());
        LogLine(QStringLiteral("Answer : ") + Text(response.Response));
        LogLine(QStringLiteral("Status : ") + Text(response.Status));
        return IsResultReady(key, response.Response);
    };
    // The pause between polls that are not ready comes from the model.
    poll.PauseWhenNotReadyMs = model.ReadyPauseMs;
    return s.Adapter.PollUntilReady(poll, &last);
}

// Reads, parses and corrects a ready result and stores the point; a reply that cannot be
// parsed initialises the instrument again. True for a valid point.
bool ReadImpedancePoint(const TImpedanceStep& s, const TDevice& device) {
    const QString& key = device.IDString;
    TSerialResponse response;
    // The result is read up to EOI; reply and status are trimmed before parsing and logging.
    s.Adapter.ReadUntilEOI(response);
    const QString reply = Text(response.Response).trimmed();
    const QString status = Text(response.Status).trimmed();
    LogLine(Text(response.SentMessage).trimmed());
    LogLine(QStringLiteral("Result-> ") + reply);
    LogLine(QStringLiteral("Status-> ") + status);
    double R = 0, X = 0, Fr = 0;
    // A reply that does not parse is reported with at most 80 characters, the frequency and any
    // status; the instrument is initialised again and no point is stored.
    if (!ParseImpedanceReply(key, reply, s.F, R, X, Fr)) {
        s.Ctx.Failure(s.Node, DeviceLabel(device) + QStringLiteral(": garbled reply '") +
                                  reply.left(80) + QStringLiteral("' at ") + Lbl(s.F) +
                                  QStringLiteral(" Hz") +
                                  (status.isEmpty() ? QString() : QStringLiteral(" (") + status + u')'));
        LogLine(QStringLiteral("Measuring Impedance with ") + key + QStringLiteral(" on node ") +
                s.Node.Caption + QStringLiteral(" failed with exception."));
        LogLine(QStringLiteral("Result      : ") + reply);
        LogLine(QStringLiteral("Read status : ") + status);
        LogLine(QStringLiteral(" -> Resetting instrument."));
        InitializeGPIBInstrument(device.Port, device.Address, device.EOS, key);
        return false;
    }
    LogLine(QStringLiteral("Raw"));
    LogLine(QStringLiteral("RS -> ") + Lbl(R));
    LogLine(QStringLiteral("X  -> ") + Lbl(X));
    LogLine(QStringLiteral("F  -> ") + Lbl(Fr));
    // A zero frequency or resistance, as a model without a parser leaves them, counts as no
    // result: a NaN point is stored at the requested frequency.
    if (Fr == 0 || R == 0) {
        s.Ctx.Failure(s.Node, DeviceLabel(device) + QStringLiteral(": no proper result at ") +
                                  Lbl(s.F) + QStringLiteral(" Hz ('") + reply.left(80) +
                                  QStringLiteral("')"));
        StoreImpedancePoint(s, {Now(), NaN, NaN, s.F});
        LogLine(QStringLiteral("Measuring Impedance with ") + key + QStringLiteral(" on node ") +
                s.Node.Caption + QStringLiteral(" failed, no proper result found."));
        return false;
    }
    // R and X get the same factor; GeometryFactor still returns 1 when thickness or density is not
    // positive.
    if (s.Node.SampleCorrect) {
        const double factor = GeometryFactor(s.Node);
        R *= factor;
        X *= factor;
        LogLine(QStringLiteral("Corrected"));
        LogLine(QStringLiteral("RS ->") + Lbl(R));
        LogLine(QStringLiteral("X  ->") + Lbl(X));
    }
    // The point carries the frequency the instrument reported, not the one requested.
    StoreImpedancePoint(s, {Now(), R, X, Fr});
    return true;
}
} // namespace

bool MeasureImpedance(TMeasurementNode& node, TPrologix& adapter, double F,
                      IInstrumentContext* context) {
    IInstrumentContext& ctx = context ? *context : DefaultInstrumentContext();
    const TDevice device = InstrumentData(node);
    const QString key = device.IDString;
    ctx.Feedback(QStringLiteral("MeasureIC node, InstrumentID ") + key);
    // This key on the APIZ interface is measured by MeasureImpedanceMFIA and skips all steps
    // below.
    if (key == QLatin1String("mf-dev") && device.InterfaceType == ditAPIZ) {
        const bool accepted = MeasureImpedanceMFIA(node, F, ctx);
        ctx.Refresh();
        return accepted;
    }
    const TAnalyserSteps& model = AnalyserModel(key);
    // One step record carries node, adapter, context and frequency to every model hook.
    const TImpedanceStep step{node, adapter, ctx, F};
    // Each hook is optional and only called when the model has it.
    if (model.SetUp)
        model.SetUp(step);
    TSerialResponse lastPoll;
    // Only GPIB can be ready; any other interface goes straight to the failure branch.
    const bool ready =
        device.InterfaceType == ditGPIB && WaitForImpedance(step, model, key, lastPoll);
    // The result query is sent whether or not the wait succeeded, before the read.
    if (model.ResultQuery)
        step.Send(QString::fromLatin1(model.ResultQuery));
    bool valid = false;
    if (ready) {
        valid = ReadImpedancePoint(step, device);
        // AfterRead runs after every ready read, even when the point was not valid.
        if (model.AfterRead)
            model.AfterRead(step);
    } else {
        // No result: the instrument is initialised again and the attempt recorded.
        ctx.Failure(node, DeviceLabel(device) + QStringLiteral(": ") +
                              (device.InterfaceType != ditGPIB
                                   ? QStringLiteral("no result at ")
                                   : !lastPoll.Status.isEmpty()
                                   ? Text(lastPoll.Status) + QStringLiteral(" at ")
                                   : QStringLiteral("time-out waiting for the result at ")) +
                              Lbl(F) + QStringLiteral(" Hz"));
        // Only a GPIB instrument is initialised again; the NaN point is stored for every
        // interface.
        if (device.InterfaceType == ditGPIB)
            InitializeGPIBInstrument(device.Port, device.Address, device.EOS, key);
        StoreImpedancePoint(step, {Now(), NaN, NaN, F});
        LogLine(QStringLiteral("Timeout or other failure while waiting for result at ") + Lbl(F) +
                QStringLiteral(" Hz"));
        if (device.InterfaceType == ditGPIB)
            LogLine(LastPollText(lastPoll));
        LogLine(QStringLiteral("Instrument was reset"));
    }
    // CleanUp and Refresh run on both paths.
    if (model.CleanUp)
        model.CleanUp(step);
    ctx.Refresh();
    return valid;
}

// ---- MeasureP1 ----

bool MeasureP1(TMeasurementNode& node, TPrologix& adapter, IInstrumentContext* context) {
    IInstrumentContext& ctx = context ? *context : DefaultInstrumentContext();
    const TDevice device = InstrumentData(node);
    const QString key = device.IDString;
    LogLine(QStringLiteral("MeasureP1 node, InstrumentID ") + key);
    // This model key gets RU1 before the wait, and its reply is read as two values.
    const bool potentiostat = key == QLatin1String("Solartron1287");
    if (potentiostat) {
        TSerialResponse r;
        adapter.GPIBSend2(QStringLiteral("RU1"), false, r);
        ctx.Feedback(QStringLiteral("->RU1"));
        SleepMs(250);
    }
    ctx.SetStartTime(Now());
    // A fixed limit of 5 s, not the node's timeout.
    constexpr double total = 5;
    const auto start = TClock::now();
    TPrologix::TPoll poll;
    poll.Deadline = DeadlineAfter(total);
    poll.Aborting = [&ctx] { return ctx.Aborting(); };
    // Shared by reference: BeforePoll updates it and IsReady logs it, so each log line shows the
    // time of the poll it follows.
    double elapsed = 0;
    poll.BeforePoll = [&ctx, &elapsed, start] {
        elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        ctx.ShowStatus(QStringLiteral(" *** Elapsed ") + QString::number(elapsed, 'f', 0) + u'/' +
                       QString::number(total, 'f', 0) + QStringLiteral(" seconds"));
    };
    poll.IsReady = [&key, &elapsed](const TSerialResponse& response) {
        LogLine(QString());
        LogLine(Text(response.SentMessage).trimmed() + u':');
        LogLine(QStringLiteral("Time   : ") + QTime(0, 0)
                                                .addMSecs(static_cast<int>(elapsed * 1000))
                                                .toString(QStringLiteral("hh:mm:ss")));
        LogLine(QStringLiteral("Query  : ") + Text(response.Response));
        LogLine(QStringLiteral("Answer : ") + Text(response.Response));
        LogLine(QStringLiteral("Status : ") + Text(response.Status));
        return IsResultReady(key, response.Response);
    };
    // 250 ms between polls that are not ready.
    poll.PauseWhenNotReadyMs = 250;
    TSerialResponse lastPoll;
    // A poll that never gets ready stores a NaN reading and reports the last poll's status, or a
    // time-out when it had none.
    if (!adapter.PollUntilReady(poll, &lastPoll)) {
        node.AddData(Now(), NaN, NaN, NaN);
        ctx.Failure(node, DeviceLabel(device) + QStringLiteral(": ") +
                              (lastPoll.Status.isEmpty()
                                   ? QStringLiteral("time-out waiting for the result")
                                   : Text(lastPoll.Status)));
        LogLine(QStringLiteral("Timeout or other failure."));
        LogLine(LastPollText(lastPoll));
        return false;
    }
    TSerialResponse response;
    adapter.ReadUntilEOI(response);
    const QString reply = Text(response.Response).trimmed();
    const QString status = Text(response.Status).trimmed();
    LogLine(QString());
    LogLine(Text(response.SentMessage).trimmed());
    LogLine(QStringLiteral("Result-> ") + reply);
    LogLine(QStringLiteral("Status-> ") + status);
    double v1 = 0, v2 = 0;
    // The reply must hold at least two comma-separated numbers for V1 and V2; anything else stores
    // a NaN reading and fails.
    if (potentiostat) {
        const QStringList items = reply.split(u',');
        if (items.size() < 2 || !ToNumber(items.at(0), v1) || !ToNumber(items.at(1), v2)) {
            LogLine(QStringLiteral("Reading potentiostat values with  ") + key +
                    QStringLiteral(" on node ") + node.Caption +
                    QStringLiteral(" failed with exception."));
            LogLine(QStringLiteral("Result      : ") + reply);
            LogLine(QStringLiteral("Read status : ") + status);
            ctx.Failure(node, DeviceLabel(device) + QStringLiteral(": garbled reply '") +
                                  reply.left(80) + u'\'');
            node.AddData(Now(), NaN, NaN, NaN);
            return false;
        }
    }
    // For any other model the reply is only logged: V1 and V2 stay 0 and V3 is NaN.
    node.AddData(Now(), v1, v2, NaN);
    return true;
}

// ---- MeasureOxygen ----

bool MeasureOxygen(TMeasurementNode& node, QString* cause) {
    const TDevice device = InstrumentData(node);
    // The device's port is used when it has one; otherwise the third token of the node's
    // instrument line names it.
    QString port = device.Port;
    if (port.isEmpty()) {
        // "Oxygen GenAir <port> ...": a line of no GPIB or Modbus form names its port third.
        const QStringList tokens = DeviceLineTokens(node.Instrument);
        if (tokens.size() > 2)
            port = tokens.at(2);
    }
    // Logs, fills cause when given, stores a NaN reading and returns false; port is captured by
    // reference, so the message shows the port found above.
    auto failed = [&](const QString& why) {
        LogLine(QStringLiteral("GenAir conversion failed") +
                (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
        if (cause)
            *cause = QStringLiteral("GenAir oxygen sensor on ") + port + QStringLiteral(": ") +
                     (why.isEmpty() ? QStringLiteral("garbled reply") : why);
        node.AddData(Now(), NaN, NaN, NaN);
        return false;
    };
    TPosixSerial serial;
    if (port.isEmpty())
        return failed(QStringLiteral("no port named"));
    if (!serial.Open(DevicePathOf(port)))
        return failed(QStringLiteral("cannot open the port: ") + serial.LastErrorText());
    // 9600 baud, with 0 passed for parity and stop bits.
    if (!serial.SetLine(9600, 0, 0))
        return failed(QStringLiteral("cannot set up the port ") + port);
    serial.SetReadTimeouts(20, 10, 200);
    serial.SetWriteTimeouts(10, 1000);
    SleepMs(100);
    LogLine(QStringLiteral("GenAir: ") + port);
    static const char request[] = " OXY\r";
    // The request is sent without the array's terminating zero.
    if (serial.Write(request, sizeof request - 1) != static_cast<int64_t>(sizeof request - 1))
        return failed(QStringLiteral("cannot write to the port ") + port);
    SleepMs(100);
    QByteArray received;
    // After 100 ms only the bytes already waiting are read, at most 4096 in one read; a slower
    // reply is not waited for.
    const int waiting = serial.BytesWaiting();
    if (waiting > 0) {
        received.resize(std::min(waiting, 4096));
        const int64_t n = serial.Read(received.data(), received.size());
        received.resize(n > 0 ? static_cast<qsizetype>(n) : 0);
    }
    QString text = QString::fromLatin1(received).trimmed();
    SleepMs(100);
    int lines = 0;
    // The CTS line state is only logged and does not change the result.
    const bool cts = ioctl(serial.Handle(), TIOCMGET, &lines) == 0 && (lines & TIOCM_CTS);
    LogLine(cts ? QStringLiteral("CTS ON") : QStringLiteral("CTS OFF"));
    serial.Close();
    LogLine(QStringLiteral("GenAir Original : ") + text);
    // The sensor writes '.'; the text is read in the user's number format.
    text.replace(u'.', QChar(DecimalSeparator()));
    LogLine(QStringLiteral("GenAir Changed  : ") + text);
    double value = 0;
    // An empty reply, or text that does not convert in the user's format, fails with the generic
    // garbled reply.
    if (text.isEmpty() || !TryStrToFloat(text, value))
        return failed(QString());
    LogLine(QStringLiteral("GenAir conversion OK"));
    // The oxygen value goes to V1, with 0 for V2 and V3.
    node.AddData(Now(), value, 0, 0);
    LogLine(QStringLiteral("GenAir Number   : ") + FloatToStr(value));
    return true;
}
