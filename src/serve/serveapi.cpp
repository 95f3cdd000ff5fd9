/*
 * Answers HTTP requests from a TServeSnapshot. Handle lets /login through first. It then checks a
 * bearer token or cookie through Authorized, allows only GET and HEAD, and routes by path to
 * static pages, a Prometheus-style /metrics text, JSON lists and details of measurements, paged
 * node points and graph SVGs. The JSON and metrics builders read the same snapshot and request
 * time `now`, and share SinceLast and Overdue, so freshness and overdue flags agree across
 * endpoints. Graph pictures become SVG on first request and stay in FSvgCache, keyed by
 * measurement id, graph index and graph version.
 */
#include "tavlo/serveapi.h"

#include <QBuffer>
#include <QDateTime>
#include <QPainter>
#include <QPicture>
#include <QSvgGenerator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>

#include "tavlo/servepages.h"
#include "tavlo/svgpicture.h"

namespace {

// Ids in URL paths must be 1 to 64 ASCII letters, digits or underscores; Handle checks this before
// any snapshot lookup, so other text never reaches Find.
const QRegularExpression& IdPattern() {
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
    return pattern;
}

// JSON cannot hold NaN or infinity, so such values are sent as null; for example, a missing
// reading stored as NaN appears as null in the "values" array.
QJsonValue Number(double v) { return std::isfinite(v) ? QJsonValue(v) : QJsonValue(QJsonValue::Null); }

// Times are days counted from 30 December 1899 at local midnight. Zero, negative, NaN and infinite
// values give an empty string, which the JSON shows as "". For example, 1.5 is 31 December 1899 at
// 12:00 local time.
QString IsoTime(double days) {
    if (!(days > 0) || !std::isfinite(days))
        return QString();
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime local = base.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
    // Converting to a fixed offset makes the ISO text carry an explicit "+hh:mm" or "Z" suffix.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

// Uses the same day epoch as IsoTime but has no guard for zero or negative input, so callers check
// that the time is positive first, as PointJson does.
double UnixSeconds(double days) {
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    const QDateTime local = base.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
    return local.toMSecsSinceEpoch() / 1000.0;
}

// Seconds since the node's last point at the request, -1 without one.
double SinceLast(const TServeNode& node, double now) {
    return node.LastPointTime > 0 ? std::max(0.0, SecondsBetween(node.LastPointTime, now)) : -1;
}

// Only running measurements with an active node can be overdue. With a NextDue time, the grace
// period is the expected interval but at least 60 seconds. For example, an interval of 30 s and a
// check 100 s past NextDue gives 100 > 60, so the node is overdue.
bool Overdue(const TServeMeasurement& m, const TServeNode& node, double now) {
    if (m.State != QLatin1String("running") || !node.Active)
        return false;
    if (node.NextDue > 0)
        return SecondsBetween(node.NextDue, now) > std::max(60.0, node.ExpectedIntervalSeconds);
    // Without NextDue, the rule falls back to three intervals plus 60 seconds since the last
    // point. For example, an interval of 30 s allows 150 s, so 200 s counts as overdue; a node
    // with no points or no interval never does.
    const double since = SinceLast(node, now);
    return since >= 0 && node.ExpectedIntervalSeconds > 0 && since > 3 * node.ExpectedIntervalSeconds + 60;
}

// The index is the point's position in the node's list. Clients pass it back as "since" to Points
// to continue paging.
QJsonObject PointJson(const TMeasurementResult& p, int index) {
    QJsonObject o;
    o[QStringLiteral("index")] = index;
    o[QStringLiteral("time")] = IsoTime(p.Time);
    o[QStringLiteral("unixTime")] = Number(p.Time > 0 ? UnixSeconds(p.Time) : std::nan(""));
    o[QStringLiteral("values")] = QJsonArray{Number(p.Value1), Number(p.Value2), Number(p.Value3)};
    return o;
}

// Describes one node for the detail answer, including its newest point only. The full history is
// reached through pointsUrl, which starts paging at index 0.
QJsonObject NodeJson(const TServeMeasurement& m, const TServeNode& node, double now) {
    QJsonObject o;
    o[QStringLiteral("id")] = node.Id;
    o[QStringLiteral("caption")] = node.Caption;
    o[QStringLiteral("type")] = node.Type;
    o[QStringLiteral("active")] = node.Active;
    o[QStringLiteral("valueNames")] = QJsonArray::fromStringList(node.ValueNames);
    o[QStringLiteral("pointCount")] = node.Points.Count();
    const int n = node.Points.Count();
    o[QStringLiteral("lastPoint")] = n > 0 ? QJsonValue(PointJson(node.Points.At(n - 1), n - 1))
                                           : QJsonValue(QJsonValue::Null);
    const double since = SinceLast(node, now);
    o[QStringLiteral("secondsSinceLastPoint")] = since >= 0 ? QJsonValue(since) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("expectedIntervalSeconds")] = node.ExpectedIntervalSeconds;
    o[QStringLiteral("overdue")] = Overdue(m, node, now);
    o[QStringLiteral("failing")] = node.Failing;
    o[QStringLiteral("failingSince")] = IsoTime(node.FailingSince);
    // The failed-reading counter is sent as a JSON double.
    o[QStringLiteral("failedReadings")] = static_cast<double>(node.FailedReadings);
    o[QStringLiteral("lastFailure")] = node.LastFailure;
    o[QStringLiteral("nextDue")] = IsoTime(node.NextDue);
    o[QStringLiteral("pointsUrl")] =
        QStringLiteral("/api/v1/measurements/%1/nodes/%2/points?since=0").arg(m.Id, node.Id);
    return o;
}

// Aggregates over all nodes of the measurement: failedReadings is the sum, overdue is true if any
// node is overdue, secondsSinceLastPoint is the smallest value (the freshest node), and points is
// the largest point count of any node, not a total.
QJsonObject SummaryJson(const TServeSnapshot& s, const TServeMeasurement& m, double now) {
    QJsonObject o;
    o[QStringLiteral("id")] = m.Id;
    o[QStringLiteral("caption")] = m.Caption;
    o[QStringLiteral("state")] = m.State;
    o[QStringLiteral("active")] = m.Active;
    o[QStringLiteral("madeForLoadedSetup")] = m.MadeForSetup;
    o[QStringLiteral("devicesValidated")] = s.DevicesValidated;
    o[QStringLiteral("runs")] = s.CompletedRuns;
    o[QStringLiteral("frequencyLimitMinutes")] = m.FrequencyLimitMinutes;
    qint64 failed = 0;
    bool overdue = false;
    double since = -1;
    int points = 0;
    for (const TServeNode& node : m.Nodes) {
        failed += node.FailedReadings;
        overdue = overdue || Overdue(m, node, now);
        const double nodeSince = SinceLast(node, now);
        // A since value of -1 marks "no point yet", so it only gives way to the first node that
        // has a point; later nodes replace it only when they are fresher.
        if (nodeSince >= 0 && (since < 0 || nodeSince < since))
            since = nodeSince;
        points = std::max(points, node.Points.Count());
    }
    o[QStringLiteral("failedReadings")] = static_cast<double>(failed);
    o[QStringLiteral("failing")] = m.Failing;
    o[QStringLiteral("overdue")] = overdue;
    o[QStringLiteral("secondsSinceLastPoint")] = since >= 0 ? QJsonValue(since) : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("points")] = points;
    o[QStringLiteral("nodeCount")] = static_cast<int>(m.Nodes.size());
    o[QStringLiteral("url")] = QStringLiteral("/api/v1/measurements/") + m.Id;
    o[QStringLiteral("page")] = QStringLiteral("/m/") + m.Id;
    return o;
}

// Shared session fields. They head the /api/v1/measurements list and appear as "session" inside
// each measurement detail.
QJsonObject SessionJson(const TServeSnapshot& s) {
    QJsonObject o;
    o[QStringLiteral("published")] = IsoTime(s.Taken);
    o[QStringLiteral("deviceSetupID")] = s.DeviceSetupID;
    o[QStringLiteral("devicesValidated")] = s.DevicesValidated;
    o[QStringLiteral("engineTimerActive")] = s.TimerActive;
    o[QStringLiteral("engineRunning")] = s.EngineRunning;
    o[QStringLiteral("completedRuns")] = s.CompletedRuns;
    // A negative LastRunSeconds means no run has finished, and is sent as null.
    o[QStringLiteral("lastRunSeconds")] = s.LastRunSeconds >= 0 ? QJsonValue(s.LastRunSeconds)
                                                                 : QJsonValue(QJsonValue::Null);
    o[QStringLiteral("statusText")] = s.StatusText;
    o[QStringLiteral("failedReadings")] = static_cast<double>(s.FailedReadings);
    o[QStringLiteral("failingNodes")] = s.FailingNodes;
    return o;
}

// Serialises compactly and appends a newline, so each answer ends in a line break.
TServeResponse Json(const QJsonObject& o, int status = 200) {
    TServeResponse r;
    r.Status = status;
    r.ContentType = "application/json; charset=utf-8";
    r.Body = QJsonDocument(o).toJson(QJsonDocument::Compact);
    r.Body += '\n';
    return r;
}

TServeResponse Text(int status, const QByteArray& text, const QByteArray& type = "text/plain; charset=utf-8") {
    TServeResponse r;
    r.Status = status;
    r.ContentType = type;
    r.Body = text;
    return r;
}

TServeResponse NotFound() { return Text(404, "Not found\n"); }

// Escapes a label value for the metrics text format. For example, the caption `a"b` becomes `a\"b`
// and a line break becomes `\n`.
QByteArray LabelValue(const QString& text) {
    QByteArray v = text.toUtf8();
    v.replace('\\', "\\\\").replace('"', "\\\"").replace('\n', "\\n");
    return v;
}

// Uses 17 significant digits so a double survives the round trip; 0.1 prints as
// 0.10000000000000001. NaN and infinities use the metrics format's spellings.
QByteArray MetricNumber(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "+Inf" : "-Inf";
    return QByteArray::number(v, 'g', 17);
}

// Builds the metrics text in one buffer. Family writes the HELP and TYPE lines, and must be called
// once before that family's samples.
class TMetrics {
public:
    void Family(const char* name, const char* type, const char* help) {
        FOut += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
    }
    // Writes `name{k="v",...} value`. With no labels, the braces are left out entirely.
    void Sample(const char* name, const QList<QPair<const char*, QString>>& labels, double value) {
        FOut += name;
        if (!labels.isEmpty()) {
            FOut += '{';
            for (int i = 0; i < labels.size(); ++i) {
                if (i)
                    FOut += ',';
                FOut += QByteArray(labels[i].first) + "=\"" + LabelValue(labels[i].second) + '"';
            }
            FOut += '}';
        }
        FOut += ' ' + MetricNumber(value) + '\n';
    }
    QByteArray Out() const { return FOut; }

private:
    QByteArray FOut;
};

// Emits every family header even when no sample follows. Measurement samples carry id and caption
// labels; node samples also carry node id, node caption and type.
TServeResponse Metrics(const TServeSnapshot& s, double now) {
    TMetrics out;
    using Labels = QList<QPair<const char*, QString>>;
    auto mLabels = [](const TServeMeasurement& m) {
        return Labels{{"measurement", m.Id}, {"caption", m.Caption}};
    };
    auto nLabels = [](const TServeMeasurement& m, const TServeNode& n) {
        return Labels{{"measurement", m.Id}, {"caption", m.Caption}, {"node", n.Id},
                      {"node_caption", n.Caption}, {"type", n.Type}};
    };
    out.Family("tavlo_engine_runs_total", "counter", "Engine runs completed since the program started.");
    out.Sample("tavlo_engine_runs_total", {}, s.CompletedRuns);
    out.Family("tavlo_engine_run_duration_seconds", "gauge", "Duration of the last completed engine run.");
    // A missing last run is exported as NaN rather than being left out.
    out.Sample("tavlo_engine_run_duration_seconds", {}, s.LastRunSeconds >= 0 ? s.LastRunSeconds : std::nan(""));
    out.Family("tavlo_engine_run_seconds_total", "counter", "Time spent in engine runs since the program started.");
    out.Sample("tavlo_engine_run_seconds_total", {}, s.RunSecondsTotal);
    out.Family("tavlo_engine_running", "gauge", "1 while an engine run is under way.");
    out.Sample("tavlo_engine_running", {}, s.EngineRunning ? 1 : 0);
    out.Family("tavlo_engine_timer_active", "gauge", "1 while the engine cycle is on.");
    out.Sample("tavlo_engine_timer_active", {}, s.TimerActive ? 1 : 0);
    out.Family("tavlo_failed_readings_total", "counter", "Failed readings since the program started.");
    out.Sample("tavlo_failed_readings_total", {}, static_cast<double>(s.FailedReadings));
    out.Family("tavlo_failing_nodes", "gauge", "Nodes whose last reading failed.");
    out.Sample("tavlo_failing_nodes", {}, s.FailingNodes);
    out.Family("tavlo_devices_validated", "gauge", "1 when the loaded device setup is validated.");
    out.Sample("tavlo_devices_validated", {}, s.DevicesValidated ? 1 : 0);
    out.Family("tavlo_measurement_running", "gauge", "1 when the measurement is active and fit to run.");
    for (const TServeMeasurement& m : s.Measurements)
        out.Sample("tavlo_measurement_running", mLabels(m), m.State == QLatin1String("running") ? 1 : 0);
    out.Family("tavlo_node_points", "gauge", "Points of the node.");
    for (const TServeMeasurement& m : s.Measurements)
        for (const TServeNode& n : m.Nodes)
            out.Sample("tavlo_node_points", nLabels(m, n), n.Points.Count());
    out.Family("tavlo_node_last_value", "gauge", "Values of the node's last point (NaN: failed or missing).");
    for (const TServeMeasurement& m : s.Measurements)
        for (const TServeNode& n : m.Nodes) {
            // Nodes without points get no last_value samples. Every other node gets three samples,
            // labelled value 1 to 3.
            if (n.Points.Count() == 0)
                continue;
            const TMeasurementResult& p = n.Points.At(n.Points.Count() - 1);
            const double values[3] = {p.Value1, p.Value2, p.Value3};
            for (int v = 0; v < 3; ++v) {
                Labels labels = nLabels(m, n);
                labels.append({"value", QString::number(v + 1)});
                // value() returns an empty caption when the node has fewer than three value names.
                labels.append({"value_caption", n.ValueNames.value(v)});
                out.Sample("tavlo_node_last_value", labels, values[v]);
            }
        }
    out.Family("tavlo_node_seconds_since_last_point", "gauge", "Seconds since the node's last point.");
    for (const TServeMeasurement& m : s.Measurements)
        for (const TServeNode& n : m.Nodes) {
            const double since = SinceLast(n, now);
            // Nodes that have never delivered a point are left out of this family, not shown as 0.
            if (since >= 0)
                out.Sample("tavlo_node_seconds_since_last_point", nLabels(m, n), since);
        }
    out.Family("tavlo_node_overdue", "gauge", "1 when the node has not delivered for longer than expected.");
    for (const TServeMeasurement& m : s.Measurements)
        for (const TServeNode& n : m.Nodes)
            out.Sample("tavlo_node_overdue", nLabels(m, n), Overdue(m, n, now) ? 1 : 0);
    out.Family("tavlo_node_failed_readings", "gauge", "Failed readings of the node.");
    for (const TServeMeasurement& m : s.Measurements)
        for (const TServeNode& n : m.Nodes)
            out.Sample("tavlo_node_failed_readings", nLabels(m, n), static_cast<double>(n.FailedReadings));
    out.Family("tavlo_node_failing", "gauge", "1 while the node's readings fail.");
    for (const TServeMeasurement& m : s.Measurements)
        for (const TServeNode& n : m.Nodes)
            out.Sample("tavlo_node_failing", nLabels(m, n), n.Failing ? 1 : 0);
    return Text(200, out.Out(), "text/plain; version=0.0.4; charset=utf-8");
}

// Pages through a node's points from index "since", returning at most MaxPointsPerAnswer points.
// "next" is where the following request should start, and "complete" is true once it reaches the
// end.
TServeResponse Points(const TServeMeasurement& m, const TServeNode& node, const QString& query) {
    const QUrlQuery q(query);
    int since = 0;
    if (q.hasQueryItem(QStringLiteral("since"))) {
        bool ok = false;
        since = q.queryItemValue(QStringLiteral("since")).toInt(&ok);
        // A non-number or negative since is rejected with 400; a missing since means 0.
        if (!ok || since < 0)
            return Text(400, "since must be a point index, 0 or more\n");
    }
    const int count = node.Points.Count();
    // A since past the end is clamped. For example, since=500 with 120 points gives from=to=120,
    // an empty list and complete=true.
    const int from = std::min(since, count);
    const int to = std::min(count, from + TServeApi::MaxPointsPerAnswer);
    QJsonArray points;
    for (int i = from; i < to; ++i)
        points.append(PointJson(node.Points.At(i), i));
    QJsonObject o;
    o[QStringLiteral("measurement")] = m.Id;
    o[QStringLiteral("node")] = node.Id;
    o[QStringLiteral("caption")] = node.Caption;
    o[QStringLiteral("valueNames")] = QJsonArray::fromStringList(node.ValueNames);
    o[QStringLiteral("pointCount")] = count;
    o[QStringLiteral("since")] = from;
    o[QStringLiteral("next")] = to;
    o[QStringLiteral("complete")] = to == count;
    o[QStringLiteral("points")] = points;
    return Json(o);
}

// Full measurement answer: the summary plus all nodes, the graphs, the run log tail and the
// session block.
TServeResponse Detail(const TServeSnapshot& s, const TServeMeasurement& m, double now) {
    QJsonObject o = SummaryJson(s, m, now);
    QJsonArray nodes;
    for (const TServeNode& node : m.Nodes)
        nodes.append(NodeJson(m, node, now));
    o[QStringLiteral("nodes")] = nodes;
    QJsonArray graphs;
    for (int g = 0; g < m.Graphs.size(); ++g) {
        QJsonObject graph;
        // Graph numbers in URLs start at 1, while m.Graphs is indexed from 0; Handle subtracts 1
        // again.
        graph[QStringLiteral("index")] = g + 1;
        graph[QStringLiteral("caption")] = m.Graphs[g].Caption;
        graph[QStringLiteral("version")] = m.Graphs[g].Version;
        graph[QStringLiteral("svg")] =
            QStringLiteral("/m/%1/graphs/%2.svg?v=%3").arg(m.Id).arg(g + 1).arg(m.Graphs[g].Version);
        graphs.append(graph);
    }
    o[QStringLiteral("graphs")] = graphs;
    o[QStringLiteral("runLog")] = QJsonArray::fromStringList(s.RunLogTail);
    o[QStringLiteral("session")] = SessionJson(s);
    return Json(o);
}

} // namespace

// Header names compare case-insensitively. The first match wins, and an empty array is returned
// when the header is missing.
QByteArray TServeRequest::Header(const QByteArray& name) const {
    for (const auto& h : Headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool ConstantTimeEquals(const QByteArray& a, const QByteArray& b) {
    // Every byte of the longer text is looked at; a difference in length counts as well.
    const qsizetype n = std::max(a.size(), b.size());
    // Starting from the XOR of the lengths makes texts that differ only by trailing zero bytes
    // still compare unequal.
    unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
        const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
        diff |= static_cast<unsigned>(x ^ y);
    }
    return diff == 0;
}

// An empty token turns authorisation off. Otherwise, either an "Authorization: Bearer <token>"
// header or the serve cookie holding the token is accepted.
bool TServeApi::Authorized(const TServeRequest& request) const {
    if (FToken.isEmpty())
        return true;
    const QByteArray token = FToken.toUtf8();
    const QByteArray auth = request.Header("Authorization").trimmed();
    // The size check ensures text follows "Bearer "; the scheme word is matched
    // case-insensitively.
    if (auth.size() > 7 && auth.left(7).compare("Bearer ", Qt::CaseInsensitive) == 0 &&
        ConstantTimeEquals(auth.mid(7).trimmed(), token))
        return true;
    // Every Cookie header is searched, each split on ';', so the serve cookie may sit among
    // others.
    for (const auto& h : request.Headers) {
        if (h.first.compare("Cookie", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& part : h.second.split(';')) {
            const QByteArray cookie = part.trimmed();
            if (cookie.startsWith(ServeCookieName + '=') &&
                ConstantTimeEquals(cookie.mid(ServeCookieName.size() + 1), token))
                return true;
        }
    }
    return false;
}

// With no token set, login is not needed, and the client is sent to "/". On a correct POST, the
// cookie is set to the token itself, which is what Authorized compares the cookie against.
TServeResponse TServeApi::Login(const TServeRequest& request) const {
    if (FToken.isEmpty()) {
        TServeResponse r = Text(303, "See /\n");
        r.Headers.append(qMakePair(QByteArray("Location"), QByteArray("/")));
        return r;
    }
    if (request.Method == "POST") {
        // Form bodies encode spaces as '+', which QUrlQuery does not decode, so they are turned
        // into spaces before the value is fully decoded.
        const QUrlQuery form(QString::fromUtf8(request.Body).replace(u'+', u' '));
        const QByteArray given = form.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toUtf8();
        if (ConstantTimeEquals(given.trimmed(), FToken.toUtf8())) {
            TServeResponse r = Text(303, "Logged in\n");
            r.Headers.append(qMakePair(QByteArray("Location"), QByteArray("/")));
            r.Headers.append(qMakePair(QByteArray("Set-Cookie"),
                                       ServeCookieName + '=' + FToken.toUtf8() +
                                           "; Path=/; HttpOnly; SameSite=Strict; Max-Age=2592000"));
            return r;
        }
        // A wrong token shows the login page again, with its failure flag set, under status 401.
        TServeResponse r = Text(401, LoginPage(true), "text/html; charset=utf-8");
        return r;
    }
    // GET and HEAD both get the blank login form.
    return Text(200, LoginPage(false), "text/html; charset=utf-8");
}

// Returns an empty array on empty data, unreadable picture data or a painter that cannot start.
// Svg caches that result and answers 500.
QByteArray PictureToSvg(const QByteArray& data, const QSize& size, const QString& title) {
    TSvgPicture picture;
    if (data.isEmpty())
        return QByteArray();
    picture.setData(data.constData(), static_cast<uint>(data.size()));
    if (picture.isNull())
        return QByteArray();
    QByteArray svg;
    QBuffer buffer(&svg);
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setResolution(TSvgPicture::Resolution); // as the graph's SVG export
    // The view box matches the pixel size, so the SVG scales as a whole when shown at another
    // size.
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(title);
    QPainter painter;
    if (!painter.begin(&generator))
        return QByteArray();
    // Playing a picture scales it from Qt's default resolution to the device's; it was
    // recorded at the device's own.
    const double scale = double(QPicture().logicalDpiX()) / TSvgPicture::Resolution;
    painter.scale(scale, scale);
    painter.drawPicture(0, 0, picture);
    painter.end();
    return svg;
}

// A graph with no picture yet answers 503 with Retry-After: 1, so clients try again shortly.
TServeResponse TServeApi::Svg(const QString& id, int index, const TServeGraph& graph) const {
    if (graph.Picture.isEmpty()) {
        TServeResponse r = Text(503, "The graph is being drawn\n");
        r.Headers.append(qMakePair(QByteArray("Retry-After"), QByteArray("1")));
        return r;
    }
    // The key uses the zero-based index and the graph version, for example "abc/0/7". A new
    // version misses the cache and is drawn afresh.
    const QString key = QStringLiteral("%1/%2/%3").arg(id).arg(index).arg(graph.Version);
    auto it = FSvgCache.constFind(key);
    if (it == FSvgCache.constEnd()) {
        // When the cache reaches 64 entries, it is emptied completely rather than evicting single
        // entries.
        if (FSvgCache.size() >= 64)
            FSvgCache.clear();
        // A failed conversion is cached as an empty array too, so the same version is not redrawn
        // until the cache is cleared.
        it = FSvgCache.insert(key, PictureToSvg(graph.Picture, graph.Size, graph.Caption));
    }
    if (it->isEmpty())
        return Text(500, "The graph could not be drawn\n");
    return Text(200, *it, "image/svg+xml");
}

// The order matters. /login is handled before authorisation so it stays reachable without a token,
// the 401 comes before the method check, and only then are paths routed. `demand`, when set, is
// called with the measurement id for page, SVG and detail requests.
TServeResponse TServeApi::Handle(const TServeRequest& request, const TServeSnapshot& snapshot, double now,
                                 const std::function<void(const QString&)>& demand) const {
    const QString& path = request.Path;
    if (path == QLatin1String("/login")) {
        if (request.Method != "GET" && request.Method != "HEAD" && request.Method != "POST")
            return Text(405, "Method not allowed\n");
        return Login(request);
    }
    if (!Authorized(request)) {
        TServeResponse r = Text(401, "Unauthorized\n");
        r.Headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Bearer realm=\"Tavlo\"")));
        return r;
    }
    // After login, only reading is allowed; the Allow header lists the accepted methods.
    if (request.Method != "GET" && request.Method != "HEAD") {
        TServeResponse r = Text(405, "Method not allowed: this server only shows\n");
        r.Headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        return r;
    }
    if (path == QLatin1String("/"))
        return Text(200, StartPage(), "text/html; charset=utf-8");
    if (path == QLatin1String("/static/tavlo.css"))
        return Text(200, StyleSheet(), "text/css; charset=utf-8");
    if (path == QLatin1String("/static/tavlo.js"))
        return Text(200, Script(), "text/javascript; charset=utf-8");
    if (path == QLatin1String("/metrics"))
        return Metrics(snapshot, now);
    if (path == QLatin1String("/api/v1/measurements")) {
        QJsonObject o = SessionJson(snapshot);
        QJsonArray list;
        for (const TServeMeasurement& m : snapshot.Measurements)
            list.append(SummaryJson(snapshot, m, now));
        o[QStringLiteral("measurements")] = list;
        return Json(o);
    }
    // Splitting a leading slash gives an empty first part. For example, "/m/x/graphs/2.svg" gives
    // ["", "m", "x", "graphs", "2.svg"].
    const QStringList parts = path.split(u'/');
    // "/m/<id>" and "/m/<id>/graphs/<n>.svg"
    if (parts.size() >= 3 && parts[0].isEmpty() && parts[1] == QLatin1String("m")) {
        if (!IdPattern().match(parts[2]).hasMatch())
            return NotFound();
        const TServeMeasurement* m = snapshot.Find(parts[2]);
        if (!m)
            return NotFound();
        if (demand)
            demand(m->Id);
        // Exactly "/m/<id>" returns the page. Anything longer must be "graphs/<1-4 digits>.svg",
        // so a trailing slash ends in 404.
        if (parts.size() == 3)
            return Text(200, MeasurementPage(m->Id), "text/html; charset=utf-8");
        static const QRegularExpression svg(QStringLiteral("^(\\d{1,4})\\.svg$"));
        const auto match = svg.match(parts.value(4));
        if (parts.size() != 5 || parts[3] != QLatin1String("graphs") || !match.hasMatch())
            return NotFound();
        // For example, "2.svg" selects m->Graphs[1]; "0.svg" becomes -1 and returns 404.
        const int index = match.captured(1).toInt() - 1;
        if (index < 0 || index >= m->Graphs.size())
            return NotFound();
        return Svg(m->Id, index, m->Graphs[index]);
    }
    // "/api/v1/measurements/<id>" and ".../nodes/<node>/points"
    if (parts.size() >= 5 && parts[0].isEmpty() && parts[1] == QLatin1String("api") &&
        parts[2] == QLatin1String("v1") && parts[3] == QLatin1String("measurements")) {
        if (!IdPattern().match(parts[4]).hasMatch())
            return NotFound();
        const TServeMeasurement* m = snapshot.Find(parts[4]);
        if (!m)
            return NotFound();
        if (parts.size() == 5) {
            if (demand)
                demand(m->Id);
            return Detail(snapshot, *m, now);
        }
        // Only "/api/v1/measurements/<id>/nodes/<node>/points" passes, and it does not call
        // `demand`. A node id not found in the measurement falls through to 404.
        if (parts.size() == 8 && parts[5] == QLatin1String("nodes") && parts[7] == QLatin1String("points") &&
            IdPattern().match(parts[6]).hasMatch()) {
            for (const TServeNode& node : m->Nodes)
                if (node.Id == parts[6])
                    return Points(*m, node, request.Query);
        }
        return NotFound();
    }
    return NotFound();
}
