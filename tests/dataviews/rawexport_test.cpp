/*
 * Tests the raw data export of an IS node, which has four formats: tvq, old ZView, new ZView and
 * eqc. Each is compared byte for byte under both decimal separators. The fixture builds a
 * measurement "A, B" with one IS node "Z µ" and two sweep points, the second with a NaN
 * resistance. Further tests cover an empty node, the save dialog's filter, format list and file
 * name, and SaveRawData writing over an existing file. A comma of the measurement caption is
 * written as a dot in the exports but kept in the file name, and the µ is written as its Latin-1
 * byte 0xB5.
 */
#include <gtest/gtest.h>

#include <QFile>

#include <limits>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/rawexport.h"
#include "testutil.h"

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A measurement "A, B" with the IS node "Z µ": two sweep points, the second without a
// resistance.
class RawExport : public ::testing::Test {
protected:
    void SetUp() override {
        m.SetCaption(QString::fromUtf8("A, B"));
        node = new TMeasurementNode;
        node->setObjectName("N2");
        node->Caption = QString::fromUtf8("Z \u00b5");
        node->NodeType = "IS";
        node->SampleArea = 0.5;
        node->SampeThickness = 0.1;
        node->SampleCorrect = true;
        // Value1, Value2 and Value3 of each point; ZView and eqc take Value3 as the frequency and
        // Value1 and Value2 as the two impedance parts.
        node->AddData(45000.5, 1234.5, -56.25, 1000);
        node->AddData(45000.75, NaN, 12, 100);
        m.AddNode(node);
    }
    TMeasurement m;
    TMeasurementNode* node = nullptr;
};

// Caption line, sample lines, type, point count, a blank line and column heads, then one line per
// point: day number, its date text and the three fields, each field followed by ";".
const QByteArray ExpectedTvq =
    "A. B-Z \xb5\r\n"
    "Sample area      : 0.5\r\n"
    "Sample thickness : 0.1\r\n"
    "Sample density   : 0\r\n"
    "Correction used  : True\r\n"
    "Node type IS\r\n"
    "Amount of datalines\r\n"
    "2\r\n"
    "\r\n"
    "DelphiTime;DateTime;Field1;Field2;Field3\r\n"
    "45000.5;2023-03-15 12:00:00:000;1234.5;-56.25;1000;\r\n"
    "45000.75;2023-03-15 18:00:00:000;NAN;12;100;\r\n";

// No header; each point is frequency, Value1 and Value2 in four-decimal exponent form, each
// followed by a tab.
const QByteArray ExpectedZViewOld =
    " 1.0000E+03\t 1.2345E+03\t-5.6250E+01\t\r\n"
    " 1.0000E+02\t NAN\t 1.2000E+01\t\r\n";

// Time(Sec) numbers the points 1 and 2; Ampl, Bias and Aux are written as zero and Err and Range
// as 0.
const QByteArray ExpectedZViewNew =
    "ZPLOT2 ASCII\r\n"
    "  Measurement:                A. B\r\n"
    "  Node:                       Z \xb5\r\n"
    "  Date of measurement         2023-03-15 11:59\r\n"
    "  Sample area:                0.5\r\n"
    "  Sample thickness:           0.1\r\n"
    "  Sample density:             0\r\n"
    "  Correction used:            True\r\n"
    "  Node type:                  IS\r\n"
    "\r\n"
    "  This file only holds data for Frequency. Resistance and Reactance. other columns are "
    "purely for file compatibility\r\n"
    "    Details below this point are only correct for\r\n"
    "      Frequency. Resistance and Reactance\r\n"
    "\r\n"
    "    Saved Data. ZView:          3\r\n"
    "    Experiment Type:            Sweep Frequency. Control Voltage\r\n"
    "    Date:                       01-01-1971\r\n"
    "    Time:                       01:01:01\r\n"
    "    Open Circuit Potential (V): 0\r\n"
    "    Begin User Comments:        0\r\n"
    "    End User Comments:          0\r\n"
    "    Begin Information:          Cell Information\r\n"
    "      Surface Area:             1\r\n"
    "      Density:                  0\r\n"
    "      Weight:                   0\r\n"
    "      Polarity:                 0\r\n"
    "      PolarityI:                0\r\n"
    "      Corrosion Unit Type:      0\r\n"
    "      Reference Type:           0\r\n"
    "      Reference Potential:      0\r\n"
    "      User-Defined Potential:   0\r\n"
    "      Stern-Geary:              26\r\n"
    "    End Information:            Cell Information\r\n"
    "    Null Configuration:         0.2.0.1.0.1.65000\r\n"
    "  Data Points:                2\r\n"
    "  Freq(Hz)\tAmpl\tBias\tTime(Sec)\tZ`(a)\tZ\"(b)\tAux\tErr\tRange\r\n"
    "End Comments\r\n"
    "1.000000E+03\t0.0000E+00\t0.0000E+00\t1.000000E+00\t1.234500E+03\t-5.625000E+01\t"
    "0.000000E+00\t0\t0\r\n"
    "1.000000E+02\t0.0000E+00\t0.0000E+00\t2.000000E+00\tNAN\t1.200000E+01\t"
    "0.000000E+00\t0\t0\r\n";

// Point count, then per point the frequency, Value1 and Value2 with its sign turned (-56.25 gives
// 56.25, 12 gives -12), each followed by a space.
const QByteArray ExpectedEqc =
    "2\r\n"
    "1000 1234.5 56.25 \r\n"
    "100 NAN -12 \r\n";

} // namespace

TEST_F(RawExport, EveryFormatByteForByteInEitherLocale) {
    struct TCase {
        TRawDataFormat Format;
        const QByteArray* Bytes;
    };
    const TCase cases[] = {
        {TRawDataFormat::Tvq, &ExpectedTvq},
        {TRawDataFormat::ZViewOld, &ExpectedZViewOld},
        {TRawDataFormat::ZViewNew, &ExpectedZViewNew},
        {TRawDataFormat::Eqc, &ExpectedEqc},
    };
    // The same bytes are expected under '.' and ',', so the export does not follow the decimal
    // separator.
    for (char16_t separator : {u'.', u','}) {
        TDecimalSeparatorScope scope(separator);
        for (const TCase& c : cases)
            EXPECT_EQ(RawDataBytes(*node, c.Format), *c.Bytes)
                << "format " << static_cast<int>(c.Format) << " separator "
                << static_cast<char>(separator);
    }
}

TEST_F(RawExport, AnEmptyNodeWritesHeadersOnly) {
    node->ClearData();
    const QByteArray tvq = RawDataBytes(*node, TRawDataFormat::Tvq);
    EXPECT_TRUE(tvq.endsWith("Amount of datalines\r\n0\r\n\r\nDelphiTime;DateTime;Field1;Field2;Field3\r\n"));
    // The old ZView format has no header, so an empty node gives no bytes at all.
    EXPECT_EQ(RawDataBytes(*node, TRawDataFormat::ZViewOld), QByteArray());
    EXPECT_EQ(RawDataBytes(*node, TRawDataFormat::Eqc), QByteArray("0\r\n"));
    EXPECT_TRUE(RawDataBytes(*node, TRawDataFormat::ZViewNew)
                    .endsWith("  Data Points:                0\r\n"
                              "  Freq(Hz)\tAmpl\tBias\tTime(Sec)\tZ`(a)\tZ\"(b)\tAux\tErr\tRange\r\n"
                              "End Comments\r\n"));
}

TEST_F(RawExport, DialogFilterNameAndFormats) {
    // Pairs of name and pattern separated by "|", four pairs for an IS node.
    EXPECT_EQ(RawDataFilter(*node), "Tavlo raw data|*.tvq|ZView format OLD type|*.z|ZView format "
                                    "NEW type|*.z|Equivalent ciruict|*.eqc");
    EXPECT_EQ(RawDataFormatsFor(*node).size(), 4u);
    EXPECT_EQ(RawDataFileName(*node), QString::fromUtf8("A, B-Z \u00b5-IS"));
    // Filter items count from 1, so 3 is the new ZView pair, and 0 and 5 are outside the four
    // pairs.
    EXPECT_EQ(RawDataFormatOfFilterItem(3), TRawDataFormat::ZViewNew);
    EXPECT_FALSE(RawDataFormatOfFilterItem(0).has_value());
    EXPECT_FALSE(RawDataFormatOfFilterItem(5).has_value());
    EXPECT_EQ(RawDataExtension(TRawDataFormat::ZViewOld), ".z");
    EXPECT_EQ(RawDataExtension(TRawDataFormat::Eqc), ".eqc");

    TMeasurementNode m2;
    m2.NodeType = "M2";
    m2.Caption = "in/out";
    // An M2 node offers only tvq; outside a measurement its file name has nothing before the first
    // hyphen.
    EXPECT_EQ(RawDataFilter(m2), "Tavlo raw data|*.tvq");
    EXPECT_EQ(RawDataFormatsFor(m2), std::vector<TRawDataFormat>{TRawDataFormat::Tvq});
    // A slash would lead into another folder.
    EXPECT_EQ(RawDataFileName(m2), "-in_out-M2");
}

TEST_F(RawExport, SaveReplacesTheFileAndReportsFailures) {
    TTestFolder dir;
    // Old content longer than the export shows that no tail of the old file remains.
    dir.Write("old.eqc", "something longer than the export\r\n");
    QString error;
    ASSERT_TRUE(SaveRawData(*node, TRawDataFormat::Eqc, dir.Path("old.eqc"), &error)) << error.toStdString();
    EXPECT_EQ(dir.Read("old.eqc"), ExpectedEqc);
    // A missing folder makes the save fail and fills error.
    EXPECT_FALSE(SaveRawData(*node, TRawDataFormat::Eqc, dir.Path("missing/x.eqc"), &error));
    EXPECT_FALSE(error.isEmpty());
}
