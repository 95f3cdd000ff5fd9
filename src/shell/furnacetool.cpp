/*
 * A tool page for reading and writing a furnace controller on a port directly, outside any
 * measurement. The user picks a furnace from a list built from the session's device tree. They
 * then read or write one of three groups: operational values, PID terms and configuration
 * registers. Every action first passes CanTalk, which requires validated devices and a selected
 * furnace. Writes then pass WholeNumbers range checks and, except for PID, a yes/no question. The
 * port call runs inside a scoped TDeviceExchange, and results land in the group's fields. Any
 * non-empty status or failed write is reported through Failed.
 */
#include "tavlo/furnacetool.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>


#include "tavlo/device.h"
#include "tavlo/devicetools.h"
#include "tavlo/eurotherm.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
const QString KNote = QStringLiteral(
    "These properties depend on the Eurotherm and have nothing to do with Tavlo. This tool is "
    "for user convenience, but bear in mind Tavlo support does not extend to the furnace unless "
    "purchased from KALVEX. However, some common remarks that may be helpful: Ramp rate is given "
    "in decidegrees per unit of time where the unit of time is in modbuss address 531. "
    "0=minutes, 1=hours, 2=seconds. So for ramp rate of 5 degrees per minute the 531 should have "
    "value of 0 and the ramp rate value of 50. Some Eurotherms have the ramp rate in full "
    "integers tho. The Timer type selects between different modes of operation for the Eurotherm "
    "PID controller, 0=off, which is best for using the furnace from software. Take note of "
    "configuration values before changing them.");
const QString KConfirmTitle = QStringLiteral("Confirm action");
// A 16-bit register holds -32768 .. 65535 as the controller reads it.
constexpr int KWordLow = -32768;
constexpr int KWordHigh = 65535;

// Adds a captioned line edit as one form row; MakeEdit hands back the label it created through the
// pointer.
QLineEdit* AddField(QFormLayout* form, const QString& caption, QWidget* parent) {
    QLabel* label = nullptr;
    QLineEdit* edit = MakeEdit(caption, &label, parent);
    form->addRow(label, edit);
    return edit;
}

// Shows an integer in a field; used both to show read results and to reset fields before a read.
void SetWhole(QLineEdit* field, int value) { field->setText(QString::number(value)); }
} // namespace

TFurnaceTool::TFurnaceTool(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetFurnaceTool"));
    setAccessibleName(QStringLiteral("Furnace tool"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* furnacesLabel = new QLabel(QStringLiteral("Furnaces"), this);
    Furnaces = new QListWidget(this);
    Furnaces->setAccessibleName(QStringLiteral("Furnaces"));
    furnacesLabel->setBuddy(Furnaces);
    left->addWidget(furnacesLabel);
    left->addWidget(Furnaces, 1);
    layout->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    // Creates a titled group box with its own form layout, returned through the form reference so
    // that the following AddField calls fill that group.
    auto group = [&](const QString& caption, QFormLayout*& form) {
        QGroupBox* box = MakeGroup(caption, this);
        form = new QFormLayout(box);
        right->addWidget(box);
        return box;
    };
    // Appends a Read/Write button pair to a group's form and gives the buttons back through the
    // references, so they can be connected further down.
    auto buttons = [](QGroupBox* box, QFormLayout* form, QPushButton*& read, QPushButton*& write) {
        auto* row = new QHBoxLayout;
        read = MakeButton(QStringLiteral("Read values"), box);
        write = MakeButton(QStringLiteral("Write values"), box);
        row->addWidget(read);
        row->addWidget(write);
        row->addStretch();
        form->addRow(row);
    };

    QFormLayout* form = nullptr;
    QGroupBox* box = group(QStringLiteral("Operational"), form);
    Temperature = AddField(form, QStringLiteral("Temperature"), box);
    // Temperature, current setpoint and high limit are read-only because WriteOperationalValues
    // sends only the target setpoint and ramp rate.
    Temperature->setReadOnly(true);
    TargetSetpoint = AddField(form, QStringLiteral("Target setpoint"), box);
    CurrentSetpoint = AddField(form, QStringLiteral("Current setpoint"), box);
    CurrentSetpoint->setReadOnly(true);
    RampRate = AddField(form, QStringLiteral("Ramp rate"), box);
    SetpointHighLimit = AddField(form, QStringLiteral("Setpoint 1 high limit"), box);
    SetpointHighLimit->setReadOnly(true);
    buttons(box, form, ReadOperational, WriteOperational);

    box = group(QStringLiteral("PID"), form);
    ProportionalP = AddField(form, QStringLiteral("Proportional P"), box);
    IntegralI = AddField(form, QStringLiteral("Integral I "), box);
    DerivateD = AddField(form, QStringLiteral("Derivate D"), box);
    buttons(box, form, ReadPid, WritePid);

    box = group(QStringLiteral("Configuration"), form);
    TimerType = AddField(form, QStringLiteral("Timer type (@320)"), box);
    RampUnit = AddField(form, QStringLiteral("Ramp unit (@531)"), box);
    buttons(box, form, ReadConfiguration, WriteConfiguration);
    right->addStretch();
    layout->addLayout(right, 1);

    Note = new QLabel(KNote, this);
    Note->setWordWrap(true);
    Note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Note->setAccessibleName(QStringLiteral("Note"));
    layout->addWidget(Note, 1);

    // Numeric fields start at 0, while the two configuration fields start at 128, the same value
    // ReadConfigurationValues puts in before each read.
    for (QLineEdit* field : {Temperature, TargetSetpoint, CurrentSetpoint, RampRate,
                             SetpointHighLimit, ProportionalP, IntegralI, DerivateD})
        SetWhole(field, 0);
    SetWhole(TimerType, 128);
    SetWhole(RampUnit, 128);

    connect(ReadOperational, &QPushButton::clicked, this, &TFurnaceTool::ReadOperationalValues);
    connect(WriteOperational, &QPushButton::clicked, this, &TFurnaceTool::WriteOperationalValues);
    connect(ReadPid, &QPushButton::clicked, this, &TFurnaceTool::ReadPidValues);
    connect(WritePid, &QPushButton::clicked, this, &TFurnaceTool::WritePidValues);
    connect(ReadConfiguration, &QPushButton::clicked, this, &TFurnaceTool::ReadConfigurationValues);
    connect(WriteConfiguration, &QPushButton::clicked, this,
            &TFurnaceTool::WriteConfigurationValues);
    // The furnace list follows device-tree changes and is also refilled on each show.
    connect(&session, &TTavloSession::DevicesChanged, this, &TFurnaceTool::RefreshDevices);
    RefreshDevices();
}

void TFurnaceTool::showEvent(QShowEvent* event) {
    RefreshDevices();
    // Only the operational readings are zeroed on show; PID and configuration fields keep their
    // last values.
    for (QLineEdit* field : {Temperature, TargetSetpoint, CurrentSetpoint, RampRate, SetpointHighLimit})
        SetWhole(field, 0);
    QWidget::showEvent(event);
}

void TFurnaceTool::RefreshDevices() {
    FillDeviceList(Furnaces, ToolDeviceLines(FSession.DeviceTree, {QStringLiteral("Eurotherm")}));
}

// Checks run in order: validated devices first, then a selected furnace. The selected line is
// handed back in line for TDevice::FromLine, and action only words the message, e.g. "No furnace
// selected, cannot write".
bool TFurnaceTool::CanTalk(const QString& action, QString& line) {
    if (!FSession.DevicesValidated()) {
        UserInteraction().ShowMessage(QStringLiteral("Devices not validated, cannot comply."));
        return false;
    }
    line = SelectedLine(Furnaces);
    if (line.isEmpty()) {
        UserInteraction().ShowMessage(QStringLiteral("No furnace selected, cannot ") + action);
        return false;
    }
    return true;
}

// Converts each field to an int in order, stopping at the first field that is not a number or
// whose rounded value falls outside low..high; values is then incomplete and the caller returns
// without writing. Rounding is half to even and happens before the range test: with high 65535,
// 65535.4 passes as 65535, 65535.6 rounds to 65536 and is refused, and 2.5 becomes 2. Messages
// name the field by its accessible name.
bool TFurnaceTool::WholeNumbers(const QList<QLineEdit*>& fields, int low, int high,
                                QList<int>& values) {
    values.clear();
    for (QLineEdit* field : fields) {
        double value = 0;
        if (!ReadNumber(field, value)) {
            UserInteraction().ShowMessage(field->accessibleName().trimmed() +
                                          QStringLiteral(" is not a number: ") + field->text() +
                                          QStringLiteral("\nNothing was written."));
            return false;
        }
        const double rounded = RoundHalfEven(value);
        if (rounded < low || rounded > high) {
            UserInteraction().ShowMessage(field->accessibleName().trimmed() +
                                          QStringLiteral(" must lie between ") +
                                          QString::number(low) + QStringLiteral(" and ") +
                                          QString::number(high) + QStringLiteral(": ") +
                                          field->text() + QStringLiteral("\nNothing was written."));
            return false;
        }
        values << static_cast<int>(rounded);
    }
    return true;
}

// The status bytes are shown as Latin-1 after the action text and " failed: ".
void TFurnaceTool::Failed(const QString& what, const QByteArray& status) {
    UserInteraction().ShowMessage(what + QStringLiteral(" failed: ") + QString::fromLatin1(status));
}

void TFurnaceTool::ReadOperationalValues() {
    QString line;
    if (!CanTalk(QStringLiteral("read"), line))
        return;
    const TDevice furnace = TDevice::FromLine(line);
    // Clears the readings first, so a partial or failed read leaves zeros rather than the previous
    // furnace's values.
    for (QLineEdit* field : {Temperature, TargetSetpoint, CurrentSetpoint, RampRate, SetpointHighLimit})
        SetWhole(field, 0);
    TFurnaceValues values;
    {
        // The exchange object lives only for the port call; its scope closes before any field is
        // set or any message is shown.
        TDeviceExchange exchange(FSession, window());
        values = ReadFurnaceTool(furnace.Port, furnace.Address);
    }
    // Each group of results is shown only when its Has flag is set, so a read can fill some fields
    // and still report a status below.
    if (values.HasOperational) {
        SetWhole(Temperature, values.Temperature);
        SetWhole(TargetSetpoint, values.TargetSetpoint);
        SetWhole(CurrentSetpoint, values.CurrentSetpoint);
    }
    if (values.HasRampRate)
        SetWhole(RampRate, values.RampRate);
    if (values.HasHighLimit)
        SetWhole(SetpointHighLimit, values.SetpointHighLimit);
    if (!values.Status.isEmpty())
        Failed(QStringLiteral("Reading ") + line, values.Status);
}

void TFurnaceTool::WriteOperationalValues() {
    QString line;
    if (!CanTalk(QStringLiteral("write"), line))
        return;
    QList<int> values;
    // Only the target setpoint and ramp rate are written, each limited to the range one register
    // holds.
    if (!WholeNumbers({TargetSetpoint, RampRate}, KWordLow, KWordHigh, values))
        return;
    const QString question =
        QStringLiteral("Are you sure to apply?\n\nFurnace: ") + line +
        QStringLiteral("\nTarget temperature: ") + QString::number(values[0]) +
        QStringLiteral("\nRamp rate: ") + QString::number(values[1]) +
        QStringLiteral("\n\nConfirm what unit the furnace uses for ramp rate. It may be degrees or "
                       "fractions of degree per second, per minute or per hour, depending of the "
                       "furnace model and settings");
    // Declining the question leaves the furnace untouched.
    if (!UserInteraction().AskYesNoTitled(KConfirmTitle, question))
        return;
    const TDevice furnace = TDevice::FromLine(line);
    bool ok = false;
    {
        TDeviceExchange exchange(FSession, window());
        ok = WriteFurnaceTool(furnace.Port, furnace.Address, values[0], values[1]);
    }
    // The write call gives only a success flag, so the failure text is fixed.
    if (!ok)
        Failed(QStringLiteral("Writing ") + line, "the port could not be used");
}

void TFurnaceTool::ReadPidValues() {
    QString line;
    if (!CanTalk(QStringLiteral("read"), line))
        return;
    const TDevice furnace = TDevice::FromLine(line);
    TPidValues pid;
    {
        TDeviceExchange exchange(FSession, window());
        pid = ReadPidTool(furnace.Port, furnace.Address);
    }
    // PID fields are not reset before the read, so a term whose Has flag is clear keeps its
    // previous text.
    if (pid.HasP)
        SetWhole(ProportionalP, pid.P);
    if (pid.HasI)
        SetWhole(IntegralI, pid.I);
    if (pid.HasD)
        SetWhole(DerivateD, pid.D);
    if (!pid.Status.isEmpty())
        Failed(QStringLiteral("Reading ") + line, pid.Status);
}

// PID values are written without a confirmation question, unlike the other two write actions.
void TFurnaceTool::WritePidValues() {
    QString line;
    if (!CanTalk(QStringLiteral("write"), line))
        return;
    QList<int> values;
    if (!WholeNumbers({ProportionalP, IntegralI, DerivateD}, KWordLow, KWordHigh, values))
        return;
    const TDevice furnace = TDevice::FromLine(line);
    bool ok = false;
    {
        TDeviceExchange exchange(FSession, window());
        ok = WritePidTool(furnace.Port, furnace.Address, values[0], values[1], values[2]);
    }
    if (!ok)
        Failed(QStringLiteral("Writing ") + line, "the port could not be used");
}

void TFurnaceTool::ReadConfigurationValues() {
    QString line;
    if (!CanTalk(QStringLiteral("read"), line))
        return;
    const TDevice furnace = TDevice::FromLine(line);
    // Both fields get 128 before the read and are then overwritten from config unconditionally,
    // since the config result is used here without per-value flags.
    SetWhole(TimerType, 128);
    SetWhole(RampUnit, 128);
    TFurnaceConfig config;
    {
        TDeviceExchange exchange(FSession, window());
        config = ReadFurnaceConfig(furnace.Port, furnace.Address);
    }
    SetWhole(TimerType, config.TimerType);
    SetWhole(RampUnit, config.RampUnit);
    if (!config.Status.isEmpty())
        Failed(QStringLiteral("Reading ") + line, config.Status);
}

void TFurnaceTool::WriteConfigurationValues() {
    QString line;
    if (!CanTalk(QStringLiteral("write"), line))
        return;
    QList<int> values;
    // Configuration values must lie in 0..128, a narrower range than the operational and PID
    // writes allow.
    if (!WholeNumbers({TimerType, RampUnit}, 0, 128, values))
        return;
    if (!UserInteraction().AskYesNoTitled(KConfirmTitle, QStringLiteral("Are you sure to apply?")))
        return;
    const TDevice furnace = TDevice::FromLine(line);
    bool ok = false;
    {
        TDeviceExchange exchange(FSession, window());
        ok = WriteFurnaceConfig(furnace.Port, furnace.Address, values[0], values[1]);
    }
    if (!ok)
        Failed(QStringLiteral("Writing ") + line, "the port could not be used");
}
