// Graphs in a measurement file from the command line: a run adds to the series and saves
// them, dump lists them, render draws them.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>

#include "tavlo/measurement.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "clilab.h"
#include "testutil.h"

namespace {

// Two graphs written by hand: a point series over the index with a Y axis of its own, and
// an empty second graph. Missing keys keep their defaults.
const char* const GraphText[] = {
    "[GraphSettings]",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND",
    "Vectors.Count=2",
    "Axes.Count=2",
    "RelatedSeries.Count=1",
    "Width=400",
    "Height=300",
    "Caption=Index@\\rtimes ten",
    "PrimaryXAxis=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.XAxis1",
    "PrimaryYAxis=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.YAxis1",
    "",
    "[GraphSettings.Vectors(0)]",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.VX",
    "Values=None",
    "",
    "[GraphSettings.Vectors(1)]",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.VY",
    "Values=None",
    "",
    "[GraphSettings.Axes(0)]",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.XAxis1",
    "",
    "[GraphSettings.Axes(1)]",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.YAxis1",
    "Position=1",
    "",
    "[GraphSettings.RelatedSeries(0)]",
    "Type=TRtPointSeries",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.S_TEN",
    "Caption=ten",
    "XExpression=$I",
    "YExpression=$I*10",
    "XData=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.VX",
    "YData=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.VY",
    "XAxis=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.XAxis1",
    "YAxis=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.HAND.YAxis1",
    "PointSymbol.FillColor=Red",
    "!"
    "[GraphSettings]",
    "Name=FormMain.MCOL.DEMORUNMEASUREMENTAA.GL.EMPTY",
    "Caption=Second",
};

// The demo measurement, made for the setup, with the graphs above.
QString DemoWithGraphs(const TTestFolder& dir, const QString& setupId) {
    // EXPECT is used rather than ASSERT because gtest's fatal assertions need a void function, and
    // this one returns the path.
    QFile source(QStringLiteral(TAVLO_SOURCE_DIR "/examples/Demo-run.mea"));
    EXPECT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    text.replace("  DeviceSetup = '0'\r\n", "  DeviceSetup = '" + setupId.toLatin1() + "'\r\n");
    QByteArray graphs = "  GraphsListName = 'GL'\r\n  GraphsAsString = \r\n    ";
    // Each line is quoted and followed by the #13#10 separator, so all graph lines form one
    // multi-line value of GraphsAsString.
    for (const char* line : GraphText)
        graphs += '\'' + QByteArray(line) + "'#13#10";
    graphs += "\r\n";
    // The graph properties go before the file's last "end" line; when it is missing, lastIndexOf
    // gives -1 and the check fails.
    const qsizetype end = text.lastIndexOf("end\r\n");
    EXPECT_GT(end, 0);
    text.insert(end, graphs);
    dir.Write("graphs.mea", text);
    return dir.Path("graphs.mea");
}

class CliGraphs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(lab.ServeQuietPort("COM40"));
        ASSERT_TRUE(lab.Start());
        id = lab.WriteSetup("default.tdq", "COM40\r\n");
        ASSERT_FALSE(id.isEmpty());
        path = DemoWithGraphs(dir, id);
    }
    // With a code pointer the caller checks the exit code itself, which the failure cases need;
    // without one a non-zero code fails the test and prints stderr.
    QString Cli(const QStringList& args, int* code = nullptr) {
        QProcess p;
        p.start(QStringLiteral(TAVLO_CLI), args);
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        if (code)
            *code = p.exitCode();
        else
            EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Reads the file back from disk and returns the X or Y values of series S_TEN in the first
    // graph. A failed load, a graph count other than two or a missing series gives an empty
    // vector, which fails the comparison instead of crashing.
    std::vector<double> Values(const QString& file, bool x) {
        const auto m = Load(file);
        std::vector<double> v;
        if (!m || m->Graphs->Count() != 2)
            return v;
        auto* s = m->Graphs->Item<TRtGraph2D>(0)->findChild<TRtPointSeries*>("S_TEN");
        if (!s)
            return v;
        for (int i = 0; i < s->Count(); ++i)
            v.push_back(x ? s->XData()->GetValue(i) : s->YData()->GetValue(i));
        return v;
    }
    TTestFolder dir;
    TCliLab lab{dir};
    QString id;
    QString path;
};

} // namespace

TEST_F(CliGraphs, RunsAddToTheSeriesThatContinueAfterReloading) {
    Cli({"run", path, "--data-folder", lab.Data(), "--runs", "3"});
    EXPECT_EQ(Values(path, true), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Values(path, false), (std::vector<double>{0, 10, 20}));
    {
        // A stored value changed by hand stays: the series continues from what was saved.
        const auto m = Load(path);
        ASSERT_TRUE(m);
        auto* s = m->Graphs->Item<TRtGraph2D>(0)->findChild<TRtPointSeries*>("S_TEN");
        ASSERT_NE(s, nullptr);
        // The first Y value is set to 99 by hand to show that a run keeps stored points.
        s->YData()->SetValue(0, 99);
        ASSERT_TRUE(m->Save(path));
    }
    // Two more runs continue the index at 3 and 4, adding Y 30 and 40 while the 99 stays.
    Cli({"run", path, "--data-folder", lab.Data(), "--runs", "2"});
    EXPECT_EQ(Values(path, true), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Values(path, false), (std::vector<double>{99, 10, 20, 30, 40}));

    const QString json = Cli({"dump", path});
    // The dump is matched as raw text, so the key order and spacing of the JSON are part of the
    // check.
    EXPECT_TRUE(json.contains("\"graphs\": [{\"name\": ")) << json.toStdString();
    EXPECT_TRUE(json.contains("\"caption\": \"Index\\rtimes ten\", \"series\": [{\"name\": \"S_TEN\", "
                              "\"class\": \"TRtPointSeries\", \"caption\": \"ten\", \"x_expression\": "
                              "\"$I\", \"y_expression\": \"$I*10\", \"x\": [0, 1, 2, 3, 4], \"y\": "
                              "[99, 10, 20, 30, 40]}], \"markers\": []}"))
        << json.toStdString();
    // The second graph has no series in the graph text, so both of its lists are empty.
    EXPECT_TRUE(json.contains("\"caption\": \"Second\", \"series\": [], \"markers\": []}]}"));
}

TEST_F(CliGraphs, RenderDrawsOneOrEveryGraph) {
    Cli({"run", path, "--data-folder", lab.Data(), "--runs", "3"});
    const QString png = dir.Path("graph.png");
    // --size overrides the graph's own size of 400x300.
    Cli({"render", path, "--size", "320x240", "--out", png});
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(320, 240));
    // The red symbols of the series are drawn.
    int red = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Only strongly red pixels count, matching the series' Red symbol fill.
            red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
        }
    // More than ten such pixels means the symbols were drawn, not just the axes.
    EXPECT_GT(red, 10);

    const QString all = dir.Path("all.bmp");
    // With --all every graph is written, numbered before the extension: all.bmp becomes all1.bmp
    // and all2.bmp.
    const QString out = Cli({"render", path, "--all", "--out", all});
    EXPECT_TRUE(out.contains("graph 2 'Second' written to " + dir.Path("all2.bmp")));
    // Without --size the first graph keeps Width=400 and Height=300 from the graph text.
    EXPECT_EQ(QImage(dir.Path("all1.bmp")).size(), QSize(400, 300));
    EXPECT_FALSE(QImage(dir.Path("all2.bmp")).isNull());
    EXPECT_TRUE(QFile::exists(dir.Path("all1.bmp")));

    // An unsupported extension, a graph number beyond the two graphs, a malformed size, --all
    // together with --graph, and a missing --out each must end with code 2.
    for (const QStringList& bad : {QStringList{"render", path, "--out", dir.Path("x.gif")},
                                   QStringList{"render", path, "--graph", "3", "--out", png},
                                   QStringList{"render", path, "--size", "3x", "--out", png},
                                   QStringList{"render", path, "--all", "--graph", "1", "--out", png},
                                   QStringList{"render", path}}) {
        int code = 0;
        Cli(bad, &code);
        EXPECT_EQ(code, 2) << bad.join(' ').toStdString();
    }
}
