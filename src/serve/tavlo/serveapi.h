#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

#include "tavlo/servesnapshot.h"

// One request as the web view sees it: the library's request reduced to what is answered.
struct TServeRequest {
    QByteArray Method;                // "GET", "HEAD", "POST", ...
    QString Path;                     // decoded path, "/api/v1/measurements"
    QString Query;                    // undecoded query, "since=10"
    QList<QPair<QByteArray, QByteArray>> Headers;
    QByteArray Body;
    QString Source;                   // remote address
    QByteArray Header(const QByteArray& name) const;
};

struct TServeResponse {
    int Status = 200;
    QByteArray ContentType;
    QByteArray Body;
    QList<QPair<QByteArray, QByteArray>> Headers;
};

// Answers requests from the published snapshot. Read-only: nothing here reaches the session.
class TServeApi {
public:
    // Token empty: no token is asked for (loopback only).
    explicit TServeApi(QString token) : FToken(std::move(token)) {}

    // now: Now() at the request; demand is told which measurement's graphs are looked at.
    TServeResponse Handle(const TServeRequest& request, const TServeSnapshot& snapshot, double now,
                          const std::function<void(const QString&)>& demand = {}) const;
    // Whether the request carries the token (always true without one).
    bool Authorized(const TServeRequest& request) const;

    // The most points one answer of the points interface holds.
    static constexpr int MaxPointsPerAnswer = 5000;

private:
    TServeResponse Login(const TServeRequest& request) const;
    TServeResponse Svg(const QString& id, int index, const TServeGraph& graph) const;
    QString FToken;
    // SVG made from recorded pictures, by measurement, graph and version (server thread).
    mutable QHash<QString, QByteArray> FSvgCache;
};

// The SVG of a recorded picture: the painting played into the SVG generator as the graph's
// own image export does.
QByteArray PictureToSvg(const QByteArray& picture, const QSize& size, const QString& title);

// Equality that takes as long whatever the texts hold (the token check).
bool ConstantTimeEquals(const QByteArray& a, const QByteArray& b);

// Seconds between two date-times of the program (days since 1899-12-30).
inline double SecondsBetween(double from, double to) { return (to - from) * 86400.0; }
