/*
 * Edits the furnace segment program of a measurement node and shows how far its execution has got.
 * The program is plain text with one segment per line, giving time, setpoint and ramp rate. The
 * Add and Delete buttons edit that text using the three integer fields, and the help panel
 * explains the format. Fetch loads the program, the node's .FAM counter and the last executed
 * line. Store keeps the program only for node types that HasSegmentProgram accepts, and empties it
 * otherwise.
 */
#include "tavlo/furnacecontrolpage.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>

#include "rtintegeredit.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/widgethelpers.h"

namespace {
const char* const KHelp =
    "<p>A simple program for the furnace of this ET node. Without segments the furnace is left "
    "alone. The controller must be in the matching timer-type mode (see the furnace tool).</p>"
    "<p>.FAM counts the minutes from the node's first execution; it goes on growing across saving "
    "and reloading.</p>"
    "<p>Each line holds the time in minutes after the first execution, the setpoint in whole "
    "degrees Celsius and the ramp rate (0 = at once). When a line's time has passed, the line after "
    "\"Last executed line\" is sent; once the furnace has confirmed the values, the line counter "
    "moves on.</p>"
    "<p>Write three non-negative whole numbers per line, separated by spaces, and nothing else. "
    "The program does not check whether the furnace can follow.</p>";
} // namespace

TFurnaceControlPage::TFurnaceControlPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetFurnaceControl"));
    auto* layout = new QGridLayout(this);
    auto* programColumn = new QVBoxLayout;
    auto* programLabel = new QLabel(QStringLiteral("Temperature segment program"), this);
    // The memo takes the label's text as its caption, so both read the same.
    Program = MakeMemo(programLabel->text(), this);
    programLabel->setBuddy(Program);
    programColumn->addWidget(programLabel);
    programColumn->addWidget(Program, 1);
    layout->addLayout(programColumn, 0, 0, 2, 1);

    auto* form = new QFormLayout;

    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLabel* label = nullptr;
    // Upper bound shared by the three integer fields; the lower bound is 0, in line with the
    // help's rule of non-negative numbers.
    const int most = 1000000000;
    Time = MakeIntegerEdit(QStringLiteral("Time, m"), 0, most, &label, this);
    form->addRow(label, Time);
    RampRate = MakeIntegerEdit(QStringLiteral("Ramp rate, x/y"), 0, most, &label, this);
    form->addRow(label, RampRate);
    Setpoint = MakeIntegerEdit(QStringLiteral("Setpoint, ºC"), 0, most, &label, this);
    form->addRow(label, Setpoint);
    auto* segmentButtons = new QHBoxLayout;
    AddSegmentButton = MakeButton(QStringLiteral("Add segment"), this);
    DeleteSegmentButton = MakeButton(QStringLiteral("Delete last segment"), this);
    segmentButtons->addWidget(AddSegmentButton);
    segmentButtons->addWidget(DeleteSegmentButton);
    form->addRow(segmentButtons);
    ThisNodeFAM = MakeEdit(QStringLiteral("This node .FAM"), &label, this);
    ThisNodeFAM->setReadOnly(true);
    form->addRow(label, ThisNodeFAM);
    LastExecutedLine = MakeEdit(QStringLiteral("Last executed line"), &label, this);
    LastExecutedLine->setReadOnly(true);
    form->addRow(label, LastExecutedLine);
    ResetCounter = MakeButton(QStringLiteral("Reset Linecounter and .FAM to zero"), this);
    form->addRow(ResetCounter);
    layout->addLayout(form, 0, 1);
    Help = MakeHelpText(QStringLiteral("Furnace Control help"), QLatin1String(KHelp), this);
    Help->setAlignment(Qt::AlignTop);
    layout->addWidget(Help, 1, 1);
    layout->setColumnStretch(1, 1);
    layout->setRowStretch(1, 1);

    connect(AddSegmentButton, &QPushButton::clicked, this, &TFurnaceControlPage::AddSegment);
    connect(DeleteSegmentButton, &QPushButton::clicked, this, &TFurnaceControlPage::DeleteLastSegment);
}

void TFurnaceControlPage::AddSegment() {
    // Builds one line in the order the help asks for, time then setpoint then ramp rate, which
    // differs from the on-screen field order. For example, Time 30, Ramp rate 10 and Setpoint 500
    // give "30 500 10".
    const QString line = QStringLiteral("%1 %2 %3").arg(Time->Value()).arg(Setpoint->Value()).arg(RampRate->Value());
    QString text = Program->toPlainText();
    // A newline is added only when the text has content that does not already end in one. The
    // first segment therefore starts on line one, and no blank line appears between segments.
    if (!text.isEmpty() && !text.endsWith(u'\n'))
        text += u'\n';
    Program->setPlainText(text + line);
}

void TFurnaceControlPage::DeleteLastSegment() {
    QStringList lines = Program->toPlainText().split(u'\n');
    // Trailing blank or whitespace-only lines are dropped first, so the segment removed is the
    // last real one. For example, lines "a", "b", "" and "" leave just "a", and the dropped blank
    // lines do not come back.
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty())
        lines.removeLast();
    // An empty or all-blank program is left as it is.
    if (lines.isEmpty())
        return;
    lines.removeLast();
    Program->setPlainText(lines.join(u'\n'));
}

void TFurnaceControlPage::Fetch(const TMeasurementNode& node) {
    SetMemoText(Program, node.SegmentProgram);
    // -1 marks a node that has never run; any other value is shown through GetFAM rather than from
    // the field directly.
    ThisNodeFAM->setText(node.FAM == -1
                             ? QStringLiteral("Never executed, will start from 0 when is executed")
                             : FloatToStr(node.GetFAM()));
    LastExecutedLine->setText(QString::number(node.SegmentLine + 1));
}

void TFurnaceControlPage::Store(TMeasurementNode& node) const {
    // Node types without a segment program get an empty program, so text left in the memo from
    // another node is not kept for them.
    node.SegmentProgram = HasSegmentProgram(node.NodeType) ? MemoText(Program) : QString();
}
