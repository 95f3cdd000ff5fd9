/*
 * Sends single commands to a serial port by hand and logs the reply. The user picks a port from a
 * list filled when the page first shows, sets baud rate, stop bits and terminator, and sends
 * either text or a list of byte values. PortSettings checks the settings before each send, each
 * send runs inside a TDeviceExchange scope, and Report writes the outcome to the log. Every sent
 * item is added to a history list, and clicking an entry copies it into both send fields.
 */
#include "tavlo/comterminal.h"

#include <QFontDatabase>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "tavlo/ansi.h"
#include "tavlo/devicetools.h"
#include "tavlo/portmap.h"
#include "tavlo/serialport.h"
#include "tavlo/session.h"
#include "tavlo/widgethelpers.h"

namespace {
// A carriage return, appended to ASCII commands when the Terminator field is empty.
const QString KDefaultTerminator = QStringLiteral("\r");
}

TComTerminal::TComTerminal(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetCOM"));
    setAccessibleName(QStringLiteral("COM"));
    auto* layout = new QVBoxLayout(this);
    QGroupBox* group = MakeGroup(QStringLiteral("Operate COM port"), this);
    auto* grid = new QGridLayout(group);

    auto* portColumn = new QVBoxLayout;
    GetPorts = MakeButton(QStringLiteral("Get COM ports"), group);
    Ports = new QListWidget(group);
    Ports->setAccessibleName(QStringLiteral("COM ports"));
    portColumn->addWidget(GetPorts);
    portColumn->addWidget(Ports, 1);
    grid->addLayout(portColumn, 0, 0, 2, 1);

    auto* settings = new QFormLayout;
    QLabel* label = nullptr;
    BaudRate = MakeEdit(QStringLiteral("Baud rate"), &label, group);
    BaudRate->setText(QStringLiteral("19600"));
    settings->addRow(label, BaudRate);
    StopBits = new QComboBox(group);
    StopBits->setAccessibleName(QStringLiteral("stop bits"));
    // The index of the chosen item is passed to SetStopBits unchanged.
    StopBits->addItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")});
    StopBits->setCurrentIndex(0);
    auto* stopLabel = new QLabel(QStringLiteral("stop bits"), group);
    stopLabel->setBuddy(StopBits);
    settings->addRow(stopLabel, StopBits);
    Terminator = MakeEdit(QStringLiteral("Terminator if other than ASCII ID 13 (CR)"), &label, group);
    settings->addRow(label, Terminator);
    ReadBack = MakeCheckBox(QStringLiteral("Read back result"), group);
    ReadBack->setChecked(true);
    settings->addRow(QString(), ReadBack);
    grid->addLayout(settings, 0, 1);

    QGroupBox* send = MakeGroup(QStringLiteral("Send"), group);
    auto* sendGrid = new QGridLayout(send);
    AsciiCommand = MakeEdit(QStringLiteral("ASCII command"), &label, send);
    SendAscii = MakeButton(QStringLiteral("ASCII"), send);
    sendGrid->addWidget(label, 0, 0);
    sendGrid->addWidget(AsciiCommand, 0, 1);
    sendGrid->addWidget(SendAscii, 0, 2);
    BinaryValues = MakeEdit(QStringLiteral("Space separated 8 bit values (0-255)"), &label, send);
    SendBinary = MakeButton(QStringLiteral("Binary"), send);
    sendGrid->addWidget(label, 1, 0);
    sendGrid->addWidget(BinaryValues, 1, 1);
    sendGrid->addWidget(SendBinary, 1, 2);
    grid->addWidget(send, 1, 1);

    auto* historyLabel = new QLabel(QStringLiteral("History"), group);
    History = new QListWidget(group);
    History->setAccessibleName(QStringLiteral("History"));
    historyLabel->setBuddy(History);
    auto* historyColumn = new QVBoxLayout;
    historyColumn->addWidget(historyLabel);
    historyColumn->addWidget(History, 1);
    grid->addLayout(historyColumn, 0, 2, 2, 1);
    grid->setColumnStretch(1, 2);
    grid->setColumnStretch(2, 1);
    layout->addWidget(group);

    auto* logLabel = new QLabel(QStringLiteral("Log"), this);
    Log = MakeMemo(QStringLiteral("Log"), this);
    Log->setReadOnly(true);
    Log->setFont(FixedPitchFont());
    logLabel->setBuddy(Log);
    layout->addWidget(logLabel);
    layout->addWidget(Log, 1);

    connect(GetPorts, &QPushButton::clicked, this, &TComTerminal::GetComPorts);
    connect(SendAscii, &QPushButton::clicked, this, &TComTerminal::SendAsciiCommand);
    connect(AsciiCommand, &QLineEdit::returnPressed, this, &TComTerminal::SendAsciiCommand);
    connect(SendBinary, &QPushButton::clicked, this, &TComTerminal::SendBinaryValues);
    connect(BinaryValues, &QLineEdit::returnPressed, this, &TComTerminal::SendBinaryValues);
    // The entry goes into both fields because the history does not record which kind of send it
    // came from.
    connect(History, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        AsciiCommand->setText(item->text());
        BinaryValues->setText(item->text());
    });
}

void TComTerminal::showEvent(QShowEvent* event) {
    // The ports are listed when the page is first shown; "Get COM ports" lists them again.
    if (!FPortsListed)
        GetComPorts();
    QWidget::showEvent(event);
}

void TComTerminal::GetComPorts() {
    FillDeviceList(Ports, ExistingPorts());
    FPortsListed = true;
}

bool TComTerminal::PortSettings(QString& port, int& baudRate) {
    // The checks run in this order: port chosen, stop bits allowed, then baud rate. The first
    // failure is logged and stops the send.
    port = SelectedLine(Ports);
    if (port.isEmpty()) {
        Log->appendPlainText(QStringLiteral("Select COM port to send data to"));
        return false;
    }
    // Item "1" stands for one and a half stop bits, which 8 data bits do not allow.
    if (StopBits->currentIndex() == 1) {
        Log->appendPlainText(QStringLiteral("Stop bits 1 (one and a half) cannot be used with 8 data "
                                            "bits; choose 0 (one) or 2 (two)"));
        return false;
    }
    bool ok = false;
    // The text is trimmed and must be a whole number above 0: " 9600 " gives 9600, while "9600.5",
    // "0" and an empty field all fail.
    baudRate = BaudRate->text().trimmed().toInt(&ok);
    if (!ok || baudRate <= 0) {
        Log->appendPlainText(QStringLiteral("Baud rate is not a positive whole number: ") +
                             BaudRate->text());
        return false;
    }
    return true;
}

void TComTerminal::AddHistory(const QString& text) { History->addItem(text); }

void TComTerminal::SendAsciiCommand() {
    QString port;
    int baudRate = 0;
    if (!PortSettings(port, baudRate))
        return;
    const QString command = AsciiCommand->text();
    // An empty field means CR; any text typed there replaces CR, so "*IDN?" with ";" is sent as
    // "*IDN?;".
    const QString terminator = Terminator->text().isEmpty() ? KDefaultTerminator : Terminator->text();
    TSerialResponse response;
    {
        // The exchange and the port object exist only inside this block, so both are destroyed
        // before the history and log are written.
        TDeviceExchange exchange(FSession, window());
        TSerialPort serial;
        serial.SetPort(port);
        serial.SetBaudRate(baudRate);
        serial.SetParity(0);
        serial.SetStopBits(StopBits->currentIndex());
        // The Read back setting is passed on with the command and terminator.
        serial.Send2(command + terminator, ReadBack->isChecked(), response);
    }
    // The command is added to the history whether or not the send succeeded.
    AddHistory(command);
    // A text reply is trimmed; its count is that of the text shown.
    Report(command, port, false, response, static_cast<int>(response.Response.size()));
}

void TComTerminal::SendBinaryValues() {
    QString port;
    int baudRate = 0;
    if (!PortSettings(port, baudRate))
        return;
    const QString text = BinaryValues->text();
    // Text that yields no byte values is logged, and the port is not opened.
    const QByteArray bytes = ParseByteList(text);
    if (bytes.isEmpty()) {
        Log->appendPlainText(QStringLiteral("No 8 bit values to send in: ") + text);
        return;
    }
    TSerialResponse response;
    {
        TDeviceExchange exchange(FSession, window());
        TSerialPort serial;
        serial.SetPort(port);
        serial.SetBaudRate(baudRate);
        serial.SetParity(0);
        serial.SetStopBits(StopBits->currentIndex());
        serial.SendData(reinterpret_cast<const uint8_t*>(bytes.constData()),
                        static_cast<int>(bytes.size()), response, ReadBack->isChecked());
    }
    AddHistory(text);
    // The binary count comes from ResponseLength, not from the size of the reply text.
    Report(text, port, true, response, response.ResponseLength);
}

void TComTerminal::Report(const QString& sent, const QString& port, bool binary,
                          const TSerialResponse& response, int bytesReceived) {
    // A non-empty status means no result; only the status is logged.
    if (!response.Status.isEmpty()) {
        Log->appendPlainText(QStringLiteral("No result, response status: ") +
                             FromWindows1252(response.Status));
        return;
    }
    Log->appendPlainText(QStringLiteral("    Sent: ") + sent +
                         (binary ? QStringLiteral(" (as binary values) to ") : QStringLiteral(" to ")) +
                         port);
    Log->appendPlainText(QStringLiteral("Received  "));
    // Control characters of a reply (line ends, binary bytes) are shown as dots, so that the
    // log keeps one line per item.
    QString text = FromWindows1252(response.Response);
    // For example, a reply of OK\r\n is shown as "OK..".
    for (QChar& c : text)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = u'.';
    Log->appendPlainText(QStringLiteral("                       ASCII : ") + text);
    Log->appendPlainText(QStringLiteral("              Bytes received : ") +
                         QString::number(bytesReceived));
    Log->appendPlainText(QStringLiteral(" Decimal value of first word : ") +
                         QString::number(response.ValueOfFirstWord));
}
