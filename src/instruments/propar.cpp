/*
 * Builds and decodes the ASCII form of the flow instruments' parameter protocol and runs one
 * request at a time over a serial port. A request is ':' and the hex digits of a length byte, the
 * node and the data (command, process, parameter byte, value), ended by CR LF. Answers are parsed
 * into a TProParFrame and decoded into a TProParAnswer, whose Outcome tells success, status, line
 * error, garbled, foreign or port failure. TProParPort checks the node and encodes the value,
 * Exchange runs ExchangeOnce up to twice, ExchangeOnce opens the line, flushes and writes, and
 * AwaitAnswer gathers input until a line decodes as the answer or the read-out time ends.
 */
#include "tavlo/propar.h"

#include "tavlo/ansi.h"
#include "tavlo/log.h"
#include "tavlo/portmap.h"
#include "tavlo/posixserial.h"

#include <QFileInfo>

#include <bit>
#include <chrono>
#include <cmath>

namespace {
using TClock = std::chrono::steady_clock;

// The flow server's items and the parameters that carry them.
constexpr TProParParameter Parameters[] = {
    {1, 0, 0, TProParKind::String, "identification string"},
    {2, 0, 1, TProParKind::Char, "primary node address"},
    {4, 0, 3, TProParKind::Char, "next node address"},
    {7, 0, 10, TProParKind::Char, "init reset"},
    {8, 1, 0, TProParKind::SignedInt, "measure"},
    {9, 1, 1, TProParKind::Int, "setpoint"},
    {12, 1, 4, TProParKind::Char, "control mode"},
    {21, 1, 13, TProParKind::Float, "capacity"},
    {24, 1, 16, TProParKind::Char, "fluid number"},
    {25, 1, 17, TProParKind::String, "fluid name"},
    {90, 113, 1, TProParKind::String, "device type"},
    {91, 113, 2, TProParKind::String, "model number"},
    {92, 113, 3, TProParKind::String, "serial number"},
    {115, 113, 6, TProParKind::String, "user tag"},
    {129, 1, 31, TProParKind::String, "capacity unit"},
    {205, 33, 0, TProParKind::Float, "fMeasure"},
    {206, 33, 3, TProParKind::Float, "fSetpoint"},
};

// Measure: raw 0 ... 41942 are positive, from 41943 on they stand for raw - 65536.
constexpr int SignedIntLimit = 41943;
// The RS232 interface takes at most 64 data bytes; a string written leaves room for the rest.
constexpr int MaxTextBytes = 56;
// Bytes of answer kept before the input counts as garbage.
constexpr qsizetype MaxInputBytes = 1024;

// Upper-case digits indexed by a nibble value 0 ... 15; AsciiFrame writes each byte as two of
// them, high nibble first.
const char HexDigits[] = "0123456789ABCDEF";

// Value of one hexadecimal digit in either case, or -1 for any other character, which
// ParseAsciiFrame reports as a frame that is not hexadecimal.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A loggable form of raw line bytes: printable ASCII stays, every other byte becomes <hh> in
// lower-case hex, and only the first 48 bytes are shown, so a CR shows as <0d>.
QString Shown(const QByteArray& text) {
    QString s;
    for (const char c : text.left(48)) {
        // Through uint8_t first so bytes above 0x7F do not sign-extend into huge values.
        const auto u = static_cast<uint>(static_cast<uint8_t>(c));
        if (u >= 0x20 && u < 0x7F)
            s += QChar(static_cast<char16_t>(u));
        else
            s += QStringLiteral("<%1>").arg(u, 2, 16, QChar(u'0'));
    }
    // The "..." marks text longer than the 48 bytes shown.
    return text.size() > 48 ? s + QStringLiteral("...") : s;
}

// Builds an answer that carries only an outcome, its code and its text; StatusAnswer and
// DecodeReadAnswer also use it for the Ok outcome with an empty error.
TProParAnswer Failed(TProParOutcome outcome, const QString& error, int code = 0) {
    TProParAnswer a;
    a.Outcome = outcome;
    a.Code = code;
    a.Error = error;
    return a;
}

// A Garbled outcome whose text names the reason and shows the offending bytes through Shown.
TProParAnswer Garbled(const QByteArray& text, const QString& why) {
    return Failed(TProParOutcome::Garbled, QStringLiteral("garbled answer (") + why +
                                               QStringLiteral("): ") + Shown(text));
}

// The common start of both decodings: a frame, from the node asked, or the outcome that
// ends the decoding.
bool FrameFromNode(const QByteArray& text, uint8_t node, TProParFrame& frame, TProParAnswer& answer) {
    QString error;
    // The checks run in this order: syntax, error frame, empty data, node; an error frame is
    // reported before any node comparison, since ParseAsciiFrame leaves its Node at the reset
    // value.
    if (!ProPar::ParseAsciiFrame(text, frame, error)) {
        answer = Garbled(text, error);
        return false;
    }
    if (frame.ErrorFrame) {
        answer = Failed(TProParOutcome::LineError,
                        QStringLiteral("the interface reports error %1: %2")
                            .arg(frame.ErrorCode)
                            .arg(ProPar::LineErrorText(frame.ErrorCode)),
                        frame.ErrorCode);
        return false;
    }
    if (frame.Data.isEmpty()) {
        answer = Garbled(text, QStringLiteral("no command byte"));
        return false;
    }
    // An answer of another node is Foreign, which AnswerIn passes over so the wait goes on for the
    // node asked.
    if (frame.Node != node) {
        answer = Failed(TProParOutcome::Foreign, QStringLiteral("answer of node %1").arg(frame.Node));
        return false;
    }
    return true;
}

// A status message: command 0, status, position.
bool StatusAnswer(const TProParFrame& frame, const QByteArray& text, TProParAnswer& answer) {
    // False leaves answer untouched and tells the caller to decode the frame some other way; true
    // means answer holds the outcome, even a garbled one.
    if (static_cast<uint8_t>(frame.Data[0]) != ProPar::Command::Status)
        return false;
    // A status message is exactly command, status code and position; any other size is garbled.
    if (frame.Data.size() != 3) {
        answer = Garbled(text, QStringLiteral("status message of %1 bytes").arg(frame.Data.size()));
        return true;
    }
    const int code = static_cast<uint8_t>(frame.Data[1]);
    // Status 0 is success (Ok with an empty error); any other code becomes a Status outcome
    // carrying the code and its StatusText.
    answer = code == 0 ? Failed(TProParOutcome::Ok, QString())
                       : Failed(TProParOutcome::Status,
                                QStringLiteral("the instrument answers status %1: %2")
                                    .arg(code)
                                    .arg(ProPar::StatusText(code)),
                                code);
    return true;
}

// Folds the bytes most significant first, so {0x01, 0x02} gives 0x0102 = 258; DecodeNumber only
// passes values of 1, 2 or 4 bytes, which fit.
uint32_t BigEndian(const QByteArray& bytes) {
    uint32_t v = 0;
    for (const char c : bytes)
        v = v << 8 | static_cast<uint8_t>(c);
    return v;
}

// Bytes of a value on the wire for each kind; 0 for a string, whose size is carried by its own
// length byte.
int ValueSize(TProParKind kind) {
    switch (kind) {
    case TProParKind::Char: return 1;
    case TProParKind::Int:
    case TProParKind::SignedInt: return 2;
    case TProParKind::Float:
    case TProParKind::Long: return 4;
    case TProParKind::String: return 0;
    }
    return 0;
}

// The text of a string value: a length byte and that many bytes, or 0 and the text ended
// by a zero byte (which may be missing at the end of the frame).
bool DecodeText(const QByteArray& value, QString& text, QString& why) {
    // An empty value has no length byte at all and is refused.
    if (value.isEmpty()) {
        why = QStringLiteral("string without its length byte");
        return false;
    }
    const int length = static_cast<uint8_t>(value[0]);
    QByteArray bytes = value.mid(1);
    // With a non-zero length the rest must be exactly that long: length 3 with "ABC" passes,
    // length 3 with "AB" is garbled.
    if (length > 0 && bytes.size() != length) {
        why = QStringLiteral("string of %1 bytes announced, %2 came").arg(length).arg(bytes.size());
        return false;
    }
    // With length 0 a zero byte may only be the last byte: "AB\0" gives "AB", "A\0B" is refused,
    // and "AB" without any zero is taken as it is.
    if (length == 0) {
        const qsizetype end = bytes.indexOf('\0');
        if (end >= 0 && end != bytes.size() - 1) {
            why = QStringLiteral("bytes after the string's end");
            return false;
        }
        if (end >= 0)
            bytes.chop(1);
    }
    // Trailing spaces and zero bytes are dropped in both forms, so "\x04AB  " gives "AB".
    while (!bytes.isEmpty() && (bytes.endsWith(' ') || bytes.endsWith('\0')))
        bytes.chop(1);
    // Converted with FromWindows1252, the counterpart of the ToWindows1252 that EncodeText uses
    // for writing.
    text = FromWindows1252(bytes);
    return true;
}

bool DecodeNumber(TProParKind kind, const QByteArray& value, double& number, QString& why) {
    // The size is checked against the kind before any conversion, so a one-byte answer to a Float
    // read is garbled rather than read as some small number.
    if (value.size() != ValueSize(kind)) {
        why = QStringLiteral("value of %1 bytes, %2 expected").arg(value.size()).arg(ValueSize(kind));
        return false;
    }
    const uint32_t raw = BigEndian(value);
    switch (kind) {
    case TProParKind::SignedInt:
        // Raw values from SignedIntLimit (41943) on wrap below zero: 41943 gives -23593 and 65535
        // gives -1, while 41942 stays positive.
        number = raw >= SignedIntLimit ? static_cast<double>(raw) - 65536 : raw;
        return true;
    case TProParKind::Float:
        // The four bytes are taken as a float's bit pattern; a NaN or infinite pattern is garbled,
        // with the raw value shown as eight hex digits.
        number = std::bit_cast<float>(raw);
        if (!std::isfinite(number)) {
            why = QStringLiteral("the float %1 is not a number").arg(raw, 8, 16, QChar(u'0'));
            return false;
        }
        return true;
    default:
        // Char, Int and Long are unsigned and taken as they are.
        number = raw;
        return true;
    }
}

// Opens the port's device path and sets the line; when opening fails, the error tells whether the
// path exists, separating a missing port from one that is busy or not a serial port.
bool OpenLine(TPosixSerial& handle, const QString& port, int baud, int parity, int stopBits,
              QString& error) {
    const QString path = DevicePathOf(port);
    if (!handle.Open(path)) {
        error = QFileInfo::exists(path)
                    ? QStringLiteral("the port cannot be opened (in use by another program, or "
                                     "not a serial port): ") + path
                    : QStringLiteral("the port does not exist: ") + path;
        return false;
    }
    if (!handle.SetLine(baud, parity, stopBits)) {
        error = QStringLiteral("the port refuses %1 baud, 8 data bits").arg(baud);
        return false;
    }
    return true;
}

// The next piece of input up to a line end (CR or LF), without it; false when none is
// complete.
bool TakeLine(QByteArray& input, QByteArray& line) {
    // Stops at the first CR or LF; the line and its terminator leave input, and anything after it
    // stays for the next call.
    qsizetype end = -1;
    for (qsizetype i = 0; i < input.size() && end < 0; ++i)
        if (input[i] == '\r' || input[i] == '\n')
            end = i;
    if (end < 0)
        return false;
    line = input.left(end);
    // With CR LF the LF remains at the front and comes out next as an empty line, which AnswerIn
    // skips.
    input.remove(0, end + 1);
    return true;
}

// Decodes the complete lines of the input, taking them out of it. True (and the answer)
// for the first line that answers the request; answers to other requests are passed over
// (foreign is set), a line without ':' is garbled, an empty one the LF of a CR LF.
bool AnswerIn(QByteArray& input, const std::function<TProParAnswer(const QByteArray&)>& decode,
              TProParAnswer& answer, bool& foreign) {
    QByteArray line;
    while (TakeLine(input, line)) {
        // Text before the ':' is dropped, so noise ahead of a frame does not spoil it.
        const qsizetype start = line.indexOf(':');
        // A line that is only whitespace, such as the empty line left by the LF of CR LF, is
        // skipped; a line with text but no ':' is garbled.
        if (start < 0 && line.trimmed().isEmpty())
            continue;
        answer = start < 0 ? Garbled(line, QStringLiteral("no ':'")) : decode(line.mid(start));
        // Any outcome other than Foreign ends the search, garbled and error answers included; a
        // foreign one only sets the flag so AwaitAnswer can say that other answers came.
        if (answer.Outcome != TProParOutcome::Foreign)
            return true;
        foreign = true;
    }
    return false;
}

// Milliseconds until the deadline, never negative, so it can serve as a read timeout and ends the
// wait loop once it reaches 0.
int MsLeft(TClock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}
} // namespace

// ---- frames and values ----

uint8_t ProPar::TypeBits(TProParKind kind) {
    // The kind's code fills the top three bits of the parameter byte; Int and SignedInt share one
    // code, as do Float and Long, so the difference lives only in encoding and decoding.
    switch (kind) {
    case TProParKind::Char: return 0x00;
    case TProParKind::Int:
    case TProParKind::SignedInt: return 0x20;
    case TProParKind::Float:
    case TProParKind::Long: return 0x40;
    case TProParKind::String: return 0x60;
    }
    return 0x00;
}

uint8_t ProPar::ParameterByte(const TProParParameter& p) {
    // Type code in bits 5 ... 7 and the parameter number in bits 0 ... 4: a Float with number 13
    // gives 0x40 | 0x0D = 0x4D. Numbers above 31 lose their high bits.
    return static_cast<uint8_t>(TypeBits(p.Kind) | (p.Number & 0x1F));
}

const TProParParameter* ProPar::ParameterOfItem(int item) {
    // A linear search of the Parameters table; the first entry with that item wins, and nullptr
    // means the item is unknown.
    for (const TProParParameter& p : Parameters)
        if (p.Item == item)
            return &p;
    return nullptr;
}

QString ProPar::ItemName(const TProParParameter& p) {
    // The label "P(<item>) <meaning>" that Where and Refused put into every message about a
    // parameter.
    return QStringLiteral("P(%1) %2").arg(p.Item).arg(QLatin1String(p.Meaning));
}

QByteArray ProPar::AsciiFrame(uint8_t node, const QByteArray& data) {
    // The length byte counts the node and the data, not itself: five data bytes give 6. Each byte
    // then becomes two upper-case hex digits after ':', so for node 3 the frame starts ":0603",
    // and CR LF ends it.
    QByteArray bytes;
    bytes.append(static_cast<char>(data.size() + 1));
    bytes.append(static_cast<char>(node));
    bytes.append(data);
    QByteArray frame(":");
    for (const char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        frame.append(HexDigits[b >> 4]);
        frame.append(HexDigits[b & 0x0F]);
    }
    return frame + "\r\n";
}

QByteArray ProPar::ReadRequest(uint8_t node, const TProParParameter& p) {
    // The process and parameter byte go in twice; DecodeReadAnswer compares the answer's two bytes
    // after the command with them.
    QByteArray data;
    data.append(static_cast<char>(Command::Read));
    data.append(static_cast<char>(p.Process)); // index bytes: echoed in the answer
    data.append(static_cast<char>(ParameterByte(p)));
    data.append(static_cast<char>(p.Process));
    data.append(static_cast<char>(ParameterByte(p)));
    if (p.Kind == TProParKind::String)
        data.append('\0');
    return AsciiFrame(node, data);
}

QByteArray ProPar::WriteRequest(uint8_t node, const TProParParameter& p, const QByteArray& value) {
    // A write uses the command that asks for a status message back, which is the only answer
    // DecodeWriteAnswer accepts; value must already be encoded by EncodeNumber or EncodeText.
    QByteArray data;
    data.append(static_cast<char>(Command::WriteWithStatus));
    data.append(static_cast<char>(p.Process));
    data.append(static_cast<char>(ParameterByte(p)));
    data.append(value);
    return AsciiFrame(node, data);
}

bool ProPar::EncodeNumber(TProParKind kind, double value, QByteArray& bytes, QString& error) {
    // bytes is cleared first, so on failure it is empty and error holds the reason.
    bytes.clear();
    // Accepts only finite whole numbers within low ... high, so 2.5 or NaN fails for every integer
    // kind and sets error.
    const auto range = [&](double low, double high) {
        if (std::isfinite(value) && value == std::floor(value) && value >= low && value <= high)
            return true;
        error = QStringLiteral("%1 is not a whole number from %2 to %3")
                    .arg(value, 0, 'g', 10)
                    .arg(low, 0, 'f', 0)
                    .arg(high, 0, 'f', 0);
        return false;
    };
    uint32_t raw = 0;
    switch (kind) {
    case TProParKind::Char:
        if (!range(0, 255))
            return false;
        bytes.append(static_cast<char>(value));
        return true;
    case TProParKind::Int:
    case TProParKind::SignedInt:
        // SignedInt allows -23593 ... 41942, exactly the values DecodeNumber can give back; Int
        // allows 0 ... 65535.
        if (kind == TProParKind::Int ? !range(0, 65535) : !range(SignedIntLimit - 65536, SignedIntLimit - 1))
            return false;
        // Through int32_t so negatives keep their two's complement: -1 becomes 0xFFFF and goes out
        // as FF FF, which DecodeNumber reads back as -1.
        raw = static_cast<uint32_t>(static_cast<int32_t>(value)) & 0xFFFF;
        bytes.append(static_cast<char>(raw >> 8));
        bytes.append(static_cast<char>(raw & 0xFF));
        return true;
    case TProParKind::Long:
        if (!range(0, 4294967295.0))
            return false;
        raw = static_cast<uint32_t>(value);
        break;
    case TProParKind::Float:
        // Only finite values within float's range pass; digits beyond float's precision are
        // rounded away by the cast, not refused.
        if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
            error = QStringLiteral("%1 is not a number a float can hold").arg(value);
            return false;
        }
        raw = std::bit_cast<uint32_t>(static_cast<float>(value));
        break;
    case TProParKind::String:
        error = QStringLiteral("a string parameter takes a text, not a number");
        return false;
    }
    // Long and Float go out as four bytes, most significant first, the order BigEndian reads back.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(static_cast<char>((raw >> shift) & 0xFF));
    return true;
}

bool ProPar::EncodeText(const QString& text, QByteArray& bytes, QString& error) {
    const QByteArray ansi = ToWindows1252(text);
    // The check counts bytes after ToWindows1252, not characters of the QString, and refuses any
    // text that contains a zero byte.
    if (ansi.size() > MaxTextBytes || ansi.contains('\0')) {
        error = QStringLiteral("a text of at most %1 characters without zero bytes is needed")
                    .arg(MaxTextBytes);
        return false;
    }
    bytes.clear();
    // The text goes out as a length byte and its bytes; an empty text gives a lone length byte 0.
    bytes.append(static_cast<char>(ansi.size()));
    bytes.append(ansi);
    return true;
}

bool ProPar::ParseAsciiFrame(const QByteArray& text, TProParFrame& frame, QString& error) {
    // frame is reset first so a failed parse leaves no fields of an earlier frame behind.
    frame = {};
    if (!text.startsWith(':')) {
        error = QStringLiteral("no ':' at its start");
        return false;
    }
    const QByteArray hex = text.mid(1);
    // At least four digits and an even count are needed: ":0" and the odd ":06031" are refused.
    if (hex.size() < 4 || hex.size() % 2 != 0) {
        error = QStringLiteral("%1 hexadecimal digits").arg(hex.size());
        return false;
    }
    QByteArray bytes;
    for (qsizetype i = 0; i < hex.size(); i += 2) {
        const int high = HexValue(hex[i]), low = HexValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            error = QStringLiteral("not hexadecimal");
            return false;
        }
        bytes.append(static_cast<char>(high << 4 | low));
    }
    // The length byte must equal the number of bytes after it, so ":06" needs six bytes after the
    // length, the node included.
    const int length = static_cast<uint8_t>(bytes[0]);
    if (length != bytes.size() - 1) {
        error = QStringLiteral("length byte %1 for %2 bytes").arg(length).arg(bytes.size() - 1);
        return false;
    }
    // Length 1 is the interface's error frame: the byte after the length is an error code, not a
    // node, and Node and Data keep their reset values.
    if (length == 1) {
        frame.ErrorFrame = true;
        frame.ErrorCode = static_cast<uint8_t>(bytes[1]);
        return true;
    }
    // Otherwise the first byte after the length is the answering node and the rest, at least one
    // byte, is the data starting with the command.
    frame.Node = static_cast<uint8_t>(bytes[1]);
    frame.Data = bytes.mid(2);
    return true;
}

TProParAnswer ProPar::DecodeReadAnswer(const QByteArray& text, uint8_t node, const TProParParameter& p) {
    TProParFrame frame;
    TProParAnswer answer;
    if (!FrameFromNode(text, node, frame, answer))
        return answer;
    // A non-zero status is the instrument's refusal of the read and ends it with that status.
    if (StatusAnswer(frame, text, answer)) {
        if (answer.Ok()) // the status of a write
            return Failed(TProParOutcome::Foreign, QStringLiteral("answer to a write"));
        return answer;
    }
    // A read's answer comes with the write-without-status command, followed by the echoed index
    // bytes and the value.
    if (static_cast<uint8_t>(frame.Data[0]) != Command::WriteNoStatus)
        return Garbled(text, QStringLiteral("command byte %1").arg(static_cast<uint8_t>(frame.Data[0])));
    if (frame.Data.size() < 3)
        return Garbled(text, QStringLiteral("answer without its index bytes"));
    // The echoed process and parameter byte must match the request; an answer about another
    // parameter is Foreign, so a late answer to an earlier read is not taken for this one.
    if (static_cast<uint8_t>(frame.Data[1]) != p.Process ||
        static_cast<uint8_t>(frame.Data[2]) != ParameterByte(p))
        return Failed(TProParOutcome::Foreign, QStringLiteral("answer of another parameter"));
    const QByteArray value = frame.Data.mid(3);
    QString why;
    // The Ok answer is built before decoding so the decoders write straight into its Text or
    // Number.
    answer = Failed(TProParOutcome::Ok, QString());
    const bool decoded = p.Kind == TProParKind::String ? DecodeText(value, answer.Text, why)
                                                       : DecodeNumber(p.Kind, value, answer.Number, why);
    if (!decoded)
        return Garbled(text, why);
    return answer;
}

TProParAnswer ProPar::DecodeWriteAnswer(const QByteArray& text, uint8_t node) {
    TProParFrame frame;
    TProParAnswer answer;
    // Only a status message answers a write, and StatusAnswer turns it into Ok or Status; a
    // write-without-status frame answers some read and is Foreign, any other command is garbled.
    if (!FrameFromNode(text, node, frame, answer))
        return answer;
    if (StatusAnswer(frame, text, answer))
        return answer;
    if (static_cast<uint8_t>(frame.Data[0]) == Command::WriteNoStatus)
        return Failed(TProParOutcome::Foreign, QStringLiteral("answer to a read"));
    return Garbled(text, QStringLiteral("command byte %1").arg(static_cast<uint8_t>(frame.Data[0])));
}

QString ProPar::StatusText(int code) {
    // Names a status code by its index in this table; negative or too large codes give "unknown
    // status".
    static const char* const texts[] = {
        "no error", "process claimed", "command error", "process number error",
        "parameter number error", "parameter type error", "parameter value error",
        "network not active", "time-out of the start character", "time-out on the serial line",
        "hardware memory error", "node number error", "general communication error",
        "read-only parameter", "PC communication error", "no RS232 connection",
        "PC out of memory", "write-only parameter", "system configuration unknown",
        "no free node address", "wrong interface type", "serial port error",
        "error opening the communication", "communication error", "interface bus-master error",
        "time-out of the answer", "no start character", "error in the first digit",
        "host buffer overflow", "buffer overflow", "no answer found",
        "error closing the communication", "synchronisation error", "send error",
        "protocol error", "module buffer overflow",
    };
    if (code >= 0 && code < static_cast<int>(std::size(texts)))
        return QLatin1String(texts[code]);
    return QStringLiteral("unknown status");
}

QString ProPar::LineErrorText(int code) {
    // Names the codes of the interface's error frame; codes without a case, such as 6 or 7, give
    // "general error".
    switch (code) {
    case 1: return QStringLiteral("no ':' at the start of the request");
    case 2: return QStringLiteral("bad first byte of the request");
    case 3: return QStringLiteral("the request's length byte is wrong");
    case 4: return QStringLiteral("receive error (overrun, framing) or protocol error");
    case 5: return QStringLiteral("FLOW-BUS error, the destination node rejected the request");
    case 8: return QStringLiteral("send time-out");
    case 9: return QStringLiteral("no answer from the node in time");
    default: return QStringLiteral("general error");
    }
}

bool ProPar::IsFinalStatus(int code) {
    // True for eight codes; in StatusText's order they are the command, process number, parameter
    // number, parameter type and parameter value errors, the node number error, and the read-only
    // and write-only parameters.
    switch (code) {
    case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x0B: case 0x0D: case 0x11:
        return true;
    default:
        return false;
    }
}

// ---- TProParPort ----

TProParPort::TProParPort(QObject* owner) : TSerialPort(owner) {
    // Starts at the protocol's fixed baud rate and a read-out time of 1000 ms, which AwaitAnswer
    // takes as its deadline.
    fBaudRate = ProPar::BaudRate;
    fReadoutTimeoutMS = 1000;
}

QString TProParPort::Where(int node, const QString& what) const {
    // Prefix of every failure text: instrument, port, node address and what was asked, usually a
    // parameter label.
    return QStringLiteral("%1 %2 ADDR:%3, %4").arg(FInstrument, FromWindows1252(fPort)).arg(node).arg(what);
}

TProParAnswer TProParPort::Refused(int node, const QString& what, const QString& error) const {
    // A request refused before anything is sent, reported as a port failure under that prefix.
    return Failed(TProParOutcome::PortFailure, Where(node, what) + QStringLiteral(": ") + error);
}

TProParAnswer TProParPort::Read(int node, const TProParParameter& p) {
    // Node addresses outside 1 ... ConnectedNode are refused before the cast to uint8_t could wrap
    // them.
    if (node < 1 || node > ProPar::ConnectedNode)
        return Refused(node, ProPar::ItemName(p), QStringLiteral("a node address is 1 ... 128"));
    const auto n = static_cast<uint8_t>(node);
    // The decoder runs only inside this call to Exchange, so holding p by reference covers its
    // whole use.
    return Exchange(node, p, ProPar::ReadRequest(n, p),
                    [n, &p](const QByteArray& text) { return ProPar::DecodeReadAnswer(text, n, p); });
}

TProParAnswer TProParPort::WriteNumber(int node, const TProParParameter& p, double value) {
    QByteArray bytes;
    QString error;
    // An encoding error is reported without any exchange, so an out-of-range value never reaches
    // the instrument.
    if (!ProPar::EncodeNumber(p.Kind, value, bytes, error))
        return Refused(node, ProPar::ItemName(p), QStringLiteral("nothing written: ") + error);
    return Write(node, p, bytes);
}

TProParAnswer TProParPort::WriteText(int node, const TProParParameter& p, const QString& text) {
    QByteArray bytes;
    QString error;
    // A number parameter is refused first; because error is already set, EncodeText is not called
    // for it.
    if (p.Kind != TProParKind::String)
        error = QStringLiteral("the parameter takes a number");
    if (!error.isEmpty() || !ProPar::EncodeText(text, bytes, error))
        return Refused(node, ProPar::ItemName(p), QStringLiteral("nothing written: ") + error);
    return Write(node, p, bytes);
}

TProParAnswer TProParPort::Write(int node, const TProParParameter& p, const QByteArray& value) {
    // The same node check as Read, since WriteNumber and WriteText reach this point without one.
    if (node < 1 || node > ProPar::ConnectedNode)
        return Refused(node, ProPar::ItemName(p), QStringLiteral("a node address is 1 ... 128"));
    const auto n = static_cast<uint8_t>(node);
    return Exchange(node, p, ProPar::WriteRequest(n, p, value),
                    [n](const QByteArray& text) { return ProPar::DecodeWriteAnswer(text, n); });
}

TProParAnswer TProParPort::ReadItem(int node, int item) {
    // An unknown item is refused without touching the port.
    const TProParParameter* p = ProPar::ParameterOfItem(item);
    if (!p)
        return Refused(node, QStringLiteral("P(%1)").arg(item), QStringLiteral("no such item"));
    return Read(node, *p);
}

TProParAnswer TProParPort::WriteItem(int node, int item, double value) {
    const TProParParameter* p = ProPar::ParameterOfItem(item);
    if (!p)
        return Refused(node, QStringLiteral("P(%1)").arg(item), QStringLiteral("no such item"));
    // A string item fails in EncodeNumber, which refuses numbers for strings.
    return WriteNumber(node, *p, value);
}

TProParAnswer TProParPort::Exchange(int node, const TProParParameter& p, const QByteArray& request,
                                    const TDecode& decode) {
    TProParAnswer answer;
    // At most two attempts, and only a Garbled or LineError outcome is tried again; Ok, Status,
    // Foreign, NoAnswer and PortFailure end at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        answer = ExchangeOnce(request, decode);
        // With fDebug each attempt logs its request and all bytes read, whether or not they made
        // up the answer.
        if (fDebug)
            LogLine(QStringLiteral("ProPar ") + FromWindows1252(fPort) + QStringLiteral(" sent: ") +
                    Shown(FLastRequest) + QStringLiteral(" answer: ") + Shown(FLastInput));
        // A garbled answer or a line error may be the line's fault: asked once more.
        if (answer.Outcome != TProParOutcome::Garbled && answer.Outcome != TProParOutcome::LineError)
            break;
    }
    // FLastStatus holds the bare error of the last attempt, before the location is added, or is
    // empty after success.
    FLastStatus = answer.Ok() ? QByteArray() : answer.Error.toUtf8();
    if (!answer.Ok())
        answer.Error = Where(node, ProPar::ItemName(p)) + QStringLiteral(": ") + answer.Error;
    return answer;
}

TProParAnswer TProParPort::ExchangeOnce(const QByteArray& request, const TDecode& decode) {
    // FLastRequest and FLastInput are reset for each attempt, so the debug line in Exchange shows
    // only this one.
    FLastRequest = request;
    FLastInput.clear();
    // A new handle is opened for every attempt; the line is not kept open between exchanges.
    TPosixSerial handle;
    QString error;
    if (!OpenLine(handle, FromWindows1252(fPort), fBaudRate, fParity, fStopBits, error))
        return Failed(TProParOutcome::PortFailure, error);
    handle.Flush(); // what an earlier exchange left on the line answers nothing now
    // A short write counts as a port failure and no answer is waited for.
    if (handle.Write(request.constData(), request.size()) != request.size())
        return Failed(TProParOutcome::PortFailure, QStringLiteral("writing to the port failed"));
    return AwaitAnswer(handle, decode);
}

TProParAnswer TProParPort::AwaitAnswer(TPosixSerial& handle, const TDecode& decode) {
    // One deadline covers the whole answer, however many reads it takes.
    const auto deadline = TClock::now() + std::chrono::milliseconds(fReadoutTimeoutMS);
    // Holds bytes not yet taken as lines; a partial line stays here across reads until its line
    // end arrives.
    QByteArray input;
    bool foreign = false;
    while (MsLeft(deadline) > 0) {
        // Whatever came is looked at after a pause of 2 ms: an answer cut into pieces (a USB
        // adapter passes bytes on in packets) is read on until its line end.
        char buffer[256];
        handle.SetReadTimeouts(2, 0, MsLeft(deadline));
        const int64_t n = handle.Read(buffer, sizeof buffer);
        // A count of 0 only loops on; a negative count ends the exchange as a port failure.
        if (n < 0)
            return Failed(TProParOutcome::PortFailure,
                          QStringLiteral("reading from the port failed (has it gone?)"));
        input.append(buffer, static_cast<qsizetype>(n));
        // FLastInput keeps everything read, even lines AnswerIn has already taken out of input.
        FLastInput.append(buffer, static_cast<qsizetype>(n));
        TProParAnswer answer;
        if (AnswerIn(input, decode, answer, foreign))
            return answer;
        // More than MaxInputBytes (1024) without an answer counts as garbage, so a line that never
        // ends cannot grow input without limit.
        if (input.size() > MaxInputBytes)
            return Garbled(input, QStringLiteral("no line end"));
    }
    // When time runs out, leftover non-blank bytes are a cut-off answer; otherwise there was no
    // answer, noting when only answers to other requests came.
    if (!input.trimmed().isEmpty())
        return Garbled(input, QStringLiteral("cut off"));
    return Failed(TProParOutcome::NoAnswer,
                  QStringLiteral("no answer within %1 ms%2")
                      .arg(fReadoutTimeoutMS)
                      .arg(foreign ? QStringLiteral(" (only answers to other requests came)") : QString()));
}
