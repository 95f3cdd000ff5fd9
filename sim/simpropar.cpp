/*
 * Simulates a ProPar ASCII line of ELFLOW controllers. Receive advances every controller's flow,
 * then gathers bytes into frames that start with ':' and end at CR or LF. Answer decodes each
 * frame's hex, checks its length byte and sends it to a controller by node, where 0x80 means the
 * one on the port. Read and Write walk chained process and parameter groups and look each
 * parameter up in a fixed table that fixes its wire type. ReadValue and WriteValue map each
 * parameter to fields of TSimElflowController, and the reply is a value message, a status message
 * or an error frame.
 */
#include "tavlosim/simpropar.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
// Raw setpoint and measurement value that stands for the full capacity: setpoint 16000 with
// capacity 5 means 2.5.
constexpr int FullScale = 32000;
// Node byte that addresses the controller on the port, FConnected, whatever its bus address.
constexpr uint8_t ConnectedNode = 0x80;
// A partial frame longer than this is dropped, and the input waits for the next ':'.
constexpr qsizetype MaxFrameChars = 1024;

// Wire type bits of the parameter byte.
constexpr uint8_t CharType = 0x00, IntType = 0x20, FloatType = 0x40, StringType = 0x60;

// Uppercase hex, used to build frames and also to check incoming text by a round trip in Answer.
QByteArray Hex(const QByteArray& bytes) { return bytes.toHex().toUpper(); }

QByteArray Frame(const QByteArray& bytes) { return ':' + Hex(bytes) + "\r\n"; }

// The length byte counts the node plus the data: 3 data bytes give length 4, then node, then the
// data.
QByteArray Message(uint8_t node, const QByteArray& data) {
    QByteArray bytes;
    bytes.append(static_cast<char>(data.size() + 1));
    bytes.append(static_cast<char>(node));
    return Frame(bytes + data);
}

// An error frame carries length 1 and the code, with no node byte.
QByteArray ErrorFrame(uint8_t code) { return Frame(QByteArray("\x01", 1) + static_cast<char>(code)); }

// Status message: command 0, the status, then the low byte of the position where the problem was
// found, so position 300 reports 44.
QByteArray Status(uint8_t status, qsizetype position) {
    QByteArray data;
    data.append('\0');
    data.append(static_cast<char>(status));
    data.append(static_cast<char>(position & 0xFF));
    return data;
}

// Writes the low `bytes` bytes of value, most significant first, and drops higher bits: Be(0x1234,
// 2) gives 12 34.
QByteArray Be(uint32_t value, int bytes) {
    QByteArray out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

// Each byte shifts in from the right, so the 1-byte value 0x40 gives 64 and the 2-byte 7D 00 gives
// 32000.
uint32_t FromBe(const QByteArray& bytes) {
    uint32_t v = 0;
    for (const char c : bytes)
        v = v << 8 | static_cast<uint8_t>(c);
    return v;
}

// A string value: the wanted length L > 0 gives L bytes, padded with blanks or cut; 0 gives
// the text ended by a zero byte.
QByteArray StringValue(const QString& text, uint8_t wanted) {
    // The first byte of the result repeats wanted: "AB" with wanted 4 gives 04 'A' 'B' ' ' ' ',
    // and with 0 gives 00 'A' 'B' 00.
    QByteArray bytes = text.toLatin1();
    QByteArray out;
    out.append(static_cast<char>(wanted));
    if (wanted == 0)
        return out + bytes + '\0';
    bytes = bytes.left(wanted);
    return out + bytes + QByteArray(wanted - bytes.size(), ' ');
}

// A parameter of the table: its type and how it is read and written.
struct TParam {
    uint8_t Process, Number, Type;
    bool Secured; // written only while unlocked by init reset 64
};

// ReadValue and WriteValue key entries on Process * 32 + Number, which is unique because the
// number comes from the low five bits of the parameter byte.
constexpr TParam Table[] = {
    {0, 0, StringType, false},  {0, 1, CharType, false},    {0, 3, CharType, false},
    {0, 10, CharType, false},   {1, 0, IntType, false},     {1, 1, IntType, false},
    {1, 4, CharType, false},    {1, 13, FloatType, true},   {1, 16, CharType, false},
    {1, 17, StringType, false}, {1, 31, StringType, false}, {33, 0, FloatType, false},
    {33, 3, FloatType, false},  {113, 1, StringType, false}, {113, 2, StringType, false},
    {113, 3, StringType, false}, {113, 6, StringType, false},
};

// The parameter, or the status that refuses it: an unknown process, parameter or type.
const TParam* Lookup(uint8_t process, uint8_t number, uint8_t type, uint8_t& status) {
    // Tells an unknown process apart from an unknown parameter of a known process.
    bool processKnown = false;
    for (const TParam& p : Table) {
        if (p.Process != process)
            continue;
        processKnown = true;
        if (p.Number != number)
            continue;
        // The pair exists but was asked for with another type, so Type is reported, not Parameter.
        if (p.Type != type) {
            status = SimProParStatus::Type;
            return nullptr;
        }
        return &p;
    }
    status = processKnown ? SimProParStatus::Parameter : SimProParStatus::Process;
    return nullptr;
}

// String values have no fixed size, because their length travels in the frame.
int ValueBytes(uint8_t type) {
    switch (type) {
    case CharType: return 1;
    case IntType: return 2;
    case FloatType: return 4;
    default: return 0;
    }
}

bool ValidControlMode(int mode) {
    for (const int m : {0, 1, 3, 7, 8, 9, 12, 18, 22})
        if (m == mode)
            return true;
    return false;
}

// The controller's address on its bus and the next one, for parameters 0/1 and 0/3.
struct TBusPlace {
    // Next stays 0 when no controller is plugged at a higher address.
    int Address = 0, Next = 0;
};

QByteArray ReadValue(const TSimElflowController& c, const TBusPlace& place, const TParam& p,
                     uint8_t wanted) {
    const uint32_t fmeasure = std::bit_cast<uint32_t>(static_cast<float>(c.Flow));
    // Converts the raw setpoint to capacity units: 16000 with capacity 5 gives 2.5.
    const uint32_t fsetpoint =
        std::bit_cast<uint32_t>(static_cast<float>(c.Setpoint * double(c.Capacity) / FullScale));
    switch (p.Process * 32 + p.Number) {
    case 0 * 32 + 0: return StringValue(c.Identification, wanted);
    case 0 * 32 + 1: return Be(static_cast<uint32_t>(place.Address), 1);
    case 0 * 32 + 3: return Be(static_cast<uint32_t>(place.Next), 1);
    case 0 * 32 + 10: return Be(static_cast<uint32_t>(c.InitReset), 1);
    // A negative raw measurement is kept as 16-bit two's complement, so -100 is sent as FF 9C.
    case 1 * 32 + 0: return Be(static_cast<uint32_t>(c.MeasureRaw()) & 0xFFFF, 2);
    case 1 * 32 + 1: return Be(static_cast<uint32_t>(c.Setpoint), 2);
    case 1 * 32 + 4: return Be(static_cast<uint32_t>(c.ControlMode), 1);
    // Sends the IEEE bits of Capacity as four bytes.
    case 1 * 32 + 13: return Be(std::bit_cast<uint32_t>(c.Capacity), 4);
    case 1 * 32 + 16: return Be(static_cast<uint32_t>(c.FluidNumber), 1);
    // The fluid is padded or cut to 10 characters first, and StringValue then applies the
    // requested length.
    case 1 * 32 + 17: return StringValue(c.Fluid.leftJustified(10, u' ', true), wanted);
    case 1 * 32 + 31: return StringValue(c.Unit.leftJustified(7, u' ', true), wanted);
    case 33 * 32 + 0: return Be(fmeasure, 4);
    case 33 * 32 + 3: return Be(fsetpoint, 4);
    case 113 * 32 + 1: return StringValue(c.DeviceType.leftJustified(6, u' ', true), wanted);
    case 113 * 32 + 2: return StringValue(c.Model, wanted);
    case 113 * 32 + 3: return StringValue(c.Serial, wanted);
    case 113 * 32 + 6: return StringValue(c.UserTag, wanted);
    default: return {};
    }
}

// Applies a written value; the status of the write.
uint8_t WriteValue(TSimElflowController& c, const TParam& p, const QByteArray& value) {
    // String parameters take raw 0, so f is 0 for them.
    const uint32_t raw = p.Type == StringType ? 0 : FromBe(value);
    const float f = std::bit_cast<float>(raw);
    // Runs before the switch, so a secured parameter is refused until init reset holds 64.
    if (p.Secured && c.InitReset != 64)
        return SimProParStatus::ReadOnly;
    switch (p.Process * 32 + p.Number) {
    case 0 * 32 + 10:
        // Only 64 and 82 are accepted, and 64 is the value that unlocks secured writes.
        if (raw != 64 && raw != 82)
            return SimProParStatus::Value;
        c.InitReset = static_cast<int>(raw);
        return SimProParStatus::Ok;
    case 1 * 32 + 1:
        // A 2-byte value can reach 65535, and anything above full scale is refused.
        if (raw > FullScale)
            return SimProParStatus::Value;
        c.Setpoint = static_cast<int>(raw);
        return SimProParStatus::Ok;
    case 1 * 32 + 4:
        if (!ValidControlMode(static_cast<int>(raw)))
            return SimProParStatus::Value;
        c.ControlMode = static_cast<int>(raw);
        return SimProParStatus::Ok;
    case 1 * 32 + 13:
        // Refuses zero, negative, NaN and infinite capacities.
        if (!(f > 0 && std::isfinite(f)))
            return SimProParStatus::Value;
        c.Capacity = f;
        return SimProParStatus::Ok;
    case 33 * 32 + 3:
        // NaN fails both comparisons and is refused; 2.5 with capacity 5 becomes setpoint 16000.
        if (!(f >= 0 && f <= c.Capacity))
            return SimProParStatus::Value;
        c.Setpoint = static_cast<int>(std::lround(f / double(c.Capacity) * FullScale));
        return SimProParStatus::Ok;
    case 113 * 32 + 6:
        if (value.size() > 16)
            return SimProParStatus::Value;
        c.UserTag = QString::fromLatin1(value);
        return SimProParStatus::Ok;
    // Table entries without a case here, such as the identification or the measurement, cannot be
    // written.
    default:
        return SimProParStatus::ReadOnly;
    }
}
} // namespace

// ---- TSimElflowController ----

QString TSimElflowController::Describe() const {
    return QStringLiteral("%1 %2 %3, %4 %5, setpoint %6 of %7")
        .arg(DeviceType, Serial, Fluid)
        .arg(Capacity)
        .arg(Unit)
        .arg(Setpoint)
        .arg(FullScale);
}

// Modes 3 and 12 drive the flow to 0, modes 7 and 8 to full capacity, and any other mode to the
// scaled setpoint.
double TSimElflowController::Target() const {
    switch (ControlMode) {
    case 3:
    case 12: return 0;
    case 7:
    case 8: return Capacity;
    default: return Setpoint * double(Capacity) / FullScale;
    }
}

int TSimElflowController::MeasureRaw() const {
    // A flow of 6 with capacity 5 gives 38400, and results outside -23593 to 41942 are clamped.
    const long raw = std::lround(Flow / double(Capacity) * FullScale);
    return static_cast<int>(std::clamp<long>(raw, -23593, 41942));
}

void TSimElflowController::Advance(double nowMs) {
    // The first call only records the time, so the flow does not jump on start.
    if (FLastMs < 0) {
        FLastMs = nowMs;
        return;
    }
    const double dt = (nowMs - FLastMs) / 1000.0;
    // Steps under 5 ms return without moving FLastMs, so the short gaps add up until one step is
    // long enough.
    if (dt < 0.005)
        return;
    FLastMs = nowMs;
    std::normal_distribution<double> noise(0, NoiseFraction * Capacity);
    // Moves toward the target by the exact first-order lag fraction, so dt equal to the lag closes
    // about 63% of the gap; the max guards against a zero lag.
    Flow += (Target() - Flow) * (1 - std::exp(-dt / std::max(LagSeconds, 1e-3)));
    // Noise grows with the square root of dt, capped at one second, and the flow stays between 0
    // and 1.2 times capacity.
    Flow = std::clamp(Flow + noise(FRandom) * std::sqrt(std::min(dt, 1.0)), 0.0, 1.2 * Capacity);
}

// ---- TSimProParLine ----

QString TSimProParLine::Describe() const {
    return QStringLiteral("ProPar line with %1 ELFLOW controller(s)").arg(FControllers.size());
}

// One line per controller in address order, with the controller on the port marked.
QStringList TSimProParLine::Details() const {
    QStringList lines;
    for (const auto& [address, c] : FControllers)
        lines.append(QStringLiteral("ADDR:%1%2: %3")
                         .arg(address)
                         .arg(address == FConnected ? QStringLiteral(" (on the port, also ADDR:128)")
                                                    : QString())
                         .arg(c->Describe()));
    return lines;
}

void TSimProParLine::Plug(int address, std::shared_ptr<TSimElflowController> controller) {
    // The first controller plugged becomes the one on the port; plugging the same address again
    // replaces the controller and keeps FConnected.
    if (FControllers.empty())
        FConnected = address;
    FControllers[address] = std::move(controller);
}

std::shared_ptr<TSimElflowController> TSimProParLine::Controller(int address) const {
    const auto it = FControllers.find(address);
    return it == FControllers.end() ? nullptr : it->second;
}

std::shared_ptr<TSimElflowController> TSimProParLine::Addressed(int node) const {
    // Node 0x80 resolves to the port's controller, and other nodes are used as bus addresses.
    return Controller(node == ConnectedNode ? FConnected : node);
}

void TSimProParLine::Tick(TSimLine&) {
    const double now = SimNowMs();
    // Every controller advances to the same instant; the line argument is not used.
    for (auto& [address, c] : FControllers)
        c->Advance(now);
}

void TSimProParLine::Receive(TSimLine& line, const QByteArray& bytes) {
    // Advancing first makes replies reflect the time since the last bytes.
    Tick(line);
    for (const char b : bytes) {
        // A ':' starts a new frame and drops any unfinished one.
        if (b == ':') {
            FInput = ":";
        } else if (b == '\r' || b == '\n') {
            // A line end outside a frame is ignored, so CR LF yields only one frame.
            if (FInput.isEmpty())
                continue;
            // Frames records each completed frame, including those that get no reply.
            Frames.append(FInput);
            QByteArray answer = Answer(FInput);
            FInput.clear();
            if (answer.isEmpty())
                continue;
            if (GarbleReplies > 0) {
                --GarbleReplies;
                // Index 1 is the first hex character after ':', and 'G' turns it into invalid hex
                // for the receiver.
                answer[1] = 'G';
            }
            line.Reply(answer);
        } else if (!FInput.isEmpty()) {
            FInput.append(b);
            if (FInput.size() > MaxFrameChars)
                FInput.clear();
        }
    }
}

QByteArray TSimProParLine::Answer(const QByteArray& frameText) {
    const QByteArray hex = frameText.mid(1);
    const QByteArray bytes = QByteArray::fromHex(hex);
    // fromHex skips characters that are not hex, so the text is accepted only if re-encoding the
    // bytes gives it back; odd lengths are refused too.
    const bool isHex = hex.size() % 2 == 0 && Hex(bytes) == hex.toUpper();
    if (!isHex)
        return ErrorFrame(0x04);
    // The first byte must equal the count of bytes after it, and a node and a command byte must be
    // present.
    if (bytes.size() < 3 || static_cast<uint8_t>(bytes[0]) != bytes.size() - 1)
        return ErrorFrame(0x03);
    const auto node = static_cast<uint8_t>(bytes[1]);
    const std::shared_ptr<TSimElflowController> c = Addressed(node);
    // A missing or silent controller produces no reply at all.
    if (!c || c->Silent)
        return {};
    const QByteArray data = bytes.mid(2);
    // Command 4 reads, 1 writes and answers with a status, 2 and 3 write without any reply, and
    // other commands get a Command status.
    switch (static_cast<uint8_t>(data[0])) {
    case 0x04: return Message(node, Read(node, *c, data));
    case 0x01: return Message(node, Write(*c, data));
    case 0x02:
    case 0x03: Write(*c, data); return {};
    default: return Message(node, Status(SimProParStatus::Command, 0));
    }
}

QByteArray TSimProParLine::Read(uint8_t node, TSimElflowController& c, const QByteArray& data) {
    TBusPlace place;
    // The address and the next higher plugged address back parameters 0/1 and 0/3.
    const int address = node == ConnectedNode ? FConnected : node;
    place.Address = address;
    const auto next = FControllers.upper_bound(address);
    place.Next = next == FControllers.end() ? 0 : next->first;
    // The reply starts with command 2, followed by the values.
    QByteArray answer(1, '\x02');
    qsizetype pos = 1;
    while (pos < data.size()) {
        const qsizetype groupStart = pos;
        const auto processIndex = static_cast<uint8_t>(data[pos++]);
        bool first = true;
        for (;;) {
            // An error in a group's first item is reported at the group's process byte.
            const qsizetype itemStart = first ? groupStart : pos;
            if (pos + 3 > data.size())
                return Status(SimProParStatus::Command, itemStart);
            const auto parameterIndex = static_cast<uint8_t>(data[pos]);
            // Each item repeats its process, with the top bit masked off.
            const auto process = static_cast<uint8_t>(data[pos + 1] & 0x7F);
            const auto parameter = static_cast<uint8_t>(data[pos + 2]);
            pos += 3;
            uint8_t wanted = 0;
            // String parameters carry one more byte, the requested length.
            if ((parameter & 0x60) == StringType) {
                if (pos >= data.size())
                    return Status(SimProParStatus::Command, itemStart);
                wanted = static_cast<uint8_t>(data[pos++]);
            }
            uint8_t status = 0;
            const TParam* p = Lookup(process, parameter & 0x1F, parameter & 0x60, status);
            if (!p)
                return Status(status, itemStart);
            // The process index is copied only once, before the first item of its group.
            if (first)
                answer.append(static_cast<char>(processIndex));
            answer.append(static_cast<char>(parameterIndex));
            answer.append(ReadValue(c, place, *p, wanted));
            first = false;
            // A set top bit in the parameter index chains another parameter of the same process.
            if (!(parameterIndex & 0x80))
                break;
        }
        // A set top bit in the process index chains another process group.
        if (!(processIndex & 0x80))
            break;
    }
    // Bytes left after the last group give a Command status at their position.
    if (pos != data.size())
        return Status(SimProParStatus::Command, pos);
    return answer;
}

QByteArray TSimProParLine::Write(TSimElflowController& c, const QByteArray& data) {
    qsizetype pos = 1;
    while (pos < data.size()) {
        const qsizetype groupStart = pos;
        const auto processByte = static_cast<uint8_t>(data[pos++]);
        for (;;) {
            // The first item of a group reports its errors at the process byte, as in Read.
            const qsizetype itemStart = pos == groupStart + 1 ? groupStart : pos;
            if (pos >= data.size())
                return Status(SimProParStatus::Command, itemStart);
            const auto parameter = static_cast<uint8_t>(data[pos++]);
            const uint8_t type = parameter & 0x60;
            QByteArray value;
            if (type == StringType) {
                if (pos >= data.size())
                    return Status(SimProParStatus::Command, itemStart);
                const int length = static_cast<uint8_t>(data[pos++]);
                // Length 0 means the value runs up to the next zero byte: 00 'A' 'B' 00 yields
                // "AB".
                const qsizetype end = length > 0 ? pos + length : data.indexOf('\0', pos);
                if (end < 0 || end > data.size())
                    return Status(SimProParStatus::Command, itemStart);
                value = data.mid(pos, end - pos);
                // The zero terminator is consumed, while a fixed-length value ends exactly at end.
                pos = length > 0 ? end : end + 1;
            } else {
                const int n = ValueBytes(type);
                if (pos + n > data.size())
                    return Status(SimProParStatus::Command, itemStart);
                value = data.mid(pos, n);
                pos += n;
            }
            uint8_t status = 0;
            const TParam* p = Lookup(processByte & 0x7F, parameter & 0x1F, type, status);
            if (!p)
                return Status(status, itemStart);
            // Each item is applied when it is parsed, so items before a failing one stay written.
            status = WriteValue(c, *p, value);
            if (status != SimProParStatus::Ok)
                return Status(status, itemStart);
            if (!(parameter & 0x80))
                break;
        }
        if (!(processByte & 0x80))
            break;
    }
    if (pos != data.size())
        return Status(SimProParStatus::Command, pos);
    // Success reports Ok at the command's length, which is the low byte of data.size().
    return Status(SimProParStatus::Ok, data.size());
}
