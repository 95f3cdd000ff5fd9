/*
 * Builds a read-only help page that shows a fixed reference of the variables that expressions can
 * use. The text comes from the static ParametersText(), a single string literal. Nothing builds it
 * from the parser, unlike the functions page, which lists DefaultFunctions(). Any change to the
 * variables must therefore be made in this literal by hand.
 */
#include <QFontDatabase>
#include <QVBoxLayout>

#include "tavlo/widgethelpers.h"
#include "tavlo/helppages.h"

THelpParametersPage::THelpParametersPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetHelpParameters"));
    auto* layout = new QVBoxLayout(this);
    Text = new QPlainTextEdit(this);
    Text->setAccessibleName(QStringLiteral("Help: Parameters"));
    Text->setReadOnly(true);
    // The reference lines up its columns with spaces, so it is only readable in the fixed-pitch
    // font set here.
    Text->setFont(FixedPitchFont());
    // The text is set once at construction, and the page never updates it afterwards.
    Text->setPlainText(ParametersText());
    layout->addWidget(Text);
}

// Static and free of side effects, so callers can read the reference text without creating the
// page. Each line ends in "\n", and the indentation and column alignment are part of the text, so
// edits must keep the spacing consistent.
QString THelpParametersPage::ParametersText() {
    return QStringLiteral(
        "Variables in expressions (names ignore letter case; k is the node number, e.g. $N3.V1)\n"
        "\n"
        "Index and time\n"
        "  $I                 the point index I\n"
        "  $I1 .. $I12        I x 10, 100, ..., 10^12  ($I1 $I2 $I3 $I4 $I5 $I6 $I9 $I12)\n"
        "  $I.1 .. $I.12      I / 10, 100, ..., 10^12\n"
        "  $TIME              now, as days since 30 December 1899\n"
        "\n"
        "Every node ($Nk.)\n"
        "  .V1 .V2 .V3        values 1, 2, 3 of point I (also .DF1 .DF2 .DF3)\n"
        "  .TI                time of point I\n"
        "  .TS .TM .TH .TD    time from the first point to point I in s, min, h, days (-1: none)\n"
        "  .ISNAN1            1 when value 1 of point I is NaN, else 0\n"
        "  .FAM               minutes since the node's first execution\n"
        "  .LAM               minutes since the node's latest execution\n"
        "  .MAX1 .MAX2 .MAX3  largest value 1, 2, 3\n"
        "  .AM1               value 1\n"
        "\n"
        "By node type\n"
        "  IC, IS   .RS series resistance  .X reactance  .F frequency\n"
        "           .PA2 .P .Z .Y .G .B .RP .LS .LP .CS .CP  impedance quantities\n"
        "           .SF  1 when the sweep is finished (IS)\n"
        "  P1       .PV potentiostat voltage  .PC current\n"
        "  OX       .OX oxygen reading\n"
        "  M2 M4 MV MC   .M2 .M4 .MV .MC  the reading\n"
        "  ET       .ET temperature  .WSP working setpoint  .OP output %\n"
        "  FL       .FL measured flow  .FLS setpoint\n"
        "  AU Furnace  .AF1 .AF2      AU GPIB  .AG1 .AG2 .AG3\n"
        "\n"
        "Series ($Sk., the series' expression variable)\n"
        "  .C  number of points     .XS .YS sums     .XAV .YAV averages\n"
        "  .XMI .XMA .YMI .YMA      smallest and largest X and Y\n"
        "  .Y  Y of point I          .YP the previous Y\n"
        "  .LRR regression range     .LRA offset   .LRB slope\n"
        "  .LRC .LRD uncertainties of offset and slope\n"
        "  .LRE .LRF averages of X and Y   .LRG .LRH variances of X and Y\n"
        "\n"
        "Tests\n"
        "  LAST(GT|LT,Nk,field,minutes,threshold)  1 when every point of the node's last\n"
        "  minutes is >= (GT) or <= (LT) the threshold, else 0\n");
}
