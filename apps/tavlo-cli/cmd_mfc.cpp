// requires: tavlo_instruments
// tavlo-cli mfc: the mass-flow tool of the Tools page, for Vögtlin ("GSC") and "ELFLOW"
// controllers on a port and for "ELFLOW" controllers behind the flow server.
#include "cli.h"

#include "tavlo/elflow.h"
#include "tavlo/flowserver.h"
#include "tavlo/folders.h"
#include "tavlo/numformat.h"
#include "tavlo/portmap.h"
#include "tavlo/voegtlinport.h"

#include <QFileInfo>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

namespace {
// Exactly one of --port or --service is required. --model goes only with --port, and an action
// must follow.
const QString Usage = QStringLiteral(
    "usage: tavlo-cli mfc (--port NAME [--model GSC|ELFLOW] | --service NAME) --addr N "
    "[--data-folder DIR] (read | set VALUE [--gas INDEX] | alarms)");

// Captions are padded to the same width by the callers, so the " : " separators line up.
void Line(const QString& caption, const QString& value) { Out(caption + QStringLiteral(" : ") + value + u'\n'); }

QString Number(double value) { return FloatToStrDot(value); }

// Adds a hint on stderr only when the port's mapped device path does not exist; otherwise it
// prints nothing.
void NoDevice(const QString& port) {
    if (!QFileInfo::exists(DevicePathOf(port)))
        Err(QStringLiteral("mfc: there is no device %1 for port %2 (port map: %3)")
                .arg(DevicePathOf(port), port, PortMapPath()));
}

int GscRead(const QString& port, int address) {
    const TGscToolValues v = ReadGscTool(port, address);
    // On failure the tool's message goes to stdout, where the values would have gone, and the
    // missing-device hint goes to stderr.
    if (!v.Ok) {
        Out(v.Message + u'\n');
        NoDevice(port);
        return 1;
    }
    Line(QStringLiteral("Serial number  "), QString::number(v.SerialNumber));
    Line(QStringLiteral("Measured gas   "), v.GasName);
    Line(QStringLiteral("Unit           "), v.Unit);
    Line(QStringLiteral("Range          "), Number(v.Range));
    Line(QStringLiteral("Totalizer value"), Number(v.Totaliser));
    Line(QStringLiteral("Measured flow  "), Number(v.Flow));
    Line(QStringLiteral("Target flow    "), Number(v.Setpoint));
    Out(QStringLiteral("Active gas type:\n"));
    // One line per gas table entry: the index right-aligned in two columns, its name, and
    // "(active)" on the active entry.
    for (const auto& [index, name] : v.Gases)
        Out(QStringLiteral("  %1 %2%3\n").arg(index, 2).arg(name, index == v.ActiveGas ? QStringLiteral("  (active)") : QString()));
    return 0;
}

int GscSet(const QString& port, int address, double value, int gas) {
    // A negative gas means --gas was not given. The current gas table index is read first, so the
    // write keeps it.
    if (gas < 0) {
        // Keep the active gas: it is written back with the setpoint.
        TVoegtlinPort gsc;
        gsc.SetPort(port);
        gsc.SetWindowsReadLoopTimeoutMS(10);
        gsc.SetReadoutTimeoutMS(50);
        TSerialResponse active;
        gsc.ReadU16(address, GscRegister::GasTableIndex, active);
        // A non-empty status means the read failed; in that case no write is attempted.
        if (!active.Status.isEmpty()) {
            Out(QStringLiteral("Unable to communicate, device possibly busy\n"));
            Out(QStringLiteral("Status : ") + QString::fromLatin1(active.Status) + u'\n');
            NoDevice(port);
            return 1;
        }
        gas = active.AsInteger;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Any returned message means the write failed. On success the controller is read again, so the
    // output shows the new target flow.
    const QStringList messages = WriteGscTool(port, address, value, gas);
    for (const QString& m : messages)
        Out(m + u'\n');
    if (!messages.isEmpty()) {
        NoDevice(port);
        return 1;
    }
    return GscRead(port, address);
}

int GscAlarms(const QString& port, int address) {
    bool ok = false;
    for (const QString& line : ReadGscAlarms(port, address, &ok))
        Out(line + u'\n');
    if (!ok)
        NoDevice(port);
    return ok ? 0 : 1;
}

// Each parameter is requested on its own. A failed one prints an empty value plus an error on
// stderr, and the remaining ones are still requested. The totalizer is not requested and always
// prints 0.
int FlowRead(const QString& service, int channel) {
    const TFlowServerClient client(service);
    const QString topic = FlowTopic(channel);
    bool failed = false;
    auto item = [&](const QString& caption, int parameter) {
        const TFlowServerResult r = client.Request(topic, FlowItem(parameter));
        failed = failed || !r.Ok;
        Line(caption, r.Ok ? r.Text : QString());
        if (!r.Ok)
            Err(QStringLiteral("mfc: ") + FlowItem(parameter) + QStringLiteral(": ") + r.Error);
    };
    item(QStringLiteral("Serial number  "), FlowParam::SerialNumber);
    item(QStringLiteral("Measured gas   "), FlowParam::Gas);
    item(QStringLiteral("Unit           "), FlowParam::Unit);
    item(QStringLiteral("Range          "), FlowParam::Capacity);
    Line(QStringLiteral("Totalizer value"), QStringLiteral("0"));
    item(QStringLiteral("Measured flow  "), FlowParam::Measured);
    return failed ? 1 : 0;
}

int FlowSet(const QString& service, int channel, double value) {
    QString error;
    const bool ok = FlowServerWriteSetpoint(service, channel, value, 2000, &error);
    // The printed value is rounded with nearbyint, so 12.6 prints as 13; the value passed to the
    // write is not rounded.
    Out(QStringLiteral("Target flow %1 to %2 %3: %4\n")
            .arg(static_cast<qint64>(std::nearbyint(value)))
            .arg(service, FlowTopic(channel), ok ? QStringLiteral("accepted") : error));
    return ok ? 0 : 1;
}

int ElflowRead(const QString& port, int node) {
    const TElflowToolValues v = ReadElflowTool(port, node);
    // All values are printed whatever happened. Failures are listed on stderr, and v.Ok decides
    // the exit code.
    Line(QStringLiteral("Serial number  "), v.SerialNumber);
    Line(QStringLiteral("Measured gas   "), v.Gas);
    Line(QStringLiteral("Unit           "), v.Unit);
    Line(QStringLiteral("Range          "), Number(v.Range));
    Line(QStringLiteral("Measured flow  "), Number(v.Flow));
    Line(QStringLiteral("Target flow    "), Number(v.Setpoint));
    for (const QString& failure : v.Failures)
        Err(QStringLiteral("mfc: ") + failure);
    return v.Ok ? 0 : 1;
}

int ElflowSet(const QString& port, int node, double value) {
    QString cause;
    const bool ok = WriteElflowSetpoint(port, node, value, &cause);
    Out(QStringLiteral("Target flow %1 to ELFLOW %2 ADDR:%3: %4\n")
            .arg(static_cast<qint64>(std::nearbyint(value)))
            .arg(port)
            .arg(node)
            .arg(ok ? QStringLiteral("accepted") : cause));
    return ok ? 0 : 1;
}

// The operations of one kind of controller: GSC on a port, ELFLOW on a port, ELFLOW behind
// the flow server. Alarms and a gas index belong to GSC controllers.
struct TMfcKind {
    // The highest valid --addr for this kind; the lowest is 1 for every kind.
    int MaxAddress;
    std::function<int()> Read;
    std::function<int(double value, int gas)> Set;
    bool Gsc;
};

// The lambdas capture port, service and address by reference. They therefore use Mfc's locals at
// call time, including the address parsed after this call, and must not outlive Mfc. Address
// limits are 65535 for the flow server, ProPar::ConnectedNode for ELFLOW and 247 for GSC.
TMfcKind KindOf(const QString& model, const QString& port, const QString& service, int& address) {
    if (!service.isEmpty())
        return {65535, [&] { return FlowRead(service, address); },
                [&](double v, int) { return FlowSet(service, address, v); }, false};
    if (model == QStringLiteral("ELFLOW"))
        return {ProPar::ConnectedNode, [&] { return ElflowRead(port, address); },
                [&](double v, int) { return ElflowSet(port, address, v); }, false};
    return {247, [&] { return GscRead(port, address); },
            [&](double v, int gas) { return GscSet(port, address, v, gas); }, true};
}

int Mfc(const QStringList& arguments) {
    QStringList args = arguments;
    QString port, service, addrText, dataFolder, gasText, model = QStringLiteral("GSC");
    const bool hasPort = TakeOption(args, QStringLiteral("--port"), port);
    const bool hasService = TakeOption(args, QStringLiteral("--service"), service);
    const bool hasAddr = TakeOption(args, QStringLiteral("--addr"), addrText);
    const bool hasGas = TakeOption(args, QStringLiteral("--gas"), gasText);
    const bool hasModel = TakeOption(args, QStringLiteral("--model"), model);
    if (TakeOption(args, QStringLiteral("--data-folder"), dataFolder))
        SetDataFolder(dataFolder);
    port = port.trimmed();
    service = service.trimmed();
    model = model.trimmed().toUpper();
    // The model is upper-cased first, so "elflow" is accepted. --model is refused together with
    // --service, and any model other than GSC or ELFLOW is refused.
    if (hasPort == hasService || (hasPort && port.isEmpty()) || (hasService && service.isEmpty()) ||
        (hasModel && (hasService || (model != QStringLiteral("GSC") && model != QStringLiteral("ELFLOW")))) ||
        !hasAddr || args.isEmpty()) {
        Err(Usage);
        return 2;
    }
    int address = 0;
    // The kind is chosen before the address is parsed, because the allowed range depends on it.
    const TMfcKind kind = KindOf(model, port, service, address);
    bool ok = false;
    address = addrText.trimmed().toInt(&ok);
    if (!ok || address < 1 || address > kind.MaxAddress) {
        Err(QStringLiteral("mfc: --addr must be a controller address (channel, node 1 ... 128 of an "
                           "ELFLOW), not \"") + addrText + u'"');
        return 2;
    }
    int gas = -1;
    // --gas is refused for non-GSC kinds. The comma expression parses into gas and then tests ok,
    // and the index must lie in 0..65535.
    if (hasGas && (!kind.Gsc || !(gas = gasText.trimmed().toInt(&ok), ok) || gas < 0 || gas > 65535)) {
        Err(QStringLiteral("mfc: --gas must be a gas table index of a Voegtlin controller"));
        return 2;
    }
    // Each action must be followed by exactly its arguments: none for read and alarms, one value
    // for set. Anything else prints the usage.
    const QString action = args.takeFirst();
    if (action == QStringLiteral("read") && args.isEmpty())
        return kind.Read();
    if (action == QStringLiteral("alarms") && args.isEmpty()) {
        if (!kind.Gsc) {
            Err(QStringLiteral("mfc: alarms are read from Voegtlin controllers on a port only"));
            return 2;
        }
        return GscAlarms(port, address);
    }
    if (action == QStringLiteral("set") && args.size() == 1) {
        double value = 0;
        // Only '.' is accepted as the decimal mark, and infinities and NaN are refused.
        if (!TryTextToFloat(args[0], u'.', value) || !std::isfinite(value)) {
            Err(QStringLiteral("mfc: set takes a number with '.' as decimal mark, not \"") + args[0] + u'"');
            return 2;
        }
        // For the ELFLOW and flow-server kinds the gas argument is ignored; it is always -1 there,
        // since --gas is refused for them.
        return kind.Set(value, gas);
    }
    Err(Usage);
    return 2;
}
} // namespace

TAVLO_CLI_COMMAND(mfc, "mfc",
                  "mfc (--port NAME [--model GSC|ELFLOW] | --service NAME) --addr N [--data-folder "
                  "DIR] (read | set VALUE [--gas INDEX] | alarms)   the mass-flow tool",
                  Mfc);
