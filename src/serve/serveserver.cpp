/*
 * Runs the read-only web view's HTTP server on a thread of its own. TServeServer::Start starts
 * that thread and, with a blocking queued call, builds a TServeWorker there whose QHttpServer is
 * bound to a TGuardedTcpServer listener. The listener counts and times each accepted socket and
 * peeks at its bytes through Inspect before the HTTP server reads them. A broken bound gets a
 * plain answer written straight to the socket, which is then closed. Requests that pass reach
 * Answer, which answers through TServeApi from the latest snapshot in TServeState. Refusals add to
 * an atomic owned by TServeServer and are logged at most once per source a minute.
 */
#include "tavlo/serveserver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tavlo/clock.h"
#include "tavlo/log.h"
#include "tavlo/serveapi.h"
#include "tavlo/servepublisher.h"

QString TServeAddress::Text() const {
    // IPv6 addresses are bracketed so the port's colon stays readable, e.g. ::1 with port 8080
    // gives "[::1]:8080".
    const QString host = Address.protocol() == QAbstractSocket::IPv6Protocol
                             ? u'[' + Address.toString() + u']'
                             : Address.toString();
    return host + u':' + QString::number(Port);
}

TServeAddress TServeAddress::Parse(const QString& text) {
    TServeAddress out;
    // Group 1 is an optional host: a bracketed IPv6 address, or text without colons or brackets.
    // Group 2 is one to five digits. "*:8080" captures "*" and "8080", while "8080" alone leaves
    // group 1 empty. An unbracketed IPv6 address does not match.
    static const QRegularExpression pattern(
        QStringLiteral("^(?:(\\[[0-9A-Fa-f:.]+\\]|[^:\\[\\]]+):)?(\\d{1,5})$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        out.Error = QStringLiteral("'%1' is not [ADDRESS:]PORT").arg(text);
        return out;
    }
    const int port = match.captured(2).toInt();
    // Five digits reach 99999, so the range is checked after the match; 0 passes, and listening on
    // port 0 takes any free port.
    if (port > 65535) {
        out.Error = QStringLiteral("'%1': the port must be 1 to 65535 (0: any free port)").arg(text);
        return out;
    }
    QString host = match.captured(1);
    // "[::1]" becomes "::1" for setAddress.
    if (host.startsWith(u'['))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty() || host == QLatin1String("localhost"))
        out.Address = QHostAddress(QHostAddress::LocalHost);
    else if (host == QLatin1String("*"))
        out.Address = QHostAddress(QHostAddress::Any);
    else if (!out.Address.setAddress(host)) {
        out.Error = QStringLiteral("'%1' is not an IP address").arg(host);
        return out;
    }
    // Every earlier return leaves Valid false, with Error set to the reason.
    out.Port = static_cast<quint16>(port);
    out.Valid = true;
    return out;
}

QString NewAccessToken() {
    // 32 bytes from the system generator, Base64url-encoded without padding, give 43 characters.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

namespace {

// Supplies the status line that Refuse writes by hand; any status not listed gets "Error".
const char* ReasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    case 503: return "Service Unavailable";
    default: return "Error";
    }
}

// Methods not listed become "OTHER"; Answer compares the result with "HEAD" to drop the body.
QByteArray MethodName(QHttpServerRequest::Method method) {
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    case QHttpServerRequest::Method::Trace: return "TRACE";
    case QHttpServerRequest::Method::Connect: return "CONNECT";
    default: return "OTHER";
    }
}

} // namespace

// Lives in the server thread: the HTTP server, the refusal log and the answers.
class TServeWorker : public QObject {
public:
    TServeWorker(std::shared_ptr<TServeState> state, QString token, TServeLimits limits,
                 std::atomic<int>& refused)
        : Limits(limits), FState(std::move(state)), FApi(token), FRefused(refused) {
        FClock.start();
        FHttp = std::make_unique<QHttpServer>();
        // No route is added here, so QHttpServer passes every request to this handler, and Answer
        // does all the routing through TServeApi.
        FHttp->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
            Answer(request, std::move(responder));
        });
    }

    bool Listen(const TServeAddress& address, QString* error);
    quint16 Port() const { return FPort; }

    // Logs a refusal once per source and minute.
    void NoteRefusal(const QString& source, const QString& what) {
        // The counter rises for every refusal, including those not logged.
        FRefused.fetch_add(1);
        const qint64 now = FClock.elapsed();
        const auto it = FLogged.constFind(source);
        if (it != FLogged.constEnd() && now - *it < 60000)
            return;
        // Clearing the whole map keeps its size bounded when many sources are refused; each source
        // may then be logged again at once.
        if (FLogged.size() > 10000)
            FLogged.clear();
        FLogged.insert(source, now);
        LogLine(QStringLiteral("Web view: refused a request from %1 (%2); further refusals from there "
                               "are not logged for a minute")
                    .arg(source, what));
    }

    const TServeLimits Limits;

private:
    void Answer(const QHttpServerRequest& request, QHttpServerResponder&& responder);

    std::shared_ptr<TServeState> FState;
    TServeApi FApi;
    // Refers to TServeServer's counter, which TServeServer::Stop outlives by deleting the worker
    // first.
    std::atomic<int>& FRefused;
    // Time of the last logged refusal per source, in milliseconds of FClock.
    QHash<QString, qint64> FLogged;
    QElapsedTimer FClock;
    quint16 FPort = 0;
    // Last: freed first, while what its handler uses is still there. It owns the listener.
    std::unique_ptr<QHttpServer> FHttp;
};

namespace {

// Follows what a connection sends before the HTTP server reads it: request heads, header
// counts and body sizes within bounds.
struct TGuardState {
    // Bytes of the current request head that no blank line has ended yet.
    QByteArray Head;
    qint64 BodyLeft = 0;
    bool InBody = false;
    qint64 Left = 0; // bytes the HTTP server left unread after the last delivery
    bool AfterConnected = false;
    // Once set, the socket's later data is neither inspected nor passed on.
    bool Refused = false;
};

// A refusal "NNN reason" when a bound is broken, else nullptr.
const char* Inspect(TGuardState& s, QByteArray data, const TServeLimits& limits) {
    // Walks the fresh bytes as alternating heads and bodies, and the state carries over between
    // calls so a head split across reads is joined. E.g. a head with "Content-Length: 10" followed
    // by 4 body bytes leaves InBody set with BodyLeft 6 for the next call.
    while (!data.isEmpty()) {
        if (s.InBody) {
            // Body bytes are only skipped; when BodyLeft reaches 0, the next byte starts a new
            // head.
            const qint64 take = std::min<qint64>(s.BodyLeft, data.size());
            s.BodyLeft -= take;
            data.remove(0, take);
            if (s.BodyLeft == 0)
                s.InBody = false;
            continue;
        }
        s.Head += data;
        data.clear();
        qsizetype end = s.Head.indexOf("\r\n\r\n");
        qsizetype endLength = 4;
        const qsizetype bare = s.Head.indexOf("\n\n");
        // A bare "\n\n" that comes first also ends the head; endLength records which terminator to
        // skip.
        if (bare >= 0 && (end < 0 || bare < end)) {
            end = bare;
            endLength = 2;
        }
        if (end < 0) {
            if (s.Head.size() > limits.MaxHeadBytes)
                return s.Head.contains('\n') ? "431 Request header fields too large" : "414 Request line too long";
            return nullptr;
        }
        // One delivery can hold a complete head that is longer than the limit.
        if (end > limits.MaxHeadBytes)
            return "431 Request header fields too large";
        const QByteArray head = s.Head.left(end);
        // Bytes after the blank line are a body or a pipelined request, and the loop goes round
        // again for them.
        data = s.Head.mid(end + endLength);
        s.Head.clear();
        const QList<QByteArray> lines = head.split('\n');
        if (lines.size() - 1 > limits.MaxHeaders)
            return "431 Too many header fields";
        qint64 length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                return "400 Malformed header field";
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Chunked bodies are not followed, so bodies must state their length.
            if (name == "transfer-encoding")
                return "411 Send a Content-Length";
            if (name == "content-length") {
                bool ok = false;
                // Each Content-Length is checked, and the last one seen sets how many body bytes
                // to skip.
                length = value.toLongLong(&ok);
                if (!ok || length < 0)
                    return "400 Malformed Content-Length";
                if (length > limits.MaxBodyBytes)
                    return "413 Request body too large";
            }
        }
        // With no length, or a length of 0, the next bytes start the next head.
        if (length > 0) {
            s.InBody = true;
            s.BodyLeft = length;
        }
    }
    return nullptr;
}

// The listener: bounds connections in number, idle time and lifetime, and watches each
// connection's requests before the HTTP server parses them.
class TGuardedTcpServer : public QTcpServer {
public:
    explicit TGuardedTcpServer(TServeWorker& worker) : FWorker(worker) {}
    ~TGuardedTcpServer() override {
        // The sockets go while the counters they update on their way are still there.
        const QList<QTcpSocket*> sockets = findChildren<QTcpSocket*>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket* socket : sockets) {
            socket->disconnect(this);
            delete socket;
        }
    }

protected:
    void incomingConnection(qintptr descriptor) override {
        // Runs on the server thread for each accepted descriptor, and the socket becomes a child
        // of this.
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        const QString source = socket->peerAddress().toString();
        const TServeLimits& limits = FWorker.Limits;
        // With MaxPerSource 24 and 24 connections open from one address, the 25th gets a 503.
        // Refused sockets are never counted and never reach addPendingConnection, so the HTTP
        // server never sees them.
        if (FOpen >= limits.MaxConnections || FPerSource.value(source) >= limits.MaxPerSource) {
            Refuse(socket, 503, "Too many connections\n", QStringLiteral("too many connections"), source);
            return;
        }
        ++FOpen;
        ++FPerSource[source];
        // The counts drop when the socket is destroyed, so each way a connection ends releases its
        // slot once; a source whose count reaches zero is removed from the map.
        connect(socket, &QObject::destroyed, this, [this, source] {
            --FOpen;
            if (--FPerSource[source] <= 0)
                FPerSource.remove(source);
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Guard connects its readyRead slot before addPendingConnection lets the HTTP server
        // connect its own, so the inspection runs first on each read.
        Guard(socket, source);
        addPendingConnection(socket);
    }

private:
    void Guard(QTcpSocket* socket, const QString& source) {
        const TServeLimits& limits = FWorker.Limits;
        auto state = std::make_shared<TGuardState>();
        // The idle timer restarts on every read and write, while the lifetime abort fires once
        // however busy the socket is. Both have the socket as parent or context and end with it.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(limits.IdleMs);
        connect(idle, &QTimer::timeout, socket, &QTcpSocket::abort);
        idle->start();
        QTimer::singleShot(limits.LifetimeMs, socket, &QTcpSocket::abort);
        connect(socket, &QTcpSocket::bytesWritten, idle, [idle] { idle->start(); });
        const QPointer<QTcpSocket> guarded(socket);
        // Records how many bytes the HTTP server left unread, so the next read inspects only the
        // bytes past that count. E.g. 30 left unread plus 50 new gives a peek of 80, of which the
        // last 50 are inspected.
        auto after = [guarded, state] {
            if (guarded)
                state->Left = guarded->bytesAvailable();
        };
        connect(socket, &QTcpSocket::readyRead, this, [this, guarded, source, state, idle, after] {
            if (!guarded || state->Refused)
                return;
            idle->start();
            // Noted after the HTTP server's own slot (connected after this one) has read.
            if (!state->AfterConnected) {
                // This connects only once, on the first read; from then on the same slot runs
                // after the HTTP server's slot on every read.
                state->AfterConnected = true;
                connect(guarded.data(), &QTcpSocket::readyRead, this, after);
            }
            const QByteArray all = guarded->peek(guarded->bytesAvailable());
            // The min keeps the offset inside the peeked data when fewer bytes remain than were
            // last recorded.
            const QByteArray fresh = all.mid(std::min<qsizetype>(state->Left, all.size()));
            const char* reason = Inspect(*state, fresh, FWorker.Limits);
            if (reason) {
                state->Refused = true;
                // Draining the buffer before the HTTP server's slot runs means it reads nothing;
                // Refused makes later reads return at once.
                guarded->readAll(); // the HTTP server gets nothing of it
                // "413 Request body too large" gives status 413 and the body "Request body too
                // large\n".
                const int status = QByteArray(reason).left(3).toInt();
                Refuse(guarded.data(), status, QByteArray(reason).mid(4) + '\n',
                       QString::fromLatin1(reason).mid(4), source);
            }
        });
    }

    void Refuse(QTcpSocket* socket, int status, const QByteArray& text, const QString& what,
                const QString& source) {
        FWorker.NoteRefusal(source, what);
        // The answer is written directly, without the HTTP server. disconnectFromHost closes once
        // the write is flushed, and the abort after 2000 ms ends the connection if it is still
        // open by then.
        const QByteArray answer = "HTTP/1.1 " + QByteArray::number(status) + ' ' + ReasonPhrase(status) +
                                  "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
                                  "Content-Length: " + QByteArray::number(text.size()) + "\r\n\r\n" + text;
        socket->write(answer);
        socket->disconnectFromHost();
        QTimer::singleShot(2000, socket, &QTcpSocket::abort);
        // UniqueConnection avoids adding a second deleteLater link when incomingConnection has
        // already made one.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater, Qt::UniqueConnection);
    }

    TServeWorker& FWorker;
    // Counts only accepted connections, and FPerSource counts them by peer address.
    int FOpen = 0;
    QHash<QString, int> FPerSource;
};

} // namespace

bool TServeWorker::Listen(const TServeAddress& address, QString* error) {
    auto* listener = new TGuardedTcpServer(*this);
    // On failure the error text uses the requested address, and the listener is deleted here
    // because nothing has taken it yet.
    if (!listener->listen(address.Address, address.Port)) {
        if (error)
            *error = QStringLiteral("The web view cannot listen on %1: %2").arg(address.Text(), listener->errorString());
        delete listener;
        return false;
    }
    // Read after listen, this gives the real port when port 0 was asked for.
    FPort = listener->serverPort();
    FHttp->bind(listener); // the HTTP server owns it
    // The listener is parented to FHttp if bind did not do so, so it is freed with FHttp, which is
    // why FHttp is the last member.
    if (listener->parent() != FHttp.get())
        listener->setParent(FHttp.get());
    return true;
}

void TServeWorker::Answer(const QHttpServerRequest& request, QHttpServerResponder&& responder) {
    TServeRequest r;
    r.Method = MethodName(request.method());
    r.Path = request.url().path();
    r.Query = request.url().query(QUrl::FullyEncoded);
    r.Headers = request.headers();
    r.Body = request.body();
    r.Source = request.remoteAddress().toString();
    TServeResponse answer;
    // The header count is checked again, this time on the parsed request.
    if (r.Headers.size() > Limits.MaxHeaders) {
        answer.Status = 431;
        answer.ContentType = "text/plain; charset=utf-8";
        answer.Body = "Too many header fields\n";
    } else {
        // One snapshot is held for the whole answer, so it stays consistent even if the main
        // thread publishes meanwhile.
        const std::shared_ptr<const TServeSnapshot> snapshot = FState->Snapshot();
        answer = FApi.Handle(r, *snapshot, Now(), [this](const QString& id) { FState->NoteDemand(id); });
    }
    // Only 401 and 431 are logged as refusals here, and the path is cut to 200 characters to bound
    // the log line.
    if (answer.Status == 401 || answer.Status == 431)
        NoteRefusal(r.Source, QStringLiteral("%1 %2 %3")
                                  .arg(answer.Status)
                                  .arg(QString::fromLatin1(r.Method), r.Path.left(200)));
    responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(answer.Status));
    responder.writeHeader("Content-Type", answer.ContentType);
    responder.writeHeader("Content-Length", QByteArray::number(answer.Body.size()));
    responder.writeHeader("Cache-Control", "no-store");
    responder.writeHeader("X-Content-Type-Options", "nosniff");
    responder.writeHeader("Referrer-Policy", "no-referrer");
    responder.writeHeader("Content-Security-Policy",
                          "default-src 'self'; img-src 'self' data:; style-src 'self'; "
                          "script-src 'self'; connect-src 'self'; frame-ancestors 'none'");
    for (const auto& h : answer.Headers)
        responder.writeHeader(h.first, h.second);
    // HEAD gets the same headers, including the full body's Content-Length, but no body.
    responder.writeBody(r.Method == "HEAD" ? QByteArray() : answer.Body);
}

TServeServer::TServeServer(std::shared_ptr<TServeState> state) : FState(std::move(state)) {
    // The thread is only named here; Start runs it.
    FThread.setObjectName(QStringLiteral("Web view"));
}

TServeServer::~TServeServer() { Stop(); }

bool TServeServer::Start(const TServeAddress& address, const QString& token, QString* error) {
    // A second Start replaces a running server.
    Stop();
    if (!address.Valid) {
        if (error)
            *error = address.Error;
        return false;
    }
    // A server beyond loopback without a token is rejected before any thread starts.
    if (!address.Loopback() && token.isEmpty()) {
        if (error)
            *error = QStringLiteral("Serving on %1 needs an access token").arg(address.Text());
        return false;
    }
    FThread.start();
    // A plain object moved to the thread makes invokeMethod run the lambda there. The worker, its
    // server, sockets and timers therefore belong to that thread. Because the call blocks, the
    // lambda may capture locals by reference.
    auto* context = new QObject;
    context->moveToThread(&FThread);
    bool ok = false;
    QString reason;
    TServeWorker* worker = nullptr;
    QMetaObject::invokeMethod(
        context,
        [&] {
            // Under load the engine's thread goes first: this thread yields the processor.
            ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
            worker = new TServeWorker(FState, token, Limits, FRefused);
            ok = worker->Listen(address, &reason);
            if (!ok) {
                delete worker;
                worker = nullptr;
            }
        },
        Qt::BlockingQueuedConnection);
    // The helper object is deleted on the thread it was moved to.
    QMetaObject::invokeMethod(context, [context] { delete context; }, Qt::BlockingQueuedConnection);
    // On failure the thread is stopped and FWorker stays null, so Running() remains false.
    if (!ok) {
        FThread.quit();
        FThread.wait();
        if (error)
            *error = reason;
        return false;
    }
    FWorker = worker;
    FPort = worker->Port();
    return true;
}

void TServeServer::Stop() {
    if (FWorker) {
        TServeWorker* worker = FWorker;
        FWorker = nullptr;
        // FWorker is cleared first. The worker is deleted on its own thread and the call blocks,
        // so its server, listener and sockets are gone before the thread is told to quit.
        QMetaObject::invokeMethod(worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    }
    if (FThread.isRunning()) {
        FThread.quit();
        FThread.wait();
    }
    FPort = 0;
}
