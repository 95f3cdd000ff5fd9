/*
 * Edits when a node runs: the "Node is active" flag and the Start and Stop expressions, which
 * default to 1 and 0. A read-only panel shows the node's time and count variables, and help text
 * sits below it. Fetch loads all three settings and refreshes the panel. Store writes back only
 * the flag and the two expressions.
 */
#include "tavlo/activityrulespage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tavlo/formatfloat.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"
#include "tavlo/numformat.h"
#include "tavlo/widgethelpers.h"

namespace {
const char* const KHelp =
    "<p>A node measures (or acts) only when all three hold: it is marked <b>active</b>, its "
    "<b>Start</b> expression gives anything but zero, and its <b>Stop</b> expression gives zero. "
    "The defaults, 1 for Start and 0 for Stop, normally stay as they are. Clearing "
    "\"Node is active\" also stops a sweep node in the middle of its sweep. Changes take effect "
    "only after \"Apply changes to measurement or node\".</p>"
    "<p>Node variables for the expressions:<br>"
    "<b>LAM</b> &ndash; minutes since the node was last active<br>"
    "<b>FAM</b> &ndash; minutes since the node was first active<br>"
    "<b>TS</b>, <b>TM</b>, <b>TH</b>, <b>TD</b> &ndash; time from the node's first to its latest "
    "point, in seconds, minutes, hours and days<br>"
    "<b>$I</b> &ndash; the number of points</p>"
    "<p>While the node has no points, all of them give -1, except $I, which gives 0.</p>";

// Formats with one decimal and the current decimal separator, so 2.345 gives "2.3", or "2,3" where
// the separator is a comma.
QString OneDecimal(double value) { return FormatFloat(QStringLiteral("0.0"), value, DecimalSeparator()); }
} // namespace

TActivityRulesPage::TActivityRulesPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetActivityRules"));
    auto* layout = new QVBoxLayout(this);
    NodeActive = MakeCheckBox(QStringLiteral("Node is active"), this);
    layout->addWidget(NodeActive);

    auto* form = new QFormLayout;

    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLabel* label = nullptr;
    // MakeEdit hands back its caption label through label, and that label is reused for each form
    // row.
    Start = MakeEdit(QStringLiteral("Start"), &label, this);
    Start->setText(QStringLiteral("1"));
    TryStart = MakeButton(QStringLiteral("Try"), this);
    TryStart->setAccessibleDescription(QStringLiteral("Evaluates the Start expression"));
    auto* startRow = new QHBoxLayout;
    startRow->addWidget(Start, 1);
    startRow->addWidget(TryStart);
    form->addRow(label, startRow);
    Stop = MakeEdit(QStringLiteral("Stop"), &label, this);
    Stop->setText(QStringLiteral("0"));
    TryStop = MakeButton(QStringLiteral("Try"), this);
    TryStop->setAccessibleDescription(QStringLiteral("Evaluates the Stop expression"));
    auto* stopRow = new QHBoxLayout;
    stopRow->addWidget(Stop, 1);
    stopRow->addWidget(TryStop);
    form->addRow(label, stopRow);
    layout->addLayout(form);

    Variables = new QLabel(this);
    Variables->setAccessibleName(QStringLiteral("Node variables"));
    Variables->setFrameShape(QFrame::StyledPanel);
    Variables->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(Variables);
    Help = MakeHelpText(QStringLiteral("Activity rules help"), QLatin1String(KHelp), this);
    layout->addWidget(Help);
    layout->addStretch();
}

// With no points, last is -1 and is passed to TS, TM, TH and TD as it stands. Each caption is
// padded to six characters (".LAM: ", " .TS: ", "  $I: "), so the values start in the same column.
QString TActivityRulesPage::VariablesText(const TMeasurementNode& node) {
    const int last = node.DataCount() - 1;
    QStringList lines{QStringLiteral("Various node expressions evaluated"),
                      QStringLiteral(".LAM: ") + OneDecimal(node.GetLAM()),
                      QStringLiteral(".FAM: ") + OneDecimal(node.GetFAM()),
                      QStringLiteral(" .TS: ") + OneDecimal(node.TS(last)),
                      QStringLiteral(" .TM: ") + OneDecimal(node.TM(last)),
                      QStringLiteral(" .TH: ") + OneDecimal(node.TH(last)),
                      QStringLiteral(" .TD: ") + OneDecimal(node.TD(last)),
                      QStringLiteral("  $I: ") + QString::number(node.DataCount())};
    return lines.join(u'\n');
}

void TActivityRulesPage::Fetch(const TMeasurementNode& node) {
    NodeActive->setChecked(node.Active);
    Start->setText(node.StartExpression);
    Stop->setText(node.StopExpression);
    // The panel is filled only here, so it shows the values as they were when the node was loaded.
    Variables->setText(VariablesText(node));
}

// The variables panel is display only and is never written back.
void TActivityRulesPage::Store(TMeasurementNode& node) const {
    node.Active = NodeActive->isChecked();
    node.StartExpression = Start->text();
    node.StopExpression = Stop->text();
}
