// Device discovery and validation of the session's device tree (Devices page).
#include "tavlo/devicesearch.h"

#include "tavlo/session.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include "tavlo/catalogue.h"
#include "tavlo/device.h"
#include "tavlo/elflow.h"
#include "tavlo/eurotherm.h"
#include "tavlo/flowserver.h"
#include "tavlo/lan.h"
#include "tavlo/log.h"
#include "tavlo/portmap.h"
#include "tavlo/posixserial.h"
#include "tavlo/prologix.h"
#include "tavlo/serialport.h"
#include "tavlo/userinteraction.h"
#include "tavlo/voegtlinport.h"
#include "tavlo/zhinst.h"
#include "tavlo/ziapi.h"

namespace {

// Exact text of the level-1 node placed under a port root when a Prologix converter answers there;
// adding GPIB devices, identifying them, pruning silent ones and validating adapters all find the
// adapter node by comparing against this string.
const QString KAdapterNode = QStringLiteral("Prologix USB-GPIB device");
// Prefix of a provisional Eurotherm line, followed by the Modbus address. The prefix is 31
// characters long, which is why IdentifyEurotherms reads the address with mid(31, 3).
const QString KUnidentifiedEurotherm = QStringLiteral("Unidentified Eurotherm at ADDR:");
// Highest address FindEurotherms tries on one port; at most three digits, so it fits the three
// characters IdentifyEurotherms reads back.
constexpr int KMaxModbusAddress = 247;

// Blocks the calling thread outright; no events are processed while it waits.
void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The user interface is refreshed between the steps of a long operation.
void Refresh() {
    // Skipped when no application object exists, so the search can run without one.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

// Name of the interface type for the identification dump in the Devices log; ditUndefined and any
// value outside the switch both give "ditUndefined".
QString InterfaceName(TDeviceInterfaceType type) {
    switch (type) {
    case ditGPIB:
        return QStringLiteral("ditGPIB");
    case ditAPIZ:
        return QStringLiteral("ditAPIZ");
    case ditLAN:
        return QStringLiteral("ditLAN");
    case ditModbus:
        return QStringLiteral("ditModbus");
    case ditUndefined:
        break;
    }
    return QStringLiteral("ditUndefined");
}

// Raw reply stripped of blanks and control characters and read as Latin-1. An empty result is what
// the callers take as "no answer".
QString Reply(const TSerialResponse& r) {
    return QString::fromLatin1(TrimBlanksAndControls(r.Response));
}

// Command text as Latin-1 bytes with a carriage return appended, the form passed to Send2.
QByteArray Line(const QString& text) {
    return text.toLatin1() + '\r';
}

// Root lines are recognised by text alone: API and LAN by exact match after trimming, DDE by the
// substring anywhere in the line.
bool IsApiRoot(const QString& text) {
    return text.trimmed() == QLatin1String("API");
}
bool IsLanRoot(const QString& text) {
    return text.trimmed() == QLatin1String("LAN");
}
bool IsDdeRoot(const QString& text) {
    return text.contains(QLatin1String("DDE"));
}

// Stops the engine timer and shows the busy cursor and a status text for its lifetime.
class TLongOperation {
public:
    // Records whether the timer was running before stopping it. It then waits for the engine, so
    // the long operation does not overlap an engine step.
    TLongOperation(TTavloSession& session, const QString& status)
        : FSession(session), FTimerWasActive(session.TimerActive()) {
        FSession.StopTimer();
        FSession.WaitForEngine();
        UserInteraction().SetBusy(true);
        FSession.SetStatusText(status);
    }
    // Undoes the constructor on every way out of the enclosing scope, early returns included. The
    // timer is restarted only if it was running before, so a timer stopped by the user stays
    // stopped.
    ~TLongOperation() {
        FSession.SetStatusText(QString());
        UserInteraction().SetBusy(false);
        if (FTimerWasActive) FSession.StartTimer();
    }
    // Not copyable, so the restore in the destructor runs exactly once.
    TLongOperation(const TLongOperation&) = delete;
    TLongOperation& operator=(const TLongOperation&) = delete;

private:
    TTavloSession& FSession;
    bool FTimerWasActive;
};

} // namespace

// ---- Search ----

TDeviceSearch::TDeviceSearch(TTavloSession& session)
    : FSession(session), FTree(session.DeviceTree) {}

// Every progress and error line of search and validation goes to the session's device memo through
// here.
void TDeviceSearch::Memo(const QString& line) {
    FSession.AddDeviceMemo(line);
}

namespace {
// The last GPIB address to scan, asked of the user; false when no number was given.
bool AskLastAddress(int& lastAddress) {
    // Preset answer shown in the input box; the user may overwrite it.
    QString answer = QStringLiteral("30");
    if (!UserInteraction().InputQuery(
            QStringLiteral("GPIB range"),
            QStringLiteral("Provide the last GPIB address to scan (1-30)"), answer))
        return false;
    // Only the number format is checked here; a non-number gives false, and the 0..30 range is
    // checked by Search.
    bool ok = false;
    lastAddress = answer.trimmed().toInt(&ok);
    return ok;
}

// Marks the search under way for its lifetime.
struct TRunningScope {
    bool& Running;
    explicit TRunningScope(bool& running) : Running(running) { Running = true; }
    ~TRunningScope() { Running = false; }
    TRunningScope(const TRunningScope&) = delete;
    TRunningScope& operator=(const TRunningScope&) = delete;
};
} // namespace

// A negative lastAddress means "ask the user". For example, Search(-1) with the answer "12" polls
// addresses 0..12, while an answer of "40" or a cancelled box returns false before the tree is
// touched.
bool TDeviceSearch::Search(int lastAddress) {
    if (lastAddress < 0 && !AskLastAddress(lastAddress)) return false;
    if (lastAddress < 0 || lastAddress > 30) return false;

    // Declared before the running flag, so it is destroyed after it: FRunning is cleared first,
    // then status, cursor and timer are restored.
    TLongOperation operation(FSession, QStringLiteral("Searching for instruments"));
    TRunningScope running(FRunning);
    // Cleared here so that a stop request left over from an earlier run does not end this one at
    // once.
    FStop = false;
    BeginSearch();

    // BeginSearch has already cleared the tree and marked it unvalidated. An empty port list
    // therefore leaves an empty, unvalidated setup, without the "stopped" message.
    const QStringList ports = ExistingPorts();
    if (ports.isEmpty()) {
        Memo(QStringLiteral("No Com ports found, cannot continue"));
        return false;
    }
    // Every existing port becomes a root, and each one is initialized with address 0, EOS 0 and an
    // empty ID string before any scanning.
    for (const QString& port : ports) {
        FTree.AddRoot(port);
        InitializeGPIBInstrument(port, 0, 0, QString());
    }
    Memo(QStringLiteral("Added ") + QString::number(ports.size()) + QStringLiteral(" COM ports"));
    Refresh();

    // The first three steps return false only when FStop is seen. The || chain stops at the first
    // of them and reports the search as stopped, with the tree kept as far as it got.
    QStringList adapterPorts;
    if (!FindAdapters(ports, adapterPorts) || !PollGpibAddresses(adapterPorts, lastAddress) ||
        !IdentifyGpibDevices())
        return Stopped();
    // Runs after all GPIB identification, so only nodes whose last terminator attempt failed are
    // removed.
    RemoveSilentGpibDevices();
    // Eurotherm scanning comes after the GPIB pruning and uses only roots that still have no
    // children, that is, ports without an adapter.
    if (!FindEurotherms(ports)) return Stopped();
    IdentifyEurotherms();
    FinishSearch();
    return true;
}

void TDeviceSearch::BeginSearch() {
    FTree.Clear();
    FSession.ClearDeviceMemo();
    // The tree no longer is the one that was validated.
    FSession.SetDevicesValidated(false);
    // Records the setup ID of the now empty tree, so the session no longer refers to the previous
    // setup.
    FSession.SetDeviceSetupID(FTree.DeviceSetupID());
    Memo(QStringLiteral("Scanning for hardware will take some time. The program will not "
                        "respond to user input during the search."));
    Memo(QString());
    Memo(QStringLiteral("Scanning for hardware COM ports or for virtual COM ports (USB)"));
    Refresh();
}

// Probes each port in order. adapterPorts receives the ports with a converter in that same order,
// and every root whose text equals the port gets an adapter child.
bool TDeviceSearch::FindAdapters(const QStringList& ports, QStringList& adapterPorts) {
    for (const QString& port : ports) {
        if (FStop) return false;
        Memo(QStringLiteral("  Scanning serial port ") + port +
             QStringLiteral(" for Prologix USB-GPIB converter"));
        QByteArray version;
        if (IsPrologixAdapter(port, &version)) {
            Memo(QStringLiteral("    Found Prologix USB-GPIB converter on port: ") + port);
            Memo(QStringLiteral("      Version: ") +
                 QString::fromLatin1(TrimBlanksAndControls(version)));
            // Children(-1) yields the root nodes.
            for (int root : FTree.Children(-1))
                if (FTree.Node(root).Text == port) FTree.AddChild(root, KAdapterNode);
            adapterPorts.append(port);
        } else {
            Memo(QStringLiteral("    No Prologix on this port"));
        }
        Refresh();
    }
    return true;
}

// GPIB addresses answering a serial poll.
bool TDeviceSearch::PollGpibAddresses(const QStringList& adapterPorts, int lastAddress) {
    for (const QString& port : adapterPorts) {
        TPrologix adapter;
        adapter.SetPort(port);
        adapter.SetReadoutTimeoutMS(2000);
        TPrologix::SendDefaults(adapter);
        Memo(QStringLiteral("Scanning port ") + port +
             QStringLiteral(" for GPIB devices, addresses ") + QString::number(0) +
             QStringLiteral("..") + QString::number(lastAddress));
        for (int a = 0; a <= lastAddress; ++a) {
            if (FStop) return false;
            TSerialResponse r;
            adapter.SerialPollAt(static_cast<quint32>(a), r);
            const QString reply = Reply(r);
            if (reply.isEmpty()) {
                Memo(QStringLiteral("  Serial poll ") + QString::number(a) +
                     QStringLiteral(" does not respond"));
                continue;
            }
            Memo(QStringLiteral("  Serial poll ") + QString::number(a) +
                 QStringLiteral(" responds: ") + reply);
            AddUnidentifiedGpibDevice(port, a);
            Refresh();
        }
    }
    return true;
}

// Appends the device under the first adapter node whose parent root is the port. If no such node
// exists, nothing is added. For example, address 5 gives "Unidentified ? at ADDR:5 GPIB GPIB".
void TDeviceSearch::AddUnidentifiedGpibDevice(const QString& port, int address) {
    for (int i = 0; i < FTree.Count(); ++i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        if (n.Level == 1 && n.Text == KAdapterNode && FTree.Node(n.Parent).Text == port) {
            FTree.AddChild(i, QStringLiteral("Unidentified ? at ADDR:") + QString::number(address) +
                                  QStringLiteral(" GPIB GPIB"));
            return;
        }
    }
}

// Walks nodes by index. This is valid because IdentifyGpibDevice only rewrites node text and never
// adds or removes nodes. FStop is checked before each device.
bool TDeviceSearch::IdentifyGpibDevices() {
    for (int i = 0; i < FTree.Count(); ++i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        if (n.Level != 2 || FTree.Node(n.Parent).Text != KAdapterNode) continue;
        if (FStop) return false;
        IdentifyGpibDevice(i);
        Refresh();
    }
    return true;
}

// Identification over the four terminator codes: the first that gives an "*IDN?" answer with
// a clear status names the device.
void TDeviceSearch::IdentifyGpibDevice(int i) {
    // The port comes from the node's root and the address from parsing the node's own line. The
    // block that follows dumps the parsed fields into the log before any traffic.
    const QString port = FTree.Node(FTree.Root(i)).Text;
    const TDevice d = FTree.DeviceFromTreeNode(i);
    Memo(QStringLiteral("Identify device ") + FTree.Node(i).Text);
    Memo(QStringLiteral("Role      : ") + d.Role);
    Memo(QStringLiteral("IDString  : ") + d.IDString);
    Memo(QStringLiteral("Address   : ") + QString::number(d.Address));
    Memo(QStringLiteral("IP Adress : ") + d.IPAddress);
    Memo(QStringLiteral("Port      : ") + d.Port);
    Memo(QStringLiteral("ZNodePath : ") + d.ZNodePath);
    Memo(QStringLiteral("Interface : ") + InterfaceName(d.InterfaceType));
    const int a = d.Address;
    TPrologix adapter;
    adapter.SetPort(port);
    // A short 100 ms timeout for sending the controller settings, then 2000 ms for the
    // identification reads.
    adapter.SetReadoutTimeoutMS(100);
    adapter.SendControllerSettings(static_cast<quint32>(a));
    adapter.SetReadoutTimeoutMS(2000);
    // Each attempt clears the status with *CLS, sets terminator e, asks *IDN?, waits 100 ms, reads
    // until EOI and then serial polls. For example, a non-empty answer with status "16" fails that
    // attempt and the next terminator is tried.
    for (int e = 0; e <= 3; ++e) {
        TSerialResponse r;
        adapter.Send2(Line(QStringLiteral("*CLS")), false, r);
        adapter.SendTerminator(e);
        adapter.Send2(Line(QStringLiteral("*IDN?")), false, r);
        Pause(100);
        TSerialResponse answerResponse, statusResponse;
        adapter.ReadUntilEOI(answerResponse);
        adapter.SerialPollSelected(statusResponse);
        const QString answer = QString::fromLatin1(answerResponse.Response);
        const QString status = Reply(statusResponse);
        if (!answer.isEmpty() && status == QLatin1String("0")) {
            const QString trimmed = answer.trimmed();
            // The role is derived from the trimmed identification text, and the node's line is
            // rewritten with the terminator code that worked.
            FTree.SetText(i, IdentifiedGpibDeviceLine(IdentifyRole(trimmed), port, a, e, trimmed));
            Memo(QStringLiteral("  ") + FTree.Node(i).Text);
            return;
        }
        // Each failed attempt overwrites the line. After the fourth failure the e = 3 line
        // remains, and that is the text RemoveSilentGpibDevices later inspects.
        FTree.SetText(i, NoResponseDeviceLine(port, a, e));
        Memo(FTree.Node(i).Text);
        Memo(QStringLiteral("  *IDN?: ") + answer);
        Memo(QStringLiteral("  ++spoll:") + QString::fromLatin1(statusResponse.Response));
    }
}

// Runs backwards so that removing a node does not shift the indices of nodes not yet visited.
void TDeviceSearch::RemoveSilentGpibDevices() {
    for (int i = FTree.Count() - 1; i >= 0; --i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        if (n.Level == 2 && FTree.Node(n.Parent).Text == KAdapterNode &&
            n.Text.contains(QLatin1String("No-response"), Qt::CaseInsensitive))
            FTree.Remove(i);
    }
}

// Eurotherm controllers on the ports without an adapter: addresses 1, 2, ... up to the first
// that does not answer.
bool TDeviceSearch::FindEurotherms(const QStringList& ports) {
    for (const QString& port : ports) {
        int root = -1;
        for (int r : FTree.Children(-1))
            if (FTree.Node(r).Text == port) root = r;
        if (root < 0 || !FTree.Children(root).isEmpty()) continue;
        for (int g = 1; g <= KMaxModbusAddress; ++g) {
            if (FStop) return false;
            Memo(QStringLiteral("  Scanning ") + port + QStringLiteral(" address ") +
                 QString::number(g));
            if (!TestEurotherm(port, g)) {
                Memo(QStringLiteral("    ") + port + QStringLiteral(" address ") +
                     QString::number(g) +
                     QStringLiteral(" did not respond - Stopped looking from this port"));
                break;
            }
            Memo(QStringLiteral("    Found Eurotherm at ") + port + QStringLiteral(" address ") +
                 QString::number(g));
            FTree.AddChild(root, KUnidentifiedEurotherm + QString::number(g));
            Refresh();
        }
    }
    return true;
}

// Runs backwards because unmatched nodes are removed. The address is read from the fixed prefix
// position, so "Unidentified Eurotherm at ADDR:12" yields "12".
void TDeviceSearch::IdentifyEurotherms() {
    for (int i = FTree.Count() - 1; i >= 0; --i) {
        const QString text = FTree.Node(i).Text;
        if (!text.contains(KUnidentifiedEurotherm)) continue;
        const QString address = text.mid(31, 3);
        const QString port = FTree.Node(FTree.Root(i)).Text;
        Memo(QStringLiteral("  Query model of Eurotherm at Port:") + port +
             QStringLiteral(" ADDR:") + address);
        const QString model = DetectEurothermModel(port, address.toInt());
        // A four-character result is taken as the model. Any other text is logged as the reason
        // and the node is dropped.
        if (model.size() == 4) {
            Memo(QStringLiteral("    Found model ") + model);
            FTree.SetText(i, EurothermDeviceLine(model, port, address.toInt()));
        } else {
            Memo(QStringLiteral("    ") + model);
            FTree.Remove(i);
        }
        Refresh();
    }
}

// Initializes the found instruments, then marks the resulting tree validated and records its setup
// ID, without running Validate.
void TDeviceSearch::FinishSearch() {
    Memo(QStringLiteral("Initializing GPIB instruments..."));
    InitializeInstruments();
    Memo(QStringLiteral("Devices scan completed. Consider saving the setup. Naming the save "
                        "file 'default' will automatically load the setup on next "
                        "startup."));
    Memo(QStringLiteral("Note that any loaded setup (including default.tdq) requires "
                        "validation before the devices can be used."));
    FSession.SetDevicesValidated(true);
    FSession.SetDeviceSetupID(FTree.DeviceSetupID());
}

// Logs the stop, leaves the partial tree unvalidated under its own setup ID, and returns false so
// that Search can return it directly.
bool TDeviceSearch::Stopped() {
    Memo(QString());
    Memo(QStringLiteral("Search stopped by the user. The devices found so far are listed; "
                        "the setup is not validated."));
    FSession.SetDevicesValidated(false);
    FSession.SetDeviceSetupID(FTree.DeviceSetupID());
    return false;
}

// Handles level-2 nodes only, outside the API root. Mass flow controllers are skipped; LAN devices
// take the LAN path and all others the GPIB path with the parsed port, address, EOS and ID string.
void TDeviceSearch::InitializeInstruments() {
    for (int i = 0; i < FTree.Count(); ++i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        if (n.Level != 2 || IsApiRoot(FTree.Node(FTree.Root(i)).Text)) continue;
        const TDevice d = FTree.DeviceFromTreeNode(i);
        if (d.Role == QLatin1String("MassFlowController")) continue;
        Memo(QStringLiteral("    Initializing ") + n.Text);
        if (d.InterfaceType == ditLAN)
            InitializeLANInstrument(d);
        else
            InitializeGPIBInstrument(d.Port, d.Address, d.EOS, d.IDString);
        Refresh();
    }
}

// ---- Validation ----

namespace {
// Unattended validation: information boxes become lines of the Devices log and the status
// text; everything else goes to the interaction it wraps.
class TUnattendedInteraction : public IUserInteraction {
public:
    TUnattendedInteraction(IUserInteraction& inner, TTavloSession& session)
        : FInner(inner), FSession(session) {}
    // Never opens a box. The text goes to the log, each non-blank line of it (any line-ending
    // form) goes indented into the Devices log, and the status text gets it on one line. For
    // example, "Port\r\nbusy" is shown as "Port busy".
    void ShowMessage(const QString& text) override {
        LogLine(QStringLiteral("Message (unattended validation): ") + text);
        for (const QString& line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r"))))
            if (!line.trimmed().isEmpty()) FSession.AddDeviceMemo(QStringLiteral("      ") + line);
        Last =
            QString(text).replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
        FSession.SetStatusText(Last);
    }
    bool AskYesNo(const QString& text) override { return FInner.AskYesNo(text); }
    bool AskYesNoTitled(const QString& title, const QString& text) override {
        return FInner.AskYesNoTitled(title, text);
    }
    bool InputQuery(const QString& title, const QString& prompt, QString& value) override {
        return FInner.InputQuery(title, prompt, value);
    }
    void SetStatusText(int panel, const QString& text) override {
        FInner.SetStatusText(panel, text);
    }
    QString StatusText(int panel) const override { return FInner.StatusText(panel); }
    void SetBusy(bool busy) override { FInner.SetBusy(busy); }

    // Empty until the first ShowMessage; each later message overwrites it.
    QString Last; // the last box, on one line

private:
    IUserInteraction& FInner;
    TTavloSession& FSession;
};
} // namespace

// Attended validation runs directly. Unattended validation installs the wrapper only for the
// duration of ValidateNow; the scope closes before the status text is restored, so the wrapped
// interaction is current again.
bool TDeviceSearch::Validate(bool unattended) {
    if (!unattended) return ValidateNow();
    TUnattendedInteraction quiet(UserInteraction(), FSession);
    bool ok = false;
    {
        TUserInteractionScope scope(quiet);
        ok = ValidateNow();
    }
    // The last box stays in the status bar after the validation's own texts.
    if (!quiet.Last.isEmpty()) FSession.SetStatusText(quiet.Last);
    return ok;
}

// Clears the validated flag first, so any failing step leaves the setup unvalidated. The steps run
// in a fixed order and the first failure ends validation; instruments are initialized only after
// all steps pass.
bool TDeviceSearch::ValidateNow() {
    LogLine(QStringLiteral("Entry: Validate devices"));
    TLongOperation operation(FSession, QStringLiteral("Validating instruments"));
    TRunningScope running(FRunning);
    FSession.SetDevicesValidated(false);
    Memo(QString());
    Memo(QStringLiteral("Trying to validate the setup"));
    Memo(QStringLiteral("Count amount of non-empty lines and then items to validate"));
    Refresh();
    if (!ValidateApiAndLan() || !ValidateSerialPorts() || !ValidateAdapters() ||
        !ValidateThirdLevel() || !ValidateControllers() || !ValidateWachendorfs())
        return false;

    Memo(QString());
    Memo(QStringLiteral("Validating devices setup was successful"));
    Memo(QString());
    Memo(QStringLiteral("Initializing possible GPIB and LAN instruments..."));
    InitializeInstruments();
    // Only an analyser this program is connected to can be put into its start state.
    if (TZHInst* mfia = MFIAObject(); mfia && mfia->API().Connected()) {
        Memo(QStringLiteral("Initializing ZAPI instruments..."));
        mfia->InitMFIA();
    }
    Memo(QString());
    Memo(QStringLiteral("Validation finished."));
    FSession.SetDevicesValidated(true);
    return true;
}

// A first pass counts the API and LAN roots, so progress can be shown as validated/total. For
// example, one API and one LAN root give "1/2" and then "2/2".
bool TDeviceSearch::ValidateApiAndLan() {
    Memo(QStringLiteral("Looking for 3rd party APIs and LAN instruments"));
    int validated = 0;
    int total = 0;
    for (int r : FTree.Children(-1))
        if (IsApiRoot(FTree.Node(r).Text) || IsLanRoot(FTree.Node(r).Text)) ++total;
    for (int r : FTree.Children(-1)) {
        const QString rootText = FTree.Node(r).Text;
        const bool api = IsApiRoot(rootText);
        if (api || IsLanRoot(rootText)) {
            if (!(api ? ValidateZhinst(r) : ValidateLan(r))) return false;
            ++validated;
            Memo(QStringLiteral("  Instruments validatded: ") + QString::number(validated) + u'/' +
                 QString::number(total));
        }
        Refresh();
    }
    return true;
}

// "API", "ZHINST" and the analyser's line: the client library, the analyser object and its
// connection.
bool TDeviceSearch::ValidateZhinst(int root) {
    Memo(QStringLiteral("  API found"));
    if (root + 2 >= FTree.Count()) {
        Memo(QStringLiteral("    API defined but lacks two child elements - validation failed"));
        return false;
    }
    const QString api = FTree.Node(root + 1).Text;
    if (api.trimmed() != QLatin1String("ZHINST")) {
        Memo(QStringLiteral("    Unknown API defined: ") + api +
             QStringLiteral(" - validation failed"));
        return false;
    }
    Memo(QStringLiteral("    ZHInst API"));
    const QString line = FTree.Node(root + 2).Text;
    const QStringList fields = line.split(u' ');
    if (fields.size() != 5) {
        Memo(QStringLiteral("    ZHInst definition problem: ") + line +
             QStringLiteral(" - validation failed"));
        Memo(QStringLiteral("      SL count:") + QString::number(fields.size()));
        for (const QString& field : fields)
            Memo(QStringLiteral("      SL :\"") + field + u'"');
        return false;
    }
    const QString library = TZIUtilities::LibraryDisplayName();
    // The client library is checked before the analyser object is constructed, since construction
    // may throw EZIAPIException.
    if (!TZIUtilities::DLLAvailable()) {
        Memo(QStringLiteral("    ZHInst API .dll file not found: ") + library);
        return false;
    }
    Memo(QStringLiteral("    ZHInst .dll file exists: ") + library);
    Memo(QStringLiteral("    Creating API instance"));
    std::unique_ptr<TZHInst> created;
    try {
        created = std::make_unique<TZHInst>();
    } catch (const EZIAPIException& e) {
        Memo(QStringLiteral("    ZHInst API presence could not be confirmed - "
                            "validation failed"));
        Memo(QStringLiteral("      ") + e.Message());
        return false;
    }
    TZHInst* mfia = created.get();
    mfia->Serial = fields.at(1);
    mfia->Port = fields.at(3);
    Memo(QStringLiteral("      -> serial: ") + mfia->Serial);
    Memo(QStringLiteral("      -> port: ") + mfia->Port);
    // The new object is the program's analyser from now on, also when this validation
    // fails further on.
    ReplaceMFIAObject(std::move(created));
    // API presence is confirmed before connecting. LastError is logged only when it holds text.
    if (!mfia->APIWorks()) {
        Memo(QStringLiteral("    ZHInst API presence could not be confirmed - "
                            "validation failed"));
        if (!mfia->LastError().isEmpty()) Memo(QStringLiteral("      ") + mfia->LastError());
        return false;
    }
    Memo(QStringLiteral("    Valid API, version:") + mfia->APIVersion());
    if (!mfia->Connect()) {
        Memo(QStringLiteral("    Could not connect to instrument: ") + mfia->Serial +
             QStringLiteral(" at port: ") + mfia->Port);
        if (!mfia->LastError().isEmpty()) Memo(QStringLiteral("      ") + mfia->LastError());
        return false;
    }
    Memo(QStringLiteral("    Connected to instrument: ") + mfia->Serial +
         QStringLiteral(" at port: ") + mfia->Port);
    return true;
}

// "LAN", its kind and the instrument's line: a connection and its identification.
bool TDeviceSearch::ValidateLan(int root) {
    if (root + 2 >= FTree.Count()) {
        Memo(QStringLiteral("    LAN definition lacks details - validation failed"));
        return false;
    }
    Memo(QStringLiteral("    Trying to connect to LAN instrument"));
    const TDevice d = TDevice::FromLine(FTree.Node(root + 2).Text);
    QString report;
    const bool ok = TestLANDevice(d, report);
    Memo(ok ? QStringLiteral("    -> Success") : QStringLiteral("    -> Failed"));
    QStringList lines = report.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    for (const QString& l : lines)
        Memo(l);
    if (!ok) return false;
    return true;
}

// Roots that are not API, LAN or DDE must be port names. Each must be in the existing-port list,
// compared trimmed and case-insensitively, and must open and accept 9600-baud line settings.
bool TDeviceSearch::ValidateSerialPorts() {
    Memo(QStringLiteral("  Validating serial ports"));
    if (FTree.Count() == 0) {
        Memo(QStringLiteral("    No serial ports found - Validation failed"));
        return false;
    }
    const QStringList existing = ExistingPorts();
    for (int r : FTree.Children(-1)) {
        const QString name = FTree.Node(r).Text;
        if (IsApiRoot(name) || IsLanRoot(name) || IsDdeRoot(name)) continue;
        if (!existing.contains(name.trimmed(), Qt::CaseInsensitive)) {
            Memo(QStringLiteral("    The port ") + name +
                 QStringLiteral(" does not exist - Validation failed"));
            return false;
        }
        Memo(QStringLiteral("    The port ") + name + QStringLiteral(" exists"));
        // A port that is busy for a moment (another opener closing it, a device settling) is
        // tried again a few times within a second.
        TPosixSerial port;
        bool opened = port.Open(DevicePathOf(name));
        // Up to four retries, 200 ms apart and only while the error is transient, so at most five
        // opens and 800 ms of waiting.
        for (int attempt = 0; !opened && port.LastErrorTransient() && attempt < 4; ++attempt) {
            Pause(200);
            opened = port.Open(DevicePathOf(name));
        }
        // The error text is taken before Close, so it describes the last failed open.
        const QString cause = opened ? QString() : port.LastErrorText();
        const bool usable = opened && port.SetLine(9600, 0, 0);
        port.Close();
        if (!usable) {
            Memo(QStringLiteral("    The port ") + name +
                 QStringLiteral(" could not be opened - ") +
                 (opened ? QStringLiteral("its line settings were refused") : cause) +
                 QStringLiteral(". Validation failed"));
            return false;
        }
        Memo(QStringLiteral("    The port ") + name + QStringLiteral(" can be used"));
    }
    Refresh();
    return true;
}

// Every adapter node outside the API root is checked by probing its parent port; the first adapter
// that does not answer ends validation.
bool TDeviceSearch::ValidateAdapters() {
    Memo(QStringLiteral("  Validating GPIB adapters"));
    for (int i = 0; i < FTree.Count(); ++i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        if (n.Level != 1 || n.Text != KAdapterNode || IsApiRoot(FTree.Node(n.Parent).Text))
            continue;
        const QString port = FTree.Node(n.Parent).Text;
        Memo(QStringLiteral("    Validating GPIB adapter on port ") + port);
        if (!ValidatePrologixAdapter(port)) {
            Memo(QStringLiteral(
                "      Could not find Prologix USB-GPIB adapter - Validation failed"));
            return false;
        }
        Memo(QStringLiteral("      Working Prologix USB-GPIB adapter found"));
        Refresh();
    }
    return true;
}

// Only ELFLOW mass flow controllers under a DDE root are checked here, through the flow server
// named by the trimmed root text and using the address as the channel.
bool TDeviceSearch::ValidateThirdLevel() {
    Memo(QStringLiteral("  Validating 3rd level items"));
    for (int i = 0; i < FTree.Count(); ++i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        const int root = FTree.Root(i);
        const QString rootText = FTree.Node(root).Text;
        if (IsApiRoot(rootText) && n.Level <= 2)
            continue; // the analyser is validated with its root
        if (n.Level == 2 && n.Text.contains(QLatin1String(" LAN"))) continue;
        const TDevice d = FTree.DeviceFromTreeNode(i);
        if (d.Role != QLatin1String("MassFlowController") ||
            d.IDString != QLatin1String("ELFLOW") || !IsDdeRoot(rootText))
            continue;
        Memo(QStringLiteral("    Validating FlowDDE MFC ") + d.IDString + QStringLiteral(" @:") +
             QString::number(d.Address) + QStringLiteral(" on:") + rootText);
        QString answer;
        const bool ok =
            d.Address >= 0 && FlowServerValidate(rootText.trimmed(), d.Address, &answer);
        if (!ok)
            UserInteraction().ShowMessage(answer.isEmpty() && d.Address < 0
                                              ? QStringLiteral("The line has no channel: ") + n.Text
                                              : answer);
        // Waits 500 ms after every check, passed or failed.
        Pause(500);
        if (!ok) {
            Memo(QStringLiteral("      Validation failed"));
            return false;
        }
        Memo(QStringLiteral("      Device validated"));
        Refresh();
    }
    return true;
}

// Matches nodes at any level by the start of their text. ELFLOW controllers served by the flow
// server are left out, other ELFLOW controllers go to the serial check, and all other mass flow
// controllers go to ValidateGsc.
bool TDeviceSearch::ValidateControllers() {
    Memo(QStringLiteral("  Validating 2nd level items: Eurotherm, V\u00f6gtlin"));
    for (int i = 0; i < FTree.Count(); ++i) {
        const QString text = FTree.Node(i).Text;
        const bool eurotherm = text.startsWith(QLatin1String("Eurotherm"));
        const bool massFlow = text.startsWith(QLatin1String("MassFlowController"));
        if (!eurotherm && !massFlow) continue;
        TDevice d = FTree.DeviceFromTreeNode(i);
        if (d.InterfaceType == ditUndefined)
            d = TDevice::FromLine(text); // not directly below its port: the line names it
        const bool elflow = massFlow && d.IDString == QLatin1String("ELFLOW");
        // Flow-server controllers were validated through the server; they have no COM port.
        if (elflow && ElflowOnFlowServer(d.Port)) continue;
        Memo(QStringLiteral("    ") + text);
        if (eurotherm) {
            if (d.Address < 0 || !TestEurotherm(d.Port, d.Address)) {
                Memo(QStringLiteral("      Validation failed"));
                return false;
            }
            Memo(QStringLiteral("      Eurotherm validated"));
        } else if (elflow) {
            if (!ValidateSerialElflow(d)) return false;
        } else {
            QByteArray status;
            if (d.Address < 0) {
                status = "the line has no address";
            } else if (ValidateGsc(d.Port, d.Address, &status)) {
                Memo(QStringLiteral("      Validation succeeded:"));
                // Success continues straight to the next node, so Refresh is skipped after it.
                continue;
            }
            Memo(QStringLiteral("      Validation failed:") +
                 QStringLiteral("Communication failed, feedbback: ") + QString::fromLatin1(status));
            return false;
        }
        Refresh();
    }
    return true;
}

// The preset answer is what gets logged when the line has no address. Otherwise ValidateElflow
// supplies either the device type or the reason it failed.
bool TDeviceSearch::ValidateSerialElflow(const TDevice& d) {
    QString answer = QStringLiteral("the line has no node address");
    if (d.Address >= 0 && ValidateElflow(d.Port, d.Address, &answer)) {
        Memo(QStringLiteral("      Validation succeeded: device type ") + answer);
        return true;
    }
    Memo(QStringLiteral("      Validation failed: ") + answer);
    return false;
}

// Each Wachendorf node is checked on its parent's port; a root-level node passes an empty port.
// The check word is shown as a message for every node, passed or failed, which in unattended mode
// ends up in the Devices log and the status text.
bool TDeviceSearch::ValidateWachendorfs() {
    Memo(QStringLiteral("  Validating Wachendorfs"));
    for (int i = 0; i < FTree.Count(); ++i) {
        const TDeviceTree::TNode& n = FTree.Node(i);
        if (!n.Text.startsWith(QLatin1String("Wachendorf"))) continue;
        const QString port = n.Parent >= 0 ? FTree.Node(n.Parent).Text : QString();
        const TWachendorfCheck check = CheckWachendorf(port);
        UserInteraction().ShowMessage(QString::number(check.Word));
        if (!check.Valid) {
            Memo(QStringLiteral("      Wachendorf failed"));
            return false;
        }
        Memo(QStringLiteral("      Wachendorf validated"));
        Refresh();
    }
    return true;
}
