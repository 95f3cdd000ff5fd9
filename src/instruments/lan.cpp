/*
 * Sends command scripts to instruments reached over TCP, reads their replies, tests them and
 * initializes them, each time through a short-lived TLanClient built from the device's address and
 * port. Every public function connects, works with blocking socket calls on the calling thread,
 * and lets the client disconnect at the end or in its destructor. Script sending strips comments,
 * honours sleep directives and substitutes the node's $GPIB1 text. Progress goes to the log and to
 * an instrument context, which defaults to DefaultInstrumentContext when none is passed. Text
 * crosses the wire as Windows-1252 with CR LF line ends.
 */
#include "tavlo/lan.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTime>

#include "tavlo/ansi.h"
#include "tavlo/device.h"
#include "tavlo/instrumentcontext.h"
#include "tavlo/instrumentmodel.h"
#include "tavlo/log.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"

namespace {

// These bound a connection attempt, a write flush and a whole ReadLine call; a ReadLine gets this
// total, not this much for each chunk.
constexpr int ConnectTimeoutMs = 1000;
constexpr int ReadTimeoutMs = 1000;

// One connection to a LAN instrument, used blocking on the calling thread.
class TLanClient {
public:
    explicit TLanClient(const TDevice& device) : Host(device.IPAddress) {
        // The port is trimmed first, so " 5025 " parses. A non-number or a value above 65535
        // leaves PortValid false and Port 0, and Connect then fails without touching the network.
        Port = device.Port.trimmed().toUShort(&PortValid);
    }
    ~TLanClient() { Disconnect(); }

    QString Host;
    quint16 Port = 0;
    bool PortValid = false;

    QString Address() const { return Host + u':' + QString::number(Port); }

    bool Connect(QString* error = nullptr) {
        if (!PortValid) {
            if (error)
                *error = QStringLiteral("the port is not a number");
            return false;
        }
        FSocket.connectToHost(Host, Port);
        if (FSocket.waitForConnected(ConnectTimeoutMs))
            return true;
        if (error)
            *error = FSocket.errorString();
        // Abort drops the half-open attempt, so the socket is unconnected again and Disconnect has
        // nothing to wait for.
        FSocket.abort();
        return false;
    }
    bool Connected() const { return FSocket.state() == QAbstractSocket::ConnectedState; }
    void WriteLine(const QString& line) {
        FSocket.write(ToWindows1252(line) + "\r\n");
        // Blocks up to ReadTimeoutMs for the bytes to leave; the result is not checked.
        FSocket.waitForBytesWritten(ReadTimeoutMs);
    }
    // One line up to LF without its line end; empty when nothing came in time.
    QString ReadLine() {
        QByteArray buffer;
        QElapsedTimer timer;
        timer.start();
        while (!FSocket.canReadLine()) {
            // All the waits share one budget: after 400 ms spent on partial data, the next wait
            // gets at most 600 ms.
            const qint64 left = ReadTimeoutMs - timer.elapsed();
            if (left <= 0 || !FSocket.waitForReadyRead(static_cast<int>(left)))
                break;
        }
        // A partial line still buffered when time runs out is not returned and stays in the socket
        // for a later read.
        if (FSocket.canReadLine())
            buffer = FSocket.readLine();
        else
            return QString();
        // Removes the whole line end, whether LF, CR LF or extra CRs before it.
        while (buffer.endsWith('\n') || buffer.endsWith('\r'))
            buffer.chop(1);
        return FromWindows1252(buffer);
    }
    void Disconnect() {
        // The early return keeps disconnectFromHost off a socket that never connected.
        if (FSocket.state() == QAbstractSocket::UnconnectedState)
            return;
        FSocket.disconnectFromHost();
        // disconnectFromHost can finish at once when nothing is left to send; otherwise pending
        // data gets up to ReadTimeoutMs to go out.
        if (FSocket.state() != QAbstractSocket::UnconnectedState)
            FSocket.waitForDisconnected(ReadTimeoutMs);
    }

private:
    QTcpSocket FSocket;
};

// Writes one message to both the log and the context's feedback.
void Tell(IInstrumentContext& context, const QString& line) {
    LogLine(line);
    context.Feedback(line);
}

} // namespace

void ParseAndSendLAN(TMeasurementNode& node, const QString& text, IInstrumentContext* context) {
    // Callers may pass null and get the program-wide context.
    IInstrumentContext& ctx = context ? *context : DefaultInstrumentContext();
    LogTo(TLogCategory::MeasuringEngine, QStringLiteral("Enter ParseAndSendLAN"));
    ctx.Feedback(QStringLiteral("  -> Enter method: ParseAndSendLAN"));
    TLanClient client(InstrumentData(node));
    QString error;
    // The socket error text goes only to the log; the user sees the address.
    if (!client.Connect(&error)) {
        Tell(ctx, QStringLiteral("Failed to connect to ") + client.Address());
        LogLine(error);
    }
    if (client.Connected()) {
        Tell(ctx, QStringLiteral("**Sending following commands through LAN"));
        // Script lines may end in LF or CR LF; the CR is dropped here.
        for (QString line : text.split(u'\n')) {
            if (line.endsWith(u'\r'))
                line.chop(1);
            // Everything from the first "//" on is a comment, and only then is the rest trimmed.
            // Uncommented lines keep their spaces, and a line holding only a comment becomes empty
            // and is skipped.
            const qsizetype comment = line.indexOf(QLatin1String("//"));
            if (comment >= 0)
                line = line.left(comment).trimmed();
            const QString head = line.left(7).toUpper();
            // The directive is matched case-insensitively on its first seven characters, space
            // included. "#sleep 250" waits 250 ms, while "#SLEEP" with nothing after it is sent as
            // a command. A missing, unparsable or negative count sleeps 0 ms.
            if (head == QLatin1String("#SLEEP ") || head == QLatin1String("*SLEEP ")) {
                bool ok = false;
                int ms = line.mid(7).trimmed().toInt(&ok);
                if (!ok || ms < 0)
                    ms = 0;
                Tell(ctx, QStringLiteral("Sleeping for %1 ms").arg(ms));
                QThread::msleep(static_cast<unsigned long>(ms));
            } else if (!line.isEmpty()) {
                // Every occurrence of the literal $GPIB1 becomes the node's AGPIB1S text before
                // sending.
                line.replace(QLatin1String("$GPIB1"), node.AGPIB1S);
                client.WriteLine(line);
                LogLine(QTime::currentTime().toString(QStringLiteral("ss:zzz")) +
                        QStringLiteral(" Sent: ") + line);
                ctx.Feedback(QStringLiteral(" Sent: ") + line);
            }
        }
    } else {
        Tell(ctx, QStringLiteral("Failed to connect to ") + client.Address());
    }
    client.Disconnect();
    LogTo(TLogCategory::MeasuringEngine, QStringLiteral("Exit ParseAndSendLAN"));
    ctx.Feedback(QStringLiteral("  -> Exit method: ParseAndSendLAN"));
}

bool ReadLANReply(TMeasurementNode& node, QString& reply, IInstrumentContext* context) {
    IInstrumentContext& ctx = context ? *context : DefaultInstrumentContext();
    // Cleared first, so a failed connection leaves an empty reply.
    reply.clear();
    Tell(ctx, QStringLiteral(" Trying to read result via TCPIP"));
    TLanClient client(InstrumentData(node));
    if (!client.Connect()) {
        Tell(ctx, QStringLiteral(" TCPIP - unable to connect"));
        return false;
    }
    Tell(ctx, QStringLiteral(" TCPIP - connected. Performing ReadLn"));
    // An empty reply together with true means the connection worked but no full line came within
    // ReadTimeoutMs.
    reply = client.ReadLine();
    Tell(ctx, QStringLiteral(" TCPIP - result: ") + reply);
    return true;
}

// Connects and reports the outcome in report with CR LF line ends. Returns true only when the
// instrument's answer to *IDN? contains its model's LanAnswer text, so a device whose model has no
// LanAnswer never counts as identified, even when it connects.
bool TestLANDevice(const TDevice& device, QString& report) {
    TLanClient client(device);
    QString error;
    const bool connected = client.Connect(&error);
    if (!connected) {
        report += QStringLiteral("Exception\r\n");
        UserInteraction().ShowMessage(QStringLiteral("Cannot connect. Bad IP or port?"));
    }
    report += (connected ? QStringLiteral("    Connected to ") : QStringLiteral("    Could not connect to ")) +
              device.IDString + QStringLiteral(" @ ") + client.Address() + QStringLiteral("\r\n");
    bool identified = false;
    if (connected) {
        auto identify = [&](const QString& expected) {
            client.WriteLine(QStringLiteral("*IDN?"));
            const QString line = client.ReadLine();
            // The answer is appended without a line end.
            report += QStringLiteral("    IDN?: ") + line;
            identified = line.contains(expected);
        };
        const TInstrumentModel* model = FindInstrumentModel(device.IDString);
        // Identification is tried only when the model is known and has a LanAnswer. For an MF-DEV
        // ID in any case, a bare CR LF is sent instead and identified stays false.
        if (model && !model->LanAnswer.isEmpty())
            identify(model->LanAnswer);
        else if (device.IDString.contains(QLatin1String("MF-DEV"), Qt::CaseInsensitive))
            client.WriteLine(QString());
        client.Disconnect();
    }
    return identified;
}

// Sends the model's LanInitialization lines in order. An unreachable device or an unknown model is
// passed over without a message.
void InitializeLANInstrument(const TDevice& device) {
    TLanClient client(device);
    if (!client.Connect())
        return;
    const TInstrumentModel* model = FindInstrumentModel(device.IDString);
    const QStringList lines = model ? model->LanInitialization : QStringList();
    for (const QString& line : lines)
        client.WriteLine(line);
    client.Disconnect();
}
