/*
 * A terminal page for sending single commands to a GPIB instrument through an adapter on a port
 * and showing the reply. The instrument list comes from the session's device tree, filtered to the
 * roles in KRoles, and is refreshed on device changes and on each show. Sent commands are kept in
 * History with their wait-for-response flag. Clicking an entry reloads both, and typing clears the
 * history selection so the next send records a new entry. SendCommand checks the selected
 * instrument, configures the adapter inside a scoped TDeviceExchange, sends, and appends the
 * response and status to the memo.
 */
#include "tavlo/gpibterminal.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tavlo/ansi.h"
#include "tavlo/device.h"
#include "tavlo/devicetools.h"
#include "tavlo/prologix.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// Item data role holding whether a history command waited for a response; the offset from
// Qt::UserRole keeps it apart from the roles Qt itself uses.
constexpr int KWaitRole = Qt::UserRole + 1;
// Only devices in these roles are listed as instruments.
const QStringList KRoles{QStringLiteral("Multimeter"), QStringLiteral("Imp.Spectrometer"),
                         QStringLiteral("PotGal")};

QListWidget* MakeList(const QString& caption, QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setAccessibleName(caption);
    return list;
}
} // namespace

TGpibTerminal::TGpibTerminal(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetGPIB"));
    setAccessibleName(QStringLiteral("GPIB"));
    auto* layout = new QGridLayout(this);

    auto* instrumentsLabel = new QLabel(QStringLiteral("Instruments"), this);
    Instruments = MakeList(QStringLiteral("Instruments"), this);
    instrumentsLabel->setBuddy(Instruments);
    layout->addWidget(instrumentsLabel, 0, 0);
    layout->addWidget(Instruments, 1, 0);

    auto* historyLabel = new QLabel(QStringLiteral("History"), this);
    History = MakeList(QStringLiteral("History"), this);
    historyLabel->setBuddy(History);
    layout->addWidget(historyLabel, 0, 1);
    layout->addWidget(History, 1, 1);

    auto* commandRow = new QHBoxLayout;
    QLabel* commandLabel = nullptr;
    Command = MakeEdit(QStringLiteral("Command"), &commandLabel, this);
    WaitForResponse = MakeCheckBox(QStringLiteral("Wait for response"), this);
    // Waiting is on by default, so a plain send also reads the reply.
    WaitForResponse->setChecked(true);
    Send = MakeButton(QStringLiteral("Send"), this);
    Send->setDefault(true);
    commandRow->addWidget(commandLabel);
    commandRow->addWidget(Command, 1);
    commandRow->addWidget(WaitForResponse);
    commandRow->addWidget(Send);
    layout->addLayout(commandRow, 2, 0, 1, 2);

    AddressInfo = new QLabel(this);
    AddressInfo->setAccessibleName(QStringLiteral("Selected instrument"));
    layout->addWidget(AddressInfo, 3, 0, 1, 2);

    auto* memoLabel = new QLabel(QStringLiteral("Response"), this);
    Memo = MakeMemo(QStringLiteral("Response"), this);
    Memo->setReadOnly(true);
    Memo->setFont(FixedPitchFont());
    memoLabel->setBuddy(Memo);
    layout->addWidget(memoLabel, 4, 0, 1, 2);
    layout->addWidget(Memo, 5, 0, 1, 2);
    layout->setRowStretch(1, 1);
    layout->setRowStretch(5, 2);

    connect(Send, &QPushButton::clicked, this, &TGpibTerminal::SendCommand);
    connect(Command, &QLineEdit::returnPressed, this, &TGpibTerminal::SendCommand);
    connect(History, &QListWidget::itemClicked, this, &TGpibTerminal::HistoryClicked);
    // Typing makes a new command: it is added to the history when sent.
    connect(Command, &QLineEdit::textEdited, this, [this] {
        History->clearSelection();
        History->setCurrentItem(nullptr);
    });
    connect(&session, &TTavloSession::DevicesChanged, this, &TGpibTerminal::RefreshDevices);
    RefreshDevices();
}

void TGpibTerminal::showEvent(QShowEvent* event) {
    RefreshDevices();
    QWidget::showEvent(event);
}

void TGpibTerminal::RefreshDevices() {
    FillDeviceList(Instruments, ToolDeviceLines(FSession.DeviceTree, KRoles));
}

// A null item, or one without the role set, reads as not waiting.
bool TGpibTerminal::HistoryWaits(const QListWidgetItem* item) {
    return item && item->data(KWaitRole).toBool();
}

void TGpibTerminal::HistoryClicked(QListWidgetItem* item) {
    if (!item)
        return;
    Command->setText(item->text());
    WaitForResponse->setChecked(HistoryWaits(item));
}

void TGpibTerminal::SendCommand() {
    const QString line = SelectedLine(Instruments);
    if (line.isEmpty()) {
        UserInteraction().ShowMessage(QStringLiteral("No instrument selected, cannot send"));
        return;
    }
    // LAN instruments are recognised from the text of their list line, before the line is parsed.
    if (line.contains(QLatin1String(" LAN"))) {
        UserInteraction().ShowMessage(
            QStringLiteral("Tool does not currently work with LAN type instruments"));
        return;
    }
    const TDevice device = TDevice::FromLine(line);
    // A negative address means no usable GPIB address, and it is refused along with non-GPIB
    // interfaces.
    if (device.InterfaceType != ditGPIB || device.Address < 0) {
        UserInteraction().ShowMessage(
            QStringLiteral("Tool works with GPIB instruments only, not with: ") + line);
        return;
    }
    // The address label is updated even when the command turns out to be empty and nothing is
    // sent.
    AddressInfo->setText(QStringLiteral("Selected Instrument GPIB address: ") +
                         QString::number(device.Address));
    const QString command = Command->text().trimmed();
    if (command.isEmpty())
        return;
    const bool wait = WaitForResponse->isChecked();
    // A command is recorded only when no history item is selected, so resending a clicked entry
    // does not duplicate it.
    if (History->selectedItems().isEmpty()) {
        auto* item = new QListWidgetItem(command, History);
        item->setData(KWaitRole, wait);
        item->setToolTip(wait ? QStringLiteral("Wait for response") : QString());
    }

    TSerialResponse response;
    QByteArray status;
    {
        TDeviceExchange exchange(FSession, window());
        TPrologix adapter;
        // A negative EOS is passed as 0.
        adapter.SetupStandard(device.Port, static_cast<quint32>(device.Address),
                              device.EOS < 0 ? 0 : device.EOS, 3000);
        // Commands starting with "++" go to the adapter itself, with CR LF added, through Send2.
        // Everything else goes to the instrument through GPIBSend2 and, when waiting, is read
        // until EOI.
        if (command.startsWith(QLatin1String("++"))) {
            adapter.Send2(command + QStringLiteral("\r\n"), true, response);
        } else {
            adapter.GPIBSend2(command, false, response);
            if (wait)
                adapter.ReadUntilEOI(response);
        }
        // Without a read the record is untouched: the port tells how the write went.
        status = response.Status.isEmpty() && response.SentMessage.isEmpty() ? adapter.LastStatus()
                                                                             : response.Status;
    }
    // The response is trimmed of blanks and control characters and decoded with FromWindows1252
    // before display; the status is decoded but not trimmed.
    Memo->appendPlainText(QStringLiteral("Response :") +
                          FromWindows1252(TrimBlanksAndControls(response.Response)));
    Memo->appendPlainText(QStringLiteral("Status   :") + FromWindows1252(status));
}
