// The web view's answers from a snapshot made by hand: routes, token rules, JSON, metrics.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "tavlo/clock.h"
#include "tavlo/serveapi.h"
#include "tavlo/serveserver.h"

namespace {

TServeSnapshot Snapshot(double now) {
    TServeSnapshot s;
    s.Taken = now;
    s.DeviceSetupID = "4711";
    s.DevicesValidated = true;
    s.TimerActive = true;
    s.CompletedRuns = 7;
    s.LastRunSeconds = 1.5;
    s.RunLogTail = {"Engine started with 2 nodes."};
    TServeMeasurement m;
    m.Id = "ABCDEFGHIJKLMNOPQRST";
    m.Caption = "Furnace \"A\"";
    m.Active = true;
    m.MadeForSetup = true;
    m.State = "running";
    std::vector<TMeasurementResult> points;
    for (int i = 0; i < 2500; ++i)
        points.push_back({now - (2500 - i) / 86400.0, double(i), i * 2.0, std::nan("")});
    TServeNode n;
    n.Id = "N1";
    n.Caption = "Resistance";
    n.Type = "M4";
    n.Active = true;
    n.ValueNames = {"R", "", ""};
    n.Points = TServePoints::From(points, nullptr);
    n.LastPointTime = points.back().Time;
    n.ExpectedIntervalSeconds = 1;
    n.FailedReadings = 3;
    m.Nodes.append(n);
    TServeNode stale = n;
    stale.Id = "N2";
    stale.Caption = "Stalled";
    stale.LastPointTime = now - 600 / 86400.0; // ten minutes without a point
    m.Nodes.append(stale);
    TServeGraph g;
    g.Caption = "R(T)";
    g.Version = 2; // not recorded: the picture is asked for again
    m.Graphs.append(g);
    s.Measurements.append(m);
    return s;
}

TServeRequest Get(const QString& path, const QString& query = {}) {
    TServeRequest r;
    r.Method = "GET";
    r.Path = path;
    r.Query = query;
    r.Source = "127.0.0.1";
    return r;
}

QJsonObject JsonOf(const TServeResponse& r) { return QJsonDocument::fromJson(r.Body).object(); }

} // namespace

TEST(ServeApi, RoutesAnswerFromTheSnapshot) {
    const double now = Now();
    const TServeSnapshot s = Snapshot(now);
    const TServeApi api{QString()};
    struct Case {
        const char* path;
        int status;
        const char* type;
    } cases[] = {
        {"/", 200, "text/html"},
        {"/static/tavlo.css", 200, "text/css"},
        {"/static/tavlo.js", 200, "text/javascript"},
        {"/metrics", 200, "text/plain; version=0.0.4"},
        {"/api/v1/measurements", 200, "application/json"},
        {"/api/v1/measurements/ABCDEFGHIJKLMNOPQRST", 200, "application/json"},
        {"/api/v1/measurements/ABCDEFGHIJKLMNOPQRST/nodes/N1/points", 200, "application/json"},
        {"/m/ABCDEFGHIJKLMNOPQRST", 200, "text/html"},
        {"/m/ABCDEFGHIJKLMNOPQRST/graphs/1.svg", 503, "text/plain"},
        {"/m/ABCDEFGHIJKLMNOPQRST/graphs/2.svg", 404, "text/plain"},
        {"/api/v1/measurements/NOSUCH", 404, "text/plain"},
        {"/api/v1/measurements/ABCDEFGHIJKLMNOPQRST/nodes/N9/points", 404, "text/plain"},
        {"/api/v1/measurements/../../etc/passwd", 404, "text/plain"},
        {"/static/../../etc/passwd", 404, "text/plain"},
        {"/m/%2e%2e", 404, "text/plain"},
        {"/favicon.ico", 404, "text/plain"},
    };
    for (const Case& c : cases) {
        QStringList demanded;
        const TServeResponse r = api.Handle(Get(c.path), s, now, [&](const QString& id) { demanded << id; });
        EXPECT_EQ(r.Status, c.status) << c.path;
        EXPECT_TRUE(r.ContentType.startsWith(c.type)) << c.path << " " << r.ContentType.constData();
        EXPECT_FALSE(r.Body.isEmpty()) << c.path;
        if (QString(c.path).startsWith("/m/ABCD")) {
            EXPECT_EQ(demanded, QStringList{"ABCDEFGHIJKLMNOPQRST"}) << c.path;
        }
    }
    // Nothing but GET and HEAD (and the login form) is answered.
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        TServeRequest r = Get("/api/v1/measurements");
        r.Method = method;
        EXPECT_EQ(api.Handle(r, s, now).Status, 405) << method;
    }
}

TEST(ServeApi, MeasurementJsonTellsStateNodesAndOverdue) {
    const double now = Now();
    const TServeApi api{QString()};
    const QJsonObject list = JsonOf(api.Handle(Get("/api/v1/measurements"), Snapshot(now), now));
    ASSERT_EQ(list["measurements"].toArray().size(), 1);
    const QJsonObject summary = list["measurements"].toArray()[0].toObject();
    EXPECT_EQ(summary["caption"].toString(), "Furnace \"A\"");
    EXPECT_EQ(summary["state"].toString(), "running");
    EXPECT_EQ(summary["runs"].toInt(), 7);
    EXPECT_EQ(summary["failedReadings"].toInt(), 6);
    EXPECT_TRUE(summary["overdue"].toBool());
    EXPECT_NEAR(summary["secondsSinceLastPoint"].toDouble(), 1, 0.5);

    const QJsonObject detail =
        JsonOf(api.Handle(Get("/api/v1/measurements/ABCDEFGHIJKLMNOPQRST"), Snapshot(now), now));
    const QJsonArray nodes = detail["nodes"].toArray();
    ASSERT_EQ(nodes.size(), 2);
    EXPECT_EQ(nodes[0].toObject()["type"].toString(), "M4");
    EXPECT_EQ(nodes[0].toObject()["pointCount"].toInt(), 2500);
    EXPECT_FALSE(nodes[0].toObject()["overdue"].toBool());
    EXPECT_TRUE(nodes[1].toObject()["overdue"].toBool());
    const QJsonObject last = nodes[0].toObject()["lastPoint"].toObject();
    EXPECT_EQ(last["index"].toInt(), 2499);
    EXPECT_EQ(last["values"].toArray()[0].toDouble(), 2499);
    EXPECT_TRUE(last["values"].toArray()[2].isNull()); // NaN
    EXPECT_EQ(detail["graphs"].toArray()[0].toObject()["svg"].toString(),
              "/m/ABCDEFGHIJKLMNOPQRST/graphs/1.svg?v=2");
    EXPECT_EQ(detail["runLog"].toArray()[0].toString(), "Engine started with 2 nodes.");
}

TEST(ServeApi, PointsFollowFromAnIndexInBoundedAnswers) {
    const double now = Now();
    const TServeSnapshot s = Snapshot(now);
    const TServeApi api{QString()};
    const QString path = "/api/v1/measurements/ABCDEFGHIJKLMNOPQRST/nodes/N1/points";
    const QJsonObject tail = JsonOf(api.Handle(Get(path, "since=2490"), s, now));
    EXPECT_EQ(tail["points"].toArray().size(), 10);
    EXPECT_EQ(tail["next"].toInt(), 2500);
    EXPECT_EQ(tail["points"].toArray()[0].toObject()["index"].toInt(), 2490);
    EXPECT_EQ(tail["points"].toArray()[0].toObject()["values"].toArray()[1].toDouble(), 4980);
    EXPECT_TRUE(tail["complete"].toBool());
    const QJsonObject beyond = JsonOf(api.Handle(Get(path, "since=9999"), s, now));
    EXPECT_EQ(beyond["points"].toArray().size(), 0);
    EXPECT_EQ(beyond["next"].toInt(), 2500);
    for (const char* bad : {"since=-1", "since=abc", "since=1e3"})
        EXPECT_EQ(api.Handle(Get(path, bad), s, now).Status, 400) << bad;
}

TEST(ServeApi, TheTokenIsAskedOfEveryRequestByHeaderOrCookie) {
    const double now = Now();
    const TServeSnapshot s = Snapshot(now);
    const TServeApi api{"s3cret-token"};
    struct Case {
        QByteArray header, value;
        int status;
    } cases[] = {
        {"", "", 401},
        {"Authorization", "Bearer s3cret-token", 200},
        {"authorization", "bearer s3cret-token", 200},
        {"Authorization", "Bearer s3cret-tokeN", 401},
        {"Authorization", "Bearer s3cret-token-and-more", 401},
        {"Authorization", "Bearer ", 401},
        {"Authorization", "Basic czNjcmV0LXRva2Vu", 401},
        {"Cookie", "a=b; tavlo_token=s3cret-token", 200},
        {"Cookie", "tavlo_token=wrong", 401},
        {"Cookie", "xtavlo_token=s3cret-token", 401},
    };
    for (const char* path : {"/", "/metrics", "/api/v1/measurements", "/m/ABCDEFGHIJKLMNOPQRST",
                             "/static/tavlo.js", "/nothing"}) {
        for (const Case& c : cases) {
            TServeRequest r = Get(path);
            if (!c.header.isEmpty())
                r.Headers.append({c.header, c.value});
            const TServeResponse answer = api.Handle(r, s, now);
            const int expected = c.status == 200 && QString(path) == "/nothing" ? 404 : c.status;
            EXPECT_EQ(answer.Status, expected) << path << " " << c.value.constData();
            if (answer.Status == 401) { // nothing of the measurement leaks
                EXPECT_FALSE(answer.Body.contains("Furnace")) << path;
            }
        }
    }
    // The login page sets the cookie for the right token only.
    TServeRequest login = Get("/login");
    EXPECT_EQ(api.Handle(login, s, now).Status, 200);
    login.Method = "POST";
    login.Body = "token=wrong";
    EXPECT_EQ(api.Handle(login, s, now).Status, 401);
    login.Body = "token=s3cret-token";
    const TServeResponse ok = api.Handle(login, s, now);
    EXPECT_EQ(ok.Status, 303);
    bool cookie = false;
    for (const auto& h : ok.Headers)
        cookie = cookie || (h.first == "Set-Cookie" && h.second.startsWith("tavlo_token=s3cret-token;") &&
                            h.second.contains("HttpOnly"));
    EXPECT_TRUE(cookie);
}

TEST(ServeApi, ConstantTimeEqualityAndAddresses) {
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abcd"));
    EXPECT_FALSE(ConstantTimeEquals("", "a"));
    EXPECT_TRUE(ConstantTimeEquals("", ""));
    struct Case {
        const char* text;
        bool valid, loopback;
        quint16 port;
    } cases[] = {
        {"8080", true, true, 8080},        {"127.0.0.1:8080", true, true, 8080},
        {"localhost:9000", true, true, 9000}, {"[::1]:8080", true, true, 8080},
        {"0.0.0.0:8080", true, false, 8080}, {"*:8080", true, false, 8080},
        {"192.0.2.7:80", true, false, 80}, {"99999", false, false, 0},
        {"host:80", false, false, 0},      {"8080x", false, false, 0},
        {"", false, false, 0},             {"127.0.0.1:", false, false, 0},
    };
    for (const Case& c : cases) {
        const TServeAddress a = TServeAddress::Parse(c.text);
        EXPECT_EQ(a.Valid, c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(a.Loopback(), c.loopback) << c.text;
            EXPECT_EQ(a.Port, c.port) << c.text;
        } else {
            EXPECT_FALSE(a.Error.isEmpty()) << c.text;
        }
    }
    EXPECT_GE(NewAccessToken().size(), 40);
    EXPECT_NE(NewAccessToken(), NewAccessToken());
}

TEST(ServeApi, MetricsAreThePrometheusTextFormat) {
    const double now = Now();
    const TServeApi api{QString()};
    const QByteArray text = api.Handle(Get("/metrics"), Snapshot(now), now).Body;
    EXPECT_TRUE(text.contains("# TYPE tavlo_engine_runs_total counter\ntavlo_engine_runs_total 7\n"));
    EXPECT_TRUE(text.contains("tavlo_engine_run_duration_seconds 1.5\n"));
    EXPECT_TRUE(text.contains("tavlo_node_points{measurement=\"ABCDEFGHIJKLMNOPQRST\",caption=\"Furnace "
                              "\\\"A\\\"\",node=\"N1\",node_caption=\"Resistance\",type=\"M4\"} 2500\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("value=\"3\",value_caption=\"\"} NaN\n"));
    EXPECT_TRUE(text.contains("tavlo_node_failed_readings{"));
    EXPECT_TRUE(text.contains("tavlo_node_seconds_since_last_point{"));
    // Every sample line is "name{labels} value" or "name value".
    for (const QByteArray& line : text.split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const qsizetype space = line.lastIndexOf(' ');
        ASSERT_GT(space, 0) << line.constData();
        const QByteArray value = line.mid(space + 1);
        bool ok = false;
        value.toDouble(&ok);
        EXPECT_TRUE(ok || value == "NaN" || value == "+Inf" || value == "-Inf") << line.constData();
    }
}

TEST(ServePoints, CopiesShareFullBlocksAndSeeDeletions) {
    std::vector<TMeasurementResult> points;
    for (int i = 0; i < 3000; ++i)
        points.push_back({double(i), double(i), 0, 0});
    const TServePoints first = TServePoints::From(points, nullptr);
    points.push_back({3000, 3000, 0, 0});
    const TServePoints second = TServePoints::From(points, &first);
    EXPECT_EQ(second.Count(), 3001);
    EXPECT_EQ(&second.At(5), &first.At(5)); // shared block
    EXPECT_EQ(second.At(3000).Value1, 3000);
    points.erase(points.begin() + 10); // a deleted point: the blocks are copied anew
    const TServePoints third = TServePoints::From(points, &second);
    EXPECT_EQ(third.Count(), 3000);
    EXPECT_EQ(third.At(10).Value1, 11);
    EXPECT_EQ(third.At(2999).Value1, 3000);
    EXPECT_EQ(second.At(10).Value1, 10); // the earlier copy is unchanged
}
