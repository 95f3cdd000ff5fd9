/*
 * Builds the simulated lab behind the Modbus, ProPar and flow-server ports and records where a TCP
 * service listens. BuildModbusLab creates each simulated bus and plugs its instruments in at their
 * addresses. It then registers each bus with the lab under a serial port name and the flow server
 * under a TCP service. The port number it stores in d.FlowServerPort is what WriteServiceMap later
 * writes into ports.ini, so that call has to come after a successful build.
 */
#include "tavlosim/modbuslab.h"

#include "tavlo/inifile.h"

#include <QDir>

// Fills every member of d before it touches the lab. Returns false if any serial registration
// gives an empty name or the TCP registration gives port 0, and error is left to the lab's calls.
// Because of the short-circuit ||, ports after a failed one are never registered.
bool BuildModbusLab(TSimLab& lab, TModbusLab& d, QString* error) {
    d.FurnaceLine = std::make_shared<TSimModbusBus>();
    // Five controllers with different identifier kinds sit at addresses 1 to 5. Each starts at its
    // own temperature, 25 down to 21, so readings show which address answered.
    d.Furnace3208 = std::make_shared<TSimEurotherm>(TSimEurotherm::Id3208, 25);
    d.Furnace2204 = std::make_shared<TSimEurotherm>(TSimEurotherm::Id2204, 24);
    d.Furnace2416 = std::make_shared<TSimEurotherm>(TSimEurotherm::Id2416, 23);
    d.NotPid = std::make_shared<TSimEurotherm>(TSimEurotherm::IdNotPid, 22);
    d.Unknown = std::make_shared<TSimEurotherm>(TSimEurotherm::IdUnknown, 21);
    d.FurnaceLine->Plug(1, d.Furnace3208);
    d.FurnaceLine->Plug(2, d.Furnace2204);
    d.FurnaceLine->Plug(3, d.Furnace2416);
    d.FurnaceLine->Plug(4, d.NotPid);
    d.FurnaceLine->Plug(5, d.Unknown);

    d.FlowLine = std::make_shared<TSimModbusBus>();
    d.Gsc1 = std::make_shared<TSimVoegtlin>();
    d.Gsc2 = std::make_shared<TSimVoegtlin>();
    // Only the second meter differs from the defaults. Its gas index 3 is "O2" in the gas names of
    // TSimVoegtlin, so both its active gas and its table index point at oxygen.
    d.Gsc2->SerialNumber = 987654;
    d.Gsc2->Range = 20;
    d.Gsc2->ActiveGas = d.Gsc2->GasTableIndex = 3;
    d.FlowLine->Plug(1, d.Gsc1);
    d.FlowLine->Plug(2, d.Gsc2);

    d.DisplayLine = std::make_shared<TSimModbusBus>();
    d.Display = std::make_shared<TSimWachendorf>();
    d.DisplayLine->Plug(254, d.Display);

    d.ElflowLine = std::make_shared<TSimProParLine>();
    d.Elflow1 = std::make_shared<TSimElflowController>();
    d.Elflow2 = std::make_shared<TSimElflowController>();
    d.Elflow2->Serial = QStringLiteral("M21298765B");
    d.Elflow2->Fluid = QStringLiteral("O2");
    d.Elflow2->Capacity = 50;
    d.ElflowLine->Plug(TModbusLab::ElflowNode1, d.Elflow1);
    d.ElflowLine->Plug(TModbusLab::ElflowNode2, d.Elflow2);

    d.FlowServer = std::make_shared<TSimFlowServer>(QStringLiteral("FlowDDE"));
    // Channel 1 keeps the TSimElflow defaults, and channel 2 repeats the second ELFLOW
    // controller's serial, gas and capacity.
    d.FlowServer->Channels[1] = TSimElflow{};
    TSimElflow second;
    second.Serial = QStringLiteral("M21298765B");
    second.Gas = QStringLiteral("O2");
    second.Capacity = 50;
    d.FlowServer->Channels[2] = second;

    if (lab.AddSerialDevice(QString::fromLatin1(TModbusLab::FurnacePort), d.FurnaceLine, error).isEmpty() ||
        lab.AddSerialDevice(QString::fromLatin1(TModbusLab::FlowPort), d.FlowLine, error).isEmpty() ||
        lab.AddSerialDevice(QString::fromLatin1(TModbusLab::DisplayPort), d.DisplayLine, error).isEmpty() ||
        lab.AddSerialDevice(QString::fromLatin1(TModbusLab::ElflowPort), d.ElflowLine, error).isEmpty())
        return false;
    // Port 0 here is a return value of failure, as the check below shows.
    d.FlowServerPort = lab.AddTcpDevice(QString::fromLatin1(TModbusLab::FlowService), d.FlowServer, 0, error);
    return d.FlowServerPort != 0;
}

bool WriteServiceMap(const QString& dataFolder, const QString& service, uint16_t port, QString* error) {
    if (!QDir().mkpath(dataFolder + QStringLiteral("/Utility"))) {
        if (error)
            *error = QStringLiteral("cannot create ") + dataFolder + QStringLiteral("/Utility");
        return false;
    }
    const QString path = dataFolder + QStringLiteral("/Utility/ports.ini");
    TIniFile ini;
    if (!ini.LoadFromFile(path, error))
        return false;
    ini.WriteString(QStringLiteral("Services"), service,
                    QStringLiteral("127.0.0.1:") + QString::number(port));
    return ini.SaveToFile(path, error);
}
