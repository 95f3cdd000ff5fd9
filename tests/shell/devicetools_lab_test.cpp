// The device tools of the Tools page (GPIB and COM terminals, furnace and mass-flow tools)
// against the simulated laboratory, as tavlo-sim serves it with its device setup.
#include <QSignalSpy>
#include <QTest>

#include "shelltest.h"

#include <functional>

#include "tavlo/comterminal.h"
#include "tavlo/devicetools.h"
#include "tavlo/engine.h"
#include "tavlo/furnacetool.h"
#include "tavlo/gpibterminal.h"
#include "tavlo/massflowtool.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/modbus.h"
#include "tavlo/numformat.h"
#include "tavlo/voegtlinport.h"
#include "tavlo/widgethelpers.h"
#include "tavlosim/modbuslab.h"
#include "tavlosim/simgenair.h"
#include "tavlosim/simlabsetup.h"
#include "tavlosim/simswitch.h"
#include "tavlosim/standardlab.h"

namespace {
// The device lines as the lab's setup lists them. The tests pick list items by these texts and
// compare lists against them.
const QString KKeithleyLine = QStringLiteral("Multimeter K2000 COM33 ADDR:4 EOS:0 GPIB IDN?:") +
                              QLatin1String(TSimKeithley2000::Identification);
const QString KFurnaceLine = QStringLiteral("Eurotherm 3208 COM5 ADDR:1");
const QString KGscLine = QStringLiteral("MassFlowController GSC COM6 ADDR:1");
const QString KElflowLine = QStringLiteral("MassFlowController ELFLOW FLOWDDE ADDR:1");
const QString KSerialElflowLine = QStringLiteral("MassFlowController ELFLOW COM10 ADDR:4");
// The tools' message for a device that did not answer. ClickGsc retries on it and OtherMessages
// leaves it out.
const QString KBusy = QStringLiteral("Unable to communicate, device possibly busy");

// Fixture: the standard lab and the Modbus lab share one simulated lab. A broadcast receiver sits
// on COM9. The setup, service and port maps go into the test folder before the lab starts and the
// window opens with that setup.
class DeviceTools : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        QString error;
        ASSERT_TRUE(BuildStandardLab(lab, standard, &error)) << error.toStdString();
        ASSERT_TRUE(BuildModbusLab(lab, modbus, &error)) << error.toStdString();
        receiver = std::make_shared<TSimBroadcastReceiver>();
        // AddSerialDevice returns a non-empty result on success; an empty one fails the setup.
        ASSERT_FALSE(lab.AddSerialDevice("COM9", receiver, &error).isEmpty()) << error.toStdString();
        ASSERT_TRUE(WriteSimLabSetup(dir.Path(), nullptr, &error)) << error.toStdString();
        ASSERT_TRUE(WriteServiceMap(dir.Path(), TModbusLab::FlowService, modbus.FlowServerPort, &error));
        ASSERT_TRUE(lab.WritePortMap(dir.Path(), &error)) << error.toStdString();
        lab.Start();
        TFormMainOptions options;
        options.SetupFile = dir.Path("Device Setups/simlab.tdq");
        OpenWindow(options);
        // The device tools refuse to work until the devices are validated, as the furnace test
        // shows.
        window->Session().SetDevicesValidated(true);
        window->show();
    }
    void TearDown() override {
        // The window is torn down first, while the lab still serves, and only then does the lab
        // stop.
        TWindowTest::TearDown();
        lab.Stop();
    }
    // Finds the one tool of type T in the window and brings both the Tools page and that tool to
    // the front. Some tools fill their lists when shown.
    template <class T> T& Tool() {
        T* tool = window->findChild<T*>();
        EXPECT_NE(tool, nullptr);
        window->Pages->setCurrentWidget(window->ToolsPages);
        window->ToolsPages->setCurrentWidget(tool);
        return *tool;
    }
    static void Choose(QListWidget* list, const QString& line) {
        // Exact match, and it must be the only one, so a line cannot be picked by accident from a
        // longer text.
        const QList<QListWidgetItem*> found = list->findItems(line, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << line.toStdString();
        list->setCurrentItem(found.first());
    }
    static void Click(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    static void ClickItem(QListWidget* list, int row) {
        QListWidgetItem* item = list->item(row);
        // A real click in the viewport at the item's centre, so the list's own click handling runs
        // and not just a change of current item.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
    }
    static QStringList Lines(const QPlainTextEdit* memo) {
        return memo->toPlainText().split(u'\n');
    }
    // The GSC tool gives a controller 50 ms to answer. On a loaded machine a reply can miss
    // that window: the tool reports a busy device, and the user clicks again.
    void ClickGsc(QWidget* button, const QPlainTextEdit* alarms = nullptr) {
        // Up to ten tries. If every try is busy the helper simply returns, and the test's later
        // expectations fail instead.
        for (int attempt = 0; attempt < 10; ++attempt) {
            const qsizetype before = ui.Messages().size();
            Click(button);
            // Read-and-clear writes the busy text into its alarms memo; the other buttons add it
            // as a message. A message only counts if it is new since this try.
            const bool busy = alarms ? alarms->toPlainText().startsWith(KBusy)
                                     : ui.Messages().size() > before && ui.Messages().last() == KBusy;
            if (!busy)
                return;
        }
    }
    // The messages but the busy reports of ClickGsc.
    QStringList OtherMessages() const {
        // Busy reports are expected noise under load, so the tests check only the remaining
        // messages.
        QStringList other = ui.Messages();
        other.removeAll(KBusy);
        return other;
    }
    QList<QByteArray> AdapterLines() {
        // The lab's state changes while the lab serves devices, so the test reads it only under
        // the lab's lock.
        auto lock = lab.Lock();
        // Lines holds the adapter's input split into lines, while RawInput below holds the bytes
        // as received.
        return standard.Adapter->Lines;
    }
    QByteArray AdapterInput() {
        auto lock = lab.Lock();
        return standard.Adapter->RawInput;
    }

    // One simulated lab serving every port. standard and modbus point to devices inside it.
    TSimLab lab;
    TStandardLab standard;
    TModbusLab modbus;
    // Records what is sent to COM9, where nothing answers.
    std::shared_ptr<TSimBroadcastReceiver> receiver;
};
} // namespace

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        double value, rounded;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {402.5, 402}, {403.5, 404}, {-0.5, 0},
                 {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3}, {-7.6, -8}, {12, 12}};
    for (const auto& c : cases)
        EXPECT_EQ(RoundHalfEven(c.value), c.rounded) << c.value;
}

TEST_F(DeviceTools, ToolListsShowTheirRolesInOrderAndFollowTheDeviceTree) {
    TTavloSession& session = window->Session();
    // A potentiostat listed before the multimeter still comes after the analyser. The tree
    // changes without a signal: showing the page lists it.
    const int com = session.DeviceTree.AddRoot("COM34");
    const int adapter = session.DeviceTree.AddChild(com, "Prologix USB-GPIB device");
    session.DeviceTree.AddChild(adapter, "PotGal S1287 COM34 ADDR:12 EOS:0 GPIB");
    auto texts = [](const QListWidget* list) {
        QStringList t;
        for (int i = 0; i < list->count(); ++i)
            t << list->item(i)->text();
        return t;
    };
    // The multimeter, then the impedance analyser, then the potentiostat, whatever their order in
    // the tree.
    EXPECT_EQ(texts(Tool<TGpibTerminal>().Instruments),
              QStringList({KKeithleyLine, "Imp.Spectrometer mf-dev1234 127.0.0.1 8004 API",
                           "PotGal S1287 COM34 ADDR:12 EOS:0 GPIB"}));
    // The serial GSC controllers first, then the serial ELFLOW ones, then those on FLOWDDE.
    EXPECT_EQ(texts(Tool<TMassFlowTool>().Controllers),
              QStringList({KGscLine, "MassFlowController GSC COM6 ADDR:2",
                           "MassFlowController ELFLOW COM10 ADDR:3", KSerialElflowLine, KElflowLine,
                           "MassFlowController ELFLOW FLOWDDE ADDR:2"}));
    TFurnaceTool& furnace = Tool<TFurnaceTool>();
    EXPECT_EQ(texts(furnace.Furnaces),
              QStringList({KFurnaceLine, "Eurotherm 2204 COM5 ADDR:2", "Eurotherm 2416 COM5 ADDR:3"}));

    // A change of the devices reaches the shown list; the chosen line stays chosen.
    Choose(furnace.Furnaces, "Eurotherm 2204 COM5 ADDR:2");
    int last = -1;
    // The index of the last tree node with that text is kept, so exactly one node is removed.
    for (int i = 0; i < session.DeviceTree.Count(); ++i)
        if (session.DeviceTree.Node(i).Text == QLatin1String("Eurotherm 2416 COM5 ADDR:3"))
            last = i;
    ASSERT_GE(last, 0);
    session.DeviceTree.Remove(last);
    session.SetDevicesValidated(true); // tells the pages that the devices changed
    EXPECT_EQ(texts(furnace.Furnaces), QStringList({KFurnaceLine, "Eurotherm 2204 COM5 ADDR:2"}));
    // The line chosen before the removal is still the selected one after the list is rebuilt.
    EXPECT_EQ(SelectedLine(furnace.Furnaces), QStringLiteral("Eurotherm 2204 COM5 ADDR:2"));
}

TEST_F(DeviceTools, GpibTerminalFramesAdapterAndInstrumentLines) {
    TGpibTerminal& t = Tool<TGpibTerminal>();
    Choose(t.Instruments, KKeithleyLine);
    const struct {
        const char* command;
        bool wait;
        QByteArray sentLast; // the bytes the adapter received last
        const char* response;
        const char* status;
    } cases[] = {
        // An adapter command: CR LF, read at once, whatever the flag says.
        {"++ver", false, "++ver\r\n", "Prologix GPIB-USB Controller version 6.107", ""},
        // An instrument line: CR, then "++read eoi" only when waiting.
        {"*IDN?", true, "*IDN?\r++read eoi\r", TSimKeithley2000::Identification, ""},
        {"*IDN?", false, "*IDN?\r", "", "Exit read/write without waiting for reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Each case sets the command and the wait flag before Send, so each history entry below
        // carries its own flag.
        t.Command->setText(c.command);
        t.WaitForResponse->setChecked(c.wait);
        Click(t.Send);
        // A line sent without waiting may still be on its way.
        EXPECT_TRUE(QTest::qWaitFor([&] { return AdapterInput().endsWith(c.sentLast); }, 2000))
            << AdapterInput().right(40).toStdString();
        const QStringList memo = Lines(t.Memo);
        ASSERT_GE(memo.size(), 2);
        // Every send ends the memo with a Response line and then a Status line. The status is
        // empty when the reply was read.
        EXPECT_EQ(memo.at(memo.size() - 2), QStringLiteral("Response :") + c.response);
        EXPECT_EQ(memo.last(), QStringLiteral("Status   :") + c.status);
    }
    // The address comes from ADDR:4 in the chosen line.
    EXPECT_EQ(t.AddressInfo->text(), QStringLiteral("Selected Instrument GPIB address: 4"));
    // The adapter was set up for the instrument (EOT and automatic reading are off already).
    const QList<QByteArray> lines = AdapterLines();
    for (const char* setting : {"++eoi 1", "++addr 4", "++eos 0"})
        EXPECT_TRUE(lines.contains(setting)) << setting;

    // The history keeps each command with its flag; a chosen line is sent again, not added.
    ASSERT_EQ(t.History->count(), 3);
    EXPECT_FALSE(TGpibTerminal::HistoryWaits(t.History->item(0)));
    EXPECT_TRUE(TGpibTerminal::HistoryWaits(t.History->item(1)));
    EXPECT_FALSE(TGpibTerminal::HistoryWaits(t.History->item(2)));
    // Clicking an entry puts both its command and its flag back into the fields.
    ClickItem(t.History, 1);
    EXPECT_EQ(t.Command->text(), QStringLiteral("*IDN?"));
    EXPECT_TRUE(t.WaitForResponse->isChecked());
    Click(t.Send);
    // Sending an entry that was picked from the history adds nothing new.
    EXPECT_EQ(t.History->count(), 3);
    EXPECT_EQ(Lines(t.Memo).at(Lines(t.Memo).size() - 2),
              QStringLiteral("Response :") + TSimKeithley2000::Identification);
    // Typing makes a new line.
    t.Command->setFocus();
    // Any edit deselects the history entry, so the next send is added as a new entry, "*IDN".
    QTest::keyClick(t.Command, Qt::Key_Backspace);
    EXPECT_TRUE(t.History->selectedItems().isEmpty());
    Click(t.Send);
    ASSERT_EQ(t.History->count(), 4);
    EXPECT_EQ(t.History->item(3)->text(), QStringLiteral("*IDN"));
}

TEST_F(DeviceTools, GpibTerminalRefusesLanAndAnswersForAVanishedAdapter) {
    TTavloSession& session = window->Session();
    const int lan = session.DeviceTree.AddRoot("LAN");
    session.DeviceTree.AddChild(lan, "Multimeter DMM6500 127.0.0.1 5025 LAN");
    session.SetDevicesValidated(true);
    TGpibTerminal& t = Tool<TGpibTerminal>();
    t.Command->setText("*IDN?");
    Click(t.Send);
    // Send with no instrument chosen gives this message and nothing else.
    EXPECT_EQ(ui.Messages().value(0), QStringLiteral("No instrument selected, cannot send"));
    const qsizetype before = AdapterLines().size();
    Choose(t.Instruments, "Multimeter DMM6500 127.0.0.1 5025 LAN");
    Click(t.Send);
    EXPECT_EQ(ui.Messages().value(1),
              QStringLiteral("Tool does not currently work with LAN type instruments"));
    // The refused LAN send wrote nothing to the adapter, the memo or the history.
    EXPECT_EQ(AdapterLines().size(), before);
    EXPECT_TRUE(t.Memo->toPlainText().isEmpty());
    EXPECT_EQ(t.History->count(), 0);

    // The adapter's port disappears: the memo says so.
    lab.RemovePort("COM33");
    Choose(t.Instruments, KKeithleyLine);
    t.WaitForResponse->setChecked(true);
    Click(t.Send);
    EXPECT_EQ(Lines(t.Memo).last(), QStringLiteral("Status   :Failed to setup Com port, port missing: No such file or directory"));
    // A failed send still enters the history.
    EXPECT_EQ(t.History->count(), 1);
}

TEST_F(DeviceTools, ComTerminalSendsTextAndBytesAndLogsTheReply) {
    TComTerminal& t = Tool<TComTerminal>();
    Click(t.SendAscii);
    // With no port chosen, the COM terminal writes its complaint into the log, not as a message.
    EXPECT_EQ(Lines(t.Log).last(), QStringLiteral("Select COM port to send data to"));
    auto listed = [&] {
        QStringList ports;
        for (int i = 0; i < t.Ports->count(); ++i)
            ports << t.Ports->item(i)->text();
        return ports;
    };
    // Listed when the page shows; "Get COM ports" lists them again.
    for (const char* port : {"COM5", "COM6", "COM7", "COM8", "COM9", "COM10", "COM33"})
        EXPECT_TRUE(listed().contains(port)) << port;
    // Natural order sorts by the number, so COM9 comes before COM33. Plain text order would put
    // COM33 first, because '3' sorts before '9'.
    EXPECT_LT(listed().indexOf("COM9"), listed().indexOf("COM33")); // natural order
    lab.RemovePort("COM7");
    // "Get COM ports" asks again, so the removed COM7 disappears while the others stay.
    Click(t.GetPorts);
    EXPECT_FALSE(listed().contains("COM7"));
    EXPECT_TRUE(listed().contains("COM33"));

    // Text with CR to the oxygen sensor, read back.
    Choose(t.Ports, "COM8");
    t.AsciiCommand->setText("OXY");
    t.Log->clear();
    Click(t.SendAscii);
    QStringList log = Lines(t.Log);
    // A read-back logs five lines: what was sent, a heading, the reply as text, the byte count and
    // its first word in decimal.
    ASSERT_EQ(log.size(), 5) << t.Log->toPlainText().toStdString();
    EXPECT_EQ(log[0], QStringLiteral("    Sent: OXY to COM8"));
    EXPECT_EQ(log[1], QStringLiteral("Received  "));
    EXPECT_TRUE(log[2].startsWith("                       ASCII : 2.09")) << log[2].toStdString();
    EXPECT_TRUE(log[2].endsWith("E-01"));
    EXPECT_EQ(log[3], QStringLiteral("              Bytes received : 10"));
    EXPECT_EQ(log[4], QStringLiteral(" Decimal value of first word : 0"));

    // Bytes and other terminators to the receiver, not read back.
    Choose(t.Ports, "COM9");
    // The COM9 receiver never answers, so reading back is turned off.
    t.ReadBack->setChecked(false);
    const struct {
        bool binary;
        const char* text;
        const char* terminator;
        QByteArray received;
    } cases[] = {
        {true, "1 2 x 3", "", QByteArray("\x01\x02", 2)}, // up to the first non-number
        {true, "300", "", QByteArray("\x2c", 1)},          // low 8 bits
        {true, "7 255 256 -1 9", "", QByteArray("\x07\xff\x00", 3)},
        {false, "SP 12", "", "SP 12\r"},
        {false, "SP 12", "#", "SP 12#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        {
            auto lock = lab.Lock();
            // The receiver's bytes are cleared before each case, so each comparison sees only that
            // case.
            receiver->Bytes.clear();
        }
        t.Terminator->setText(c.terminator);
        (c.binary ? t.BinaryValues : t.AsciiCommand)->setText(c.text);
        t.Log->clear();
        Click(c.binary ? t.SendBinary : t.SendAscii);
        // Polls for up to two seconds until at least as many bytes as expected have arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto lock = lab.Lock();
            return receiver->Bytes.size() >= c.received.size();
        }, 2000));
        {
            auto lock = lab.Lock();
            EXPECT_EQ(receiver->Bytes, c.received);
        }
        // The newest history entry is the text just sent, for both kinds of send.
        EXPECT_EQ(t.History->item(t.History->count() - 1)->text(), QString::fromLatin1(c.text));
        // A binary send logs a "Sent:" line. A text send without read-back logs only the status
        // that nothing was awaited.
        if (c.binary)
            EXPECT_EQ(Lines(t.Log).value(0),
                      QStringLiteral("    Sent: ") + c.text + QStringLiteral(" (as binary values) to COM9"));
        else
            EXPECT_EQ(Lines(t.Log).value(0),
                      QStringLiteral("No result, response status: Exit read/write without waiting for reply"));
    }
    // Settings the port cannot take are named in the log; nothing is sent.
    t.StopBits->setCurrentIndex(1);
    Click(t.SendAscii);
    EXPECT_TRUE(Lines(t.Log).last().startsWith("Stop bits 1 (one and a half) cannot be used"));
    t.StopBits->setCurrentIndex(2); // two stop bits are fine
    t.BaudRate->setText("fast");
    Click(t.SendAscii);
    // A baud rate that is not a positive whole number is refused the same way.
    EXPECT_EQ(Lines(t.Log).last(), QStringLiteral("Baud rate is not a positive whole number: fast"));
    t.BaudRate->setText("9600");
    {
        auto lock = lab.Lock();
        EXPECT_EQ(receiver->Bytes, QByteArray("SP 12#")); // the last case's, nothing since
    }
    // Nothing to send: no number before the first other item.
    t.BinaryValues->setText("x 1");
    // "x" comes first, so there is no value at all to send.
    Click(t.SendBinary);
    EXPECT_EQ(Lines(t.Log).last(), QStringLiteral("No 8 bit values to send in: x 1"));

    // A Modbus request as bytes to the mass-flow line, read back: the alarm word.
    {
        auto lock = lab.Lock();
        // 0x0123 is 291 in decimal, the first word the log shows for the reply.
        modbus.Gsc1->AlarmBits = 0x0123;
    }
    // A Modbus request for one register at the GSC alarm address, written as decimal byte values
    // for the binary field.
    const QByteArray frame = Modbus::ReadRegistersFrame(1, GscRegister::Alarms, 1);
    QStringList numbers;
    for (const char b : frame)
        numbers << QString::number(static_cast<uint8_t>(b));
    Choose(t.Ports, "COM6");
    t.ReadBack->setChecked(true);
    t.BinaryValues->setText(numbers.join(u' '));
    t.Log->clear();
    Click(t.SendBinary);
    log = Lines(t.Log);
    ASSERT_EQ(log.size(), 5) << t.Log->toPlainText().toStdString();
    EXPECT_EQ(log[0], QStringLiteral("    Sent: ") + numbers.join(u' ') +
                          QStringLiteral(" (as binary values) to COM6"));
    EXPECT_EQ(log[3], QStringLiteral("              Bytes received : 7"));
    EXPECT_EQ(log[4], QStringLiteral(" Decimal value of first word : 291"));

    // A history line goes back into both fields.
    ClickItem(t.History, 0);
    EXPECT_EQ(t.AsciiCommand->text(), QStringLiteral("OXY"));
    EXPECT_EQ(t.BinaryValues->text(), QStringLiteral("OXY"));

    // A port that vanished is reported in the log.
    lab.RemovePort("COM8");
    Choose(t.Ports, "COM8");
    Click(t.SendAscii);
    EXPECT_EQ(Lines(t.Log).last(),
              QStringLiteral("No result, response status: Failed to setup Com port, port missing: No such file or directory"));
}

TEST_F(DeviceTools, FurnaceToolNeedsValidatedDevicesAndAChosenFurnace) {
    TFurnaceTool& t = Tool<TFurnaceTool>();
    // Not validated: the read is refused, with the first of the three messages below.
    window->Session().SetDevicesValidated(false);
    Click(t.ReadOperational);
    window->Session().SetDevicesValidated(true);
    // Validated again but no furnace chosen, so both the read and the write are refused, each with
    // its own message.
    Click(t.ReadOperational);
    Click(t.WritePid);
    EXPECT_EQ(ui.Messages(), QStringList({"Devices not validated, cannot comply.",
                                          "No furnace selected, cannot read",
                                          "No furnace selected, cannot write"}));
    auto lock = lab.Lock();
    // None of the three clicks reached the furnace line.
    EXPECT_TRUE(modbus.FurnaceLine->Frames.isEmpty());
}

TEST_F(DeviceTools, FurnaceToolReadsAndWritesTheControllerRegisters) {
    {
        // Known values in the simulated controller, set under the lock before the tool reads them.
        auto lock = lab.Lock();
        TSimEurotherm& f = *modbus.Furnace3208;
        f.TargetSetpoint = 350;
        f.WorkingSetpoint = 120;
        f.RampRate = 1;
        f.RampUnit = 1; // per hour: the working setpoint stays near 120
        f.SetpointHighLimit = 900;
        f.TimerType = 2;
        f.NoiseDegrees = 0;
    }
    TFurnaceTool& t = Tool<TFurnaceTool>();
    Choose(t.Furnaces, KFurnaceLine);
    Click(t.ReadOperational);
    // The simulated furnace sits near room temperature. Two degrees of slack cover its reading.
    EXPECT_NEAR(t.Temperature->text().toInt(), 25, 2);
    EXPECT_EQ(t.TargetSetpoint->text(), QStringLiteral("350"));
    EXPECT_EQ(t.CurrentSetpoint->text(), QStringLiteral("120"));
    EXPECT_EQ(t.RampRate->text(), QStringLiteral("1"));
    EXPECT_EQ(t.SetpointHighLimit->text(), QStringLiteral("900"));
    Click(t.ReadPid);
    // The simulated controller's PID values, read as shown.
    EXPECT_EQ(QStringList({t.ProportionalP->text(), t.IntegralI->text(), t.DerivateD->text()}),
              QStringList({"20", "240", "40"}));
    Click(t.ReadConfiguration);
    EXPECT_EQ(t.TimerType->text(), QStringLiteral("2"));
    EXPECT_EQ(t.RampUnit->text(), QStringLiteral("1"));
    EXPECT_TRUE(ui.Messages().isEmpty());

    // Written values are rounded half to even; No writes nothing.
    const struct {
        const char* target;
        const char* ramp;
        bool yes;
        int targetWritten, rampWritten;
    } cases[] = {{"402.5", "7.5", false, 350, 1}, {"402.5", "7.5", true, 402, 8},
                 {"403.5", "6.5", true, 404, 6}, {"500.49", "0.51", true, 500, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        t.TargetSetpoint->setText(c.target);
        t.RampRate->setText(c.ramp);
        // One answer is queued per write, because each operational write asks first.
        ui.QueueAnswer(c.yes);
        Click(t.WriteOperational);
        // Writes await no reply: the last one may still be on its way.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            auto lock = lab.Lock();
            return modbus.Furnace3208->TargetSetpoint == c.targetWritten &&
                   modbus.Furnace3208->RampRate == c.rampWritten;
        }, 1000));
        auto lock = lab.Lock();
        EXPECT_EQ(modbus.Furnace3208->TargetSetpoint, c.targetWritten);
        EXPECT_EQ(modbus.Furnace3208->RampRate, c.rampWritten);
    }
    // One question for each of the four writes, including the one answered No.
    ASSERT_EQ(ui.Questions().size(), 4);
    EXPECT_EQ(ui.QuestionTitles().value(1), QStringLiteral("Confirm action"));
    // The question shows the values after rounding, 402 and 8, not the typed 402.5 and 7.5.
    EXPECT_EQ(ui.Questions().value(1),
              QStringLiteral("Are you sure to apply?\n\nFurnace: Eurotherm 3208 COM5 ADDR:1\n"
                             "Target temperature: 402\nRamp rate: 8\n\n"
                             "Confirm what unit the furnace uses for ramp rate. It may be degrees "
                             "or fractions of degree per second, per minute or per hour, depending "
                             "of the furnace model and settings"));

    // PID without a question; configuration with one.
    t.ProportionalP->setText("21.5");
    t.IntegralI->setText("300");
    t.DerivateD->setText("0.5");
    // The PID write asks nothing. Its values are rounded half to even, so 21.5 becomes 22, 300
    // stays and 0.5 becomes 0.
    Click(t.WritePid);
    t.TimerType->setText("0");
    t.RampUnit->setText("2");
    ui.QueueAnswer(true);
    Click(t.WriteConfiguration);
    EXPECT_EQ(ui.Questions().value(4), QStringLiteral("Are you sure to apply?"));
    // The configuration write comes last, so once RampUnit reads 2 the PID values are in place as
    // well.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        auto lock = lab.Lock();
        return modbus.Furnace3208->RampUnit == 2;
    }, 1000));
    {
        auto lock = lab.Lock();
        const TSimEurotherm& f = *modbus.Furnace3208;
        EXPECT_EQ(f.ProportionalBand, 22);
        EXPECT_EQ(f.IntegralTime, 300);
        EXPECT_EQ(f.DerivativeTime, 0);
        EXPECT_EQ(f.TimerType, 0);
        EXPECT_EQ(f.RampUnit, 2);
    }

    // A field that is no number, or out of range, writes nothing.
    t.TargetSetpoint->setText("hot");
    // No number: the write stops before its question, so the question count stays at five.
    Click(t.WriteOperational);
    t.RampUnit->setText("129");
    // 129 is outside 0..128 and is refused the same way, again without a question.
    Click(t.WriteConfiguration);
    EXPECT_EQ(ui.Messages().value(0), QStringLiteral("Target setpoint is not a number: hot\nNothing was written."));
    EXPECT_EQ(ui.Messages().value(1),
              QStringLiteral("Ramp unit (@531) must lie between 0 and 128: 129\nNothing was written."));
    EXPECT_EQ(ui.Questions().size(), 5);
}

TEST_F(DeviceTools, FurnaceToolReportsAControllerThatDoesNotAnswer) {
    TFurnaceTool& t = Tool<TFurnaceTool>();
    Choose(t.Furnaces, KFurnaceLine);
    Click(t.ReadOperational);
    // A first successful read, so the failure below is seen against values that were filled in.
    ASSERT_NE(t.TargetSetpoint->text(), QStringLiteral("0"));
    {
        auto lock = lab.Lock();
        modbus.Furnace3208->Faults.NoAnswer = true;
    }
    // With NoAnswer set, the configuration read fails. The fields show what the test checks, and
    // one message names the furnace.
    Click(t.ReadConfiguration);
    EXPECT_EQ(t.TimerType->text(), QStringLiteral("128"));
    EXPECT_EQ(t.RampUnit->text(), QStringLiteral("128"));
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages()[0].startsWith("Reading Eurotherm 3208 COM5 ADDR:1 failed: "));

    // The port vanishes: every field reads 0 again and the message says so.
    lab.RemovePort("COM5");
    // With the port gone, every operational field is reset to 0 and the message gives the port
    // error.
    Click(t.ReadOperational);
    for (QLineEdit* field : {t.Temperature, t.TargetSetpoint, t.CurrentSetpoint, t.RampRate,
                             t.SetpointHighLimit})
        EXPECT_EQ(field->text(), QStringLiteral("0")) << field->accessibleName().toStdString();
    EXPECT_EQ(ui.Messages().value(1),
              QStringLiteral("Reading Eurotherm 3208 COM5 ADDR:1 failed: Failed to setup Com port, port missing: No such file or directory"));
}

TEST_F(DeviceTools, MassFlowToolReadsAGscWithItsGasList) {
    TMassFlowTool& t = Tool<TMassFlowTool>();
    {
        auto lock = lab.Lock();
        // Active gas and table index both set to 3, which the tool shows as O2.
        modbus.Gsc1->ActiveGas = modbus.Gsc1->GasTableIndex = 3;
        modbus.Gsc1->Setpoint = modbus.Gsc1->Flow = 0.3f; // shown as the float's digits
        modbus.Gsc1->NoiseFraction = 0;
    }
    Choose(t.Controllers, KGscLine);
    // Choosing a controller alone reads nothing, so Range still shows NAN.
    EXPECT_EQ(t.Range->text(), QStringLiteral("NAN"));
    // Read-and-clear is enabled for a GSC controller and, further on, disabled for ELFLOW ones.
    EXPECT_TRUE(t.ReadAndClear->isEnabled());
    ClickGsc(t.ReadValues);
    EXPECT_TRUE(ui.Messages().isEmpty() || ui.Messages().last() != KBusy);
    EXPECT_TRUE(OtherMessages().isEmpty()) << ui.Messages().join('\n').toStdString();
    EXPECT_EQ(t.SerialNumber->text(), QStringLiteral("123456789"));
    EXPECT_EQ(t.MeasuredGas->text(), QStringLiteral("O2"));
    EXPECT_EQ(t.Unit->text(), QStringLiteral("ln/min"));
    // NumberText writes numbers the way the fields show them, so the check does not depend on the
    // separator.
    EXPECT_EQ(t.Range->text(), NumberText(5));
    EXPECT_EQ(t.TargetFlow->text(), NumberText(0.3));
    QStringList gases;
    QList<int> numbers;
    for (int i = 0; i < t.ActiveGas->count(); ++i) {
        gases << t.ActiveGas->itemText(i);
        numbers << t.ActiveGas->itemData(i).toInt();
    }
    // The gas list comes from the controller's table, with each gas number stored as item data.
    EXPECT_EQ(gases, QStringList({"N2", "O2", "Ar", "CO2", "H2 5/Ar", "Air"}));
    EXPECT_EQ(numbers, QList<int>({2, 3, 4, 5, 6, 9}));
    EXPECT_EQ(t.ActiveGas->currentText(), QStringLiteral("O2"));
    {
        auto lock = lab.Lock(); // the active gas was put back after walking the table
        EXPECT_EQ(modbus.Gsc1->GasTableIndex, 3);
        EXPECT_EQ(modbus.Gsc1->ActiveGas, 3);
    }

    // Writing the target flow (in the user's number format) and another gas, then reading again.
    TDecimalSeparatorScope comma(u',');
    // "2,5" is read in the user's format as 2.5. Ar is gas number 4.
    t.TargetFlow->setText("2,5");
    t.ActiveGas->setCurrentIndex(t.ActiveGas->findText("Ar"));
    // Writing also sets the gas and then reads the values again, so the fields show Ar below.
    ClickGsc(t.WriteValue);
    EXPECT_TRUE(OtherMessages().isEmpty()) << ui.Messages().join('\n').toStdString();
    {
        auto lock = lab.Lock();
        EXPECT_FLOAT_EQ(modbus.Gsc1->Setpoint, 2.5f);
        EXPECT_EQ(modbus.Gsc1->GasTableIndex, 4);
        EXPECT_EQ(modbus.Gsc1->ActiveGas, 4);
    }
    EXPECT_EQ(t.MeasuredGas->text(), QStringLiteral("Ar"));
    EXPECT_EQ(t.ActiveGas->currentText(), QStringLiteral("Ar"));

    // Choosing another controller empties the fields.
    Choose(t.Controllers, "MassFlowController GSC COM6 ADDR:2");
    EXPECT_TRUE(t.SerialNumber->text().isEmpty());
    EXPECT_EQ(t.TargetFlow->text(), QStringLiteral("NAN"));
    EXPECT_EQ(t.ActiveGas->count(), 0);
    Click(t.WriteValue);
    // The empty target reads NAN, and a NAN target is refused before anything is sent.
    EXPECT_EQ(ui.Messages().last(), QStringLiteral("Target flow is not a number: NAN\nNothing was written."));
}

TEST_F(DeviceTools, MassFlowToolReportsBothWriteFailuresAndABusyDevice) {
    TMassFlowTool& t = Tool<TMassFlowTool>();
    Choose(t.Controllers, KGscLine);
    ClickGsc(t.ReadValues);
    ASSERT_GT(t.ActiveGas->count(), 0);
    {
        auto lock = lab.Lock();
        modbus.Gsc1->Faults.NoAnswer = true;
    }
    const qsizetype first = ui.Messages().size();
    // With NoAnswer set, the read ends in one busy message. The values read before it are kept.
    Click(t.ReadValues);
    EXPECT_EQ(ui.Messages().mid(first), QStringList({KBusy}));
    EXPECT_EQ(t.SerialNumber->text(), QStringLiteral("123456789")); // nothing lost

    lab.RemovePort("COM6");
    t.TargetFlow->setText(NumberText(1));
    // With the port gone, the write gives the three messages that follow the earlier busy report.
    Click(t.WriteValue);
    EXPECT_EQ(ui.Messages().mid(first),
              QStringList({"Unable to communicate, device possibly busy",
                           "Sending new flow value failed, plese retry. If MFM then no problem, it "
                           "has not setpoint to set",
                           "Changing gas calibration failed, please reset in Red-Y software.",
                           "Unable to communicate, device possibly busy"}));
}

TEST_F(DeviceTools, ReadAndClearListsEverySetAlarmBit) {
    TMassFlowTool& t = Tool<TMassFlowTool>();
    Choose(t.Controllers, KGscLine);
    const QString restart = QStringLiteral("Restart device to clear errors");
    const struct {
        uint16_t mask;
        QStringList lines;
    } cases[] = {
        {0, {"No errors found"}},
        {0x0001 | 0x0040 | 0x0800,
         {"Error bitmask: 2113", "",
          "0) Power-up alarm. If the instrument is switched off with activated Power-up alarm and "
          "switched on again, then the active setpoint will be the readjusted power-up setpoint. "
          "(see parameter power-up alarm setpoint). This status will only be checked at power-up.",
          "",
          "11) The sensor serial number does not match the loaded gas data. The valve is closed, "
          "the actual value is set to 0.",
          "", restart}},
        {0x0400 | 0x0080 | 0x0008,
         {"Error bitmask: 1160", "",
          "3) No gas / jammed valve alarm. Raised if at a valve control signal of 100% (valve "
          "electrically fully open) no gas flow is measured. This alarm is only active if the "
          "instrument is a flow controller.",
          "7) EEPROM access check. Raised if access errors to the EEPROM are detected. In this case "
          "the correct function of the instrument is no longer guaranteed.",
          "10) Current input overload. Raised if current at analog input exceeds 25mA.", "", restart}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mask);
        {
            auto lock = lab.Lock();
            modbus.Gsc1->AlarmBits = c.mask;
        }
        // The alarms memo is passed, so a busy answer is detected there and the click is retried.
        ClickGsc(t.ReadAndClear, t.Alarms);
        EXPECT_EQ(Lines(t.Alarms), c.lines);
    }
    // Every bit: one line each, bits 6, 8 and 9 empty.
    {
        auto lock = lab.Lock();
        // 0x0FFF sets bits 0 to 11.
        modbus.Gsc1->AlarmBits = 0x0FFF;
    }
    ClickGsc(t.ReadAndClear, t.Alarms);
    const QStringList all = Lines(t.Alarms);
    // The bitmask line and an empty line, one line per bit, then an empty line and the restart
    // hint.
    ASSERT_EQ(all.size(), 2 + 12 + 2) << t.Alarms->toPlainText().toStdString();
    for (int bit = 0; bit < 12; ++bit) {
        const QString line = all[2 + bit];
        if (bit == 6 || bit == 8 || bit == 9)
            EXPECT_TRUE(line.isEmpty()) << bit;
        else
            EXPECT_TRUE(line.startsWith(QString::number(bit) + QStringLiteral(") "))) << bit;
    }
    // Index 6 holds bit 4 because of the two lines above the bits.
    EXPECT_TRUE(all[6].startsWith("4) No reaction."));
    EXPECT_TRUE(all[7].startsWith("5) Sensor communication error."));
    // A controller that does not answer.
    {
        auto lock = lab.Lock();
        modbus.Gsc1->Faults.NoAnswer = true;
    }
    // A plain click, since the busy answer is the expected outcome here.
    Click(t.ReadAndClear);
    EXPECT_EQ(Lines(t.Alarms).value(0), QStringLiteral("Unable to communicate, device possibly busy"));
    // The busy line is followed by one more line.
    EXPECT_EQ(Lines(t.Alarms).size(), 2); // and the reason
    // Alarm bits belong to GSC controllers.
    Choose(t.Controllers, KElflowLine);
    // For an ELFLOW controller, read-and-clear is disabled.
    EXPECT_FALSE(t.ReadAndClear->isEnabled());
}

TEST_F(DeviceTools, MassFlowToolReadsAndWritesAnElflowThroughTheFlowServer) {
    TMassFlowTool& t = Tool<TMassFlowTool>();
    {
        auto lock = lab.Lock();
        // The flow server writes its numbers with a comma. The tool must still read them.
        modbus.FlowServer->DecimalSeparator = ',';
        modbus.FlowServer->Channels[1].Setpoint = 40;
    }
    // Starts the engine timer, which the test later expects to be running again after the writes.
    window->Start();
    Choose(t.Controllers, KElflowLine);
    Click(t.ReadValues);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join('\n').toStdString();
    EXPECT_EQ(t.SerialNumber->text(), QStringLiteral("M21212345A"));
    EXPECT_EQ(t.MeasuredGas->text(), QStringLiteral("N2"));
    EXPECT_EQ(t.Unit->text(), QStringLiteral("mln/min"));
    EXPECT_EQ(t.Range->text(), NumberText(200));
    EXPECT_EQ(t.Totalizer->text(), NumberText(0));
    EXPECT_EQ(t.TargetFlow->text(), NumberText(40));
    double flow = -1;
    // The measured flow field holds a readable number, not NAN.
    EXPECT_TRUE(ReadNumber(t.MeasuredFlow, flow));
    EXPECT_GE(flow, 0);

    // The rounded target flow is poked; the engine timer runs again afterwards.
    for (const auto& [text, poked] : {std::pair{12.5, 12.0}, std::pair{13.5, 14.0}}) {
        t.TargetFlow->setText(NumberText(text));
        Click(t.WriteValue);
        auto lock = lab.Lock();
        EXPECT_EQ(modbus.FlowServer->Channels[1].Setpoint, poked);
        // QByteArray::number(12.0) gives "12", the text expected after the P(9) poke.
        EXPECT_TRUE(modbus.FlowServer->Lines.contains("POKE P(9) " + QByteArray::number(poked)));
    }
    EXPECT_TRUE(window->Session().TimerActive());
    EXPECT_TRUE(ui.Messages().isEmpty());

    // A channel that does not answer, a refused poke.
    {
        auto lock = lab.Lock();
        modbus.FlowServer->Channels[1].Unreadable = true;
    }
    Click(t.ReadValues);
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages()[0].startsWith("Unable to communicate, device possibly busy"));
    // After a failed read, Range shows NAN rather than the old value.
    EXPECT_EQ(t.Range->text(), QStringLiteral("NAN"));
    t.TargetFlow->setText(NumberText(20));
    Click(t.WriteValue);
    ASSERT_EQ(ui.Messages().size(), 2);
    // The refused poke comes back as the second message.
    EXPECT_TRUE(ui.Messages()[1].startsWith("Sending new flow value failed"));
}

TEST_F(DeviceTools, MassFlowToolReadsAndWritesAnElflowOnItsSerialPort) {
    TMassFlowTool& t = Tool<TMassFlowTool>();
    {
        auto lock = lab.Lock();
        // The setpoint in the controller's own counts, where 32000 is full capacity.
        modbus.Elflow2->Setpoint = 8000;
    }
    // Starts the engine timer, which must still be running after the writes, as checked below.
    window->Start();
    Choose(t.Controllers, KSerialElflowLine);
    EXPECT_FALSE(t.ReadAndClear->isEnabled());
    Click(t.ReadValues);
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join('\n').toStdString();
    EXPECT_EQ(t.SerialNumber->text(), QStringLiteral("M21298765B"));
    EXPECT_EQ(t.MeasuredGas->text(), QStringLiteral("O2"));
    EXPECT_EQ(t.Unit->text(), QStringLiteral("mln/min"));
    EXPECT_EQ(t.Range->text(), NumberText(50));
    // NAN because this controller has no totalizer value.
    EXPECT_EQ(t.Totalizer->text(), QStringLiteral("NAN")); // not an item of the controller
    EXPECT_EQ(t.TargetFlow->text(), NumberText(8000));
    double flow = -1;
    EXPECT_TRUE(ReadNumber(t.MeasuredFlow, flow));
    EXPECT_GE(flow, 0);

    // The rounded target flow is the controller's setpoint (32000 = 100 %); the values are
    // read again after it. The engine timer is left alone.
    for (const auto& [text, written] : {std::pair{12.5, 12}, std::pair{24000.0, 24000}}) {
        t.TargetFlow->setText(NumberText(text));
        Click(t.WriteValue);
        // After the write the values are read again, so the field shows the rounded setpoint the
        // controller now holds.
        EXPECT_EQ(t.TargetFlow->text(), NumberText(written));
        auto lock = lab.Lock();
        EXPECT_EQ(modbus.Elflow2->Setpoint, written);
    }
    EXPECT_TRUE(window->Session().TimerActive());
    EXPECT_TRUE(ui.Messages().isEmpty()) << ui.Messages().join('\n').toStdString();

    // Beyond 100 %: nothing is sent, the reason is shown.
    t.TargetFlow->setText(NumberText(40000));
    Click(t.WriteValue);
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages()[0].startsWith("Sending new flow value failed"));
    // 40000 is beyond the 32000 limit. Nothing is sent and the message gives the allowed range.
    EXPECT_TRUE(ui.Messages()[0].endsWith("40000 is outside 0 ... 32000 (0 ... 100 % of the capacity)"))
        << ui.Messages()[0].toStdString();
    {
        auto lock = lab.Lock();
        // The refused write left the previous setpoint.
        EXPECT_EQ(modbus.Elflow2->Setpoint, 24000);
        modbus.Elflow2->Silent = true;
    }
    // A controller that does not answer: the fields say NAN, the message says why.
    Click(t.ReadValues);
    ASSERT_EQ(ui.Messages().size(), 2);
    // A silent controller gives the busy text plus the parameter that timed out and the wait used.
    EXPECT_EQ(ui.Messages()[1], KBusy + QStringLiteral("\n\nELFLOW COM10 ADDR:4, P(92) serial number: "
                                                       "no answer within 1000 ms"));
    EXPECT_EQ(t.Range->text(), QStringLiteral("NAN"));
    EXPECT_EQ(t.MeasuredFlow->text(), QStringLiteral("NAN"));
    EXPECT_TRUE(t.SerialNumber->text().isEmpty());
}

// Every tool waits for a running engine run before it talks to a device: nothing of its
// exchange reaches the laboratory while the run is under way.
TEST_F(DeviceTools, ToolsWaitForTheEngineRun) {
    TTavloSession& session = window->Session();
    TMeasurement* m = window->NewMeasurement();
    // The measurement must use the window's device setup, or its run would not use the lab's
    // devices.
    m->SetDeviceSetup(session.DeviceSetupID());
    m->MultiTimeout = 2;
    // A silent address makes each run take a while.
    TMeasurementNode* silent = AddNewNode(*m);
    silent->NodeType = "M2";
    silent->Active = true;
    // Nothing answers at address 21. Each run waits on this node, which keeps it going long enough
    // for a tool click.
    silent->Instrument = "Multimeter K2000 COM33 ADDR:21 EOS:0 GPIB";
    silent->GPIBBeforePoint = ":MEAS?";

    // Each tool is prepared before any run starts: a line chosen and a command set.
    TGpibTerminal& gpib = Tool<TGpibTerminal>();
    Choose(gpib.Instruments, KKeithleyLine);
    gpib.Command->setText("*RST");
    gpib.WaitForResponse->setChecked(false);
    TComTerminal& com = Tool<TComTerminal>();
    Click(com.GetPorts);
    Choose(com.Ports, "COM9");
    com.ReadBack->setChecked(false);
    com.AsciiCommand->setText("HELLO");
    TFurnaceTool& furnace = Tool<TFurnaceTool>();
    Choose(furnace.Furnaces, KFurnaceLine);
    TMassFlowTool& flow = Tool<TMassFlowTool>();
    Choose(flow.Controllers, KGscLine);

    const struct {
        const char* tool;
        QWidget* button;
        std::function<int()> traffic; // what the lab has received from the tool so far
    } cases[] = {
        {"GPIB", gpib.Send, [&] { auto l = lab.Lock(); return int(standard.Adapter->Lines.count("*RST")); }},
        {"COM", com.SendAscii, [&] { auto l = lab.Lock(); return int(receiver->Lines.count("HELLO")); }},
        {"Furnace", furnace.ReadOperational, [&] { auto l = lab.Lock(); return int(modbus.FurnaceLine->Frames.size()); }},
        {"Mass flow", flow.ReadValues, [&] { auto l = lab.Lock(); return int(modbus.FlowLine->Frames.size()); }},
    };
    QSignalSpy started(&session, &TTavloSession::RunStarted);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        const int runsBefore = started.count();
        // Re-activated for each case and started. The test then waits up to ten seconds for a new
        // run to begin.
        m->Active = true;
        window->Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return started.count() > runsBefore; }, 10000));
        ASSERT_TRUE(session.EngineRunning());
        const QString caption = window->windowTitle();
        // The traffic count when the click comes, while the run is under way.
        const int before = c.traffic();
        int trafficAtRunEnd = -1;
        QString captionAtRunEnd;
        // At the run's end, records the traffic and the caption. This shows whether the tool sent
        // anything during the run and what the caption said while it waited.
        const QMetaObject::Connection watch =
            QObject::connect(&session, &TTavloSession::RunFinished, window.get(), [&] {
                trafficAtRunEnd = c.traffic();
                captionAtRunEnd = window->windowTitle();
            });
        // No further run may start meanwhile: the measurement is switched off.
        m->Active = false;
        // The click returns only after the run has finished, which is when the handler above has
        // already run.
        Click(c.button);
        // The handler captures this case's locals, so it must not outlive the case.
        QObject::disconnect(watch);
        // Nothing from the tool reached the lab before the run ended.
        EXPECT_EQ(trafficAtRunEnd, before);
        EXPECT_EQ(captionAtRunEnd, QStringLiteral("Waiting measurement thread to finish"));
        EXPECT_FALSE(session.EngineRunning());
        // The tool's exchange follows within two seconds of the run's end.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.traffic() > before; }, 2000));
        // The caption is back, marked when the run brought points that are not saved.
        const auto unmarked = [](QString title) { return title.startsWith(u'*') ? title.mid(1) : title; };
        EXPECT_EQ(unmarked(window->windowTitle()), unmarked(caption));
        // A leading '*' appears exactly when the measurement holds unsaved changes.
        EXPECT_EQ(window->windowTitle().startsWith(u'*'), m->Modified());
        EXPECT_TRUE(window->isEnabled());
        // The wait leaves the window enabled and no busy state open.
        EXPECT_EQ(ui.BusyDepth(), 0);
        // The engine timer is stopped at the end of each case; the next case starts it again with
        // window->Start().
        session.StopTimer();
    }
    // Apart from busy reports, none of the four tools produced a message.
    EXPECT_TRUE(OtherMessages().isEmpty()) << ui.Messages().join('\n').toStdString();
}
