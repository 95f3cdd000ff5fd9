/*
 * Produces the raw data export of a node in up to four text formats. Any node gets the Tavlo
 * format; a sweep node also gets two ZView layouts and an equivalent circuit list. Each format
 * builds a list of lines. RawDataText joins them with CRLF and turns every comma into a point,
 * RawDataBytes passes the text to ToWindows1252, and SaveRawData hands those bytes to
 * WriteFileAtomically. The dialog filter item is cast straight to TRawDataFormat, so the filter
 * order and the enum go together.
 */
#include "tavlo/rawexport.h"

#include <QStringList>

#include "tavlo/ansi.h"
#include "tavlo/atomicfile.h"
#include "tavlo/datetimetext.h"
#include "tavlo/formatfloat.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"

namespace {

bool IsSweep(const TMeasurementNode& node) { return IsSweepNodeType(node.NodeType); }

// The caption comes from the owning measurement when one is linked, otherwise from the caption
// stored on the node.
QString MeasurementCaption(const TMeasurementNode& node) {
    return node.Measurement ? node.Measurement->Caption() : node.MeasurementCaption;
}

QString Bool(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Numbers are written as on screen; the commas are turned into points afterwards.
QString Num(double value) { return FloatToStr(value); }
// The picture is applied with the current decimal separator. RawDataText later replaces any comma
// it produces.
QString Pic(const char* picture, double value) {
    return FormatFloat(QLatin1String(picture), value, QChar(DecimalSeparator()));
}

// A fixed header block holds the captions, sample values, node type, point count and a blank line,
// followed by the column heading.
QStringList TvqLines(const TMeasurementNode& node) {
    QStringList lines{
        MeasurementCaption(node) + u'-' + node.Caption,
        QStringLiteral("Sample area      : ") + Num(node.SampleArea),
        QStringLiteral("Sample thickness : ") + Num(node.SampeThickness),
        QStringLiteral("Sample density   : ") + Num(node.SampleDensity),
        QStringLiteral("Correction used  : ") + Bool(node.SampleCorrect),
        QStringLiteral("Node type ") + node.NodeType,
        QStringLiteral("Amount of datalines"),
        QString::number(node.DataCount()),
        QString(),
        QStringLiteral("DelphiTime;DateTime;Field1;Field2;Field3"),
    };
    for (const TMeasurementResult& p : node.Points())
        lines.append(Num(p.Time) + u';' + DateTimeTextMs(p.Time) + u';' + Num(p.Value1) + u';' +
                     Num(p.Value2) + u';' + Num(p.Value3) + u';');
    return lines;
}

// There is no header, and each point line holds Value3, Value1 and Value2 in that order.
QStringList ZViewOldLines(const TMeasurementNode& node) {
    QStringList lines;
    for (const TMeasurementResult& p : node.Points()) {
        QString line = u' ' + Pic("0.0000E+00", p.Value3) + u'\t';
        for (double v : {p.Value1, p.Value2}) {
            // Non-negative values, and NaN, get an extra space where a minus sign would go, so the
            // columns line up.
            if (!(v < 0))
                line += u' ';
            line += Pic("0.0000E+00", v) + u'\t';
        }
        lines.append(line);
    }
    return lines;
}

// Writes a ZPLOT2 header, then one tab-separated line per point.
QStringList ZViewNewLines(const TMeasurementNode& node) {
    const TMeasurement* m = node.Measurement;
    QStringList lines{
        QStringLiteral("ZPLOT2 ASCII"),
        QStringLiteral("  Measurement:                ") + MeasurementCaption(node),
        QStringLiteral("  Node:                       ") + node.Caption,
        QStringLiteral("  Date of measurement         ") +
            DateTimeTextMinutes(m ? m->StartTime() : 0.0),
        QStringLiteral("  Sample area:                ") + Num(node.SampleArea),
        QStringLiteral("  Sample thickness:           ") + Num(node.SampeThickness),
        QStringLiteral("  Sample density:             ") + Num(node.SampleDensity),
        QStringLiteral("  Correction used:            ") + Bool(node.SampleCorrect),
        QStringLiteral("  Node type:                  ") + node.NodeType,
        QString(),
        QStringLiteral("  This file only holds data for Frequency, Resistance and Reactance, other "
                       "columns are purely for file compatibility"),
        QStringLiteral("    Details below this point are only correct for"),
        QStringLiteral("      Frequency, Resistance and Reactance"),
        QString(),
    };
    // These lines are written as they stand for every node.
    static const char* const fixed[] = {
        "    Saved Data, ZView:          3",
        "    Experiment Type:            Sweep Frequency, Control Voltage",
        "    Date:                       01-01-1971",
        "    Time:                       01:01:01",
        "    Open Circuit Potential (V): 0",
        "    Begin User Comments:        0",
        "    End User Comments:          0",
        "    Begin Information:          Cell Information",
        "      Surface Area:             1",
        "      Density:                  0",
        "      Weight:                   0",
        "      Polarity:                 0",
        "      PolarityI:                0",
        "      Corrosion Unit Type:      0",
        "      Reference Type:           0",
        "      Reference Potential:      0",
        "      User-Defined Potential:   0",
        "      Stern-Geary:              26",
        "    End Information:            Cell Information",
        "    Null Configuration:         0,2,0,1,0.1,65000",
    };
    for (const char* line : fixed)
        lines.append(QLatin1String(line));
    lines.append(QStringLiteral("  Data Points:                ") + QString::number(node.DataCount()));
    lines.append(QStringLiteral("  Freq(Hz)\tAmpl\tBias\tTime(Sec)\tZ`(a)\tZ\"(b)\tAux\tErr\tRange"));
    lines.append(QStringLiteral("End Comments"));
    // The running number, starting at 1, fills the Time(Sec) column. Frequency is Value3, Z' is
    // Value1 and Z'' is Value2, and the remaining columns are zeros.
    int number = 0;
    for (const TMeasurementResult& p : node.Points()) {
        ++number;
        lines.append(QStringList{Pic("0.000000E+00", p.Value3), Pic("0.0000E+00", 0),
                                 Pic("0.0000E+00", 0), Pic("0.000000E+00", number),
                                 Pic("0.000000E+00", p.Value1), Pic("0.000000E+00", p.Value2),
                                 Pic("0.000000E+00", 0), QStringLiteral("0"), QStringLiteral("0")}
                         .join(u'\t'));
    }
    return lines;
}

// The first line is the point count. Each point line holds Value3, Value1 and the negated Value2,
// separated by spaces, with a trailing space.
QStringList EqcLines(const TMeasurementNode& node) {
    QStringList lines{QString::number(node.DataCount())};
    for (const TMeasurementResult& p : node.Points())
        // 0 - F2 keeps a reactance of 0 from turning into -0.
        lines.append(Num(p.Value3) + u' ' + Num(p.Value1) + u' ' + Num(0.0 - p.Value2) + u' ');
    return lines;
}

} // namespace

std::vector<TRawDataFormat> RawDataFormatsFor(const TMeasurementNode& node) {
    // A non-sweep node offers only the Tvq format.
    if (!IsSweep(node))
        return {TRawDataFormat::Tvq};
    return {TRawDataFormat::Tvq, TRawDataFormat::ZViewOld, TRawDataFormat::ZViewNew,
            TRawDataFormat::Eqc};
}

QString RawDataFilter(const TMeasurementNode& node) {
    QString filter = QStringLiteral("Tavlo raw data|*.tvq");
    // The items are appended after the Tvq item in the order ZView old, ZView new, equivalent
    // circuit.
    if (IsSweep(node))
        filter += QStringLiteral("|ZView format OLD type|*.z|ZView format NEW type|*.z|"
                                 "Equivalent ciruict|*.eqc");
    return filter;
}

std::optional<TRawDataFormat> RawDataFormatOfFilterItem(int item) {
    // Items outside 1..4, such as 0 or 5, give no format.
    if (item < 1 || item > 4)
        return std::nullopt;
    return static_cast<TRawDataFormat>(item);
}

QString RawDataExtension(TRawDataFormat format) {
    switch (format) {
    case TRawDataFormat::Tvq: return QStringLiteral(".tvq");
    case TRawDataFormat::ZViewOld:
    case TRawDataFormat::ZViewNew: return QStringLiteral(".z");
    case TRawDataFormat::Eqc: return QStringLiteral(".eqc");
    }
    // This is reached only for a value that matches no case, which gives no extension.
    return QString();
}

QString RawDataFileName(const TMeasurementNode& node) {
    // Only '/' and NUL become '_'; every other character is kept.
    QString name = MeasurementCaption(node) + u'-' + node.Caption + u'-' + node.NodeType;
    name.replace(u'/', u'_');
    name.replace(QChar(0), u'_');
    return name;
}

QString RawDataText(const TMeasurementNode& node, TRawDataFormat format) {
    QStringList lines;
    switch (format) {
    case TRawDataFormat::Tvq: lines = TvqLines(node); break;
    case TRawDataFormat::ZViewOld: lines = ZViewOldLines(node); break;
    case TRawDataFormat::ZViewNew: lines = ZViewNewLines(node); break;
    case TRawDataFormat::Eqc: lines = EqcLines(node); break;
    }
    QString text;
    // Every line, the last included, gets CRLF.
    for (const QString& line : lines)
        text += line + QStringLiteral("\r\n");
    // Fixes the decimal mark of every number whatever the locale (captions included).
    text.replace(u',', u'.');
    return text;
}

QByteArray RawDataBytes(const TMeasurementNode& node, TRawDataFormat format) {
    return ToWindows1252(RawDataText(node, format));
}

bool SaveRawData(const TMeasurementNode& node, TRawDataFormat format, const QString& path,
                 QString* error) {
    // The error text is passed straight through to the file writer.
    return WriteFileAtomically(path, RawDataBytes(node, format), error);
}
