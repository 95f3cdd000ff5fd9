/*
 * Ties a session's snapshot publisher to the HTTP server. Start parses the address, settles the
 * token, publishes a first snapshot and starts the server, and Stop undoes both. Url and
 * Announcement report the port that was actually bound.
 */
#include "tavlo/webview.h"

#include "tavlo/log.h"
#include "tavlo/servepublisher.h"
#include "tavlo/session.h"

TWebView::TWebView(TTavloSession& session, QObject* parent)
    : QObject(parent), FSession(session), FState(std::make_shared<TServeState>()),
      FServer(std::make_unique<TServeServer>(FState)) {}

TWebView::~TWebView() { Stop(); }

bool TWebView::Start(const QString& address, const QString& token, QString* error) {
    // A second Start replaces the running view.
    Stop();
    const TServeAddress parsed = TServeAddress::Parse(address);
    if (!parsed.Valid) {
        if (error)
            *error = parsed.Error;
        return false;
    }
    QString used = token.trimmed();
    // A token is generated only beyond loopback; on loopback an empty token means none is asked
    // for.
    if (used.isEmpty() && !parsed.Loopback())
        used = NewAccessToken();
    FPublisher = new TServePublisher(FSession, FState, this);
    FPublisher->Publish();
    FServer->Limits = Limits;
    if (!FServer->Start(parsed, used, error)) {
        // The publisher is removed on failure, so Stop later finds nothing to stop.
        delete FPublisher;
        FPublisher = nullptr;
        return false;
    }
    FAddress = parsed;
    // With port 0 asked for, this stores the port actually bound.
    FAddress.Port = FServer->Port();
    FToken = used;
    LogLine(QStringLiteral("Web view on ") + Url() +
            (FToken.isEmpty() ? QString() : QStringLiteral(" (access token required)")));
    return true;
}

void TWebView::Stop() {
    // Returns early when nothing runs, so an idle view, e.g. at destruction, logs no "stopped"
    // line.
    if (!FServer->Running() && !FPublisher)
        return;
    FServer->Stop();
    delete FPublisher;
    FPublisher = nullptr;
    FToken.clear();
    LogLine(QStringLiteral("Web view stopped"));
}

bool TWebView::Running() const { return FServer->Running(); }

quint16 TWebView::Port() const { return FServer->Port(); }

QString TWebView::Url() const {
    if (!Running())
        return QString();
    TServeAddress shown = FAddress;
    // Listening on every address: loopback is one of them.
    if (shown.Address == QHostAddress(QHostAddress::Any) || shown.Address == QHostAddress(QHostAddress::AnyIPv4))
        shown.Address = QHostAddress(QHostAddress::LocalHost);
    else if (shown.Address == QHostAddress(QHostAddress::AnyIPv6))
        shown.Address = QHostAddress(QHostAddress::LocalHostIPv6);
    return QStringLiteral("http://") + shown.Text() + u'/';
}

QString TWebView::Announcement() const {
    if (!Running())
        return QString();
    QString line = QStringLiteral("Web view: ") + Url();
    // The listening address is added whenever it is not the plain IPv4 loopback, since the URL
    // alone would not show it.
    if (FAddress.Address != QHostAddress(QHostAddress::LocalHost) && !FAddress.Loopback())
        line += QStringLiteral(" (listening on %1)").arg(FAddress.Text());
    if (!FToken.isEmpty())
        line += QStringLiteral(", access token: ") + FToken;
    return line;
}
