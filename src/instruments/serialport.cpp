/*
 * Runs serial transactions: open the named port, apply line settings, timeouts and queue sizes,
 * write a message, then optionally poll for and read one reply into a response record. TSerialPort
 * and TSerialPort3 share two templates, a text transaction that trims the reply and a binary one
 * that also decodes big-endian words from it. Each call opens its own handle, so a transaction
 * does not depend on earlier ones. The port name is stored as Windows-1252 bytes and converted
 * back to text when the device path is built or logged. Free helpers parse COM port names and
 * decimal byte lists and trim blanks and controls.
 */
#include "tavlo/serialport.h"

#include "tavlo/ansi.h"
#include "tavlo/log.h"
#include "tavlo/numformat.h"
#include "tavlo/portmap.h"
#include "tavlo/posixserial.h"

#include <QTime>

#include <chrono>
#include <thread>

namespace {
using TClock = std::chrono::steady_clock;

const QString AsteriskLine = QString(44, u'*');

void SleepMs(quint32 ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

QString PortText(const QByteArray& port) { return FromWindows1252(port); }

bool OpenPort(const QByteArray& port, TPosixSerial& handle) {
    return handle.Open(DevicePathOf(PortText(port)));
}

// The open result is ignored by callers; a port that failed to open is caught here by IsOpen,
// before any line setting is tried.
bool ApplyLine(TPosixSerial& handle, int baud, int parity, int stopBits) {
    return handle.IsOpen() && handle.SetLine(baud, parity, stopBits);
}

// The status of a port that could not be set up: the system's cause when it did not open.
QByteArray SetupFailure(const TPosixSerial& handle) {
    // Open means the port opened and the line settings were refused.
    if (handle.IsOpen())
        return SerialStatus::LineRefused;
    // Not open and no system error recorded is reported as in use rather than as a failed open.
    if (handle.LastError() == 0)
        return SerialStatus::PortInUse;
    return SerialStatus::OpenFailed + handle.LastErrorText().toLatin1();
}

bool ApplyTimeOuts(TPosixSerial& handle) {
    // Both must succeed; with short-circuit evaluation the write timeouts are never set if the
    // read timeouts fail.
    return handle.SetReadTimeouts(20, 10, 200) && handle.SetWriteTimeouts(10, 1000);
}

bool ApplyBuffers(TPosixSerial& handle) { return handle.SetQueueSizes(4096, 4096); }

// Waits for the first reply byte: check, sleep one interval, then take what the check saw.
// So a reply is read one interval after its first byte was seen. Returns that count.
int PollForReply(TPosixSerial& handle, quint32 intervalMs, quint32 timeoutMs) {
    // The deadline is only checked before each check, so the final sleep can run up to one
    // interval past it; with interval 50 and timeout 200 about four checks fit.
    const auto deadline = TClock::now() + std::chrono::milliseconds(timeoutMs);
    int seen = 0;
    while (TClock::now() < deadline && seen <= 0) {
        const int waiting = handle.BytesWaiting();
        SleepMs(intervalMs);
        // A negative count from BytesWaiting counts as nothing seen and keeps the loop polling.
        seen = waiting;
    }
    return seen > 0 ? seen : 0;
}

// Converts to seconds for the trace text, so 1500 ms is passed to FloatToStr as 1.5.
QString TimeoutSeconds(quint32 ms) { return FloatToStr(ms / 1000.0); }

// These overloads let one template fill a Response field held either as raw bytes or as decoded
// text.
void Assign(QByteArray& target, const QByteArray& bytes) { target = bytes; }
void Assign(QString& target, const QByteArray& bytes) { target = FromWindows1252(bytes); }

// The text transaction of both port classes; trace only for TSerialPort.
template <class TResponse>
void TextTransaction(const QByteArray& port, int baud, int parity, int stopBits,
                     quint32 intervalMs, quint32 timeoutMs, bool trace,
                     const QByteArray& message, bool wait, TResponse& r) {
    // Recorded first, so the sent message is kept even when setup fails.
    r.SentMessage = message;
    TPosixSerial handle;
    OpenPort(port, handle);
    if (!ApplyLine(handle, baud, parity, stopBits)) {
        r.Status = SetupFailure(handle);
        return;
    }
    if (!ApplyTimeOuts(handle)) {
        r.Status = SerialStatus::TimeoutsFailed;
        return;
    }
    if (!ApplyBuffers(handle)) {
        r.Status = SerialStatus::BuffersFailed;
        return;
    }
    if (trace) {
        LogLine(AsteriskLine);
        LogLine(QStringLiteral("PortName                 : ") + PortText(port));
    }
    // An empty message writes nothing; 0 then equals its size, so the transaction goes on to wait
    // without having sent anything.
    const int64_t written =
        message.isEmpty() ? 0 : handle.Write(message.constData(), message.size());
    if (written != message.size()) {
        r.Status = SerialStatus::WriteFailed;
        Assign(r.Response, QByteArray());
        return;
    }
    if (trace) {
        LogLine(QStringLiteral("Bytes written            : ") + QString::number(written));
        LogLine(QStringLiteral("As string                : ") + FromWindows1252(message));
    }
    if (!wait) {
        r.Status = SerialStatus::NoWait;
        Assign(r.Response, QByteArray());
        if (trace)
            LogLine(QString::fromLatin1(SerialStatus::NoWait));
        return;
    }
    // On a reply, this count is not used further; the read below takes what is there.
    if (PollForReply(handle, intervalMs, timeoutMs) == 0) {
        Assign(r.Response, QByteArray());
        r.Status = SerialStatus::Timeout;
        if (trace)
            LogLine(QStringLiteral("Message                  : Timeout ") +
                    TimeoutSeconds(timeoutMs) + QStringLiteral("s "));
        return;
    }
    // One read of at most 80 bytes takes the reply; anything longer is cut at 80.
    char buffer[80];
    const int64_t n = handle.Read(buffer, sizeof buffer);
    if (n < 0) {
        Assign(r.Response, QByteArray());
        r.Status = SerialStatus::ReadFailed;
        return;
    }
    // On success Status is left as the caller's record had it; only the trimmed reply is stored.
    Assign(r.Response, TrimBlanksAndControls(QByteArray(buffer, static_cast<qsizetype>(n))));
}

// The binary transaction of both port classes. checkpoint(N) marks the trace points of
// TSerialPort3; second is filled with the second data word when given.
template <class TResponse, class TCheckpoint>
void BinaryTransaction(const QByteArray& port, int baud, int parity, int stopBits,
                       quint32 intervalMs, quint32 timeoutMs, bool debug, const uint8_t* data,
                       int dataSize, bool wait, TResponse& r, TCheckpoint checkpoint,
                       int32_t* second) {
    // Early returns below leave ResponseLength at 0 and Status at whatever failure they set.
    r.Status = SerialStatus::Unknown;
    r.ResponseLength = 0;
    checkpoint(1);
    TPosixSerial handle;
    OpenPort(port, handle);
    checkpoint(2);
    if (!ApplyLine(handle, baud, parity, stopBits)) {
        r.Status = SetupFailure(handle);
        return;
    }
    checkpoint(3);
    if (!ApplyTimeOuts(handle)) {
        r.Status = SerialStatus::TimeoutsFailed;
        return;
    }
    checkpoint(4);
    if (!ApplyBuffers(handle)) {
        r.Status = SerialStatus::BuffersFailed;
        return;
    }
    checkpoint(5);
    if (debug) {
        LogLine(AsteriskLine);
        LogLine(QStringLiteral("PortName                 : ") + PortText(port));
    }
    // A null pointer or a non-positive size is treated as an empty message and still proceeds.
    const int64_t size = (data && dataSize > 0) ? dataSize : 0;
    const int64_t written =
        size == 0 ? 0 : handle.Write(reinterpret_cast<const char*>(data), size);
    if (written != size) {
        r.Status = SerialStatus::WriteFailed;
        return;
    }
    if (debug)
        LogLine(QStringLiteral("Bytes written            : ") + QString::number(written));
    checkpoint(6);
    if (!wait) {
        Assign(r.Response, QByteArray());
        // An empty Status marks success in the binary path, both here and after a read.
        r.Status.clear();
        return;
    }
    // This extra sleep before polling means the reply is read at least two intervals after the
    // write.
    SleepMs(intervalMs);
    checkpoint(7);
    const int seen = PollForReply(handle, intervalMs, timeoutMs);
    checkpoint(8);
    if (seen == 0) {
        Assign(r.Response, QByteArray());
        r.Status = SerialStatus::Timeout;
        return;
    }
    // The reply is read straight into rArray, so its size caps the reply length.
    const int64_t n = handle.Read(reinterpret_cast<char*>(r.rArray.data()), r.rArray.size());
    if (n < 0) {
        Assign(r.Response, QByteArray());
        r.Status = SerialStatus::ReadFailed;
        return;
    }
    checkpoint(9);
    const QByteArray bytes(reinterpret_cast<const char*>(r.rArray.data()),
                           static_cast<qsizetype>(n));
    Assign(r.Response, bytes);
    r.Status.clear();
    // Only the low 8 bits are kept: a 300-byte read gives 44.
    r.ResponseLength = static_cast<uint8_t>(n & 0xFF);
    // Bytes 3 and 4 form a big-endian word: 0x01 and 0x2C give 1*256+44 = 300; replies shorter
    // than 5 bytes give 0.
    r.ValueOfFirstWord = n >= 5 ? r.rArray[3] * 256 + r.rArray[4] : 0;
    if (second)
        *second = n >= 7 ? r.rArray[5] * 256 + r.rArray[6] : 0;
    if (debug) {
        QString ints;
        // Each byte is logged as a decimal number followed by a space.
        for (int64_t i = 0; i < n; ++i)
            ints += QString::number(r.rArray[static_cast<size_t>(i)]) + u' ';
        LogLine(QStringLiteral("Response Str             : ") + FromWindows1252(bytes));
        LogLine(QStringLiteral("Response Int             : ") + ints);
        LogLine(QStringLiteral("Response Status          : ") + QString::fromLatin1(r.Status));
    }
}
} // namespace

// ---- TSerialPortBase ----

TSerialPortBase::TSerialPortBase(QObject* owner) : QObject(owner) {}

// Stored as Windows-1252 bytes; PortText decodes it back when the device path is built.
void TSerialPortBase::SetPort(const QString& v) { fPort = ToWindows1252(v); }

// These wrappers apply the same settings that the transactions apply to their own handles.
bool TSerialPortBase::SetDCBState(TPosixSerial& handle) const {
    return ApplyLine(handle, fBaudRate, fParity, fStopBits);
}

bool TSerialPortBase::SetTimeOuts(TPosixSerial& handle) const { return ApplyTimeOuts(handle); }

bool TSerialPortBase::SetBuffers(TPosixSerial& handle) const { return ApplyBuffers(handle); }

// ---- TSerialPort ----

TSerialPort::TSerialPort(QObject* owner) : TSerialPortBase(owner) {}

void TSerialPort::Send2(const QString& message, bool WaitForResponse,
                        TSerialResponse& response) {
    Send2(ToWindows1252(message), WaitForResponse, response);
}

void TSerialPort::Send2(const QByteArray& message, bool WaitForResponse,
                        TSerialResponse& response) {
    // The read-loop value is the poll interval and the readout value the total wait for the first
    // reply byte.
    TextTransaction(fPort, fBaudRate, fParity, fStopBits, fWindowsReadLoopTimeoutMS,
                    fReadoutTimeoutMS, fDebug, message, WaitForResponse, response);
    // Kept so callers of Send, which returns only the reply, can still read the outcome.
    FLastStatus = response.Status;
}

QByteArray TSerialPort::Send(const QByteArray& message, bool WaitForResponse) {
    TSerialResponse response;
    Send2(message, WaitForResponse, response);
    return response.Response;
}

void TSerialPort::SendData(const uint8_t* data, int dataSize, TSerialResponse& response,
                           bool WaitForResponse) {
    BinaryTransaction(fPort, fBaudRate, fParity, fStopBits, fWindowsReadLoopTimeoutMS,
                      fReadoutTimeoutMS, fDebug, data, dataSize, WaitForResponse, response,
                      [](int) {}, nullptr);
    FLastStatus = response.Status;
}

// ---- TSerialPort3 ----

TSerialPort3::TSerialPort3(QObject* owner) : TSerialPortBase(owner) {}

void TSerialPort3::Send2(const QString& message, bool WaitForResponse,
                         TSerialResponse3& response) {
    Send2(ToWindows1252(message), WaitForResponse, response);
}

void TSerialPort3::Send2(const QByteArray& message, bool WaitForResponse,
                         TSerialResponse3& response) {
    // Unlike TSerialPort, this passes no trace flag and records no last status.
    TextTransaction(fPort, fBaudRate, fParity, fStopBits, fWindowsReadLoopTimeoutMS,
                    fReadoutTimeoutMS, false, message, WaitForResponse, response);
}

void TSerialPort3::SendData(const uint8_t* data, int dataSize, TSerialResponse3& response,
                            bool WaitForResponse) {
    // Cleared on each call, so the debug text holds only the timeline of the latest transaction.
    fDebugMSG.clear();
    // Appends lines such as "Time  3: 12:00:01.250" when fDebug is set; since failures return
    // early, the last number shows how far the transaction got.
    auto checkpoint = [this](int n) {
        if (fDebug)
            fDebugMSG += QStringLiteral("Time  ") + QString::number(n) + QStringLiteral(": ") +
                         QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) +
                         QStringLiteral("\r\n");
    };
    BinaryTransaction(fPort, fBaudRate, fParity, fStopBits, fWindowsReadLoopTimeoutMS,
                      fReadoutTimeoutMS, fDebug, data, dataSize, WaitForResponse, response,
                      checkpoint, &response.ValueOfSecondWord);
}

// ---- names and texts ----

int PortNumberOf(const QString& name) {
    const QString n = name.trimmed();
    // A blank name gives 0, set apart from 255, which marks a name that is present but invalid.
    if (n.isEmpty())
        return 0;
    // The prefix check is case-sensitive, so "com3" gives 255, as does a bare "COM".
    if (!n.startsWith(QStringLiteral("COM")) || n.size() == 3)
        return 255;
    int value = 0;
    for (qsizetype i = 3; i < n.size(); ++i) {
        if (n[i] < u'0' || n[i] > u'9')
            return 255;
        value = value * 10 + (n[i].unicode() - u'0');
        // Stops as soon as the number passes 254: "COM300" fails at its third digit.
        if (value > 254)
            return 255;
    }
    // "COM0" or "COM00" give 0 and so are rejected; valid results are 1 to 254.
    return value >= 1 ? value : 255;
}

QByteArray ParseByteList(const QString& text) {
    QByteArray bytes;
    // Only spaces separate tokens, so a tab stays inside a token and stops parsing there.
    const QStringList tokens = text.split(u' ', Qt::SkipEmptyParts);
    for (const QString& token : tokens) {
        int low = 0;
        for (const QChar c : token) {
            // The first token with a non-digit, such as "-1" or "x", ends parsing: "1 2 x 3" gives
            // the two bytes 1 and 2.
            if (c < u'0' || c > u'9')
                return bytes;
            // Each token wraps modulo 256 as digits accumulate, so "300" yields 44.
            low = (low * 10 + (c.unicode() - u'0')) & 0xFF;
        }
        bytes.append(static_cast<char>(low));
    }
    return bytes;
}

QByteArray TrimBlanksAndControls(const QByteArray& text) {
    qsizetype begin = 0, end = text.size();
    // Every byte at or below 0x20 counts as blank, so text made only of such bytes returns empty.
    while (begin < end && static_cast<uint8_t>(text[begin]) <= 0x20)
        ++begin;
    while (end > begin && static_cast<uint8_t>(text[end - 1]) <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString TrimBlanksAndControls(const QString& text) {
    qsizetype begin = 0, end = text.size();
    // Compares UTF-16 code units, so only characters up to U+0020 are trimmed, not wider Unicode
    // spaces.
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}
