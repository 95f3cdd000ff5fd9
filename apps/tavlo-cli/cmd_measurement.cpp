// requires: tavlo_model
// info, dump and resave: measurement files from the command line.
#include "cli.h"

#include <QMetaProperty>

#include <cmath>
#include <cstdio>
#include <memory>

#include "tavlo/componenttext.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtpersist.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {

// Loads without the active-flag question; prints the load messages on stderr. The
// measurement lies in "FormMain.MCOL" as in the program, so that its graph paths resolve.
std::unique_ptr<TMeasurement> Load(const QString& path) {
    // These objects are static, so the parent and the list outlive every loaded measurement.
    // Setting the names again on later calls changes nothing. Loading into this list gives the
    // measurement the "FormMain.MCOL" path its graphs refer to.
    static QObject root;
    static TComponentObjectList open(&root, QStringLiteral("TMeasurement"));
    root.setObjectName(QStringLiteral("FormMain"));
    open.setObjectName(QStringLiteral("MCOL"));
    TLoadOptions options;
    options.AskActive = false;
    options.ReadOnly = true;
    return std::unique_ptr<TMeasurement>(LoadMeasurement(path, &open, options));
}

// Formats property values for info. Booleans print as True/False, floats with 15 significant
// digits, and strings in single quotes with line breaks shown as \n; for example "a\r\nb" prints
// as 'a\nb'.
QString ValueText(const QVariant& v) {
    switch (v.metaType().id()) {
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(v.toDouble(), 'g', 15);
    case QMetaType::QString: {
        QString s = v.toString();
        // CR LF is replaced first, so the pair becomes a single "\n" and no lone CR is left.
        s.replace(QStringLiteral("\r\n"), QStringLiteral("\\n"));
        s.replace(u'\n', QStringLiteral("\\n"));
        return u'\'' + s + u'\'';
    }
    default:
        return v.toString();
    }
}

// These properties hold whole serialized node, graph and data texts. info prints only their length
// in characters.
bool IsBulk(const char* name) {
    return std::strcmp(name, "NodesAsString") == 0 || std::strcmp(name, "GraphsAsString") == 0 ||
           std::strcmp(name, "DataString") == 0;
}

int Info(const QStringList& args) {
    if (args.size() != 1) {
        Err(QStringLiteral("usage: tavlo-cli info FILE.mea"));
        return 2;
    }
    const auto m = Load(args.first());
    if (!m)
        return 1;
    QString out;
    out += QStringLiteral("Measurement: ") + m->Caption() + u'\n';
    out += QStringLiteral("Component: ") + m->objectName() + u'\n';
    out += QStringLiteral("Properties:\n");
    for (const QMetaProperty& p : PublishedProperties(*m->metaObject())) {
        const QVariant v = p.read(m.get());
        if (IsBulk(p.name()))
            out += QStringLiteral("  %1: %2 characters\n")
                       .arg(QLatin1String(p.name()))
                       .arg(v.toString().size());
        else
            out += QStringLiteral("  %1 = %2\n").arg(QLatin1String(p.name()), ValueText(v));
    }
    const int n = m->NodeCount();
    out += QStringLiteral("Nodes: %1\n").arg(n);
    // One line per node: name, type ("-" when empty), caption, active state and number of points.
    for (int i = 0; i < n; ++i) {
        const TMeasurementNode* node = m->Node(i);
        out += QStringLiteral("  %1  type %2  caption '%3'  %4  %5 points\n")
                   .arg(node->objectName(), node->NodeType.isEmpty() ? QStringLiteral("-")
                                                                      : node->NodeType,
                        node->Caption,
                        node->Active ? QStringLiteral("active") : QStringLiteral("inactive"))
                   .arg(node->DataCount());
    }
    Out(out);
    // All output is printed first; the incomplete-nodes message then makes the exit code 1.
    if (m->NodesIncomplete) {
        Err(QStringLiteral("not all nodes could be read: ") + m->NodesProblem);
        return 1;
    }
    return 0;
}

// ---- JSON ----

class TJsonOut {
public:
    // JSON is built as bytes in FBuf and written to stdout unchanged. The destructor writes
    // whatever is left, so the writer must be destroyed before stdout is flushed.
    ~TJsonOut() { Flush(); }
    // Raw appends text as is and never flushes. Only Number and String call MaybeFlush, so the
    // buffer is trimmed at those points.
    void Raw(const char* s) { FBuf.append(s); }
    void Raw(char c) { FBuf.append(c); }
    // NaN and infinities have no JSON form and are written as null. %.17g prints enough digits for
    // a double to read back exactly; 40 bytes hold any such text.
    void Number(double v) {
        if (!std::isfinite(v)) {
            FBuf.append("null");
        } else {
            char buf[40];
            const int n = std::snprintf(buf, sizeof buf, "%.17g", v);
            FBuf.append(buf, n);
        }
        MaybeFlush();
    }
    void String(const QString& s) {
        FBuf.append('"');
        for (QChar qc : s) {
            const char16_t c = qc.unicode();
            switch (c) {
            case u'"': FBuf.append("\\\""); break;
            case u'\\': FBuf.append("\\\\"); break;
            case u'\n': FBuf.append("\\n"); break;
            case u'\r': FBuf.append("\\r"); break;
            case u'\t': FBuf.append("\\t"); break;
            default:
                if (c < 0x20 || qc.isSurrogate()) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
                    FBuf.append(buf);
                } else if (c < 0x80) {
                    FBuf.append(static_cast<char>(c));
                } else {
                    FBuf.append(QString(qc).toUtf8());
                }
            }
        }
        FBuf.append('"');
        MaybeFlush();
    }
    void Value(const QVariant& v) {
        switch (v.metaType().id()) {
        case QMetaType::Bool: Raw(v.toBool() ? "true" : "false"); break;
        // Int is written as a decimal number. Double and Float go through Number, and every other
        // type is written as its string form.
        case QMetaType::Int: FBuf.append(QByteArray::number(v.toInt())); break;
        case QMetaType::Double:
        case QMetaType::Float: Number(v.toDouble()); break;
        default: String(v.toString());
        }
    }
    void Properties(const QObject* o) {
        Raw("{");
        bool first = true;
        for (const QMetaProperty& p : PublishedProperties(*o->metaObject())) {
            if (std::strcmp(p.name(), "NodesAsString") == 0 ||
                std::strcmp(p.name(), "GraphsAsString") == 0 ||
                std::strcmp(p.name(), "DataString") == 0)
                continue; // given structured as "nodes", "graphs" and "points"
            if (!first)
                Raw(", ");
            first = false;
            String(QLatin1String(p.name()));
            Raw(": ");
            Value(p.read(o));
        }
        Raw("}");
    }
    // A null vector gives an empty array; non-line series rely on this.
    void Numbers(const TRtCustomDoubleVector* v) {
        Raw("[");
        for (int i = 0; v && i < v->Count(); ++i) {
            if (i)
                Raw(", ");
            Number(v->GetValue(i));
        }
        Raw("]");
    }
    // A calculated series: its kind, formula, a problem of its calculation and its results.
    void Calculated(TRtFunctionSeries& f) {
        // Calculate runs only when both data vectors exist. Its std::exception is swallowed, and
        // the "error" field then shows whatever LastError holds.
        if (f.XData() && f.YData()) {
            try {
                f.Calculate();
            } catch (const std::exception&) {
            }
        }
        // Appends fields into the series object that is still open, so the caller must close the
        // brace after this.
        Raw(", \"calculated\": {\"kind\": ");
        String(f.KindName());
        Raw(", \"formula\": ");
        String(f.GetFormula());
        Raw(", \"visible\": ");
        Raw(f.Visible ? "true" : "false");
        Raw(", \"error\": ");
        String(f.LastError());
        Raw(", \"results\": {");
        bool first = true;
        for (const TRtFunctionSeries::TResult& r : f.Results()) {
            Raw(first ? "" : ", ");
            first = false;
            String(r.Name);
            Raw(": ");
            Number(r.Value);
        }
        Raw("}}");
    }
    // Name, caption, series with their data, and markers of a graph.
    void Graph(const TRtGraph2D& g) {
        Raw("{\"name\": ");
        String(g.objectName());
        Raw(", \"caption\": ");
        String(g.Caption);
        Raw(", \"series\": [");
        bool first = true;
        for (TRtSeries* s : g.RelatedSeries()) {
            Raw(first ? "{\"name\": " : ", {\"name\": ");
            first = false;
            String(s->objectName());
            Raw(", \"class\": ");
            String(QLatin1String(s->metaObject()->className()));
            Raw(", \"caption\": ");
            String(s->Caption);
            Raw(", \"x_expression\": ");
            String(s->XExpression());
            Raw(", \"y_expression\": ");
            String(s->YExpression());
            // Only line series carry x and y data; other series get empty arrays.
            const auto* ls = qobject_cast<const TRtLineSeries*>(s);
            Raw(", \"x\": ");
            Numbers(ls ? ls->XData() : nullptr);
            Raw(", \"y\": ");
            Numbers(ls ? ls->YData() : nullptr);
            if (auto* f = qobject_cast<TRtFunctionSeries*>(s))
                Calculated(*f);
            Raw("}");
        }
        Raw("], \"markers\": [");
        first = true;
        // Markers are written with all their published properties.
        for (QObject* marker : TRtPersistence::Markers(g)) {
            Raw(first ? "{\"name\": " : ", {\"name\": ");
            first = false;
            String(marker->objectName());
            Raw(", \"class\": ");
            String(QLatin1String(marker->metaObject()->className()));
            Raw(", \"properties\": ");
            Properties(marker);
            Raw("}");
        }
        Raw("]}");
    }
    void Flush() {
        std::fwrite(FBuf.constData(), 1, static_cast<size_t>(FBuf.size()), stdout);
        FBuf.clear();
    }

private:
    // The buffer is written out once it passes 1 MiB (1 << 20 bytes), which bounds memory on large
    // dumps.
    void MaybeFlush() {
        if (FBuf.size() > (1 << 20))
            Flush();
    }
    QByteArray FBuf;
};

// The output is {name, class, properties, nodes: [{name, class, properties, points: [[Time,
// Value1, Value2, Value3], ...]}], graphs: [...]}, as one line ending in a newline.
int Dump(const QStringList& args) {
    if (args.size() != 1) {
        Err(QStringLiteral("usage: tavlo-cli dump FILE.mea"));
        return 2;
    }
    const auto m = Load(args.first());
    if (!m)
        return 1;
    {
        // The inner block ends the writer's life, so its destructor writes the rest before fflush
        // and before any error goes to stderr.
        TJsonOut j;
        j.Raw("{\"name\": ");
        j.String(m->objectName());
        j.Raw(", \"class\": ");
        j.String(QLatin1String(m->metaObject()->className()));
        j.Raw(", \"properties\": ");
        j.Properties(m.get());
        j.Raw(", \"nodes\": [");
        for (int i = 0; i < m->NodeCount(); ++i) {
            const TMeasurementNode* node = m->Node(i);
            j.Raw(i ? ", {\"name\": " : "{\"name\": ");
            j.String(node->objectName());
            j.Raw(", \"class\": ");
            j.String(QLatin1String(node->metaObject()->className()));
            j.Raw(", \"properties\": ");
            j.Properties(node);
            j.Raw(", \"points\": [");
            bool first = true;
            for (const TMeasurementResult& p : node->Points()) {
                j.Raw(first ? "[" : ", [");
                first = false;
                j.Number(p.Time);
                j.Raw(", ");
                j.Number(p.Value1);
                j.Raw(", ");
                j.Number(p.Value2);
                j.Raw(", ");
                j.Number(p.Value3);
                j.Raw("]");
            }
            j.Raw("]}");
        }
        j.Raw("], \"graphs\": [");
        const QList<QObject*> graphs = m->Graphs->Items();
        for (qsizetype i = 0; i < graphs.size(); ++i) {
            if (i)
                j.Raw(", ");
            j.Graph(*static_cast<TRtGraph2D*>(graphs[i]));
        }
        j.Raw("]}\n");
    }
    std::fflush(stdout);
    // Nodes are checked first, so when both nodes and graphs are incomplete, only the nodes
    // message appears.
    if (m->NodesIncomplete) {
        Err(QStringLiteral("not all nodes could be read: ") + m->NodesProblem);
        return 1;
    }
    if (m->GraphsIncomplete) {
        Err(QStringLiteral("not all graphs could be read"));
        return 1;
    }
    return 0;
}

int Resave(const QStringList& args) {
    if (args.size() != 2) {
        Err(QStringLiteral("usage: tavlo-cli resave IN.mea OUT.mea"));
        return 2;
    }
    const auto m = Load(args.at(0));
    if (!m)
        return 1;
    // Nothing is written when nodes or graphs are incomplete. The message names the nodes when
    // both are incomplete.
    if (m->NodesIncomplete || m->GraphsIncomplete) {
        Err(QStringLiteral("not all %1 of %2 could be read; nothing written")
                .arg(m->NodesIncomplete ? QStringLiteral("nodes") : QStringLiteral("graphs"),
                     args.at(0)));
        return 1;
    }
    // A copy: IN's journal stays for IN (only a save of IN itself takes it in).
    if (!m->SaveCopy(args.at(1)))
        return 1;
    // The reported point count is the measurement's AmountOfData.
    Out(QStringLiteral("saved %1 nodes, %2 points to %3\n")
            .arg(m->NodeCount())
            .arg(m->AmountOfData)
            .arg(args.at(1)));
    return 0;
}

} // namespace

TAVLO_CLI_COMMAND(info, "info", "info FILE.mea          caption, name, properties and nodes", Info);
TAVLO_CLI_COMMAND(dump, "dump", "dump FILE.mea          the whole measurement as JSON", Dump);
TAVLO_CLI_COMMAND(resave, "resave", "resave IN.mea OUT.mea  load and save again", Resave);
