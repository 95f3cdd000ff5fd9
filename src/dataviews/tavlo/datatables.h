#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class TMeasurement;
class TMeasurementNode;

// A table cell exactly width characters wide: a longer text is cut to its first width - 1
// characters and one space, a shorter one is padded with spaces on the right.
QString PadCell(const QString& text, int width);

// Cell widths of the node data table; every line is NodeTableLineWidth characters.
constexpr int NodeTableRowWidth = 8;
constexpr int NodeTableTimeWidth = 30;
constexpr int NodeTableValueWidth = 20;
constexpr int NodeTableLineWidth =
    NodeTableRowWidth + NodeTableTimeWidth + 3 * NodeTableValueWidth;

// The "Node data" table: a header, then one line per point, newest first; the first data line
// carries row number n (the point count) and the newest point. Times that are NaN or not
// greater than 0 are left blank. Numbers use the current decimal separator.
QStringList NodeDataTable(const TMeasurementNode& node);

// The fields (1 to 3) that the measurement data table shows for a node; none for IS nodes.
std::vector<int> MeasurementTableFields(const TMeasurementNode& node);

// The "Measurement data" table: row number, time and the columns of every node but the IS
// nodes, in the order the nodes were added. Rows follow the last such node, newest first; each
// node is aligned from its own newest point backwards (blank cells where it has no point).
// With no such node only the header line.
QStringList MeasurementDataTable(const TMeasurement& measurement);

// A range of 1-based point positions for "Delete data".
struct TDeleteRange {
    int FromIndex = 1;
    int ToIndex = 1;
};

// The range selected in the node data table, from the lines (0 = header) where the selection
// starts and ends: selecting rows gives their row numbers. lineCount is the number of table
// lines, header included.
TDeleteRange SelectionToDeleteRange(int lineCount, int firstLine, int lastLine);
// The same from character positions in the table text whose lines are lineWidth characters
// apart (line length plus line break); selEnd is the position after the selection.
TDeleteRange SelectionToDeleteRangeByChars(int lineCount, int lineWidth, int selStart,
                                           int selEnd);
