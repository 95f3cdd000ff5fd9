// The engine's furnace and mass-flow steps: ET readings with their segment programs, FL
// readings, and the furnace, flow and GPIB actions.
#include <QString>
#include <QStringList>
#include <QThread>

#include <cmath>
#include <limits>

#include "tavlo/clock.h"
#include "tavlo/commandlist.h"
#include "tavlo/device.h"
#include "tavlo/elflow.h"
#include "tavlo/engine.h"
#include "tavlo/eurotherm.h"
#include "tavlo/flowserver.h"
#include "tavlo/formatfloat.h"
#include "tavlo/log.h"
#include "tavlo/mainthread.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/prologix.h"
#include "tavlo/serialport.h"
#include "tavlo/voegtlinport.h"
#include "tavlo/ansi.h"

#include <QDateTime>

namespace {

// Fills the fields a row has no value for, and every field of the row when a reading fails.
const double NaN = std::numeric_limits<double>::quiet_NaN();

// Sends the same line to the engine's feedback list and to the log.
void Tell(TMeasuringEngine& engine, const QString& line) {
    engine.Feedback.Add(line);
    LogLine(line);
}

// An ELFLOW controller on a serial port (not behind the flow server): its ProPar exchanges
// run here in the engine thread, like those of every other serial instrument.
bool IsSerialElflow(const TDevice& d) {
    // An ELFLOW whose port the flow server handles is reached through the FlowServer calls in the
    // main thread instead, as FlowStep and FlowAction show.
    return d.IDString == QLatin1String("ELFLOW") && !ElflowOnFlowServer(d.Port);
}

// A good reading is stored with NaN in the second field and 0 in the third. A failure still adds
// an all-NaN row for this loop and passes the cause to NoteFailure.
void SerialElflowReading(TMeasuringEngine& engine, TMeasurementNode& node, const TDevice& instrument) {
    const TElflowReading r = ReadElflowMeasured(instrument.Port, instrument.Address);
    if (r.Ok) {
        node.AddData(Now(), r.Value, NaN, 0);
        return;
    }
    node.AddData(Now(), NaN, NaN, NaN);
    engine.NoteFailure(node, r.Cause); // names the controller and the parameter
}

// AM3B comes from Flow in actionvalues: 1 means the value changed or the previous write was
// recorded as failed. Without it the current value is only recorded, with 0 in the third field; a
// written setpoint is recorded with 1.
void SerialElflowSetpoint(TMeasuringEngine& engine, TMeasurementNode& node, const TDevice& instrument) {
    const double value = node.AM1Value;
    if (node.AM3B != 1) {
        node.AddData(Now(), value, NaN, 0);
        return;
    }
    QString cause;
    if (WriteElflowSetpoint(instrument.Port, instrument.Address, value, &cause)) {
        node.AddData(Now(), value, NaN, 1);
        return;
    }
    node.AddData(Now(), NaN, NaN, 0);
    engine.NoteFailure(node, cause);
}

} // namespace

TSegmentDecision SegmentDecision(const TMeasurementNode& node) {
    TSegmentDecision d;
    if (node.SegmentProgram.trimmed().isEmpty()) {
        d.Message = QStringLiteral("No segment program:") + node.SegmentProgram + u'*';
        return d;
    }
    // CR is stripped, so programs with CR LF line ends parse the same as those with LF alone.
    QStringList lines = node.SegmentProgram.split(u'\n');
    for (QString& line : lines)
        if (line.endsWith(u'\r'))
            line.chop(1);
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // a final line break ends the last line
    const int n = node.SegmentLine + 1;
    // Past the last line the program is done, and a SegmentLine below -1 is reported the same way.
    if (n < 0 || n >= lines.size()) {
        d.Message = QStringLiteral("Segment program done, line index: ") +
                    QString::number(node.SegmentLine);
        return d;
    }
    // Because the split is on single spaces, doubled, leading or trailing spaces produce more than
    // three words. toInt rejects decimals such as 5.5. Both cases end in a parameter failure.
    const QStringList words = lines[n].split(u' ');
    bool ok1 = false, ok2 = false, ok3 = false;
    const int t = words.value(0).toInt(&ok1);
    const int sp = words.value(1).toInt(&ok2);
    const int rr = words.value(2).toInt(&ok3);
    if (words.size() != 3 || !ok1 || !ok2 || !ok3) {
        d.Message = QStringLiteral("Segment program parameter fail");
        return d;
    }
    const double minutes = node.GetFAM();
    LogLine(QStringLiteral("GetFAM: ") + FloatToStr(minutes));
    LogLine(QStringLiteral("TimeMinutes: ") + QString::number(t));
    // The negation makes a NaN time count as insufficient too. The comparison is strict, so at
    // exactly t minutes nothing is applied yet.
    if (!(minutes > t)) {
        d.Message = QStringLiteral("Insufficient time has elapsed: ") +
                    FormatFloat(QStringLiteral("0.0"), minutes, QChar(DecimalSeparator())) + u'/' +
                    QString::number(t);
        return d;
    }
    // A line that repeats the last applied SP and RR is not sent again.
    if (sp == node.SegmentSPPrev && rr == node.SegmentRRPrev) {
        d.Message = QStringLiteral("Values already sent");
        return d;
    }
    d.Apply = true;
    d.Setpoint = sp;
    d.RampRate = rr;
    d.Message = QStringLiteral("Apply new SP/RR: %1/%2").arg(sp).arg(rr);
    return d;
}

// SegmentLine and the previous SP/RR advance only on a confirmed apply, so an unconfirmed line is
// decided again in the next loop.
void ApplySegment(TMeasuringEngine& engine, TMeasurementNode& node, const QString& port, int address) {
    const TSegmentDecision d = SegmentDecision(node);
    if (!d.Apply) {
        Tell(engine, QStringLiteral("ET type node end with Segment message:") + d.Message);
        return;
    }
    Tell(engine, QStringLiteral("ET type node has decided to apply new SP/RR:%1/%2")
                     .arg(d.Setpoint)
                     .arg(d.RampRate));
    const TSetpointApply a = ApplyEurothermSetpoint(port, address, d.Setpoint, d.RampRate);
    // Only what happened is told: a write that did not go out is no "Sent", a read-back
    // that did not answer shows no values.
    if (a.Sent)
        Tell(engine, QStringLiteral("  -> Sent"));
    else
        Tell(engine, QStringLiteral("  -> Not sent: ") + QString::fromLatin1(a.Status));
    if (a.ReadBackOk)
        Tell(engine, QStringLiteral("  -> Readback to verify: SP/RR: %1/%2")
                         .arg(a.SetpointRead)
                         .arg(a.RampRateRead));
    else if (a.Sent)
        Tell(engine, QStringLiteral("  -> Readback failed: ") + QString::fromLatin1(a.Status));
    if (a.Confirmed) {
        LogLine(QStringLiteral("Apply segment OK. Message: ") + d.Message);
        node.SegmentLine += 1;
        node.SegmentSPPrev = d.Setpoint;
        node.SegmentRRPrev = d.RampRate;
    } else {
        LogLine(QStringLiteral("Apply segment Failed, trying again on next loop. Message:") + d.Message);
    }
}

namespace {

// The raw response is logged before it is checked, so an invalid reading still leaves a trace of
// what came back. The segment program is applied after the reading whether it was valid or not.
void TemperatureStep(TMeasuringEngine& engine, TMeasurementNode& node) {
    const TDevice instrument = InstrumentData(node);
    const TEurothermReading r = ReadEurotherm(instrument.Port, instrument.Address);
    LogLine(QStringLiteral("Port: ") + instrument.Port);
    LogLine(QStringLiteral("Addr: ") + QString::number(instrument.Address));
    LogLine(QStringLiteral("Response value  : ") + FloatToStr(r.ProcessValue));
    LogLine(QStringLiteral("Response status : ") + QString::fromLatin1(r.Status));
    LogLine(QStringLiteral("Mem address 3 : ") + FloatToStr(r.OutputPower));
    // An invalid reading with an empty status means the process value itself was out of range.
    if (!r.Valid) {
        engine.NoteFailure(node, DeviceLabel(instrument) + QStringLiteral(": ") +
                                     (r.Status.isEmpty()
                                          ? QStringLiteral("process value out of range (") +
                                                FloatToStr(r.ProcessValue) + u')'
                                          : QString::fromLatin1(r.Status)));
        node.AddData(Now(), NaN, NaN, NaN);
    } else {
        node.AddData(Now(), r.ProcessValue, r.WorkingSetpoint, r.OutputPower);
    }
    ApplySegment(engine, node, instrument.Port, instrument.Address);
    engine.Feedback.Add(QStringLiteral("Measuring loop ET done"));
    engine.Feedback.Add(QString());
}

// Chooses the protocol by IDString: GSC, ELFLOW on its own serial port, or ELFLOW behind the flow
// server. Any other ID only notes a failure and adds no row.
void FlowStep(TMeasuringEngine& engine, TMeasurementNode& node) {
    const TDevice instrument = InstrumentData(node);
    if (instrument.IDString == QLatin1String("GSC")) {
        const TGscReading r = ReadGscFlow(instrument.Port, instrument.Address);
        if (r.Valid) {
            node.AddData(Now(), r.Flow, r.Setpoint, 0);
        } else {
            node.AddData(Now(), NaN, NaN, NaN);
            engine.NoteFailure(node, DeviceLabel(instrument) + QStringLiteral(": ") +
                                         (r.Status.isEmpty() ? QStringLiteral("no valid reading")
                                                             : QString::fromLatin1(r.Status)));
        }
    } else if (IsSerialElflow(instrument)) {
        SerialElflowReading(engine, node, instrument);
    } else if (instrument.IDString == QLatin1String("ELFLOW")) {
        double value = -1;
        // value starts at -1, and -1 is also taken as "no reading". So unless the call stores
        // another value, this counts as a failure.
        RunInMainThread([&] { value = FlowServerReadMeasured(FlowServiceName, instrument.Address); });
        if (value != -1) {
            node.AddData(Now(), value, NaN, 0);
        } else {
            node.AddData(Now(), NaN, NaN, NaN);
            engine.NoteFailure(node, QStringLiteral("ELFLOW at address ") +
                                         QString::number(instrument.Address) +
                                         QStringLiteral(" behind the flow server ") +
                                         FlowServiceName + QStringLiteral(": no reading"));
        }
    } else {
        engine.NoteFailure(node, QStringLiteral("unknown mass-flow controller ") +
                                     instrument.IDString);
    }
}

// The AF3Value set by Furnace decides whether anything is written. Rows carry AFTime, the time of
// the evaluation, not the time of the write.
void FurnaceAction(TMeasuringEngine& engine, TMeasurementNode& node) {
    if (node.AF3Value == 0) {
        node.AddData(node.AFTime, node.AF1Value, node.AF2Value, 0);
        return;
    }
    const TDevice instrument = InstrumentData(node);
    QThread::msleep(100);
    const TSetpointApply a =
        ApplyEurothermSetpoint(instrument.Port, instrument.Address, node.AF1Value, node.AF2Value);
    const QString text = QStringLiteral("New setpoint for ") + node.Instrument +
                         QStringLiteral(" SP:%1 RR:%2").arg(node.AF1Value).arg(node.AF2Value);
    // A confirmed setpoint is stored with AF3Value (1) in the third field, and an unconfirmed one
    // with -1. LastSendFailed reads that -1 in the next Furnace evaluation and forces a resend
    // even if the values have not changed.
    if (a.Confirmed) {
        engine.Feedback.Add(text);
        node.AddData(node.AFTime, node.AF1Value, node.AF2Value, node.AF3Value);
    } else {
        engine.Feedback.Add(text + QStringLiteral(" Failed!"));
        engine.NoteFailure(node, DeviceLabel(instrument) + QStringLiteral(": setpoint not confirmed: ") +
                                     (a.Status.isEmpty() ? QStringLiteral("read-back differs")
                                                         : QString::fromLatin1(a.Status)));
        node.AddData(node.AFTime, node.AF1Value, node.AF2Value, -1);
    }
}

// GSC controllers are written in every loop regardless of AM3B, with NaN in the row's third field.
// Both ELFLOW paths follow AM3B in the same way as SerialElflowSetpoint.
void FlowAction(TMeasuringEngine& engine, TMeasurementNode& node) {
    const TDevice instrument = InstrumentData(node);
    const double value = node.AM1Value;
    if (instrument.IDString == QLatin1String("GSC")) {
        if (WriteGscSetpoint(instrument.Port, instrument.Address, value)) {
            node.AddData(node.AMTime, value, NaN, NaN);
        } else {
            node.AddData(node.AMTime, NaN, NaN, NaN);
            engine.NoteFailure(node, DeviceLabel(instrument) + QStringLiteral(": setpoint not written"));
        }
    } else if (IsSerialElflow(instrument)) {
        SerialElflowSetpoint(engine, node, instrument);
    } else if (instrument.IDString == QLatin1String("ELFLOW")) {
        if (node.AM3B != 1) {
            node.AddData(Now(), value, NaN, 0);
            return;
        }
        bool ok = false;
        RunInMainThread([&] { ok = FlowServerWriteSetpoint(FlowServiceName, instrument.Address, value); });
        if (ok) {
            node.AddData(Now(), value, NaN, 1);
        } else {
            node.AddData(Now(), NaN, NaN, 0);
            engine.NoteFailure(node, QStringLiteral("ELFLOW at address ") +
                                         QString::number(instrument.Address) +
                                         QStringLiteral(" behind the flow server ") +
                                         FlowServiceName + QStringLiteral(": setpoint not written"));
        }
    } else {
        // An unknown controller gets only a feedback line: no failure is noted and no row is
        // added.
        engine.Feedback.Add(QStringLiteral("Flow action: unknown mass-flow controller ") +
                            instrument.IDString);
    }
}

// The bytes of one binary broadcast line: decimal numbers from its start up to the first word
// that is not a non-negative integer, each modulo 256.
QByteArray BroadcastBytes(const QString& line) {
    QByteArray bytes;
    for (const QString& word : line.split(u' ', Qt::SkipEmptyParts)) {
        bool ok = false;
        const qulonglong n = word.toULongLong(&ok);
        // toULongLong accepts a leading '+', which is refused here so that only plain digits
        // count. Example: "1 2 300 x 7" gives the bytes 1, 2 and 44 (300 modulo 256), then stops
        // at x and drops the 7.
        if (!ok || word.startsWith(u'+'))
            break;
        bytes.append(static_cast<char>(n % 256));
    }
    return bytes;
}

// Each line of AUCOMBinary that yields bytes goes out as its own write on a newly configured port
// at 115200 baud, with 100 ms between lines. The formatted AUCOMValue is sent as text at 9600 baud
// with a trailing CR only when no line yields bytes.
void BroadcastAction(TMeasuringEngine& engine, TMeasurementNode& node) {
    if (node.AUCOM.isEmpty()) {
        engine.Feedback.Add(QStringLiteral("AUCOM broadcast not performed, port not defined"));
        return;
    }
    bool sent = false;
    for (QString line : node.AUCOMBinary.split(u'\n')) {
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QByteArray bytes = BroadcastBytes(line);
        // Empty lines, and lines whose first word is not a number, are skipped.
        if (bytes.isEmpty())
            continue;
        TSerialPort3 port;
        port.SetDebug(true);
        port.SetBaudRate(115200);
        port.SetStopBits(2);
        port.SetParity(0);
        port.SetWindowsReadLoopTimeoutMS(5);
        port.SetReadoutTimeoutMS(50);
        port.SetPort(node.AUCOM);
        TSerialResponse3 response;
        port.SendData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<int>(bytes.size()), response, false);
        QThread::msleep(100);
        sent = true;
    }
    if (sent)
        return;
    const QString text = FormatWithSeparator(node.AUCOMNumberFormat, node.AUCOMValue);
    TSerialPort port;
    port.SetBaudRate(9600);
    port.SetStopBits(0);
    port.SetParity(0);
    port.SetPort(node.AUCOM);
    TSerialResponse response;
    // The length counts the characters plus the CR. In the 8-bit code page each character is one
    // byte, so the length matches the encoded data.
    port.SendData(reinterpret_cast<const uint8_t*>(ToWindows1252(text + u'\r').constData()),
                  static_cast<int>(text.size() + 1), response, false);
    // A non-empty status is taken to mean the port could not be opened. The row then holds NaN in
    // place of the value.
    if (!response.Status.isEmpty()) {
        engine.Feedback.Add(QStringLiteral("AUCOM broadcast not performed, port could not be opened"));
        engine.NoteFailure(node, QStringLiteral("broadcast on ") + node.AUCOM + QStringLiteral(": ") +
                                     QString::fromLatin1(response.Status));
        node.AddData(Now(), NaN, NaN, NaN);
        return;
    }
    engine.Feedback.Add(QStringLiteral("AUCOM broadcast: ") + text);
    node.AddData(Now(), node.AUCOMValue, NaN, NaN);
}

} // namespace

// The AG values come from Gpib in actionvalues, already tied to their bounds and substituted into
// AGGPIBEvaluated. If the raw code names a placeholder whose value is NaN, nothing is sent. The
// row with the three values at the AG time is added either way.
void GPIBAction(TMeasuringEngine&, TMeasurementNode& node, IInstrumentContext* context) {
    const TDevice instrument = InstrumentData(node);
    TPrologix adapter;
    adapter.SetWindowsReadLoopTimeoutMS(250);
    adapter.SetReadoutTimeoutMS(2000);
    adapter.SetEOIonSend(true);
    adapter.SetEOTEnabled(false);
    adapter.SetAutoRead(false);
    adapter.SetPort(instrument.Port);
    adapter.SetAddress(static_cast<quint32>(instrument.Address));
    const QString& code = node.AGGPIBCode;
    const bool missing = (code.contains(QLatin1String("$AG1")) && std::isnan(node.AG1Value)) ||
                         (code.contains(QLatin1String("$AG2")) && std::isnan(node.AG2Value)) ||
                         (code.contains(QLatin1String("$AG3")) && std::isnan(node.AG3Value));
    if (!missing)
        ParseAndSendGPIB(node, node.AGGPIBEvaluated, adapter, context);
    node.AddData(node.GetAGTime(), node.AG1Value, node.AG2Value, node.AG3Value);
}

// GPIBAction takes an extra instrument context and is not among the handlers registered here.
void RegisterControllerSteps() {
    TMeasuringEngine::RegisterNodeStep(QStringLiteral("ET"), TemperatureStep);
    TMeasuringEngine::RegisterNodeStep(QStringLiteral("FL"), FlowStep);
    TMeasuringEngine::RegisterNodeStep(QStringLiteral("AU/Furnace"), FurnaceAction);
    TMeasuringEngine::RegisterNodeStep(QStringLiteral("AU/Flow"), FlowAction);
    TMeasuringEngine::RegisterNodeStep(QStringLiteral("AU/COM"), BroadcastAction);
}
