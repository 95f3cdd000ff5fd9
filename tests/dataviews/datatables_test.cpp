/*
 * Tests the fixed-width text tables of the data views. PadCell fits a text into a cell. The
 * date-time texts turn day numbers into calendar times, with day 0 at 1899-12-30. The node table
 * lists one node's points newest first in 98-character lines. MeasurementTableFields picks the
 * columns of each node type. The measurement table puts those columns side by side, aligned from
 * each node's newest point. The selection helpers map selected lines or characters of a node table
 * back to a range of row numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tavlo/datatables.h"
#include "tavlo/datetimetext.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"

namespace {
// Stands for a missing value: a NaN time gives empty text or a blank cell, and a NaN field shows
// as NAN.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Creates a named node of the given type and AU type, adds it to m and returns it so the test can
// add points.
TMeasurementNode* AddNode(TMeasurement& m, const QString& name, const QString& type,
                          const QString& auType = QString()) {
    auto* node = new TMeasurementNode;
    node->setObjectName(name);
    node->NodeType = type;
    node->AUType = auType;
    m.AddNode(node);
    return node;
}
} // namespace

TEST(PadCell, CutsOrPadsToTheWidth) {
    struct TCase {
        const char* Text;
        int Width;
        const char* Cell;
    };
    // A text longer than the width keeps width minus one characters and a space, so "abcdef" at 5
    // gives "abcd "; a width of 0 gives an empty cell.
    const TCase cases[] = {
        {"abc", 5, "abc  "}, {"abcde", 5, "abcde"}, {"abcdef", 5, "abcd "},
        {"", 3, "   "},      {"Row", 8, "Row     "}, {"x", 0, ""},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(PadCell(QString::fromLatin1(c.Text), c.Width), QString::fromLatin1(c.Cell))
            << c.Text << " " << c.Width;
}

TEST(DateTimeText, DayNumbersAsCalendarTimes) {
    // 0.4952388542 of a day is 42788637 ms, which is 11:53:08 and 637 ms.
    EXPECT_EQ(DateTimeTextMs(41192.4952388542), "2012-10-10 11:53:08:637");
    EXPECT_EQ(DateTimeTextMs(0), "1899-12-30 00:00:00:000");
    // 0.75 of a day is 18:00; the short form drops the year and the milliseconds.
    EXPECT_EQ(DateTimeTextShort(45000.75), "03-15 18:00:00");
    // 1 ms before noon stays in the minute before.
    EXPECT_EQ(DateTimeTextMinutes(45000.5 - 1.0 / 86400000), "2023-03-15 11:59");
    // The millisecond rounding carries into the next day.
    EXPECT_EQ(DateTimeTextMs(45001.0 - 0.4 / 86400000), "2023-03-16 00:00:00:000");
    // NaN and a day number far outside the calendar both give an empty text.
    EXPECT_EQ(DateTimeTextMs(NaN), "");
    EXPECT_EQ(DateTimeTextMs(1e300), "");
}

TEST(NodeDataTable, NewestFirstWithBlankTimesAndEqualLines) {
    TMeasurementNode node;
    node.NodeType = "M2";
    node.AddData(41192.4952388542, 10955.6222, 0, 0);
    node.AddData(NaN, 1.5, NaN, 0);
    node.AddData(0, -2.25, 1e20, 3);
    // Rows are numbered 1 to 3 in the order of AddData and listed from row 3 down.
    const QStringList lines = NodeDataTable(node);
    // Row takes 8 characters, Time 30, and the three fields 20 each: 8 + 30 + 60 = 98. The single
    // M2 caption spans all 60 field characters. A time of 0 leaves the cell blank, like NaN,
    // although DateTimeTextMs(0) gives a date.
    const QStringList expected{
        "Row     Time                          Resistance                                                  ",
        "3                                     -2.25               1E20                3                   ",
        "2                                     1.5                 NAN                 0                   ",
        "1       2012-10-10 11:53:08:637       10955.6222          0                   0                   ",
    };
    EXPECT_EQ(lines, expected);
    for (const QString& line : lines)
        EXPECT_EQ(line.size(), NodeTableLineWidth);
    EXPECT_EQ(NodeTableLineWidth, 98);
}

TEST(NodeDataTable, NumbersFollowTheDecimalSeparator) {
    // Only the numbers change while the scope lives; the date text keeps its own format.
    TDecimalSeparatorScope comma(u',');
    TMeasurementNode node;
    node.NodeType = "MC";
    node.AddData(45000.5, 1234.5, 0.25, -1.5e-7);
    const QStringList lines = NodeDataTable(node);
    ASSERT_EQ(lines.size(), 2);
    // An MC node has a caption for each of its three fields.
    EXPECT_EQ(lines[0], "Row     Time                          Current             Applied voltage     V/I                 ");
    EXPECT_EQ(lines[1], "1       2023-03-15 12:00:00:000       1234,5              0,25                -1,5E-7             ");
}

TEST(NodeDataTable, EmptyNodeGivesTheHeaderOnly) {
    TMeasurementNode node;
    node.NodeType = "AU";
    node.AUType = "Furnace";
    // A node without points still gives its header line; for a Furnace AU node the fields are AF1
    // and AF2 and AF3.
    EXPECT_EQ(NodeDataTable(node),
              QStringList{"Row     Time                          AF1/Setpoint        AF2/Ramprate        AF3/Apply           "});
}

TEST(MeasurementDataTable, ColumnsPerNodeType) {
    struct TCase {
        const char* Type;
        const char* AUType;
        std::vector<int> Fields;
    };
    // Field numbers 1 to 3 name Value1 to Value3 in column order. The AU columns depend on AUType,
    // and IS gives none, so sweep nodes add no column to the measurement table.
    const TCase cases[] = {
        {"IC", "", {1, 2, 3}},   {"AU", "GPIB", {1, 2, 3}}, {"AU", "Furnace", {1, 2}},
        {"AU", "Flow", {1}},     {"AU", "", {1}},           {"AU", "COM", {1}},
        {"FL", "", {1, 2}},      {"ET", "", {1, 2}},        {"P1", "", {1, 2}},
        {"MC", "", {1, 2}},      {"M2", "", {1}},           {"M4", "", {1}},
        {"MV", "", {1}},         {"GF", "", {1}},           {"OX", "", {1}},
        {"TI", "", {1}},         {"IS", "", {}},
    };
    for (const TCase& c : cases) {
        TMeasurementNode node;
        node.NodeType = QString::fromLatin1(c.Type);
        node.AUType = QString::fromLatin1(c.AUType);
        EXPECT_EQ(MeasurementTableFields(node), c.Fields) << c.Type << " " << c.AUType;
    }
}

TEST(MeasurementDataTable, RowsFollowTheLastNodeAndAlignFromTheNewestPoint) {
    TMeasurement m;
    TMeasurementNode* n1 = AddNode(m, "NODE12345", "M2");
    TMeasurementNode* n2 = AddNode(m, "N2", "IS");
    TMeasurementNode* n3 = AddNode(m, "N3", "ET");
    TMeasurementNode* n4 = AddNode(m, "N4", "AU", "Furnace");
    const double t[] = {45000.5, 45000.75, 45001.0};
    const double r[] = {1, 2, 3.5};
    for (int i = 0; i < 3; ++i) {
        n1->AddData(t[i], r[i], 0, 0);
        n4->AddData(t[i], 10.0 * (i + 1), 5, 0);
    }
    n2->AddData(t[0], 7, 7, 7);
    n2->AddData(t[1], 8, 8, 8);
    n3->AddData(t[1], 500, 600, 0);
    n3->AddData(t[2], 501.5, 600, 0);
    // Here Time is 20 characters wide. A column caption is "$" plus node name, a dot and the field
    // caption, cut to 19 characters. The three rows follow N4, the last node. N3 has only two
    // points, which align from the newest row, so row 1 is blank. The IS node N2 adds no column.
    const QStringList expected{
        "Row     Time                $NODE12345.Resistan $N3.ET/Temperature  $N3.WSP/Working sp  $N4.AF1/Setpoint    $N4.AF2/Ramprate    ",
        "3       03-16 00:00:00      3.5                 501.5               600                 30                  5                   ",
        "2       03-15 18:00:00      2                   500                 600                 20                  5                   ",
        "1       03-15 12:00:00      1                                                           10                  5                   ",
    };
    EXPECT_EQ(MeasurementDataTable(m), expected);
}

TEST(MeasurementDataTable, OnlySweepNodesGiveTheHeaderOnly) {
    TMeasurement m;
    AddNode(m, "N1", "IS")->AddData(45000.5, 1, 2, 3);
    // An IS node has no fields, so only Row and Time remain.
    EXPECT_EQ(MeasurementDataTable(m), QStringList{"Row     Time                "});
}

TEST(SelectionToDeleteRange, SelectedRowsGiveTheirRowNumbers) {
    // A node with 10 points: 11 lines; line k shows row 11 - k, so rows 7 to 5 are lines 4 to 6.
    const TDeleteRange byLines = SelectionToDeleteRange(11, 4, 6);
    EXPECT_EQ(byLines.FromIndex, 5);
    EXPECT_EQ(byLines.ToIndex, 7);
    // The same by characters: 98 characters and a two-character line break per line; the
    // selection runs from the start of row 7 to the end of row 5's text.
    const int w = NodeTableLineWidth + 2;
    const TDeleteRange byChars = SelectionToDeleteRangeByChars(11, w, 4 * w, 6 * w + 98);
    EXPECT_EQ(byChars.FromIndex, 5);
    EXPECT_EQ(byChars.ToIndex, 7);
    // A caret in one row selects just that row.
    const TDeleteRange one = SelectionToDeleteRangeByChars(11, w, 10 * w + 3, 10 * w + 3);
    EXPECT_EQ(one.FromIndex, 1);
    EXPECT_EQ(one.ToIndex, 1);
}
