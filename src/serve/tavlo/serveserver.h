#pragma once

#include <QHostAddress>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>

class TServeState;
class TServeWorker;

// Bounds that keep any client from holding the server or the program.
struct TServeLimits {
    int MaxConnections = 64;        // open at once
    int MaxPerSource = 24;          // open at once from one address
    int MaxHeadBytes = 16 * 1024;   // request line and headers
    int MaxHeaders = 64;
    int MaxBodyBytes = 4096;        // only the login form has a body
    int IdleMs = 15000;             // nothing read or written
    int LifetimeMs = 120000;        // a connection, however busy
};

// "[ADDRESS:]PORT": a port alone is the loopback address.
struct TServeAddress {
    QHostAddress Address = QHostAddress(QHostAddress::LocalHost);
    quint16 Port = 0;
    bool Valid = false;
    QString Error;
    bool Loopback() const { return Address.isLoopback(); }
    QString Text() const;
    static TServeAddress Parse(const QString& text);
};

// A random access token (URL-safe, 43 characters).
QString NewAccessToken();

// The HTTP server: Qt HTTP Server on a thread of its own, answering from the published
// snapshots. Start and Stop are called from one thread (the main thread).
class TServeServer {
public:
    explicit TServeServer(std::shared_ptr<TServeState> state);
    ~TServeServer();
    TServeServer(const TServeServer&) = delete;
    TServeServer& operator=(const TServeServer&) = delete;

    TServeLimits Limits;
    // Listens; a token is required when not empty. False with the reason otherwise.
    bool Start(const TServeAddress& address, const QString& token, QString* error);
    void Stop();
    bool Running() const { return FWorker != nullptr; }
    quint16 Port() const { return FPort; }
    // Requests refused (unauthorized, malformed, oversized, too many connections).
    int RefusedCount() const { return FRefused.load(); }

private:
    std::shared_ptr<TServeState> FState;
    QThread FThread;
    TServeWorker* FWorker = nullptr;
    quint16 FPort = 0;
    std::atomic<int> FRefused{0};
};
