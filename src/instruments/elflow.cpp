/*
 * Reads and writes a flow instrument over the ProPar protocol. Every call builds its own
 * TProParPort for the named port. Answers become TElflowReading values whose Value is NaN on
 * failure, and each failure is logged. The measured-value read retries within fixed limits. The
 * setpoint write checks its range before any port is opened. The tool read asks for six items in
 * order and stops asking once the instrument cannot be reached.
 */
#include "tavlo/elflow.h"

#include "tavlo/flowserver.h"
#include "tavlo/log.h"
#include "tavlo/portmap.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace {
const QString KInstrument = QStringLiteral("ELFLOW");

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

void SetUp(TProParPort& propar, const QString& port) {
    propar.SetPort(port);
    propar.SetInstrument(KInstrument);
}

TElflowReading Reading(const TProParAnswer& answer) {
    TElflowReading r;
    r.Ok = answer.Ok();
    // NaN on failure keeps a failed read from passing for a real reading of 0.
    r.Value = answer.Ok() ? answer.Number : std::numeric_limits<double>::quiet_NaN();
    r.Text = answer.Text;
    r.Cause = answer.Error;
    if (!r.Ok)
        LogLine(r.Cause);
    return r;
}

// Asking again cannot help: the port cannot be used, or the instrument said no.
bool Hopeless(const TProParAnswer& answer) {
    return answer.Outcome == TProParOutcome::PortFailure ||
           (answer.Outcome == TProParOutcome::Status && ProPar::IsFinalStatus(answer.Code));
}

bool Unreachable(const TProParAnswer& answer) {
    return answer.Outcome == TProParOutcome::NoAnswer || answer.Outcome == TProParOutcome::PortFailure;
}
} // namespace

bool ElflowOnFlowServer(const QString& port) {
    const QString name = port.trimmed();
    // True only for a name that contains "DDE", is not a path, and for which DevicePathOf gives
    // its "/dev/" + name default.
    if (!name.contains(QLatin1String("DDE")) || name.startsWith(u'/'))
        return false;
    return DevicePathOf(name) == QStringLiteral("/dev/") + name; // not a name of [Ports]
}

TElflowReading ReadElflowItem(const QString& port, int node, int item) {
    TProParPort propar;
    SetUp(propar, port);
    return Reading(propar.ReadItem(node, item));
}

TElflowReading ReadElflowMeasured(const QString& port, int node) {
    TProParPort propar;
    SetUp(propar, port);
    TProParAnswer answer;
    bool silentBefore = false;
    int tries = 0;
    // At most six reads with 50 ms between them. The loop stops on success, on a hopeless answer,
    // or on two silent answers in a row. Silent, other failure, silent does not stop it, because
    // the silences are not consecutive.
    while (tries < 6) {
        if (tries > 0)
            Pause(50);
        answer = propar.ReadItem(node, FlowParam::Measured);
        ++tries;
        const bool silent = answer.Outcome == TProParOutcome::NoAnswer;
        if (answer.Ok() || Hopeless(answer) || (silent && silentBefore))
            break;
        silentBefore = silent;
    }
    if (!answer.Ok() && tries > 1)
        answer.Error += QStringLiteral(" (asked %1 times)").arg(tries);
    return Reading(answer);
}

bool WriteElflowSetpoint(const QString& port, int node, double value, QString* cause) {
    // Rounds to the nearest integer in the current rounding mode, where a tie such as 2.5 gives 2.
    // NaN fails both comparisons, so it is rejected along with infinities and values out of range.
    const double rounded = std::isfinite(value) ? std::nearbyint(value) : value;
    TProParAnswer answer;
    if (!(rounded >= 0 && rounded <= ProPar::FullScale)) {
        answer.Error = QStringLiteral("%1 %2 ADDR:%3, P(9) setpoint: nothing written: %4 is outside "
                                      "0 ... %5 (0 ... 100 % of the capacity)")
                           .arg(KInstrument, port)
                           .arg(node)
                           .arg(value)
                           .arg(ProPar::FullScale);
    } else {
        TProParPort propar;
        SetUp(propar, port);
        answer = propar.WriteItem(node, FlowParam::Setpoint, rounded);
    }
    if (!answer.Ok())
        LogLine(answer.Error);
    // The caller gets answer.Error whether or not the write succeeded.
    if (cause)
        *cause = answer.Error;
    return answer.Ok();
}

bool ValidateElflow(const QString& port, int node, QString* answer) {
    const TElflowReading r = ReadElflowItem(port, node, FlowParam::DeviceType);
    const bool valid = r.Ok && r.Text.trimmed() == QLatin1String("DMFC");
    if (answer)
        *answer = valid || !r.Ok ? (r.Ok ? r.Text : r.Cause)
                                 : QStringLiteral("%1 %2 ADDR:%3 is a \"%4\", not a DMFC")
                                       .arg(KInstrument, port)
                                       .arg(node)
                                       .arg(r.Text);
    return valid;
}

TElflowToolValues ReadElflowTool(const QString& port, int node) {
    TProParPort propar;
    SetUp(propar, port);
    TElflowToolValues values;
    bool stop = false;
    auto read = [&](int item) {
        // Once stop is set, later items are not asked and get a default answer that is not added
        // to Failures.
        if (stop)
            return TProParAnswer{};
        const TProParAnswer answer = propar.ReadItem(node, item);
        if (!answer.Ok()) {
            values.Failures.append(answer.Error);
            LogLine(answer.Error);
            // Only a silent instrument or a port failure stops the sequence; other failures are
            // recorded and the remaining items are still read.
            stop = Unreachable(answer);
        }
        return answer;
    };
    values.SerialNumber = read(FlowParam::SerialNumber).Text;
    values.Gas = read(FlowParam::Gas).Text;
    values.Unit = read(FlowParam::Unit).Text;
    values.Range = read(FlowParam::Capacity).Number;
    values.Flow = read(FlowParam::Measured).Number;
    values.Setpoint = read(FlowParam::Setpoint).Number;
    values.Ok = values.Failures.isEmpty();
    return values;
}
