// requires: tavlo_dataviews
// table and export: the data pages' tables and "Save raw data" from the command line.
#include "cli.h"

#include <QDir>

#include <memory>

#include "tavlo/datatables.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rawexport.h"

namespace {

// Loads read-only, without the active-flag question and without a list of open measurements. The
// unique_ptr owns the result. A null result means the load failed, and callers then return 1
// without a message of their own.
std::unique_ptr<TMeasurement> Load(const QString& path) {
    TLoadOptions options;
    options.AskActive = false;
    options.ReadOnly = true;
    return std::unique_ptr<TMeasurement>(LoadMeasurement(path, nullptr, options));
}

// Looks a node up by name and reports a missing one on stderr, together with the measurement's
// caption. Callers only have to return 1 when this gives null.
TMeasurementNode* NodeOrMessage(const TMeasurement& m, const QString& name) {
    TMeasurementNode* node = m.FindNode(name);
    if (!node)
        Err(QStringLiteral("no node ") + name + QStringLiteral(" in measurement ") + m.Caption());
    return node;
}

// Exit codes: 2 for wrong usage; 1 for a failed load, a missing node, or nodes that could not all
// be read; 0 otherwise. With --node the node's own table is printed, otherwise the measurement's
// table.
int Table(const QStringList& arguments) {
    QStringList args = arguments;
    QString nodeName;
    const bool forNode = TakeOption(args, QStringLiteral("--node"), nodeName);
    if (args.size() != 1) {
        Err(QStringLiteral("usage: tavlo-cli table FILE.mea [--node N]"));
        return 2;
    }
    const auto m = Load(args.first());
    if (!m)
        return 1;
    QStringList lines;
    if (forNode) {
        const TMeasurementNode* node = NodeOrMessage(*m, nodeName);
        if (!node)
            return 1;
        lines = NodeDataTable(*node);
    } else {
        lines = MeasurementDataTable(*m);
    }
    // The table is printed before the incomplete-nodes check, so partial data still reaches stdout
    // while the exit code becomes 1.
    Out(lines.join(u'\n') + u'\n');
    if (m->NodesIncomplete) {
        Err(QStringLiteral("not all nodes could be read: ") + m->NodesProblem);
        return 1;
    }
    return 0;
}

struct TFormatName {
    const char* Name;
    TRawDataFormat Format;
};
// Maps the --format text to a raw data format. Matching is exact and case-sensitive, so "ZVIEW" is
// rejected as unknown. The names are distinct, so at most one entry matches.
constexpr TFormatName FormatNames[] = {
    {"tvq", TRawDataFormat::Tvq},
    {"zview-old", TRawDataFormat::ZViewOld},
    {"zview", TRawDataFormat::ZViewNew},
    {"eqc", TRawDataFormat::Eqc},
};

const char* const ExportUsage =
    "usage: tavlo-cli export FILE.mea --node N [--format tvq|zview-old|zview|eqc] [--out PATH]";

int Export(const QStringList& arguments) {
    QStringList args = arguments;
    QString nodeName, formatName = QStringLiteral("tvq"), out;
    const bool hasNode = TakeOption(args, QStringLiteral("--node"), nodeName);
    TakeOption(args, QStringLiteral("--format"), formatName);
    const bool hasOut = TakeOption(args, QStringLiteral("--out"), out);
    if (!hasNode || args.size() != 1) {
        Err(QLatin1String(ExportUsage));
        return 2;
    }
    const TFormatName* format = nullptr;
    for (const TFormatName& f : FormatNames)
        if (formatName == QLatin1String(f.Name))
            format = &f;
    if (!format) {
        Err(QStringLiteral("unknown format ") + formatName);
        Err(QLatin1String(ExportUsage));
        return 2;
    }
    const auto m = Load(args.first());
    if (!m)
        return 1;
    const TMeasurementNode* node = NodeOrMessage(*m, nodeName);
    if (!node)
        return 1;
    // A format is accepted only if RawDataFormatsFor lists it for this node. Otherwise the command
    // stops with exit code 1 before anything is written.
    bool offered = false;
    for (TRawDataFormat f : RawDataFormatsFor(*node))
        offered = offered || f == format->Format;
    if (!offered) {
        Err(QStringLiteral("format ") + formatName + QStringLiteral(" is for IS nodes only; node ") +
            nodeName + QStringLiteral(" is of type ") + node->NodeType);
        return 1;
    }
    // Without --out, the file goes to the current working directory, named from the node plus the
    // chosen format's extension.
    if (!hasOut)
        out = QDir::current().filePath(RawDataFileName(*node) + RawDataExtension(format->Format));
    QString error;
    if (!SaveRawData(*node, format->Format, out, &error)) {
        Err(QStringLiteral("cannot write ") + out + QStringLiteral(": ") + error);
        return 1;
    }
    // On success the written path is the only thing printed on stdout, so a script can pick it up.
    Out(out + u'\n');
    return 0;
}

} // namespace

TAVLO_CLI_COMMAND(table, "table",
                  "table FILE.mea [--node N]  the measurement data table, or a node's data table",
                  Table);
TAVLO_CLI_COMMAND(exportRaw, "export",
                  "export FILE.mea --node N [--format tvq|zview-old|zview|eqc] [--out PATH]  "
                  "a node's raw data as \"Save raw data\" writes it",
                  Export);
