// Loading a file from its bytes gives what the general component reader gives: the same
// measurement, nodes, points (bit for bit), graphs and messages, for sound and damaged files.
#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#include "tavlo/componenttext.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {

TMeasurementNode* AddNode(TMeasurement& m, const QString& name, const QString& caption,
                          const QString& type) {
    auto* node = new TMeasurementNode;
    node->setObjectName(name);
    node->Caption = caption;
    node->NodeType = type;
    node->Active = true;
    m.AddNode(node);
    return node;
}

// A furnace and a sample node with their default graphs and series filled from the points.
QByteArray SavedFile(const TTestFolder& dir, int points, const QString& sampleCaption) {
    TMeasurement m;
    m.setObjectName("LOADCOMPARISONMEASUR");
    m.SetCaption("Four-wire \"run\" 'A'");
    TMeasurementNode* furnace = AddNode(m, "N1", "1 Furnace *hot*", "ET");
    TMeasurementNode* sample = AddNode(m, "N2", sampleCaption, "M4");
    sample->GPIBBeforePoint = "*RST\r\n:MEAS?";
    for (int i = 0; i < points; ++i) {
        furnace->AddData(46000 + i / 14400.0, 25 + 400 * std::sin(i * 1e-3), NAN, i % 7 ? 1.0 / (i + 1) : -INFINITY);
        sample->AddData(46000 + i / 14400.0, 10955.6222 + 1e-9 * i, i % 5 ? NAN : 1e300, -0.0);
    }
    AddDefaultGraph(m, *furnace);
    AddDefaultGraph(m, *sample);
    GraphFeed(m).UpdateSeries();
    const QString path = dir.Path("source.mea");
    EXPECT_TRUE(m.SaveCopy(path));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QByteArray Replaced(QByteArray text, const QByteArray& what, const QByteArray& with, int nth = 0) {
    qsizetype at = -1;
    for (int i = 0; i <= nth; ++i) {
        at = text.indexOf(what, at + 1);
        EXPECT_GE(at, 0) << what.toStdString();
        if (at < 0)
            return text;
    }
    return text.replace(at, what.size(), with);
}

// Everything a load gives, as text; points and series values by their bits.
QString Outcome(const QString& path, bool inPlace) {
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TLoadOptions options;
    options.AskActive = false;
    options.InPlace = inPlace;
    QStringList progress;
    options.Progress = [&](int label, const QString& text) {
        progress << QString::number(label) + ":" + text;
    };
    std::unique_ptr<TMeasurement> m(LoadMeasurement(path, nullptr, options));
    QString out = QStringLiteral("messages: ") + ui.Messages().join(" | ") + "\nprogress: " +
                  progress.join(" | ") + "\n";
    if (!m)
        return out + "no measurement";
    out += QString::fromLatin1(ComponentToBytes(m.get()));
    out += QStringLiteral("graphs text: ") + QString(m->GraphsAsString) + "\n";
    // What the graphs read, as they write it (named in order: loading draws random names).
    int graphNumber = 0;
    for (QObject* graph : m->Graphs->Items())
        graph->setObjectName(QStringLiteral("G%1").arg(++graphNumber));
    m->MakeGraphsAsString();
    out += QStringLiteral("graphs written: ") + QString(m->GraphsAsString) + "\n";
    out += QStringLiteral("location: %1 nodes incomplete: %2 (%3) graphs incomplete: %4\n")
               .arg(m->FileLocation)
               .arg(m->NodesIncomplete)
               .arg(m->NodesProblem)
               .arg(m->GraphsIncomplete);
    for (int k = 0; k < m->NodeCount(); ++k) {
        const TMeasurementNode* node = m->Node(k);
        TMeasurementNode withoutData;
        CopyProperties(node, &withoutData);
        withoutData.setObjectName(node->objectName());
        out += QString::fromLatin1(ComponentToBytes(&withoutData));
        QByteArray bits;
        for (int i = 0; i < node->DataCount(); ++i) {
            const TMeasurementResult p = node->GetData(i);
            bits.append(reinterpret_cast<const char*>(&p), sizeof p);
        }
        out += QStringLiteral("%1 points, bits %2\n")
                   .arg(node->DataCount())
                   .arg(QString::fromLatin1(bits.toHex()));
    }
    for (QObject* item : m->Graphs->Items()) {
        auto* graph = qobject_cast<TRtGraph2D*>(item);
        out += QStringLiteral("graph '%1'\n").arg(graph->Caption);
        for (TRtSeries* s : graph->RelatedSeries()) {
            auto* p = qobject_cast<TRtPointSeries*>(s);
            if (!p)
                continue;
            std::vector<double> x, y;
            for (int i = 0; i < p->XData()->Count(); ++i)
                x.push_back(p->XData()->GetValue(i));
            for (int i = 0; i < p->YData()->Count(); ++i)
                y.push_back(p->YData()->GetValue(i));
            out += QStringLiteral("series %1: x %2 y %3\n")
                       .arg(p->objectName())
                       .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(x.data()),
                                                           qsizetype(x.size() * 8)).toHex()))
                       .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(y.data()),
                                                           qsizetype(y.size() * 8)).toHex()));
        }
    }
    return out;
}

struct TCase {
    const char* Name;
    QByteArray Text;
    bool Loads; // whether the measurement opens at all
};

} // namespace

TEST(MeasurementLoad, FromTheBytesAsTheGeneralReaderReadsIt) {
    TTestFolder dir;
    const QByteArray normal = SavedFile(dir, 300, "2 Sample \u00C4\u00F6 25\u00B0C \u00A4");
    const QByteArray euro = SavedFile(dir, 20, "2 Sample 5 \u20AC");
    const QByteArray data = "46000/25/NAN/-INF";
    const QByteArray quotes = SavedFile(dir, 20, "2 Sample \"5\" ### *");
    ASSERT_TRUE(normal.contains("#196"));
    ASSERT_TRUE(euro.contains("#8364"));
    std::vector<TCase> cases{
        {"normal", normal, true},
        {"a code above 255 in a node", euro, true},
        {"continuation lines without +", QByteArray(normal).replace("' +\r\n", "'\r\n"), true},
        {"raw Latin-1 caption", Replaced(normal, "Caption = 'Four", "Caption = '\xC4\xE4 Four"), true},
        {"byte-order mark", "\xEF\xBB\xBF" + normal, true},
        {"hex and doubled-quote codes", Replaced(normal, "'object N1", "#$6F'bject N1"), true},
        {"doubled quote in a node caption run", Replaced(normal, "1 Furnace", "1 Furn''ace"), true},
        {"lower-case property names", QByteArray(normal).replace("NodesAsString =", "nodesasstring ="), true},
        {"comma in a point", Replaced(normal, data, "46000/25,5/NAN/-INF"), true},
        {"quoted field in a point", Replaced(normal, data, "46000/\"\"\"25\"\"\"/NAN/-INF"), true},
        {"a fifth field", Replaced(normal, data, "46000/25/NAN/-INF/7"), true},
        {"old star escapes", Replaced(normal, "1 Furnace ", "1 Furnace #####1hot#####2"), true},
        {"double quotes and hashes in a node caption", quotes, true},
        {"an unknown escape code in a node", Replaced(normal, "1 Furnace ", "1 Furnace #'#164'%&%'#164'#_009 #'#164'%&%"), true},
        {"nodes text given twice", Replaced(normal, "  SaveCount =", "  NodesAsString = ''\r\n  SaveCount ="), true},
        {"letter in a number", Replaced(normal, "25.1", "25.x"), true},
        {"three fields", Replaced(normal, data, "46000/25/NAN"), true},
        {"unterminated run", Replaced(normal, "/NAN/", "/NAN/\r\n", 40), false},
        {"code out of range", Replaced(normal, "#13#10", "#99999#10", 5), false},
        {"unknown node property", Replaced(normal, "NodeType =", "NodeKind ="), true},
        {"not a node", QByteArray(normal).replace("TMeasurementNode", "TMeasurementNod"), true},
        {"damaged graph values", Replaced(normal, "Values=", "Values=1 2 . "), true},
        {"values key in lower case", Replaced(normal, "Values=", "values=", 1), true},
        {"blanks around the values key", Replaced(normal, "Values=", " Values\t= ", 2), true},
        {"NAN, INF and E308 in values", Replaced(normal, "Values=", "Values=nan -INF +inf 1E308 1e3081 e5 7e ", 1), true},
        {"a long number in values", Replaced(normal, "Values=", "Values=1234567890123456789'+\r\n    '01234567890123456789012345678901234567890.5 "), true},
        {"letters between values", Replaced(normal, "Values=", "Values=1 x;2,5 0x3 "), true},
        {"out of range in values", Replaced(normal, "Values=", "Values=1e400 "), true},
        {"a repeated values key", Replaced(normal, "Values=", "Values=5 6'#13#10'Values="), true},
        {"values None", Replaced(normal, "Values=", "Values= none '#13#10'Values=", 3), true},
        {"line ends LF and CR", QByteArray(normal).replace("#13#10'Values", "#10'Values").replace("#13#10'Outliers", "#13'Outliers"), true},
        {"control character in the graphs", Replaced(normal, "Values=", "Values='#1'"), true},
        {"Latin-1 blanks in values", Replaced(normal, "Values=", "Values='#160'None'#133#13#10'Values=", 1), true},
        {"quotes in values", Replaced(normal, "Values=", "Values=\"5'' "), true},
        {"graph joint in values", Replaced(normal, "Values=", "Values=1!2 ", 2), true},
        {"unknown measurement property", Replaced(normal, "Active =", "Actve ="), false},
        {"empty", "", false},
        {"not a measurement", "object X: TMeasurementNode\r\nend\r\n", false},
    };
    // Truncated at several places: in the head, the nodes, a number, the graphs and the tail.
    for (const double at : {0.001, 0.2, 0.37, 0.5, 0.73, 0.9, 0.999})
        cases.push_back({"truncated", normal.left(qsizetype(normal.size() * at)), false});
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = dir.Path("case.mea");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(c.Text);
        f.close();
        const QString general = Outcome(path, false);
        const QString inPlace = Outcome(path, true);
        EXPECT_EQ(inPlace.toStdString(), general.toStdString());
        const bool opened = !general.endsWith("no measurement");
        if (c.Loads) {
            EXPECT_TRUE(opened) << general.left(2000).toStdString();
        }
    }
}

TEST(MeasurementLoad, ADamagedLargeNodeTextIsNamedAsByTheGeneralReader) {
    TTestFolder dir;
    const QByteArray normal = SavedFile(dir, 60000, "2 Sample");
    ASSERT_GT(normal.size(), 4'000'000);
    // A number in the middle of the second node's points.
    const qsizetype nodes = normal.indexOf("NodesAsString");
    const qsizetype graphs = normal.indexOf("GraphsAsString");
    const qsizetype at = normal.indexOf("!4600", nodes + (graphs - nodes) * 3 / 4);
    ASSERT_GT(at, 0);
    QByteArray damaged = normal;
    damaged[at + 3] = 'y';
    const QString path = dir.Path("damaged.mea");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(damaged);
    f.close();
    const QString general = Outcome(path, false);
    EXPECT_EQ(Outcome(path, true).toStdString(), general.toStdString());
    // The first node loads; the second is named with the number that could not be read, and
    // the file is not saved over.
    EXPECT_TRUE(general.contains("60000 points")) << general.left(3000).toStdString();
    EXPECT_TRUE(general.contains("Loading nodes from the measurement file failed."));
    EXPECT_TRUE(general.contains("nodes incomplete: 1 (node 2 (at character "));
    EXPECT_TRUE(general.contains("is not a valid floating point value"));
    EXPECT_TRUE(general.contains("location:  nodes"));
}

namespace {
// ReadComponentInPlace of a measurement text, its nodes' and graphs' texts handed over: what
// it read as text, or empty when it refused the text.
std::optional<QString> InPlace(QByteArray text, qsizetype parallelFrom) {
    RegisterModelClasses();
    QString held;
    const std::vector<TLatin1Property> properties{
        {"NodesAsString", [&](QObject*, QLatin1StringView t) { held += "nodes: " + QString(t) + "\n"; }},
        {"GraphsAsString", [&](QObject*, QLatin1StringView t) { held += "graphs: " + QString(t) + "\n"; }}};
    try {
        const std::unique_ptr<QObject> obj =
            ReadComponentInPlace(text.data(), text.size(), properties, parallelFrom);
        return QString::fromLatin1(ComponentToBytes(obj.get())) + held;
    } catch (const EReadError&) {
        return std::nullopt;
    }
}
} // namespace

TEST(MeasurementLoad, LongTextsDecodedInBlocksAsInOneGo) {
    TTestFolder dir;
    const QByteArray normal = SavedFile(dir, 300, "2 Sample \u00C4\u00F6 25\u00B0C \u00A4");
    const QByteArray head = "object M: TMeasurement\r\n  Caption = 'c'\r\n  NodesAsString = \r\n";
    const QByteArray tail = "\r\n  SaveCount = 3\r\nend\r\n";
    const QByteArray lines = "    'abc' +\r\n    'de''f'#13#10 +\r\n    #$41'x'\r\n    + 'y'#39\r\n\r\n"
                             "    'z'#10'w' +\r\n";
    const struct {
        const char* Name;
        QByteArray Text;
        bool Reads; // by the block decoding (the serial one reads all but the damaged texts)
    } cases[] = {
        {"a file as written", normal, true},
        {"continuation lines without +", QByteArray(normal).replace("' +\r\n", "'\r\n"), true},
        {"+ at line starts", QByteArray(normal).replace("' +\r\n    '", "'\r\n    + '"), true},
        {"blank lines between parts", QByteArray(normal).replace("' +\r\n", "' +\r\n  \r\n\r\n"), true},
        {"codes at line starts", QByteArray(normal).replace("' +\r\n    '", "' +\r\n    #32'"), true},
        {"every kind of part", head + lines.repeated(20) + "    'end'" + tail, true},
        {"the string ends at the object's end", head + lines.repeated(20) + "    'end'\r\nend", true},
        {"junk after a part", head + lines.repeated(10) + "    'end' junk\r\n" + lines.repeated(10) + "    'x'" + tail, false},
        {"unterminated run", head + lines.repeated(10) + "    'end\r\n" + lines.repeated(10) + "    'x'" + tail, false},
        {"+ before no part", head + lines.repeated(10) + "    'end' +\r\n  + 'x'\r\n" + lines.repeated(10) + "    'x'" + tail, false},
        {"code above 255", head + lines.repeated(10) + "    'end'#300\r\n" + lines.repeated(10) + "    'x'" + tail, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::optional<QString> serial = InPlace(c.Text, -1);
        const std::optional<QString> blocks = InPlace(c.Text, 0);
        EXPECT_EQ(blocks.has_value(), c.Reads);
        if (c.Reads) {
            EXPECT_TRUE(serial.has_value());
        }
        if (blocks) {
            ASSERT_TRUE(serial.has_value());
            EXPECT_EQ(blocks->toStdString(), serial->toStdString());
        }
    }
}
