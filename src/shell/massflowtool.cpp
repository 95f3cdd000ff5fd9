/*
 * Lets the user read and set the mass flow controllers listed in the session's device tree, and
 * read the alarm bits of GSC controllers. Read and Write each turn the selected list line into a
 * TDevice and dispatch it: GSC devices go to the serial GSC routines, ELFLOW devices whose port is
 * not on the flow server go to the serial ELFLOW routines, and other ELFLOW devices go to the flow
 * server by channel. All device traffic sits in a block holding a TDeviceExchange, and the form
 * and any message are updated only after that block closes. Writes check the Target flow field
 * before touching a device. The GSC write, and a successful serial ELFLOW write, read the
 * controller back afterwards.
 */
#include "tavlo/massflowtool.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "tavlo/device.h"
#include "tavlo/devicetools.h"
#include "tavlo/elflow.h"
#include "tavlo/flowserver.h"
#include "tavlo/log.h"
#include "tavlo/numformat.h"
#include "tavlo/serialport.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/voegtlinport.h"
#include "tavlo/widgethelpers.h"

namespace {
// Shown with the failed items appended, one per line, when a read leaves some items unanswered.
const QString KBusy = QStringLiteral("Unable to communicate, device possibly busy");
const QString KSetpointFailed = QStringLiteral(
    "Sending new flow value failed, plese retry. If MFM then no problem, it has not setpoint to set");
// NaN text marks a numeric field that holds no reading.
constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();

// Both tests compare the whole IDString, case-sensitively.
bool IsGsc(const TDevice& d) { return d.IDString == QLatin1String("GSC"); }
bool IsElflow(const TDevice& d) { return d.IDString == QLatin1String("ELFLOW"); }

// Adds a labelled line edit as one form row and returns the edit; MakeEdit hands back the label it
// made through the pointer.
QLineEdit* AddField(QFormLayout* form, const QString& caption, QWidget* parent) {
    QLabel* label = nullptr;
    QLineEdit* edit = MakeEdit(caption, &label, parent);
    form->addRow(label, edit);
    return edit;
}

// A reply that came after an earlier exchange had given up on it would be taken for the
// answer to the next request: what is waiting on the line is dropped first.
void DropStaleInput(const QString& port) {
    // An empty send with reading on and short timeouts (a 10 ms loop and a 20 ms readout) only
    // collects what is already waiting; the response is thrown away when the function returns.
    TSerialPort serial;
    serial.SetPort(port);
    serial.SetWindowsReadLoopTimeoutMS(10);
    serial.SetReadoutTimeoutMS(20);
    TSerialResponse response;
    serial.Send2(QByteArray(), true, response);
}

// A value a controller holds as a 32-bit float, shown with the digits the float has.
QString FloatText(double value) {
    // NaN and infinities have no digits to trim and go straight to NumberText.
    if (!std::isfinite(value))
        return NumberText(value);
    // Seven significant digits match a 32-bit float: 0.1 held as a float comes back as
    // 0.100000001490116, and 'g' with 7 digits gives 0.1 again.
    return NumberText(QString::number(value, 'g', 7).toDouble());
}

// A number the flow server sent: its decimal mark is ',' on most installations, '.' on
// others. A text that is neither is logged and counts as 0.
double FlowNumber(const QString& text) {
    double value = 0;
    if (TryTextToFloat(text, u',', value) || TryTextToFloat(text, u'.', value))
        return value;
    LogLine(QStringLiteral("NewStrToFloat convert error on:") + text);
    return 0;
}
} // namespace

// Builds three columns: the controller list, the value form with its Read and Write buttons, and
// the alarm box, which gets twice the stretch of each other column. The constructor ends by
// filling the list and clearing the form, so the alarm button's enabled state matches the
// selection from the start.
TMassFlowTool::TMassFlowTool(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetMassFlow"));
    setAccessibleName(QStringLiteral("Mass flow"));
    auto* layout = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* listLabel = new QLabel(QStringLiteral("Mass flow controllers"), this);
    Controllers = new QListWidget(this);
    Controllers->setAccessibleName(QStringLiteral("Mass flow controllers"));
    listLabel->setBuddy(Controllers);
    left->addWidget(listLabel);
    left->addWidget(Controllers, 1);
    layout->addLayout(left, 1);

    auto* middle = new QVBoxLayout;
    QGroupBox* valuesBox = MakeGroup(QStringLiteral("Controller"), this);
    auto* form = new QFormLayout(valuesBox);
    SerialNumber = AddField(form, QStringLiteral("Serial number"), valuesBox);
    MeasuredGas = AddField(form, QStringLiteral("Measured gas"), valuesBox);
    Unit = AddField(form, QStringLiteral("Unit"), valuesBox);
    Range = AddField(form, QStringLiteral("Range"), valuesBox);
    Totalizer = AddField(form, QStringLiteral("Totalizer value"), valuesBox);
    MeasuredFlow = AddField(form, QStringLiteral("Measured flow"), valuesBox);
    // The fields above hold readings only; Target flow and the gas box are the only inputs.
    for (QLineEdit* field : {SerialNumber, MeasuredGas, Unit, Range, Totalizer, MeasuredFlow})
        field->setReadOnly(true);
    TargetFlow = AddField(form, QStringLiteral("Target flow"), valuesBox);
    ActiveGas = new QComboBox(valuesBox);
    ActiveGas->setAccessibleName(QStringLiteral("Active gas type"));
    auto* gasLabel = new QLabel(QStringLiteral("Active gas type"), valuesBox);
    gasLabel->setBuddy(ActiveGas);
    form->addRow(gasLabel, ActiveGas);
    auto* row = new QHBoxLayout;
    ReadValues = MakeButton(QStringLiteral("Read values"), valuesBox);
    WriteValue = MakeButton(QStringLiteral("Write value"), valuesBox);
    row->addWidget(ReadValues);
    row->addWidget(WriteValue);
    row->addStretch();
    form->addRow(row);
    middle->addWidget(valuesBox);
    middle->addStretch();
    layout->addLayout(middle, 1);

    QGroupBox* alarmBox = MakeGroup(QStringLiteral("Possible alarms and errors"), this);
    auto* alarmLayout = new QVBoxLayout(alarmBox);
    ReadAndClear = MakeButton(QStringLiteral("Read and clear"), alarmBox);
    Alarms = MakeMemo(QStringLiteral("Possible alarms and errors"), alarmBox);
    Alarms->setReadOnly(true);
    alarmLayout->addWidget(ReadAndClear, 0, Qt::AlignLeft);
    alarmLayout->addWidget(Alarms, 1);
    layout->addWidget(alarmBox, 2);

    // Changing the selection clears all readings, so values read from one controller are never
    // shown under another.
    connect(Controllers, &QListWidget::currentItemChanged, this, &TMassFlowTool::ControllerChosen);
    connect(ReadValues, &QPushButton::clicked, this, &TMassFlowTool::ReadControllerValues);
    connect(WriteValue, &QPushButton::clicked, this, &TMassFlowTool::WriteControllerValue);
    connect(ReadAndClear, &QPushButton::clicked, this, &TMassFlowTool::ReadAlarms);
    // The list follows device changes in the session and is also rebuilt each time the page is
    // shown.
    connect(&session, &TTavloSession::DevicesChanged, this, &TMassFlowTool::RefreshDevices);
    RefreshDevices();
    ControllerChosen();
}

void TMassFlowTool::showEvent(QShowEvent* event) {
    RefreshDevices();
    QWidget::showEvent(event);
}

// Only device tree lines for the MassFlowController role are listed.
void TMassFlowTool::RefreshDevices() {
    FillDeviceList(Controllers,
                   ToolDeviceLines(FSession.DeviceTree, {QStringLiteral("MassFlowController")}));
}

void TMassFlowTool::ControllerChosen() {
    // Text fields are emptied and numeric fields show NaN, because no reading exists yet for the
    // newly chosen line.
    for (QLineEdit* field : {SerialNumber, MeasuredGas, Unit})
        field->clear();
    for (QLineEdit* field : {Range, Totalizer, MeasuredFlow, TargetFlow})
        field->setText(NumberText(KNaN));
    ActiveGas->clear();
    // Alarm bits are read from Vögtlin controllers only.
    ReadAndClear->setEnabled(IsGsc(TDevice::FromLine(SelectedLine(Controllers))));
}

// Puts the selected line into line. With nothing selected it tells the user, for example
// "...cannot read", and returns false so the caller stops.
bool TMassFlowTool::ChosenController(const QString& action, QString& line) {
    line = SelectedLine(Controllers);
    if (line.isEmpty()) {
        UserInteraction().ShowMessage(QStringLiteral("No mass flow controller selected, cannot ") +
                                      action);
        return false;
    }
    return true;
}

void TMassFlowTool::ReadControllerValues() {
    QString line;
    if (!ChosenController(QStringLiteral("read"), line))
        return;
    const TDevice device = TDevice::FromLine(line);
    // The order of tests matters: the serial ELFLOW case comes first, so the last ELFLOW branch
    // only gets devices whose port is on the flow server, and for those the device address is used
    // as the channel.
    if (IsGsc(device))
        ReadGsc(device.Port, device.Address);
    else if (IsElflow(device) && !ElflowOnFlowServer(device.Port))
        ReadSerialElflow(device.Port, device.Address);
    else if (IsElflow(device))
        ReadElflow(device.Address);
    else
        UserInteraction().ShowMessage(QStringLiteral("Unknown mass flow controller type: ") + line);
}

void TMassFlowTool::ReadGsc(const QString& port, int address) {
    TGscToolValues values;
    {
        // The exchange object spans only the device traffic; results are shown after the block
        // ends.
        TDeviceExchange exchange(FSession, window());
        DropStaleInput(port);
        values = ReadGscTool(port, address);
    }
    // On failure the form keeps whatever ControllerChosen or the last read left in it.
    if (!values.Ok) {
        UserInteraction().ShowMessage(values.Message);
        return;
    }
    SerialNumber->setText(QString::number(values.SerialNumber));
    MeasuredGas->setText(values.GasName);
    Unit->setText(values.Unit);
    Range->setText(FloatText(values.Range));
    Totalizer->setText(FloatText(values.Totaliser));
    MeasuredFlow->setText(FloatText(values.Flow));
    TargetFlow->setText(FloatText(values.Setpoint));
    ActiveGas->clear();
    // The box is rebuilt from the device's gas table, and each entry carries its gas number as
    // item data.
    for (const auto& [number, name] : values.Gases)
        ActiveGas->addItem(name, number);
    // findData gives -1 when the active gas number is not in the table, which leaves nothing
    // selected; WriteGsc then refuses to write.
    ActiveGas->setCurrentIndex(ActiveGas->findData(values.ActiveGas));
}

// Asks the flow server for six items on the channel's topic. A failed item does not stop the
// others: it comes back empty and its error is collected, so the form shows whatever did arrive.
void TMassFlowTool::ReadElflow(int channel) {
    const QString topic = FlowTopic(channel);
    QStringList failures;
    QString serial, gas, unit, range, flow, setpoint;
    {
        TDeviceExchange exchange(FSession, window());
        const TFlowServerClient client(FlowServiceName);
        // Returns the trimmed reply, or an empty string after adding the item name and error to
        // failures.
        auto request = [&](int parameter) {
            const TFlowServerResult result = client.Request(topic, FlowItem(parameter));
            if (!result.Ok)
                failures << FlowItem(parameter) + QStringLiteral(": ") + result.Error;
            return result.Ok ? result.Text.trimmed() : QString();
        };
        serial = request(FlowParam::SerialNumber);
        gas = request(FlowParam::Gas);
        unit = request(FlowParam::Unit);
        range = request(FlowParam::Capacity);
        flow = request(FlowParam::Measured);
        setpoint = request(FlowParam::Setpoint);
    }
    SerialNumber->setText(serial);
    MeasuredGas->setText(gas);
    Unit->setText(unit);
    // An empty reply shows NaN. A reply that is not a number goes through FlowNumber and shows 0.
    Range->setText(range.isEmpty() ? NumberText(KNaN) : NumberText(FlowNumber(range)));
    // The flow server is not asked for a totalizer, so this field shows 0.
    Totalizer->setText(NumberText(0));
    MeasuredFlow->setText(flow.isEmpty() ? NumberText(KNaN) : NumberText(FlowNumber(flow)));
    TargetFlow->setText(setpoint.isEmpty() ? NumberText(KNaN) : NumberText(FlowNumber(setpoint)));
    // Each failure is logged with its topic, and then all of them are shown together in one
    // message.
    if (!failures.isEmpty()) {
        for (const QString& failure : failures)
            LogLine(QStringLiteral("Flow server ") + topic + QStringLiteral(" ") + failure);
        UserInteraction().ShowMessage(KBusy + QStringLiteral("\n\n") + failures.join(u'\n'));
    }
}

// Fills the fields even when some items failed, so partial results stay visible next to the
// failure list.
void TMassFlowTool::ReadSerialElflow(const QString& port, int node) {
    TElflowToolValues values;
    {
        TDeviceExchange exchange(FSession, window());
        values = ReadElflowTool(port, node);
    }
    SerialNumber->setText(values.SerialNumber);
    MeasuredGas->setText(values.Gas);
    Unit->setText(values.Unit);
    Range->setText(FloatText(values.Range));
    // The totalizer is not one of the items read.
    Totalizer->setText(NumberText(KNaN));
    MeasuredFlow->setText(FloatText(values.Flow));
    // The setpoint goes through NumberText directly, without the float-digit trimming used for the
    // other values.
    TargetFlow->setText(NumberText(values.Setpoint));
    if (!values.Ok)
        UserInteraction().ShowMessage(KBusy + QStringLiteral("\n\n") + values.Failures.join(u'\n'));
}

// Uses the same dispatch, in the same order, as ReadControllerValues.
void TMassFlowTool::WriteControllerValue() {
    QString line;
    if (!ChosenController(QStringLiteral("write"), line))
        return;
    const TDevice device = TDevice::FromLine(line);
    if (IsGsc(device))
        WriteGsc(device.Port, device.Address);
    else if (IsElflow(device) && !ElflowOnFlowServer(device.Port))
        WriteSerialElflow(device.Port, device.Address);
    else if (IsElflow(device))
        WriteElflow(device.Address);
    else
        UserInteraction().ShowMessage(QStringLiteral("Unknown mass flow controller type: ") + line);
}

void TMassFlowTool::WriteGsc(const QString& port, int address) {
    double setpoint = 0;
    // The target is checked before any device traffic. Text that does not parse, or that parses to
    // NaN or infinity, writes nothing.
    if (!ReadNumber(TargetFlow, setpoint) || !std::isfinite(setpoint)) {
        UserInteraction().ShowMessage(QStringLiteral("Target flow is not a number: ") +
                                      TargetFlow->text() + QStringLiteral("\nNothing was written."));
        return;
    }
    // The gas number only comes from an earlier ReadGsc, so the box is empty until a read has been
    // done and nothing can be sent before then.
    if (ActiveGas->currentIndex() < 0) {
        UserInteraction().ShowMessage(
            QStringLiteral("No gas type chosen, read values first.\nNothing was written."));
        return;
    }
    const int gas = ActiveGas->currentData().toInt();
    QStringList messages;
    {
        TDeviceExchange exchange(FSession, window());
        DropStaleInput(port);
        messages = WriteGscTool(port, address, setpoint, gas);
    }
    // Every message from the write is shown. The controller is then read again so the form shows
    // what it now holds.
    for (const QString& message : messages)
        UserInteraction().ShowMessage(message);
    ReadGsc(port, address);
}

// Writes the setpoint to the flow server channel. Unlike the serial writes, no read-back follows.
void TMassFlowTool::WriteElflow(int channel) {
    double setpoint = 0;
    if (!ReadNumber(TargetFlow, setpoint) || !std::isfinite(setpoint)) {
        UserInteraction().ShowMessage(QStringLiteral("Target flow is not a number: ") +
                                      TargetFlow->text() + QStringLiteral("\nNothing was written."));
        return;
    }
    QString error;
    bool ok = false;
    {
        TDeviceExchange exchange(FSession, window());
        // The engine must not start a run while the server is poked.
        const bool timerWasActive = FSession.TimerActive();
        FSession.StopTimer();
        ok = FlowServerWriteSetpoint(FlowServiceName, channel, setpoint, 2000, &error);
        // The timer is restarted only if it was running before, so a timer that was stopped stays
        // stopped.
        if (timerWasActive)
            FSession.StartTimer();
    }
    if (!ok)
        UserInteraction().ShowMessage(KSetpointFailed + QStringLiteral("\n\n") + error);
}

void TMassFlowTool::WriteSerialElflow(const QString& port, int node) {
    double setpoint = 0;
    if (!ReadNumber(TargetFlow, setpoint) || !std::isfinite(setpoint)) {
        UserInteraction().ShowMessage(QStringLiteral("Target flow is not a number: ") +
                                      TargetFlow->text() + QStringLiteral("\nNothing was written."));
        return;
    }
    QString cause;
    bool ok = false;
    {
        TDeviceExchange exchange(FSession, window());
        ok = WriteElflowSetpoint(port, node, setpoint, &cause);
    }
    // On failure the cause reported by WriteElflowSetpoint is shown and no read-back is done.
    if (!ok) {
        UserInteraction().ShowMessage(KSetpointFailed + QStringLiteral("\n\n") + cause);
        return;
    }
    ReadSerialElflow(port, node);
}

// Replaces the alarm text with the lines read, one per line; earlier text is not kept.
void TMassFlowTool::ReadAlarms() {
    QString line;
    if (!ChosenController(QStringLiteral("read"), line))
        return;
    const TDevice device = TDevice::FromLine(line);
    if (!IsGsc(device))
        return; // the button is enabled for GSC controllers only
    QStringList lines;
    {
        TDeviceExchange exchange(FSession, window());
        DropStaleInput(device.Port);
        lines = ReadGscAlarms(device.Port, device.Address);
    }
    Alarms->setPlainText(lines.join(u'\n'));
}
