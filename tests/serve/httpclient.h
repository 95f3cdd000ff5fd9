/*
 * Gives tests a blocking HTTP/1.1 client over loopback TCP, and a helper that runs such blocking
 * calls away from the thread whose Qt event loop serves the program. THttpConnection connects in
 * its constructor and Send writes whole requests. Read parses one answer at a time from a buffer
 * that keeps any bytes beyond that answer for the next Read, so one connection can carry several
 * requests in turn. HttpRaw and HttpGet open a fresh connection per request. WhileServing keeps
 * the calling thread's event loop turning while the call runs on another thread, so a server on
 * that loop can answer it.
 */
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QThread>

#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A plain HTTP/1.1 client on a socket to 127.0.0.1, blocking: run it on another thread (Async)
// while the test's event loop serves the program.
struct THttpAnswer {
    // Stays 0 when no status line was parsed, as on a time-out, a failed connect or a close before
    // the head ended.
    int Status = 0;
    // The status line and header lines up to the blank line; each line still ends in \r, which
    // Header's trimmed() removes.
    QByteArray Head;
    QByteArray Body;
    bool Closed = false; // the server closed the connection
    QString Error;
    // Returns the trimmed value of the first line whose text before its first colon matches name
    // case-insensitively; the status line has no colon, and a missing header gives an empty array,
    // the same as an empty value.
    QByteArray Header(const QByteArray& name) const {
        for (const QByteArray& line : Head.split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }
};

class THttpConnection {
public:
    // A failed socket() leaves FSocket at -1, and connect then fails too, so Connected() is the
    // one check a caller needs.
    explicit THttpConnection(quint16 port) {
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        FConnected = ::connect(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~THttpConnection() {
        // Covers a failed socket() call; copying is deleted below, so the descriptor is closed by
        // one owner only.
        if (FSocket >= 0)
            ::close(FSocket);
    }
    THttpConnection(const THttpConnection&) = delete;
    THttpConnection& operator=(const THttpConnection&) = delete;
    bool Connected() const { return FConnected; }

    // Loops because send may write only part of the data. MSG_NOSIGNAL makes a closed peer give an
    // error instead of raising SIGPIPE in the test process. Returns false on an error or a
    // zero-byte write, and bytes already sent stay sent.
    bool Send(const QByteArray& data) {
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(FSocket, data.constData() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += n;
        }
        return true;
    }

    // Reads one answer (head and Content-Length body), or what came until the server closed.
    THttpAnswer Read(int timeoutMs = 15000) {
        THttpAnswer answer;
        QElapsedTimer timer;
        timer.start();
        // headEnd is the offset of the blank line and the body starts 4 bytes later; a length of
        // -1 means no Content-Length, so only a close or the time-out ends the loop.
        qsizetype headEnd = -1;
        qint64 length = -1;
        while (true) {
            if (headEnd < 0) {
                headEnd = FBuffer.indexOf("\r\n\r\n");
                if (headEnd >= 0) {
                    answer.Head = FBuffer.left(headEnd);
                    // The second space-separated field of the status line: "HTTP/1.1 404 Not
                    // Found" gives 404, and a missing field gives 0.
                    const QByteArray status = answer.Head.split(' ').value(1);
                    answer.Status = status.toInt();
                    const QByteArray cl = answer.Header("Content-Length");
                    length = cl.isEmpty() ? -1 : cl.toLongLong();
                }
            }
            // With headEnd 100 and length 20, 124 bytes must be buffered; any surplus stays in
            // FBuffer for the next Read on this connection.
            if (headEnd >= 0 && length >= 0 && FBuffer.size() >= headEnd + 4 + length) {
                answer.Body = FBuffer.mid(headEnd + 4, length);
                FBuffer.remove(0, headEnd + 4 + length);
                return answer;
            }
            // The remaining budget is recomputed each round, so many small reads cannot stretch
            // the overall time-out.
            const int left = timeoutMs - static_cast<int>(timer.elapsed());
            if (left <= 0) {
                answer.Error = QStringLiteral("time-out");
                return answer;
            }
            pollfd p{FSocket, POLLIN, 0};
            // A poll time-out or error loops back, and the deadline check above then ends the
            // read.
            if (::poll(&p, 1, left) <= 0)
                continue;
            char chunk[65536];
            const ssize_t n = ::recv(FSocket, chunk, sizeof chunk, 0);
            // Zero is an orderly close and a negative value an error; both count as Closed, and
            // Status is kept when the head was complete.
            if (n <= 0) {
                answer.Closed = true;
                if (headEnd >= 0)
                    answer.Body = FBuffer.mid(headEnd + 4);
                return answer;
            }
            FBuffer.append(chunk, n);
        }
    }

private:
    int FSocket = -1;
    bool FConnected = false;
    QByteArray FBuffer;
};

// Each call uses its own connection, closed when connection leaves scope; the result of Send is
// not checked, so a failed write shows up in Read as a close or a time-out.
inline THttpAnswer HttpRaw(quint16 port, const QByteArray& request, int timeoutMs = 15000) {
    THttpConnection connection(port);
    if (!connection.Connected()) {
        THttpAnswer a;
        a.Error = QStringLiteral("cannot connect");
        return a;
    }
    connection.Send(request);
    return connection.Read(timeoutMs);
}

inline THttpAnswer HttpGet(quint16 port, const QByteArray& path, const QByteArray& headers = QByteArray(),
                           const QByteArray& method = "GET") {
    return HttpRaw(port, method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n");
}

// Runs a blocking call on a thread of its own while the event loop serves the program.
template <class F>
auto WhileServing(F f, int timeoutMs = 60000) -> decltype(f()) {
    // std::launch::async forces a thread of its own, so the loop below can go on serving.
    auto future = std::async(std::launch::async, std::move(f));
    QElapsedTimer timer;
    timer.start();
    // Each round processes events for up to 5 ms, then sleeps 1 ms. Once timeoutMs passes the loop
    // stops serving, and future.get() blocks until the call ends by itself, for example on Read's
    // own time-out.
    while (future.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready &&
           timer.elapsed() < timeoutMs) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return future.get();
}
