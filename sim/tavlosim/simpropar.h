#pragma once

#include "tavlosim/simlab.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <random>

// ELFLOW mass-flow controllers speaking ProPar in its ASCII framing on a serial line:
// ':' LEN NODE DATA CR LF in hexadecimal. The first instrument plugged is the one on the
// port: it answers node 128 as well as its own address and relays to the others of its
// FLOW-BUS; other addresses stay silent.

// One controller. The flow follows the setpoint with a first-order lag and a little noise.
class TSimElflowController {
public:
    QString Describe() const;
    void Advance(double nowMs);

    QString DeviceType = QStringLiteral("DMFC");
    QString Identification = QStringLiteral("EL-FLOW");
    QString Model = QStringLiteral("F-201CV");
    QString Serial = QStringLiteral("M21212345A");
    QString Fluid = QStringLiteral("N2");
    QString Unit = QStringLiteral("mln/min");
    QString UserTag;
    float Capacity = 200;  // at 100 %, in Unit
    int Setpoint = 0;      // 0 ... 32000 = 0 ... 100 %
    int ControlMode = 0;
    int FluidNumber = 0;
    int InitReset = 82;    // 64 unlocks secured parameters, 82 locks them
    double Flow = 0;       // in Unit
    double LagSeconds = 0.3;
    double NoiseFraction = 0.0002; // of the capacity
    bool Silent = false;   // the controller answers nothing

    // The flow it is driven to by setpoint and control mode.
    double Target() const;
    // Measure as the instrument gives it: 32000 = 100 %, negative values two's complement.
    int MeasureRaw() const;

private:
    double FLastMs = -1;
    std::mt19937 FRandom{4242};
};

// Status codes of the status message.
namespace SimProParStatus {
constexpr uint8_t Ok = 0x00;
constexpr uint8_t Command = 0x02;
constexpr uint8_t Process = 0x03;
constexpr uint8_t Parameter = 0x04;
constexpr uint8_t Type = 0x05;
constexpr uint8_t Value = 0x06;
constexpr uint8_t ReadOnly = 0x0D;
} // namespace SimProParStatus

// The serial line with its controllers.
class TSimProParLine : public TSimDevice {
public:
    QString Describe() const override;
    QStringList Details() const override;
    void Receive(TSimLine& line, const QByteArray& bytes) override;
    void Tick(TSimLine& line) override;
    int LatencyMs() const override { return 3; }

    // Plugs a controller at a FLOW-BUS address (1 ... 127); the first is the one on the port.
    void Plug(int address, std::shared_ptr<TSimElflowController> controller);
    std::shared_ptr<TSimElflowController> Controller(int address) const;

    // The answer to one request frame (the text from ':' to the line end); empty for none.
    QByteArray Answer(const QByteArray& frameText);

    QList<QByteArray> Frames; // every request frame received, without its line end
    int GarbleReplies = 0;    // this many next answers get a digit that is not hexadecimal

private:
    std::shared_ptr<TSimElflowController> Addressed(int node) const;
    QByteArray Read(uint8_t node, TSimElflowController& c, const QByteArray& data);
    QByteArray Write(TSimElflowController& c, const QByteArray& data);
    std::map<int, std::shared_ptr<TSimElflowController>> FControllers;
    int FConnected = -1;
    QByteArray FInput;
};
