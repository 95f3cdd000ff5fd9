/*
 * Drives a GPIB controller adapter that takes "++" commands on a serial port, built on
 * TSerialPort's Send and Send2. TPrologix caches the address, terminator, EOI and EOT settings it
 * last sent, so the setters skip repeated commands; of these, only SetAddress confirms its value
 * by reading it back. Device messages go through GPIBSend2, which frames each one with a CR, and
 * replies are fetched with "++read eoi". The free functions probe a port for the adapter by its
 * version text.
 */
#include "tavlo/prologix.h"

#include "tavlo/ansi.h"
#include "tavlo/log.h"

#include <chrono>
#include <thread>

namespace {
using TClock = std::chrono::steady_clock;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool ContainsPrologix(const QByteArray& reply) {
    // Case-insensitive, so any capitalization of the name in the version reply matches.
    return reply.toLower().contains("prologix");
}
} // namespace

TPrologix::TPrologix(QObject* owner) : TSerialPort(owner) {}

void TPrologix::SetAddress(quint32 n) {
    // Skipped only after an earlier call confirmed this same address.
    if (FAddressKnown && n == fAddress)
        return;
    const QByteArray wanted = QByteArray::number(n);
    const auto start = TClock::now();
    int unconfirmed = 0;
    QByteArray reply;
    // Writes the address and reads it back, with 50 ms pauses around each step. A matching
    // read-back only ends the loop once 1 s has passed since the start, so the address is
    // confirmed repeatedly for a full second. Mismatches are counted over the whole call and are
    // not reset by a later match.
    for (;;) {
        SleepMs(50);
        Send(QByteArrayLiteral("++addr ") + wanted + '\r', false);
        SleepMs(50);
        TSerialResponse response;
        Send2(QByteArrayLiteral("++addr\r"), true, response);
        reply = TrimBlanksAndControls(response.Response);
        if (reply == wanted) {
            if (TClock::now() - start >= std::chrono::seconds(1))
                break;
        } else if (++unconfirmed >= MaxUnconfirmedAddressReads) {
            // Keeps the reason for the caller: the port's status text, or the address the adapter
            // answered when the status is empty. The cached address and its known flag stay
            // unchanged.
            FAddressFailure = response.Status.isEmpty() ? "answered address " + reply
                                                        : response.Status;
            LogLine(QStringLiteral("Prologix on %1 did not confirm GPIB address %2 after %3 "
                                   "read-backs (last status: %4); address stays %5")
                        .arg(FromWindows1252(fPort))
                        .arg(n)
                        .arg(unconfirmed)
                        .arg(FromWindows1252(FAddressFailure))
                        .arg(fAddress));
            return;
        }
    }
    // The cache takes the adapter's own answer, which equals wanted here.
    fAddress = reply.toUInt();
    FAddressKnown = true;
    FAddressFailure.clear();
}

void TPrologix::SetTerminator(int v) {
    if (FTerminatorKnown && v == fTerminator)
        return;
    // Sent without a read-back and cached at once.
    Send(QByteArrayLiteral("++eos ") + QByteArray::number(v) + '\r', false);
    fTerminator = v;
    FTerminatorKnown = true;
}

void TPrologix::SetEOIonSend(bool v) {
    if (FEOIKnown && v == fEOIonSend)
        return;
    SleepMs(50);
    Send(v ? QByteArrayLiteral("++eoi 1\r") : QByteArrayLiteral("++eoi 0\r"), false);
    SleepMs(50);
    fEOIonSend = v;
    FEOIKnown = true;
}

void TPrologix::SetEOTEnabled(bool v) {
    // There is no known flag here, so a first call with the value fEOT already holds sends
    // nothing.
    if (v == fEOT)
        return;
    SleepMs(50);
    Send(v ? QByteArrayLiteral("++eot 1\r") : QByteArrayLiteral("++eot_enable 0\r"), false);
    SleepMs(50);
    fEOT = v;
}

void TPrologix::GPIBSend2(const QString& aMessage, bool WaitForResponse,
                          TSerialResponse& response, int WaitTimeOverride) {
    GPIBSend2(ToWindows1252(aMessage), WaitForResponse, response, WaitTimeOverride);
}

void TPrologix::GPIBSend2(const QByteArray& aMessage, bool WaitForResponse,
                          TSerialResponse& response, int WaitTimeOverride) {
    // The message passes through TrimBlanksAndControls and gets exactly one CR appended.
    const QByteArray framed = TrimBlanksAndControls(aMessage) + '\r';
    const quint32 saved = fReadoutTimeoutMS;
    // A negative override would be read as an endless wait; it is ignored.
    if (WaitTimeOverride > 0)
        fReadoutTimeoutMS = static_cast<quint32>(WaitTimeOverride);
    if (WaitForResponse) {
        Send2(framed, true, response);
    } else {
        // A caller that does not wait gets nothing back; a local response takes whatever Send2
        // fills in.
        TSerialResponse own;
        Send2(framed, false, own);
    }
    // Restored after both branches, so the override applies only to this one message.
    fReadoutTimeoutMS = saved;
}

void TPrologix::SetupStandard(const QString& port, quint32 address, int terminator,
                              quint32 readoutTimeoutMS) {
    // Port settings and SetPort come first; the adapter commands then go out through that port.
    // EOI on, EOT off and auto-read off are sent before the address and the terminator.
    SetDebug(false);
    SetWindowsReadLoopTimeoutMS(250);
    SetReadoutTimeoutMS(readoutTimeoutMS);
    SetPort(port);
    SetEOIonSend(true);
    SetEOTEnabled(false);
    SetAutoRead(false);
    SetAddress(address);
    SetTerminator(terminator);
}

void TPrologix::GPIBWrite(const QString& line) {
    TSerialResponse response;
    GPIBSend2(line, false, response);
}

QByteArray TPrologix::GPIBQuery(const QString& line, TSerialResponse& response) {
    // The write does not wait; the reply is fetched afterwards by asking the adapter to read until
    // EOI.
    GPIBWrite(line);
    return ReadUntilEOI(response);
}

QByteArray TPrologix::SerialPoll(TSerialResponse& response) {
    // Polls fAddress, the last confirmed address, or its initial value if none has been confirmed.
    return SerialPollAt(fAddress, response);
}

QByteArray TPrologix::SerialPollSelected(TSerialResponse& response) {
    Send2(QByteArrayLiteral("++spoll\r"), true, response);
    return TrimBlanksAndControls(response.Response);
}

QByteArray TPrologix::SerialPollAt(quint32 address, TSerialResponse& response) {
    Send2(QByteArrayLiteral("++spoll ") + QByteArray::number(address) + '\r', true, response);
    return TrimBlanksAndControls(response.Response);
}

QByteArray TPrologix::ReadUntilEOI(TSerialResponse& response) {
    Send2(QByteArrayLiteral("++read eoi\r"), true, response);
    return response.Response;
}

void TPrologix::SendDefaults(TSerialPort& port) {
    // Static and usable with any port; no reply is awaited. It also sets the adapter's read
    // timeout to 2000 ms.
    for (const char* command : {"++eoi 1\r", "++eot_enable 0\r", "++auto 0\r",
                                "++read_tmo_ms 2000\r"}) {
        TSerialResponse response;
        port.Send2(QByteArray(command), false, response);
    }
}

void TPrologix::SendControllerSettings(quint32 address) {
    for (const QByteArray& command : {QByteArrayLiteral("++eoi 1\r"),
                                      QByteArrayLiteral("++eot_enable 0\r"),
                                      QByteArrayLiteral("++auto 0\r")}) {
        TSerialResponse response;
        // Unlike SendDefaults, each command here waits for a reply, and no read timeout is sent.
        Send2(command, true, response);
    }
    TSerialResponse response;
    // The address is sent but neither read back nor stored in the cache.
    SendAddress(address, response);
}

void TPrologix::SendAddress(quint32 address, TSerialResponse& response) {
    Send2(QByteArrayLiteral("++addr ") + QByteArray::number(address) + '\r', true, response);
}

void TPrologix::SendTerminator(int code) {
    TSerialResponse response;
    // Not cached, unlike in SetTerminator.
    Send2(QByteArrayLiteral("++eos ") + QByteArray::number(code) + '\r', false, response);
}

bool TPrologix::PollUntilReady(const TPoll& poll, TSerialResponse* last) {
    TSerialResponse response;
    bool ready = false;
    // Stops at the deadline, on readiness, or when the optional Aborting callback says so. A
    // deadline already past makes no poll and returns false with an empty last response.
    while (TPollClock::now() < poll.Deadline && !ready && !(poll.Aborting && poll.Aborting())) {
        if (poll.BeforePoll)
            poll.BeforePoll();
        response = TSerialResponse();
        // A given address polls that device; without one, the adapter polls the device currently
        // addressed.
        if (poll.Address)
            SerialPollAt(*poll.Address, response);
        else
            SerialPollSelected(response);
        ready = poll.IsReady(response);
        // The pause follows only a not-ready answer, so readiness is returned without delay.
        if (!ready && poll.PauseWhenNotReadyMs > 0)
            SleepMs(poll.PauseWhenNotReadyMs);
    }
    if (last)
        *last = response;
    return ready;
}

// A plain port's adapter defaults; the commands are the adapter's.
void TSerialPort::SetPrologixDefaults() { TPrologix::SendDefaults(*this); }

// Names for terminator codes 0 to 2; any other code gives an empty string.
QString TerminatorName(int code) {
    switch (code) {
    case 0: return QStringLiteral("CR+LF");
    case 1: return QStringLiteral("CR");
    case 2: return QStringLiteral("LF");
    default: return QString();
    }
}

bool IsPrologixAdapter(const QString& port, QByteArray* version) {
    // Uses a plain port with a 2 s read timeout. version receives the raw reply even when the
    // check fails.
    TSerialPort serial;
    serial.SetPort(port);
    serial.SetReadoutTimeoutMS(2000);
    TSerialResponse response;
    serial.Send2(QByteArrayLiteral("++ver\r"), true, response);
    if (version)
        *version = response.Response;
    return ContainsPrologix(response.Response);
}

bool ValidatePrologixAdapter(const QString& port, QByteArray* version) {
    TPrologix adapter;
    adapter.SetPort(port);
    adapter.SetReadoutTimeoutMS(4000);
    TSerialResponse mode;
    // The mode command goes first and gets 100 ms before the version query, with a 4 s read
    // timeout for each reply.
    adapter.Send2(QByteArrayLiteral("++mode 1\r"), true, mode);
    SleepMs(100);
    TSerialResponse ver;
    adapter.Send2(QByteArrayLiteral("++ver\r"), true, ver);
    if (version)
        *version = ver.Response;
    return ContainsPrologix(ver.Response);
}
