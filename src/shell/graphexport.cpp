/*
 * Turns a measurement's graph into exported output: a semicolon-separated data listing, three
 * image files, and a fixed-width listing of each point series' statistics and regression values.
 * It also holds a helper that gives both primary axes the same range. Only series whose class is
 * exactly TRtPointSeries take part; PointSeries picks them in the graph's order. The Save
 * functions ask for a path through UserInteraction and build the content with the text functions
 * here. They show a message when writing fails and return false when the user cancels or writing
 * fails.
 */
#include "tavlo/graphexport.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

#include "tavlo/ansi.h"
#include "tavlo/atomicfile.h"
#include "tavlo/curvecreation.h"
#include "tavlo/folders.h"
#include "tavlo/graphcreation.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/userinteraction.h"

namespace {

// The point series the measurement fills, in the graph's component order.
QList<TRtPointSeries*> PointSeries(const TRtGraph2D& graph) {
    // The class name is compared exactly, so objects of classes derived from TRtPointSeries are
    // left out.
    QList<TRtPointSeries*> list;
    for (TRtSeries* s : graph.Series())
        if (qstrcmp(s->metaObject()->className(), "TRtPointSeries") == 0)
            list.append(static_cast<TRtPointSeries*>(s));
    return list;
}

QString TrueFalse(bool b) { return b ? QStringLiteral("True") : QStringLiteral("False"); }

// Whether the expression uses the node variable "$N" + k (not "$N" + k followed by a digit).
bool UsesNode(const QString& expression, int k) {
    // For k = 1 this matches "$N1" in "$N1.V1" or "$n1.V2", but not in "$N12.V1", because the
    // lookahead rejects a following digit.
    const QRegularExpression pattern(QStringLiteral("\\$N%1(?![0-9])").arg(k),
                                     QRegularExpression::CaseInsensitiveOption);
    return pattern.match(expression).hasMatch();
}

// Gives an empty cell when the series has no such vector or holds fewer values than the row index,
// so shorter series leave blanks in the data table.
QString Cell(const TRtCustomDoubleVector* vector, int index) {
    if (!vector || index >= vector->Count())
        return QString();
    return FloatToStr(vector->GetValue(index));
}

// A series without an axis gets an empty caption.
QString AxisCaption(const TRtAxis* axis) { return axis ? axis->Caption : QString(); }

} // namespace

// Used as the proposed file name for both data and images: the measurement caption, a dash, then
// the graph caption without markup.
QString GraphExportName(const TMeasurement& measurement, const TRtGraph2D& graph) {
    return measurement.Caption() + u'-' + PlainCaption(graph.Caption);
}

// The text has a header, one block per point series, then a Data table with one row per index.
// Each series block gives its expressions and axes, plus sample details for each impedance node
// that either expression reads.
QString GraphDataText(const TMeasurement& measurement, const TRtGraph2D& graph) {
    const QList<TRtPointSeries*> series = PointSeries(graph);
    QStringList lines;
    // The first lines are "Measurement", ";<caption>", "Graph", ";<caption>", a blank line, then
    // "Series". The leading semicolon puts each value in the second column.
    lines << QStringLiteral("Measurement") << u';' + measurement.Caption() << QStringLiteral("Graph")
          << u';' + PlainCaption(graph.Caption) << QString() << QStringLiteral("Series");
    for (const TRtPointSeries* s : series) {
        lines << u';' + s->Caption + QStringLiteral(" X-expression: ") + s->XExpression()
              << QStringLiteral(";Assigned to Axis: ") + AxisCaption(s->XAxis)
              << u';' + s->Caption + QStringLiteral(" Y-expression: ") + s->YExpression()
              << QStringLiteral(";Assigned to Axis: ") + AxisCaption(s->YAxis);
        // Node ids run N1 up to NodeIDCounter. Ids with no node, nodes that are not impedance
        // nodes, and nodes neither expression uses are skipped.
        for (int k = 1; k <= measurement.NodeIDCounter; ++k) {
            const TMeasurementNode* node = measurement.FindNode(QStringLiteral("N%1").arg(k));
            if (!node || !IsImpedanceNodeType(node->NodeType))
                continue;
            if (!UsesNode(s->XExpression(), k) && !UsesNode(s->YExpression(), k))
                continue;
            const QString prefix = QStringLiteral(";Node $N%1").arg(k);
            lines << prefix + QStringLiteral(" Sample Area : ") + FloatToStr(node->SampleArea)
                  << prefix + QStringLiteral(" Sample Thickness : ") + FloatToStr(node->SampeThickness)
                  << prefix + QStringLiteral(" Sample Density : ") + FloatToStr(node->SampleDensity)
                  << prefix + QStringLiteral(" Corrected for dimensions : ") + TrueFalse(node->SampleCorrect);
        }
        // A blank line ends each series block.
        lines << QString();
    }
    lines << QStringLiteral("Data");
    // The header row starts with an empty column and "Index", then gives an X and a Y column per
    // series, matching the cell order of the rows below.
    QString head = QStringLiteral(";Index;");
    for (const TRtPointSeries* s : series)
        head += QStringLiteral("X data for ") + s->Caption + QStringLiteral(";Y data for ") + s->Caption + u';';
    lines << head;
    // Rows run from index 0 through MaxIndexAll inclusive. If that returns -1, the table has only
    // its header.
    const int last = measurement.MaxIndexAll();
    for (int i = 0; i <= last; ++i) {
        QString line = u';' + QString::number(i) + u';';
        for (const TRtPointSeries* s : series)
            line += Cell(s->XData(), i) + u';' + Cell(s->YData(), i) + u';';
        lines << line;
    }
    // Lines end with CR LF, including the last one.
    QString text = lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // Every comma in the whole text becomes a dot, in captions and expressions too, not only in
    // numbers.
    text.replace(u',', u'.');
    return text;
}

// Returns false when the dialog is cancelled or the write fails. The failure case also shows a
// message naming the path and the error.
bool SaveGraphData(const TMeasurement& measurement, const TRtGraph2D& graph) {
    IUserInteraction& ui = UserInteraction();
    QString path = ui.SaveFileName(QStringLiteral("Save data as"), DataPath(QStringLiteral("Saved data")),
                                   GraphExportName(measurement, graph),
                                   QStringLiteral("Comma separated values|*.csv"));
    if (path.isEmpty())
        return false;
    // A name typed without any extension gets ".csv". A name with another extension keeps it.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    ui.SetStatusText(0, QStringLiteral("Saving data to disk"));
    QString error;
    // The text is converted to Windows-1252 and written through WriteFileAtomically, which fills
    // error on failure.
    const bool written = WriteFileAtomically(path, ToWindows1252(GraphDataText(measurement, graph)), &error);
    // The status text is cleared whether or not the write succeeded.
    ui.SetStatusText(0, QString());
    if (!written)
        ui.ShowMessage(QStringLiteral("Could not save data to ") + path + QStringLiteral(": ") + error);
    return written;
}

// Writes path + ".bmp", ".jpg" and ".png" in that order on a white background. It stops at the
// first failure and returns the files written before it. error is only assigned on failure, so
// callers pass it in empty and test it afterwards.
QStringList SaveGraphImages(TRtGraph2D& graph, const QString& path, QString& error) {
    const struct {
        const char* Extension;
        int Format;
    } kinds[] = {{".bmp", TRtGraph2D::ImageBmp}, {".jpg", TRtGraph2D::ImageJpeg}, {".png", TRtGraph2D::ImagePng}};
    QStringList written;
    for (const auto& kind : kinds) {
        const QString file = path + QLatin1String(kind.Extension);
        if (!graph.SaveImage(file, kind.Format, RtColors::White, true)) {
            error = QStringLiteral("Could not save the image ") + file + QStringLiteral(": ") + graph.LastError();
            break;
        }
        written << file;
    }
    return written;
}

// Returns true only when all three image files were written, and false on cancel or on any failed
// image.
bool SaveGraphImage(const TMeasurement& measurement, TRtGraph2D& graph) {
    IUserInteraction& ui = UserInteraction();
    QString path = ui.SaveFileName(QStringLiteral("Save image as"), DataPath(QStringLiteral("Saved images")),
                                   GraphExportName(measurement, graph),
                                   QStringLiteral("Save as BMP, JPEG and PNG|*.*"));
    if (path.isEmpty())
        return false;
    // A name given with one of the three extensions stands for all three.
    static const QRegularExpression known(QStringLiteral("\\.(bmp|jpg|png)$"), QRegularExpression::CaseInsensitiveOption);
    // A trailing .bmp, .jpg or .png is stripped in any letter case. For example "plot.PNG" becomes
    // "plot", which then gives plot.bmp, plot.jpg and plot.png.
    path.remove(known);
    QString error;
    SaveGraphImages(graph, path, error);
    if (!error.isEmpty())
        ui.ShowMessage(error);
    return error.isEmpty();
}

// Builds one block per point series. Each line is a label padded to 18 characters, the series
// variable with a suffix padded to 8, ": " and the value, for example "X-sum" with "V1.XS".
QString SerieVariablesText(const TMeasurement& measurement, const TRtGraph2D& graph) {
    QStringList lines;
    // Appends one fixed-width line to lines; each value line of the listing goes through it.
    auto value = [&lines](const QString& label, const QString& variable, const QString& number) {
        lines << label.leftJustified(18) + variable.leftJustified(8) + QStringLiteral(": ") + number;
    };
    for (TRtPointSeries* s : PointSeries(graph)) {
        const QString v = s->ExpressionVariable;
        const TRtCustomDoubleVector* x = s->XData();
        const TRtCustomDoubleVector* y = s->YData();
        TRtLinearRegression* r = s->Regression();
        // The regression is recalculated only when both its data vectors exist. Calculation errors
        // are swallowed, so the listing still shows whatever values the regression object then
        // holds.
        if (r && r->XData() && r->YData()) {
            try {
                r->Calculate();
            } catch (const ERtCalculationError&) {
            }
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Calls a vector statistic through a member-function pointer, giving NaN when the series
        // has no such vector.
        auto stat = [nan](const TRtCustomDoubleVector* vector, double (TRtCustomDoubleVector::*f)() const) {
            return vector ? (vector->*f)() : nan;
        };
        // The mean is the sum divided by the valid count. A missing vector or zero valid values
        // gives NaN rather than a division by zero.
        auto average = [nan](const TRtCustomDoubleVector* vector) {
            return vector && vector->GetValidCount() > 0 ? vector->GetSum() / vector->GetValidCount() : nan;
        };
        // Reads a regression field through a data-member pointer, giving NaN when the series has
        // no regression.
        auto reg = [r, nan](double TRtLinearRegression::*field) { return r ? r->*field : nan; };
        // The header line is followed by a row of 50 asterisks.
        lines << QStringLiteral("Measurement              : ") + measurement.Caption() << QString(50, u'*')
              << QStringLiteral("Serie                     : ") + s->Caption
              << QStringLiteral("Variable          ") + v.leftJustified(8) + QStringLiteral(": ");
        value(QStringLiteral("Data count"), v + QStringLiteral(".C"), QString::number(s->ValidCount()));
        lines << QStringLiteral("X component");
        value(QStringLiteral("X-sum"), v + QStringLiteral(".XS"), FloatToStr(stat(x, &TRtCustomDoubleVector::GetSum)));
        value(QStringLiteral("X-average"), v + QStringLiteral(".XAV"), FloatToStr(average(x)));
        value(QStringLiteral("X-min"), v + QStringLiteral(".XMI"), FloatToStr(stat(x, &TRtCustomDoubleVector::GetMinimum)));
        value(QStringLiteral("X-max"), v + QStringLiteral(".XMA"), FloatToStr(stat(x, &TRtCustomDoubleVector::GetMaximum)));
        lines << QStringLiteral("Y component");
        value(QStringLiteral("Y-sum"), v + QStringLiteral(".YS"), FloatToStr(stat(y, &TRtCustomDoubleVector::GetSum)));
        value(QStringLiteral("Y-average"), v + QStringLiteral(".YAV"), FloatToStr(average(y)));
        value(QStringLiteral("Y-min"), v + QStringLiteral(".YMI"), FloatToStr(stat(y, &TRtCustomDoubleVector::GetMinimum)));
        value(QStringLiteral("Y-max"), v + QStringLiteral(".YMA"), FloatToStr(stat(y, &TRtCustomDoubleVector::GetMaximum)));
        lines << QStringLiteral("Linear regression");
        value(QStringLiteral("Range"), v + QStringLiteral(".LRR"), QString::number(s->CoefRange));
        value(QStringLiteral("Offset (at 0 X)"), v + QStringLiteral(".LRA"), FloatToStr(r ? r->Offset : nan));
        value(QStringLiteral("Slope"), v + QStringLiteral(".LRB"), FloatToStr(reg(&TRtLinearRegression::Slope)));
        value(QStringLiteral("Delta Offset"), v + QStringLiteral(".LRC"), FloatToStr(reg(&TRtLinearRegression::DeltaOffset)));
        value(QStringLiteral("Delta Slope"), v + QStringLiteral(".LRD"), FloatToStr(reg(&TRtLinearRegression::DeltaSlope)));
        value(QStringLiteral("Average X"), v + QStringLiteral(".LRE"), FloatToStr(reg(&TRtLinearRegression::AverageX)));
        value(QStringLiteral("Average Y"), v + QStringLiteral(".LRF"), FloatToStr(reg(&TRtLinearRegression::AverageY)));
        value(QStringLiteral("Variance X"), v + QStringLiteral(".LRG"), FloatToStr(reg(&TRtLinearRegression::VarianceX)));
        value(QStringLiteral("Variance Y"), v + QStringLiteral(".LRH"), FloatToStr(reg(&TRtLinearRegression::VarianceY)));
        value(QStringLiteral("Probability"), v + QStringLiteral(".LRI"), FloatToStr(reg(&TRtLinearRegression::Probability)));
        value(QStringLiteral("Correlation"), v + QStringLiteral(".LRJ"), FloatToStr(reg(&TRtLinearRegression::Correlation)));
        value(QStringLiteral("Sum Of Residuals"), v + QStringLiteral(".LRK"),
              FloatToStr(reg(&TRtLinearRegression::SumOfResiduals)));
        // Each fit or derived curve of the series is recalculated, with calculation errors
        // ignored, before its own variable lines are added.
        for (TRtFunctionSeries* curve : CurvesOf(*s)) {
            try {
                curve->Calculate();
            } catch (const ERtCalculationError&) {
            }
            lines << QStringLiteral("Fit or derived curve") << CurveVariableLines(*curve);
        }
        // A blank line separates series blocks. This listing joins with plain "\n", unlike the CR
        // LF of the data export.
        lines << QString();
    }
    return lines.join(u'\n');
}

// Sets both primary axes to a fixed range from 0 to the larger of their two stops. For example, an
// X stop of 10 and a Y stop of 25 give both axes 0..25. Does nothing if either primary axis is
// missing.
void EqualizeMainAxes(TRtGraph2D& graph) {
    TRtAxis* x = graph.PrimaryXAxis;
    TRtAxis* y = graph.PrimaryYAxis;
    if (!x || !y)
        return;
    const double stop = std::max(x->Stop, y->Stop);
    for (TRtAxis* axis : {x, y}) {
        // Both ends are set to Fixed so the new start and stop are kept instead of being rescaled
        // automatically.
        axis->StartEnd = axis->StopEnd = TRtAxis::Fixed;
        axis->Start = 0;
        axis->Stop = stop;
        axis->Modified();
    }
    graph.Modified();
}
