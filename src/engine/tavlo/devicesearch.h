#pragma once

#include <QString>
#include <QStringList>

class TTavloSession;
class TDeviceTree;
struct TDevice;

// Device discovery and validation of a session's device tree (Devices page, tavlo-cli). It
// works on the session's tree and Devices log; main thread; each operation waits for a run in
// progress and blocks until done.
class TDeviceSearch {
public:
    explicit TDeviceSearch(TTavloSession& session);

    // Scans the ports for adapters, GPIB addresses 0 .. lastAddress and Eurotherm controllers,
    // identifies what answers and initialises it. Asks for the last address unless given
    // (0 .. 30); false when it ended before scanning (no answer, an answer out of range, no
    // COM ports) or was stopped.
    bool Search(int lastAddress = -1);
    // True when every port, adapter and instrument of the tree answered; the devices are then
    // validated. Unattended, information boxes go to the Devices log and the status text.
    bool Validate(bool unattended = false);
    // The initialisation of every instrument of the tree.
    void InitializeInstruments();

    // Asks a running search to end at its next step.
    void Stop() { FStop = true; }
    bool StopRequested() const { return FStop; }
    // A search or validation is under way.
    bool Running() const { return FRunning; }

private:
    // The steps of a search; each returns false when the user stopped it.
    void BeginSearch();
    bool FindAdapters(const QStringList& ports, QStringList& adapterPorts);
    bool PollGpibAddresses(const QStringList& adapterPorts, int lastAddress);
    void AddUnidentifiedGpibDevice(const QString& port, int address);
    bool IdentifyGpibDevices();
    void IdentifyGpibDevice(int node);
    void RemoveSilentGpibDevices();
    bool FindEurotherms(const QStringList& ports);
    void IdentifyEurotherms();
    void FinishSearch();
    bool Stopped();

    // The steps of a validation; each returns false when it failed.
    bool ValidateNow();
    bool ValidateApiAndLan();
    bool ValidateZhinst(int root);
    bool ValidateLan(int root);
    bool ValidateSerialPorts();
    bool ValidateAdapters();
    bool ValidateThirdLevel();
    bool ValidateControllers();
    // An ELFLOW controller on a serial port: its device type over ProPar.
    bool ValidateSerialElflow(const TDevice& d);
    bool ValidateWachendorfs();

    void Memo(const QString& line);

    TTavloSession& FSession;
    TDeviceTree& FTree;
    bool FStop = false;
    bool FRunning = false;
};
