#pragma once

#include "tavlo/serialport.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <limits>

// ProPar, the serial protocol of ELFLOW mass-flow controllers (FLOW-BUS over RS232 or USB),
// in its ASCII framing: ':' LEN NODE DATA... CR LF, every byte after the ':' written as two
// upper-case hexadecimal digits, LEN counting NODE and DATA. DATA starts with the command.
// ASCII frames carry no sequence number, so a port has one request outstanding at a time.

// How a parameter's value travels: char 1 byte, integer 2 (unsigned, or signed in the
// measure's own way), float or long 4 (big-endian), string a length byte and the text.
enum class TProParKind { Char, Int, SignedInt, Float, Long, String };

// A parameter of the instrument, known by the number of the flow server's item ("P(n)")
// that carries the same value.
struct TProParParameter {
    int Item;
    uint8_t Process;   // 0 ... 127
    uint8_t Number;    // 0 ... 31
    TProParKind Kind;
    const char* Meaning;
};

// A decoded ASCII frame. A ":01xx" frame is the interface's own error message: it has no
// node byte, only its code.
struct TProParFrame {
    bool ErrorFrame = false;
    uint8_t ErrorCode = 0;
    uint8_t Node = 0;
    QByteArray Data; // the command and what follows
};

// What an exchange came to.
enum class TProParOutcome {
    Ok,          // the value of a read, status 0 of a write
    Status,      // the instrument's status message with a code other than 0
    LineError,   // a ":01xx" error frame
    Garbled,     // no well-formed answer
    Foreign,     // a well-formed answer to another request (another node or parameter)
    NoAnswer,    // nothing answered the request in time
    PortFailure, // the port cannot be opened, set up, written or read
};

struct TProParAnswer {
    TProParOutcome Outcome = TProParOutcome::Garbled;
    int Code = 0; // the status or error-frame code
    double Number = std::numeric_limits<double>::quiet_NaN();
    QString Text; // a string value without trailing blanks and zero bytes
    QString Error;
    bool Ok() const { return Outcome == TProParOutcome::Ok; }
};

namespace ProPar {
// The node address of the instrument on the port, whatever its FLOW-BUS address.
constexpr int ConnectedNode = 0x80;
constexpr int BaudRate = 38400;
// Measure and setpoint: 32000 is 100 % of the capacity.
constexpr int FullScale = 32000;

namespace Command {
constexpr uint8_t Status = 0x00;
constexpr uint8_t WriteWithStatus = 0x01;
constexpr uint8_t WriteNoStatus = 0x02; // also the form of every read answer
constexpr uint8_t Read = 0x04;
} // namespace Command

// The type bits of the parameter byte: 0x00 char, 0x20 integer, 0x40 float or long,
// 0x60 string.
uint8_t TypeBits(TProParKind kind);
// The parameter byte of a parameter (type bits and number, no chain bit).
uint8_t ParameterByte(const TProParParameter& p);

// The parameter of a flow-server item number; nullptr for an item the table does not hold.
const TProParParameter* ParameterOfItem(int item);
// "P(205) fMeasure".
QString ItemName(const TProParParameter& p);

// The ASCII form of a message: ':', LEN, NODE, DATA in hexadecimal, CR LF.
QByteArray AsciiFrame(uint8_t node, const QByteArray& data);
// A read (command 04) of one parameter. The index bytes that the answer echoes are the real
// process and parameter byte; a string is asked for in any length (zero-terminated).
QByteArray ReadRequest(uint8_t node, const TProParParameter& p);
// A write with status (command 01) of one value, already encoded (see below).
QByteArray WriteRequest(uint8_t node, const TProParParameter& p, const QByteArray& value);

// Value bytes of a write. False (and the reason) when the value does not fit the kind:
// char 0 ... 255, integer 0 ... 65535 (whole numbers), long 0 ... 4294967295, float any
// finite number a float holds (signed measure -23593 ... 41942); a text at most 56 bytes
// of Windows-1252 without zero bytes.
bool EncodeNumber(TProParKind kind, double value, QByteArray& bytes, QString& error);
bool EncodeText(const QString& text, QByteArray& bytes, QString& error);

// One frame's text from its ':' up to (without) its line end; false with the reason.
bool ParseAsciiFrame(const QByteArray& text, TProParFrame& frame, QString& error);

// The answer to a read of p sent to node, from one frame's text (from ':' up to the line
// end). Numbers come in Number (NaN unless Ok); strings in Text.
TProParAnswer DecodeReadAnswer(const QByteArray& frameText, uint8_t node, const TProParParameter& p);
// The answer to a write with status sent to node.
TProParAnswer DecodeWriteAnswer(const QByteArray& frameText, uint8_t node);

// A status code in words, e.g. 4 "parameter number error".
QString StatusText(int code);
// An error frame's code in words, e.g. 9 "no answer from the node in time".
QString LineErrorText(int code);
// A status that answers the request itself (a wrong command, process, parameter, type or
// value, a read-only or write-only parameter): asking again gives the same.
bool IsFinalStatus(int code);
} // namespace ProPar

// A port with an instrument (or a FLOW-BUS of them) speaking ProPar: 38400 baud, 8N1. Each
// exchange opens the port, drops what is waiting, writes the request and reads until a
// frame answers it or ReadoutTimeoutMS (default 1000) has passed; answers to other requests
// are passed over. A garbled answer or an error frame is asked for once more. Failures come
// back in the answer with their cause: the instrument (Instrument + port + " ADDR:" + node),
// the item and what went wrong. Nothing is raised.
class TProParPort : public TSerialPort {
    Q_OBJECT

public:
    explicit TProParPort(QObject* owner = nullptr);

    // The name of the instrument in failure texts (default "ProPar instrument").
    void SetInstrument(const QString& name) { FInstrument = name; }

    TProParAnswer Read(int node, const TProParParameter& p);
    TProParAnswer WriteNumber(int node, const TProParParameter& p, double value);
    TProParAnswer WriteText(int node, const TProParParameter& p, const QString& text);
    // By the flow server's item number; an item the table does not hold is refused.
    TProParAnswer ReadItem(int node, int item);
    TProParAnswer WriteItem(int node, int item, double value);

    // The frames written to and read from the line by the last exchange (for the log).
    QByteArray LastRequest() const { return FLastRequest; }
    QByteArray LastInput() const { return FLastInput; }

private:
    using TDecode = std::function<TProParAnswer(const QByteArray&)>;
    TProParAnswer Write(int node, const TProParParameter& p, const QByteArray& value);
    TProParAnswer Exchange(int node, const TProParParameter& p, const QByteArray& request,
                           const TDecode& decode);
    TProParAnswer ExchangeOnce(const QByteArray& request, const TDecode& decode);
    TProParAnswer AwaitAnswer(TPosixSerial& handle, const TDecode& decode);
    TProParAnswer Refused(int node, const QString& what, const QString& error) const;
    QString Where(int node, const QString& what) const;

    QString FInstrument = QStringLiteral("ProPar instrument");
    QByteArray FLastRequest, FLastInput;
};
