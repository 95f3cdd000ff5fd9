// The impedance analyser's command lists and readings, through the analyser object.
#include "tavlo/mfia.h"

#include "tavlo/catalogue.h"
#include "tavlo/clock.h"
#include "tavlo/commandlist.h"
#include "tavlo/device.h"
#include "tavlo/instrumentcontext.h"
#include "tavlo/log.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/zhinst.h"

#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {
using TClock = std::chrono::steady_clock;

// Stored as the readings of a point with no valid result.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
// Flag bits 3 to 6 (0x78, 120 decimal); a sample with any of them set is rejected.
constexpr quint32 KFlagsMask = 0x78;
// A drain stops after this many polls even if the stream never runs dry.
constexpr int KMaxDrainPolls = 100000;

// Formats a result code as eight upper-case hex digits. Negative codes show their unsigned bit
// pattern: -1 gives FFFFFFFF and 26 gives 0000001A.
QString Hex8(int code) {
    return QString::number(static_cast<quint32>(code), 16).toUpper().rightJustified(8, u'0');
}

QString Num(double value) { return FloatToStr(value); }

// Zero and negative durations return at once.
void SleepMs(qint64 ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One poll: true when an event with at least one value arrived. A failed poll is no data
// (the buffer may still hold an older event).
bool Poll(TziAPI& api, int index, int timeoutMs, TZIEvent& event) {
    // The timeout goes to the library's PollData; 0 asks without waiting, as Drain does.
    const int result = api.PollData(index, timeoutMs);
    if (result != 0) {
        LogLine(QStringLiteral("PollData failed: $") + Hex8(result) + u' ' + api.ResultText(result));
        return false;
    }
    // Only a successful poll reads events into event, so a failed one leaves the previous contents
    // as they were.
    api.GetEvents(index, event);
    return event.count > 0;
}

// Throws away what arrived before now.
void Drain(TziAPI& api, int index, TZIEvent& event) {
    // Loops at zero timeout while polls keep bringing events. The cap stops a stream that never
    // runs dry from holding the drain forever.
    for (int i = 0; i < KMaxDrainPolls && Poll(api, index, 0, event); ++i) {
    }
}

} // namespace

// Sends a script of node settings to the analyser, one per line as path|type|value with an
// optional fourth comment field. Sleep lines pause, and empty lines are skipped. Malformed lines
// are reported and skipped. Nothing is sent when no analyser object exists.
void ParseAndSendZIAPI(TMeasurementNode& node, const QString& text, IInstrumentContext* context) {
    (void)node;
    IInstrumentContext& ctx = context ? *context : DefaultInstrumentContext();
    LogLine(QStringLiteral("Enter method: ParseAndSendZIAPI"));
    TZHInst* mfia = MFIAObject();
    if (!mfia) {
        ctx.Feedback(QStringLiteral("ZAPI: the analyser is not connected (validate the device "
                                    "setup); settings not sent"));
        LogLine(QStringLiteral("Exit method: ParseAndSendZIAPI"));
        return;
    }
    TziAPI& api = mfia->API();
    // Splits on CR LF, a lone CR or a lone LF.
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    for (const QString& raw : lines) {
        const TCommandLine parsed = ParseCommandLine(raw);
        // ParseCommandLine marks a sleep line with a count of zero or more; any other line carries
        // its text in Command.
        if (parsed.SleepMs >= 0) {
            ctx.Feedback(QStringLiteral("Sleeping for ") + QString::number(parsed.SleepMs) +
                         QStringLiteral(" ms"));
            SleepMs(parsed.SleepMs);
            continue;
        }
        const QString& line = parsed.Command;
        if (line.isEmpty())
            continue;
        // The whole line is upper-cased before splitting, path included. For example,
        // "/dev1/imps/0/freq|<double>|1000" sends 1000 to "/DEV1/IMPS/0/FREQ".
        const QStringList fields = line.toUpper().split(u'|');
        if (fields.size() < 3 || fields.size() > 4) {
            ctx.Feedback(QStringLiteral("ZAPI commands before measurement point had a faulty line "
                                        "skipped: ") + line);
            ctx.Feedback(QStringLiteral("ZAPI correct format: node path|<variable type>|value as "
                                        "string|optional comments"));
            ctx.Feedback(QStringLiteral("ZAPI double format: 123.4E+2"));
            continue;
        }
        LogLine(QStringLiteral("Parsing line: ") + line);
        const QString path = fields.at(0).trimmed();
        const QString type = fields.at(1).trimmed();
        // A decimal comma becomes a point, so "1,5E3" reads as 1500.
        const QString value = fields.at(2).trimmed().replace(u',', u'.');
        if (type == QLatin1String("<INTEGER>")) {
            bool ok = false;
            const qint64 v = value.toLongLong(&ok);
            if (!ok) {
                ctx.Feedback(QStringLiteral("ZAPI integer value is not a whole number, line "
                                            "skipped: ") + line);
                continue;
            }
            api.SetNodeValue(path, v);
        } else if (type == QLatin1String("<DOUBLE>")) {
            // Doubles are not validated here; the text goes to NewStrToFloat with a point
            // separator.
            api.SetNodeValue(path, NewStrToFloat(value, u'.'));
        }
        // A type other than <INTEGER> or <DOUBLE> sends nothing but is still echoed here.
        ctx.Feedback(QStringLiteral("ZAPI: ") + line);
    }
    LogLine(QStringLiteral("Exit method: ParseAndSendZIAPI"));
}

// Measures one impedance point at frequency F. It turns on the analyser's test signal, subscribes
// to its impedance samples and repeats attempts. Attempts stop when a sample passes the flag
// check, plus a stability check against a second sample when MFIARR is positive, or when
// ImpTimeout seconds have passed. The point is stored with R and X as averages of the two samples,
// or NaN on failure, and then the subscription and the test signal are turned off. Returns true
// only for an accepted reading.
bool MeasureImpedanceMFIA(TMeasurementNode& node, double F, IInstrumentContext& ctx) {
    const TDevice device = InstrumentData(node);
    const bool sweep = IsSweepNodeType(node.NodeType);
    // Sweep nodes hand each point to the context; other nodes keep it themselves.
    const auto store = [&](const TMeasurementResult& point) {
        if (sweep)
            ctx.HandOverSweepPoint(node, point);
        else
            node.AddData(point);
    };
    TZHInst* mfia = MFIAObject();
    if (!mfia) {
        const QString text = QStringLiteral("MFIA: the analyser is not connected (validate the "
                                            "device setup); no reading at ") + Num(F) +
                             QStringLiteral(" Hz");
        ctx.Feedback(text);
        LogLine(text);
        ctx.Failure(node, text);
        // A point is stored even without an analyser, with NaN readings at the requested
        // frequency, so every call yields one point.
        store({Now(), NaN, NaN, F});
        return false;
    }
    TziAPI& api = mfia->API();
    const QString& id = mfia->DeviceID;

    // 1. Test signal.
    if (node.DCBias != 0) {
        // A DC bias is set and enabled only when it is nonzero; otherwise bias is switched off, so
        // an earlier point's bias does not stay on.
        api.SetNodeValue(id + QStringLiteral("/imps/0/bias/value"), node.DCBias);
        api.SetNodeValue(id + QStringLiteral("/imps/0/bias/enable"), qint64(1));
    } else {
        api.SetNodeValue(id + QStringLiteral("/imps/0/bias/enable"), qint64(0));
    }
    api.SetNodeValue(id + QStringLiteral("/imps/0/freq"), F);
    api.SetNodeValue(id + QStringLiteral("/imps/0/output/amplitude"), node.ACVoltage);
    // Automatic input ranging is switched on for every point.
    api.SetNodeValue(id + QStringLiteral("/imps/0/auto/inputrange"), qint64(1));
    api.SetNodeValue(id + QStringLiteral("/imps/0/output/on"), qint64(1));
    api.SetNodeValue(id + QStringLiteral("/imps/0/enable"), qint64(1));

    // 2. Subscription.
    const int index = api.EventAdd();
    // The subscription path comes from the device setup's ZNodePath, not from the DeviceID used
    // for the settings above.
    const QString path = device.ZNodePath + QStringLiteral("/IMPS/0/SAMPLE");
    const int subscribed = api.Subscribe(path);
    ctx.Feedback(QStringLiteral("Subscribe  : ") + path + u' ' + Hex8(subscribed));
    // The Subscribe and GetValueAsPollData result codes are only reported; neither stops the
    // measurement.
    ctx.Feedback(QStringLiteral("GetValue   : ") + Hex8(api.GetValueAsPollData(path)));
    LogLine(QStringLiteral("MFIA IC/IS node: ") + node.Caption);
    LogLine(QStringLiteral("F: ") + Num(node.Frequency));
    // With no event buffer the attempts still run, and each fails until ImpTimeout.
    if (index < 0)
        LogLine(QStringLiteral("MFIA: the library gave no event buffer; no sample can arrive"));

    // 3. One period plus 5 s; a frequency that is not positive has no period.
    double waitMs = 5000;
    // For example, F = 1 kHz gives 5001 ms and F = 1 Hz gives 6000 ms. A NaN, infinite, zero or
    // negative F gives 5000 ms.
    if (std::isfinite(F) && F > 0)
        waitMs += 1000.0 / F;
    else
        LogLine(QStringLiteral("MFIA: frequency ") + Num(F) + QStringLiteral(" Hz has no period; waiting 5 s"));
    // Capped at one day (86 400 000 ms), so a tiny F such as 1e-5 Hz, whose period alone is 1e8
    // ms, still fits an int.
    const int wait = static_cast<int>(std::lround(std::min(waitMs, 86400000.0)));
    const auto start = TClock::now();
    // A positive MFIARR turns on the two-sample ratio check with tolerance RR; zero or less leaves
    // it off.
    const double RR = node.MFIARR;
    int attempt = 0;
    bool accepted = false;
    bool timedOut = false;
    bool anySample = false;
    TZIImpedanceSample A{}, B{};
    // One event buffer, reused by every poll in this call.
    auto event = std::make_unique<TZIEvent>();

    // 4. Attempts.
    while (!accepted && !timedOut) {
        ++attempt;
        LogLine(QStringLiteral("Start of loop: ") + QString::number(attempt));
        // Each attempt first waits wait ms, then drops the samples queued during the wait, so only
        // a sample arriving afterwards is judged.
        SleepMs(wait);
        Drain(api, index, *event);
        // Reset so that a failed attempt never reuses an earlier attempt's values.
        A.realz = A.imagz = B.realz = B.imagz = 0;
        // A poll that succeeds without a value counts as no sample.
        const bool gotA = Poll(api, index, wait, *event) && event->value;
        if (gotA) {
            ImpedanceSampleOf(*event, A);
            // B starts as a copy of A. Without the ratio check, the average below therefore equals
            // A and the flag check looks at A.
            B = A;
            anySample = true;
            LogLine(QStringLiteral("isa1 accuired"));
            LogLine(QStringLiteral("isa1 R: ") + Num(A.realz));
            LogLine(QStringLiteral("isa1 I: ") + Num(A.imagz));
            LogLine(QStringLiteral("isa1 P: ") + Num(A.phase));
        } else {
            // Zeros are no reading: the attempt fails.
            LogLine(QStringLiteral("No sample arrived within ") + QString::number(wait) + QStringLiteral(" ms"));
        }
        bool ratioOK = false;
        if (gotA && RR > 0) {
            LogLine(QStringLiteral("User defined RR>1, acquiring second result"));
            Drain(api, index, *event);
            const bool gotB = Poll(api, index, wait, *event) && event->value;
            if (gotB) {
                ImpedanceSampleOf(*event, B);
                // A zero component in B gives -1 instead of a division by zero.
                const double rR = B.realz != 0 ? A.realz / B.realz : -1;
                const double rI = B.imagz != 0 ? A.imagz / B.imagz : -1;
                LogLine(QStringLiteral(" -> Desired ratio: ") + Num(1 - RR) + QStringLiteral(" to ") + Num(1 + RR));
                // Only one of the two ratios needs to fall inside the open window. With RR = 0.01,
                // A.realz 100 and B.realz 100.5 give rR ≈ 0.995, inside 0.99 to 1.01, so the check
                // passes whatever the imaginary parts are.
                ratioOK = (1 - RR < rR && rR < 1 + RR) || (1 - RR < rI && rI < 1 + RR);
                if (ratioOK) {
                    LogLine(QStringLiteral("1st R: ") + Num(A.realz));
                    LogLine(QStringLiteral("2nd R: ") + Num(B.realz));
                    LogLine(QStringLiteral("1st I: ") + Num(A.imagz));
                    LogLine(QStringLiteral("2nd I: ") + Num(B.imagz));
                    LogLine(QStringLiteral(" -> Ratio satisfied"));
                } else {
                    LogLine(QStringLiteral("1st R: ") + Num(A.realz));
                    LogLine(QStringLiteral("2nd R: ") + Num(B.realz));
                    LogLine(QStringLiteral("* Ratio: ") + Num(rR == -1 ? -1 : std::fabs(rR)));
                    LogLine(QStringLiteral("1st I: ") + Num(A.imagz));
                    LogLine(QStringLiteral("2nd I: ") + Num(B.imagz));
                    LogLine(QStringLiteral("* Ratio: ") + Num(rI == -1 ? -1 : std::fabs(rI)));
                    LogLine(QStringLiteral(" ** Ratio failed"));
                }
            } else {
                // Comparing the first sample with itself would always pass.
                LogLine(QStringLiteral("No second sample arrived within ") + QString::number(wait) +
                        QStringLiteral(" ms"));
                LogLine(QStringLiteral(" ** Ratio failed"));
            }
        }
        if (gotA) {
            // Flags are read from B: the later sample when a second one arrived, and A otherwise.
            const bool flagsOK = (B.flags & KFlagsMask) == 0;
            LogLine(QStringLiteral("FlagsOK    : ") + (flagsOK ? QStringLiteral("True") : QStringLiteral("False")));
            LogLine(QStringLiteral("Flags      : ") + QString::number(B.flags) + QStringLiteral(" $") +
                    Hex8(static_cast<int>(B.flags)));
            LogLine(QStringLiteral("Flags mask : 120 $") + Hex8(KFlagsMask));
            if (flagsOK && RR > 0) {
                LogLine(QStringLiteral("RRtesting is ON"));
                if (ratioOK) {
                    LogLine(QStringLiteral("Results Ratio is OK"));
                    LogLine(QStringLiteral("Accept result"));
                    accepted = true;
                } else {
                    LogLine(QStringLiteral("Results Ratio is BAD"));
                    LogLine(QStringLiteral("Failed result"));
                }
            } else if (flagsOK) {
                LogLine(QStringLiteral("RRtesting is OFF"));
                LogLine(QStringLiteral("Accept result"));
                accepted = true;
            } else {
                LogLine(QStringLiteral("Failed result"));
            }
        } else {
            LogLine(QStringLiteral("Failed result"));
        }
        // Seconds since the loop began, including each attempt's initial wait, compared with
        // ImpTimeout in seconds. The loop always makes at least one attempt.
        const double elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        LogLine(QStringLiteral(" -> Time ") + QString::number(std::llround(elapsed)) + u'/' +
                Num(node.ImpTimeout));
        timedOut = elapsed > node.ImpTimeout;
        // An abort is only seen after the current attempt has finished, and it is treated as a
        // timeout.
        if (!accepted && !timedOut && ctx.Aborting()) {
            LogLine(QStringLiteral("The engine is stopping; no further attempt"));
            timedOut = true;
        }
    }

    // 5., 6. The values.
    double R = NaN, X = NaN;
    // An attempt can be accepted and cross ImpTimeout at the same time; the accepted result is
    // then kept.
    if (timedOut) {
        LogLine(QStringLiteral("Timeout took place"));
        if (accepted)
            LogLine(QStringLiteral("However, a valid result was obtained, using it"));
    }
    if (accepted) {
        // Averages the two samples; for example, realz values of 100 and 100.5 give R = 100.25.
        R = (A.realz + B.realz) / 2;
        X = (A.imagz + B.imagz) / 2;
        LogLine(QStringLiteral("Valid result added"));
        LogLine(QStringLiteral("R: ") + Num(A.realz));
        LogLine(QStringLiteral("I: ") + Num(A.imagz));
        LogLine(QStringLiteral("Pg: ") + Num(A.phase));
        // This phase is the arctangent of imag/real in radians, taken from A alone and used only
        // in the log.
        LogLine(QStringLiteral("Pc: ") + Num(std::atan(A.imagz / A.realz)));
        LogLine(QStringLiteral("F: ") + Num(A.frequency));
    }

    // The message tells apart samples that came but failed their checks and no sample at all.
    if (!accepted)
        ctx.Failure(node, QStringLiteral("MFIA ") + device.ZNodePath + QStringLiteral(": ") +
                              (anySample ? QStringLiteral("no sample passed its checks (flags or "
                                                          "results ratio) within ")
                                         : QStringLiteral("no sample arrived within ")) +
                              Num(node.ImpTimeout) + QStringLiteral(" s at ") + Num(F) +
                              QStringLiteral(" Hz"));
    // 7. The point: the frequency the instrument reported (the requested one when no sample
    // ever came).
    store({Now(), R, X, anySample ? A.frequency : F});

    // 8., 9. Unsubscribe; test signal off.
    api.Unsubscribe(path);
    // Runs on every path after the analyser object was found, accepted or not. The next point
    // therefore starts unsubscribed, with the event list cleared and the test signal off.
    api.EventsClear();
    api.SetNodeValue(id + QStringLiteral("/imps/0/bias/enable"), qint64(0));
    api.SetNodeValue(id + QStringLiteral("/imps/0/output/on"), qint64(0));
    api.SetNodeValue(id + QStringLiteral("/imps/0/enable"), qint64(0));
    return accepted;
}
