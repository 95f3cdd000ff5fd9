// requires: tavlo_model
// render: the graphs of a measurement file as images, drawn as the window draws them.
#include "cli.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <memory>

#include "tavlo/componentlist.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/rtgraph.h"

namespace {

constexpr const char* Usage =
    "usage: tavlo-cli render FILE.mea [--graph N | --all] [--size WxH] --out FILE.(png|jpg|bmp|svg)";

// Maps the extension, ignoring case, to a TRtGraph2D image format. It returns -1 for any other
// extension, including none.
int FormatOf(const QString& path) {
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == u"png")
        return TRtGraph2D::ImagePng;
    if (ext == u"jpg" || ext == u"jpeg")
        return TRtGraph2D::ImageJpeg;
    if (ext == u"bmp")
        return TRtGraph2D::ImageBmp;
    if (ext == u"svg")
        return TRtGraph2D::ImageSvg;
    return -1;
}

// "out.png" with number 2 gives "out2.png".
QString Numbered(const QString& path, int number) {
    const QFileInfo info(path);
    // Render calls this only after FormatOf accepted the suffix, so the path always ends in "."
    // plus that suffix. For "out.png", 4 characters are cut, leaving "out".
    const QString base = path.left(path.size() - info.suffix().size() - 1);
    return base + QString::number(number) + u'.' + info.suffix();
}

// Needs --out and exactly one measurement file; --all and --graph exclude each other.
int Render(const QStringList& arguments) {
    QStringList args = arguments;
    QString out, graphText, sizeText;
    const bool all = TakeFlag(args, QStringLiteral("--all"));
    const bool hasGraph = TakeOption(args, QStringLiteral("--graph"), graphText);
    const bool hasSize = TakeOption(args, QStringLiteral("--size"), sizeText);
    if (!TakeOption(args, QStringLiteral("--out"), out) || args.size() != 1 || (all && hasGraph)) {
        Err(QLatin1String(Usage));
        return 2;
    }
    const int format = FormatOf(out);
    if (format < 0) {
        Err(QStringLiteral("%1: the image must be .png, .jpg, .bmp or .svg").arg(out));
        return 2;
    }
    QSize size;
    if (hasSize) {
        // Each side takes 1 to 5 digits with x or X between them. A text that does not match gives
        // an invalid QSize, which the range check below rejects.
        static const QRegularExpression pattern(QStringLiteral("^(\\d{1,5})[xX](\\d{1,5})$"));
        const auto match = pattern.match(sizeText);
        size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt()) : QSize();
        if (size.width() < 16 || size.height() < 16 || size.width() > 20000 || size.height() > 20000) {
            Err(QStringLiteral("--size %1: give the size as WxH, 16 to 20000 pixels each").arg(sizeText));
            return 2;
        }
    }
    // The measurement lies in "FormMain.MCOL" as in the program, so its graph paths resolve.
    QObject root;
    root.setObjectName(QStringLiteral("FormMain"));
    // The list is a child of root, so its object path is FormMain.MCOL.
    TComponentObjectList open(&root, QStringLiteral("TMeasurement"));
    open.setObjectName(QStringLiteral("MCOL"));
    TLoadOptions options;
    // The measurement is opened read-only and without questions to the user.
    options.AskActive = false;
    options.ReadOnly = true;
    TMeasurement* m = LoadMeasurement(args.first(), &open, options);
    if (!m)
        return 1;
    const QList<QObject*> graphs = m->Graphs->Items();
    if (graphs.isEmpty()) {
        Err(QStringLiteral("%1 has no graphs").arg(args.first()));
        return 1;
    }
    // Without --all or --graph, only graph 1 is rendered.
    int from = 1, to = 1;
    if (all) {
        to = static_cast<int>(graphs.size());
    } else if (hasGraph) {
        bool ok = false;
        // --graph counts from 1, so "--graph 2" selects graphs[1].
        from = to = graphText.toInt(&ok);
        if (!ok || from < 1 || from > graphs.size()) {
            Err(QStringLiteral("--graph %1: the measurement has graphs 1 to %2").arg(graphText).arg(graphs.size()));
            return 2;
        }
    }
    int failures = 0;
    for (int n = from; n <= to; ++n) {
        auto* graph = static_cast<TRtGraph2D*>(graphs[n - 1]);
        if (hasSize)
            graph->SetSize(size);
        // Numbered names are used only with --all and more than one graph. out.png with 3 graphs
        // gives out1.png, out2.png and out3.png, while a single graph keeps out.png.
        const QString file = all && graphs.size() > 1 ? Numbered(out, n) : out;
        if (graph->SaveImage(file, format)) {
            Out(QStringLiteral("graph %1 '%2' written to %3\n").arg(n).arg(graph->Caption, file));
        } else {
            Err(QStringLiteral("graph %1: %2").arg(n).arg(graph->LastError()));
            ++failures;
        }
    }
    // Images are still written when nodes or graphs were read incompletely, but the exit code is
    // then 1.
    if (m->NodesIncomplete) {
        Err(QStringLiteral("not all nodes could be read: ") + m->NodesProblem);
        return 1;
    }
    if (m->GraphsIncomplete) {
        Err(QStringLiteral("not all graphs could be read"));
        return 1;
    }
    return failures ? 1 : 0;
}

} // namespace

TAVLO_CLI_COMMAND(render, "render",
                  "render FILE.mea [--graph N | --all] [--size WxH] --out FILE.(png|jpg|bmp|svg)\n"
                  "                       the measurement's graphs as images",
                  Render);
