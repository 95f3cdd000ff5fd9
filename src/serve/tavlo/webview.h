#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "tavlo/serveserver.h"

class TServePublisher;
class TServeState;
class TTavloSession;

// The read-only web view of a session: snapshots published on the main thread and the
// HTTP server that answers from them. Off until started.
class TWebView : public QObject {
    Q_OBJECT
public:
    explicit TWebView(TTavloSession& session, QObject* parent = nullptr);
    ~TWebView() override;

    // Serves on "[ADDRESS:]PORT". Beyond the loopback address the token is required; an
    // empty one is then generated (Token() tells it). False with the reason otherwise.
    bool Start(const QString& address, const QString& token, QString* error);
    void Stop();
    bool Running() const;
    // "http://127.0.0.1:8080/" (the port actually bound).
    QString Url() const;
    QString Token() const { return FToken; }
    quint16 Port() const;
    // The line that tells where the view is (and the token, when one is needed).
    QString Announcement() const;

    TServeServer& Server() { return *FServer; }
    TServePublisher* Publisher() const { return FPublisher; }
    std::shared_ptr<TServeState> State() const { return FState; }
    TServeLimits Limits;

private:
    TTavloSession& FSession;
    std::shared_ptr<TServeState> FState;
    std::unique_ptr<TServeServer> FServer;
    TServePublisher* FPublisher = nullptr;
    TServeAddress FAddress;
    QString FToken;
};
