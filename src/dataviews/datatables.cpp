/*
 * Builds fixed-width text tables of measurement points for the data views, and maps a selection in
 * the node table back to point positions. Every cell goes through PadCell, so each column keeps
 * its width whatever the text. Rows run newest first: table line k shows row number lineCount - k,
 * and SelectionToDeleteRange inverts that numbering. Sweep nodes are left out of the measurement
 * table.
 */
#include "tavlo/datatables.h"

#include <cmath>

#include "tavlo/datetimetext.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"

namespace {

// Fields 1 and 2 give Value1 and Value2; any other number, 3 included, gives Value3.
double Field(const TMeasurementResult& p, int field) {
    switch (field) {
    case 1: return p.Value1;
    case 2: return p.Value2;
    default: return p.Value3;
    }
}

// NaN fails the comparison and stays blank, like 0 and negative times; other values go to
// DateTimeTextMs, which also returns empty for values it cannot decode.
QString NodeTableTime(double t) { return t > 0 ? DateTimeTextMs(t) : QString(); }

bool IsSweep(const TMeasurementNode& node) { return IsSweepNodeType(node.NodeType); }

// Number of fields shown per node type; action nodes go by their AUType.
int FieldCount(const TMeasurementNode& node) { return NodeTypeTableFields(node.NodeType, node.AUType); }

} // namespace

// For width 5, "Voltage" becomes "Volt " and "Row" becomes "Row  ". With width 1, a longer text
// becomes a single space.
QString PadCell(const QString& text, int width) {
    if (width <= 0)
        return QString();
    if (text.size() > width)
        return text.left(width - 1) + u' ';
    return text.leftJustified(width, u' ');
}

QStringList NodeDataTable(const TMeasurementNode& node) {
    QStringList lines;
    const int n = node.DataCount();
    lines.reserve(n + 1);
    QString header = PadCell(QStringLiteral("Row"), NodeTableRowWidth) +
                     PadCell(QStringLiteral("Time"), NodeTableTimeWidth);
    for (int k = 1; k <= 3; ++k)
        header += PadCell(TMeasurementNode::DataFieldCaption(k, node.NodeType, node.AUType),
                          NodeTableValueWidth);
    lines.append(header);
    const std::vector<TMeasurementResult>& points = node.Points();
    for (int r = 1; r <= n; ++r) {
        const TMeasurementResult& p = points[static_cast<size_t>(n - r)];
        QString line = PadCell(QString::number(n - r + 1), NodeTableRowWidth) +
                       PadCell(NodeTableTime(p.Time), NodeTableTimeWidth);
        for (int k = 1; k <= 3; ++k)
            line += PadCell(FloatToStr(Field(p, k)), NodeTableValueWidth);
        lines.append(line);
    }
    return lines;
}

std::vector<int> MeasurementTableFields(const TMeasurementNode& node) {
    std::vector<int> fields;
    // FieldCount is called again on every pass of the loop condition.
    for (int k = 1; k <= FieldCount(node); ++k)
        fields.push_back(k);
    return fields;
}

QStringList MeasurementDataTable(const TMeasurement& measurement) {
    constexpr int RowWidth = 8;
    constexpr int CellWidth = 20;
    struct TColumnNode {
        const TMeasurementNode* Node;
        std::vector<int> Fields;
    };
    std::vector<TColumnNode> columns;
    for (int i = 0; i < measurement.NodeCount(); ++i) {
        const TMeasurementNode* node = measurement.Node(i);
        if (!IsSweep(*node))
            columns.push_back({node, MeasurementTableFields(*node)});
    }
    QString header = PadCell(QStringLiteral("Row"), RowWidth) + PadCell(QStringLiteral("Time"), CellWidth);
    for (const TColumnNode& column : columns)
        for (int k : column.Fields)
            header += PadCell(u'$' + column.Node->objectName() + u'.' +
                                  TMeasurementNode::DataFieldCaption(k, column.Node->NodeType,
                                                                     column.Node->AUType),
                              CellWidth);
    QStringList lines{header};
    if (columns.empty())
        return lines;
    // The last non-sweep node sets the number of rows and supplies the time column. A node with
    // more points than it has its oldest points left out.
    const TMeasurementNode& last = *columns.back().Node;
    const int n = last.DataCount();
    lines.reserve(n + 1);
    for (int r = 1; r <= n; ++r) {
        QString line = PadCell(QString::number(n - r + 1), RowWidth) +
                       PadCell(DateTimeTextShort(last.Points()[static_cast<size_t>(n - r)].Time),
                               CellWidth);
        for (const TColumnNode& column : columns) {
            // Each node is aligned at its own newest point. If the last node has 5 points and
            // another has 3, then at r = 4 the index is -1 and that node's cells are blank.
            const int index = column.Node->DataCount() - r;
            for (int k : column.Fields) {
                const QString text =
                    index >= 0
                        ? FloatToStr(Field(column.Node->Points()[static_cast<size_t>(index)], k))
                        : QString();
                line += PadCell(text, CellWidth);
            }
        }
        lines.append(line);
    }
    return lines;
}

TDeleteRange SelectionToDeleteRange(int lineCount, int firstLine, int lastLine) {
    // Line k (k >= 1) shows row number lineCount - k.
    return TDeleteRange{lineCount - lastLine, lineCount - firstLine};
}

TDeleteRange SelectionToDeleteRangeByChars(int lineCount, int lineWidth, int selStart,
                                           int selEnd) {
    // A zero or negative width returns the default range 1..1 instead of dividing by zero.
    if (lineWidth <= 0)
        return TDeleteRange{};
    return SelectionToDeleteRange(lineCount, selStart / lineWidth, selEnd / lineWidth);
}
