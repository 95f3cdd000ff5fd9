/*
 * Implements the page that edits a measurement node's GPIB settings. It holds command memos for
 * before, during and after the measurement, the Free-node readback switch with its regular
 * expression, and the $GPIB1 expression with a bound and two number-format digit counts, plus a
 * button that fills K2401 defaults. Fetch copies a node's fields into the widgets, Check validates
 * the bound, and Store writes the editable fields back. A caller is expected to run Check before
 * Store, since Store writes without reporting errors. An event filter on the two digit editors
 * keeps the example label in step with their values.
 */
#include "tavlo/instrumentcommandspage.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "rtintegeredit.h"
#include "tavlo/formatfloat.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"
#include "tavlo/numformat.h"
#include "tavlo/widgethelpers.h"

namespace {
// Rich text for the help box at the bottom of the page. It describes the order in which the node's
// steps run.
const char* const KHelp =
    "<p>Every node type and instrument comes with its own predefined commands. Here you add commands "
    "of your own, sent before and after the measurement; the commands of the measurement itself are "
    "shown read-only in the middle.</p>"
    "<p><b>Execution order</b><br>"
    "1. Check if node is active<br>"
    "2. External switching before measurements<br>"
    "3. GPIB commands before measurement<br>"
    "4. Measurement or action<br>"
    "5. GPIB commands after measurement<br>"
    "6. External switching after measurements</p>"
    "<p><b>Do not use double quotation marks</b> (alt+34) in GPIB code; write single quotes "
    "(alt+39) instead.</p>";

// The text for the Free-node help box, which is wrapped in a paragraph with a bold heading in the
// constructor.
const char* const KFreeHelp =
    "With readback enabled, a finished result is recognised by serial poll 16 (message available), "
    "so the \"before\" commands must set up the instrument's status registers to raise a service "
    "request when a message is available; U-role instruments get no initialisation of their own. "
    "The reply is matched with the regular expression, and its first three matches become the "
    "node's values 1, 2 and 3 when they are numbers.";

// Command, comment: each command at the start of its line, its comment from column 29.
const char* const KK2401Before[][2] = {
    {":SYST:BEEP:STAT OFF", "BEEP is OFF"},
    {":SOUR:FUNC CURR", "Set sourcing mode to regulate current"},
    {":SOUR:CURR:MODE FIXED", "Current value is fixed"},
    {":SOUR:CURR:RANG 0.01", "Current readback measurement range (-1.05 to 1.05A)"},
    {":SENS:VOLT:PROT 21", "Resulting voltage should be limited to max 40 VDC for user safety"},
    {":SOUR:CURR:LEV 0.01", "Set Current (-1.05 to 1.05A)"},
    {":SENS:FUNC:CONC ON", "Measure more than one property"},
    {":SENS:FUNC 'VOLT', 'CURR'", "Measure both voltage and current"},
    {":OUTP ON", "Engage measurement circuit (Sourcing ON)"},
    {":READ?", "Trigger measurement and fetch result"}};

// leftJustified pads to 28 characters without cutting. Example: ":OUTP ON" (8 characters) gets 20
// spaces before "// ". A command longer than 28 characters is kept whole, and the comment follows
// it with no padding.
QString CommentedLine(const char* command, const char* comment) {
    return QString::fromLatin1(command).leftJustified(28) + QStringLiteral("// ") +
           QString::fromLatin1(comment);
}

// The value whose formatting the example label shows for the current digit settings.
const double KExampleValue = 0.12345678901234568;
} // namespace

// One commented line per entry of KK2401Before, in table order, joined with CRLF.
QString TInstrumentCommandsPage::K2401BeforeCommands() {
    QStringList lines;
    for (const auto& line : KK2401Before)
        lines << CommentedLine(line[0], line[1]);
    // The After text is a single line, so only the Before text needs this separator.
    return lines.join(QStringLiteral("\r\n"));
}

QString TInstrumentCommandsPage::K2401AfterCommands() {
    return CommentedLine(":OUTP OFF", "Disconnect instrument (Sourcing OFF)");
}

TInstrumentCommandsPage::TInstrumentCommandsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetInstrumentCommands"));
    auto* layout = new QGridLayout(this);

    // Builds one labelled memo column and writes the created widgets through the out-pointers. A
    // null restore pointer means the column gets no "Restore to default" button.
    auto memoColumn = [this](const QString& caption, QPlainTextEdit** memo, QPushButton** restore) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(caption, this);
        label->setWordWrap(true);
        *memo = MakeMemo(caption, this);
        (*memo)->setLineWrapMode(QPlainTextEdit::NoWrap);
        // The label is the memo's buddy, so the label's mnemonic moves focus to the memo.
        label->setBuddy(*memo);
        column->addWidget(label);
        column->addWidget(*memo, 1);
        if (restore) {
            *restore = MakeButton(QStringLiteral("Restore to default"), this);
            (*restore)->setAccessibleDescription(caption);
            column->addWidget(*restore);
        }
        return column;
    };
    layout->addLayout(
        memoColumn(QStringLiteral("Before measurement (configure and trigger measurement)"), &Before,
                   &RestoreBefore),
        0, 0);
    layout->addLayout(memoColumn(QStringLiteral("During measurement (unused)"), &During, nullptr), 0, 1);
    // The During memo gets no restore button and is read-only. Only Fetch fills it, and Store
    // leaves the node's During text unchanged.
    During->setReadOnly(true);
    layout->addLayout(
        memoColumn(QStringLiteral("After measurement (normalize conditions for other instruments)"),
                   &After, &RestoreAfter),
        0, 2);

    QGroupBox* free = MakeGroup(QStringLiteral("GPIB Free node only"), this);
    auto* freeLayout = new QVBoxLayout(free);
    Readback = MakeCheckBox(QStringLiteral("Readback result(s)"), free);
    freeLayout->addWidget(Readback);
    QLabel* label = nullptr;
    // MakeEdit returns the caption label through the pointer, and the same label variable is
    // reused for each edit made after it.
    Regexp = MakeEdit(QStringLiteral("Regexp"), &label, free);
    auto* regexpRow = new QHBoxLayout;
    regexpRow->addWidget(label);
    regexpRow->addWidget(Regexp, 1);
    freeLayout->addLayout(regexpRow);
    freeLayout->addStretch();
    // Below the groups, at full width: a long wrapped text in a narrow column gets cut.
    FreeHelp = MakeHelpText(QStringLiteral("GPIB Free node help"),
                            QStringLiteral("<p><b>GPIB Free node only:</b> ") + QLatin1String(KFreeHelp) +
                                QStringLiteral("</p>"),
                            this);
    // The help box spans all three columns of row 2, under the groups of row 1.
    layout->addWidget(FreeHelp, 2, 0, 1, 3);
    layout->addWidget(free, 1, 0);

    QGroupBox* gpib1 = MakeGroup(QStringLiteral("$GPIB1"), this);
    auto* gpib1Layout = new QFormLayout(gpib1);
    gpib1Layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    GPIB1Expression = MakeEdit(QStringLiteral("$GPIB1"), &label, gpib1);
    gpib1Layout->addRow(label, GPIB1Expression);
    GPIB1Bound = MakeNumberEdit(QStringLiteral("Bound"), &label, gpib1);
    gpib1Layout->addRow(label, GPIB1Bound);
    FractionalDigits = MakeIntegerEdit(QStringLiteral("Fractional coefficient digits"), 0, 15, &label, gpib1);
    // The default digit counts are 6 and 2, the same values that ApplyK2401Defaults sets.
    FractionalDigits->SetValue(6);
    gpib1Layout->addRow(label, FractionalDigits);
    PowerDigits = MakeIntegerEdit(QStringLiteral("Power term digits"), 0, 4, &label, gpib1);
    PowerDigits->SetValue(2);
    gpib1Layout->addRow(label, PowerDigits);
    // The example starts as fixed text. It is recomputed only after one of the digit editors fires
    // the event filter, not after SetValue calls.
    GPIB1Example = new QLabel(QStringLiteral("Example: 0.123457E-01"), gpib1);
    GPIB1Example->setAccessibleName(QStringLiteral("$GPIB1 example"));
    gpib1Layout->addRow(GPIB1Example);
    layout->addWidget(gpib1, 1, 1);
    // This page filters both digit editors' events, so their key and mouse releases reach
    // eventFilter.
    FractionalDigits->installEventFilter(this);
    PowerDigits->installEventFilter(this);

    QGroupBox* defaults = MakeGroup(QStringLiteral("Defaults"), this);
    auto* defaultsLayout = new QVBoxLayout(defaults);
    K2401 = MakeButton(QStringLiteral("K2401: M2-UDC"), defaults);
    defaultsLayout->addWidget(K2401);
    defaultsLayout->addStretch();
    layout->addWidget(defaults, 1, 2);
    connect(K2401, &QPushButton::clicked, this, &TInstrumentCommandsPage::ApplyK2401Defaults);

    Help = MakeHelpText(QStringLiteral("Instrument commands help"), QLatin1String(KHelp), this);
    layout->addWidget(Help, 3, 0, 1, 3);
    layout->setRowStretch(0, 1);
    for (int column = 0; column < 3; ++column)
        layout->setColumnStretch(column, 1);
    // Without this minimum width, the form layout could shrink the expression edit too far.
    GPIB1Expression->setMinimumWidth(120);
}

// Observes events without consuming them: the base class result is returned, so the editors still
// get every event. The fractional-digit editor updates on key or mouse release, but the
// power-digit editor only on key release.
bool TInstrumentCommandsPage::eventFilter(QObject* watched, QEvent* event) {
    const bool keyUp = event->type() == QEvent::KeyRelease;
    const bool click = event->type() == QEvent::MouseButtonRelease;
    if ((watched == FractionalDigits && (keyUp || click)) || (watched == PowerDigits && keyUp))
        UpdateGPIB1Example();
    return QWidget::eventFilter(watched, event);
}

void TInstrumentCommandsPage::UpdateGPIB1Example() {
    // The example follows the current digit counts and the user's decimal separator.
    GPIB1Example->setText(QStringLiteral("Example: ") +
                          FloatToStrExponent(KExampleValue, FractionalDigits->Value(),
                                             PowerDigits->Value(), QChar(DecimalSeparator())));
}

void TInstrumentCommandsPage::ApplyK2401Defaults() {
    Readback->setChecked(true);
    // The pattern matches a reply number of the form sign, one digit, dot, six digits, E, sign,
    // two digits, for example "+1.234567E-03". This fits the 6 and 2 digit counts set below.
    Regexp->setText(QStringLiteral("[+-]\\d\\.\\d{6}E[+-]\\d{2}"));
    SetMemoText(Before, K2401BeforeCommands());
    During->clear();
    SetMemoText(After, K2401AfterCommands());
    FractionalDigits->SetValue(6);
    PowerDigits->SetValue(2);
}

// The reverse of Store, except that it also fills the During memo.
void TInstrumentCommandsPage::Fetch(const TMeasurementNode& node) {
    SetMemoText(Before, node.GPIBBeforePoint);
    SetMemoText(During, node.GPIBDuring);
    SetMemoText(After, node.GPIBAfterPoint);
    Readback->setChecked(node.GPIBFreeRead);
    Regexp->setText(node.GPIBFreeExp);
    GPIB1Expression->setText(node.AGPIB1Expression);
    GPIB1Bound->SetValue(node.AGPIB1Bound);
    FractionalDigits->SetValue(node.AGPIB1FormatA);
    PowerDigits->SetValue(node.AGPIB1FormatB);
}

// The bound is read into a throwaway value only to validate the text. On failure, error receives
// the reason.
bool TInstrumentCommandsPage::Check(QString& error) const {
    double value = 0;
    return GPIB1Bound->Read(value, &error);
}

void TInstrumentCommandsPage::Store(TMeasurementNode& node) const {
    node.GPIBBeforePoint = MemoText(Before);
    node.GPIBAfterPoint = MemoText(After);
    node.GPIBFreeRead = Readback->isChecked();
    node.GPIBFreeExp = Regexp->text();
    node.AGPIB1Expression = GPIB1Expression->text();
    // Store ignores the result of this Read, so an invalid bound is only caught when the caller
    // has run Check first.
    GPIB1Bound->Read(node.AGPIB1Bound);
    node.AGPIB1FormatA = FractionalDigits->Value();
    node.AGPIB1FormatB = PowerDigits->Value();
}
