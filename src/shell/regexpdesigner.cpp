/*
 * A tab for trying a regular expression against a sample instrument answer. The constructor lays
 * out a source memo, an expression edit, an Evaluate button, three read-only value fields and a
 * result memo, and connects the button to EvaluateClick. EvaluateClick builds a temporary GF
 * measurement node that carries only the expression and passes the source text through
 * ParseReading. The memo then shows the problems text from that call, and the three fields show
 * the parsed values.
 */
#include "tavlo/regexpdesigner.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>

#include <cmath>
#include <limits>

#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/readings.h"
#include "tavlo/widgethelpers.h"

TRegexpDesigner::TRegexpDesigner(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetRegexpDesigner"));
    setAccessibleName(QStringLiteral("Regexp designer"));
    auto* layout = new QGridLayout(this);
    Source = MakeMemo(QStringLiteral("Instrument answer"), this);
    // The default expression below matches each of these signed six-decimal exponent numbers, so
    // the first three become Value 1 to Value 3.
    Source->setPlainText(QStringLiteral(
        "+1.000206E+00, +1.000000E-04, +1.000236E+04, +7.282600E+01, +4.813200E+04"));
    QLabel* expressionLabel = nullptr;
    Expression = MakeEdit(QStringLiteral("Regular expression"), &expressionLabel, this);
    Expression->setText(QStringLiteral("[+-]\\d\\.\\d{6}E[+-]\\d{2}"));
    Evaluate = MakeButton(QStringLiteral("Evaluate"), this);
    auto* values = new QFormLayout;
    QLabel* label = nullptr;
    Value1 = MakeEdit(QStringLiteral("Value 1"), &label, this);
    values->addRow(label, Value1);
    Value2 = MakeEdit(QStringLiteral("Value 2"), &label, this);
    values->addRow(label, Value2);
    Value3 = MakeEdit(QStringLiteral("Value 3"), &label, this);
    values->addRow(label, Value3);
    // These fields only display results of EvaluateClick, so the user cannot type into them.
    for (QLineEdit* value : {Value1, Value2, Value3})
        value->setReadOnly(true);
    Matches = MakeMemo(QStringLiteral("Matches"), this);
    Matches->setReadOnly(true);

    auto* sourceLabel = new QLabel(QStringLiteral("Instrument answer"), this);
    layout->addWidget(sourceLabel, 0, 0, 1, 2);
    layout->addWidget(Source, 1, 0, 1, 2);
    layout->addWidget(expressionLabel, 2, 0);
    layout->addWidget(Expression, 2, 1);
    layout->addWidget(Evaluate, 3, 1, Qt::AlignLeft);
    layout->addLayout(values, 4, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Matches"), this), 5, 0, 1, 2);
    layout->addWidget(Matches, 6, 0, 1, 2);
    layout->addWidget(
        new QLabel(QStringLiteral("The first three matches of the expression (case-insensitive, "
                                  "multi-line) become the node's three values, as a GF node "
                                  "takes them from the instrument's answer."),
                   this),
        7, 0, 1, 2);
    // The two memos in rows 1 and 6 share any extra height, and column 1 takes any extra width.
    layout->setRowStretch(1, 1);
    layout->setRowStretch(6, 1);
    layout->setColumnStretch(1, 1);
    connect(Evaluate, &QPushButton::clicked, this, &TRegexpDesigner::EvaluateClick);
}

void TRegexpDesigner::EvaluateClick() {
    TMeasurementNode node;
    node.NodeType = QStringLiteral("GF");
    node.GPIBFreeExp = Expression->text();
    TReadingValues values;
    QString problems;
    // The node is built fresh on each click, so no earlier evaluation affects this one.
    const bool parsed = ParseReading(node, QString(), Source->toPlainText(), values, &problems);
    // CRLF pairs become single newlines and the outer whitespace is trimmed, so the memo shows no
    // doubled or trailing blank lines.
    Matches->setPlainText(problems.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).trimmed());
    // Any problem text blanks all three values, even when ParseReading returned true, so a partial
    // parse never looks like a clean result.
    if (!parsed || !problems.isEmpty()) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        values = {nan, nan, nan};
    }
    Value1->setText(FloatToStr(values.V1));
    Value2->setText(FloatToStr(values.V2));
    Value3->setText(FloatToStr(values.V3));
}
