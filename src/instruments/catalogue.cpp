#include "tavlo/catalogue.h"

#include "tavlo/ansi.h"
#include "tavlo/device.h"
#include "tavlo/log.h"
#include "tavlo/numformat.h"
#include "tavlo/prologix.h"

#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

namespace {
void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

struct TCatalogueEntry {
    const char* Contains;
    const char* RoleText;
};

const TCatalogueEntry Catalogue[] = {
    {"HEWLETT-PACKARD,34970A", "Multimeter 34970A"},
    {"HEWLETT-PACKARD,34420A", "Multimeter 34420A"},
    {"HEWLETT-PACKARD,34401A", "Multimeter 34401A"},
    {"Agilent Technologies,E3642A", "Multimeter PowersupplyE3642A"},
    {"HP3458A", "Multimeter HP3458A"},
    {"HEWLETT-PACKARD,4339B", "Multimeter HP4339B"},
    {"HIOKI,3522,50", "Imp.Spectrometer Hioki_3522-50"},
    {"KEITHLEY INSTRUMENTS INC.,MODEL 2000", "Multimeter K2000"},
    {"2200-20-5", "Multimeter K2000-20-5"},
    {"2200-30-5", "Multimeter K2000-30-5"},
    {"MODEL 2400", "Multimeter K2400"},
    {"MODEL 2440", "Multimeter K2400"},
    {"KEITHLEY INSTRUMENTS INC.,MODEL 6430", "Multimeter K6430(MeasureOnly)"},
    {"KEITHLEY INSTRUMENTS INC.,MODEL 6514", "Multimeter K6514(Electrometer)"},
    {"KEITHLEY INSTRUMENTS,MODEL DMM6500", "Multimeter K6500"},
    {"Keysight Technologies,B2985B", "Multimeter KSB2985B(Electrometer)"},
    {"ALPHA Analyzer, Novocontrol", "Imp.Spectrometer NovocontrolAlphaAT"},
    {"1260 IMPEDANCE ANALYZER", "Imp.Spectrometer Solartron1260"},
};

QString FormatC(const char* format, double x) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, x);
    return QString::fromLatin1(buf);
}
} // namespace

QString IdentifyRole(const QString& answer) {
    const QString trimmed = answer.trimmed();
    QString role = QStringLiteral("U-role ") + trimmed.left(20).replace(u' ', u'_');
    for (const TCatalogueEntry& entry : Catalogue)
        if (trimmed.contains(QLatin1String(entry.Contains), Qt::CaseInsensitive))
            role = QLatin1String(entry.RoleText);
    return role;
}

QStringList KnownModelKeys() {
    return {QStringLiteral("Hioki_3522-50"),      QStringLiteral("34970A"),
            QStringLiteral("34420A"),             QStringLiteral("34401A"),
            QStringLiteral("K2000"),              QStringLiteral("K6500"),
            QStringLiteral("K2400"),              QStringLiteral("K6430(MeasureOnly)"),
            QStringLiteral("KSB2985B(Electrometer)"), QStringLiteral("Solartron1260"),
            QStringLiteral("Solartron1287"),      QStringLiteral("NovocontrolAlphaAT"),
            QStringLiteral("HP4192A"),            QStringLiteral("PowersupplyE3642A"),
            QStringLiteral("HP3458A"),            QStringLiteral("HP4339B")};
}

namespace {
// Serial-poll bits of models that do not use the message-available bit alone.
struct TReadyMaskEntry {
    const char* Key;
    int Mask;
};
constexpr TReadyMaskEntry ReadyMasks[] = {
    {"Solartron1260", 0x12}, {"Solartron1287", 0x80},      {"HP3458A", 0x80},
    {"HP4339B", 0x80},       {"NovocontrolAlphaAT", 0x01}, {"HP4192A", 0x41},
};
constexpr int MessageAvailable = 0x10;

// AC amplitude (V) and frequency (Hz) ranges of the impedance analysers.
struct TAnalyserLimitsEntry {
    const char* Key;
    TAnalyserLimits Limits;
};
constexpr TAnalyserLimitsEntry AnalyserLimits[] = {
    {"mf-dev", {0, 2.1, 0, 5000000}},
    {"Hioki_3522-50", {0.01, 5.0, 0.001, 100000}},
    {"Solartron1260", {0, 3.0, 0.00001, 10000000}},
    {"Solartron1260HF", {0, 1.0, 0.00001, 32000000}},
    {"NovocontrolAlphaAT", {0.0001, 3.0, 3E-6, 4E7}},
    {"HP4192A", {0.005, 1.1, 5, 1.3E7}},
};

// The entry of a model key in a table, or null.
template <class TEntry, size_t N>
const TEntry* FindModel(const TEntry (&table)[N], const QString& key) {
    for (const TEntry& entry : table)
        if (key == QLatin1String(entry.Key))
            return &entry;
    return nullptr;
}
} // namespace

int ReadyMask(const QString& modelKey) {
    const TReadyMaskEntry* entry = FindModel(ReadyMasks, modelKey);
    return entry ? entry->Mask : MessageAvailable;
}

bool IsResultReady(const QString& modelKey, const QString& spollReply) {
    bool ok = false;
    int status = spollReply.trimmed().toInt(&ok);
    if (!ok)
        status = 0;
    const int mask = ReadyMask(modelKey);
    return (status & mask) == mask;
}

bool IsResultReady(const QString& modelKey, const QByteArray& spollReply) {
    return IsResultReady(modelKey, QString::fromLatin1(spollReply));
}

TAnalyserLimits GetAnalyserLimits(const QString& modelKey) {
    const TAnalyserLimitsEntry* entry = FindModel(AnalyserLimits, modelKey);
    return entry ? entry->Limits : TAnalyserLimits{};
}

QString FmtE(double x) { return FormatC("%.7E", x); }

QString FmtSignedE(double x) { return x > 0 ? u'+' + FmtE(x) : FmtE(x); }

QString NovocontrolNumber(double x) { return FloatToStr(x).replace(u',', u'.'); }

QString HP4192AVolts(double x) { return FormatC("%.3f", x + 0.0).replace(u',', u'.'); }

QString HP4192AKiloHertz(double x) { return FormatC("%.4f", x + 0.0).replace(u',', u'.'); }

double NewStrToFloat(const QString& text, QChar separator) {
    double value = 0;
    if (TryTextToFloat(text, separator.unicode(), value))
        return value;
    LogLine(QStringLiteral("NewStrToFloat convert error on:") + text);
    return 0;
}

// ---- Initialisation ----

namespace {
// Each model's initialisation lines; models sharing lines share an entry.
struct TInitializationEntry {
    QStringList Keys;
    QStringList Lines;
};
const std::vector<TInitializationEntry> Initializations = {
    {{"HP4339B"},
     {"*RST", "#PAUSE 2000", "INIT:CONT OFF", "ABOR", "TRIG:SOUR BUS", "ARM:DEL 2 S", "FORM ASC",
      "STAT:OPER:ENAB 16", "*SRE 128", ":SOUR:VOLT:LEV 6", ":SYST:BEEP ", ":SYST:BEEP:STAT OFF"}},
    {{"K6514(Electrometer)", "KSB2985B(Electrometer)"}, {"*RST"}},
    {{"K6430(MeasureOnly)"}, {"*RST", ":SYST:BEEP:STAT OFF"}},
    {{"K6500", "K2000"}, {"*CLS"}},
    {{"Hioki_3522-50"},
     {"*RST", ":PAR1 G;:PAR2 B;:PAR3 RS;:PAR4 X", ":MEAS:ITEM 0,18", ":HEAD OFF",
      ":RANG:AUTO ON", ":TRIG EXT"}},
    {{"Solartron1260"},
     {"BK", "#PAUSE 1000", "RM", "*CLS", "#PAUSE 500", "TT 2", "#PAUSE 1000", "BP 0", "*ESE254",
      "*SRE18", "SO 1,3", "CZ 0", "OP 2,1"}},
    {{"Solartron1287"},
     {"BK4", "CE", "EB1", "SV0", "OT3", "RS0", "SE0", "GP2", "IC0", "RP0", "PC0", "PV0", "PX3",
      "PY5", "BY1"}},
    {{"NovocontrolAlphaAT"}, {"MBK", "MODE=IMP", "FRS=4"}},
    {{"34970A", "34420A"}, {"*RST", "*SRE 16", "TRIG:SOUR IMM "}},
    {{"34401A"}, {"*RST", "*CLS", "*SRE 0", "TRIG:SOUR IMM "}},
    {{"HP4192A"}, {"++read eoi#WAIT", "FFR", "T3", "A2", "F1", "D1"}},
    {{"PowersupplyE3642A"}, {"SYST:REM#WAIT", "*RST;*CLS"}},
    // The set-up commands of the 2200 supplies end in "\r" like every other line: an
    // unterminated line would stay in the adapter and be joined to the next line sent.
    {{"K2000-20-5"}, {"*RST", ":VOLT:PROT:STAT 0", ":SOUR:CURR:LEVEL 0", ":SOUR:VOLT:LEVEL 20"}},
    {{"K2000-30-5"}, {"*RST", ":VOLT:PROT:STAT 0", ":SOUR:CURR:LEVEL 0", ":SOUR:VOLT:LEVEL 30"}},
    {{"K2401", "K2440"}, {"*RST", "#PAUSE 500", ":SYST:BEEP:STAT OFF"}},
};
} // namespace

QStringList InitializationLines(const QString& model) {
    for (const TInitializationEntry& entry : Initializations)
        if (entry.Keys.contains(model))
            return entry.Lines;
    return {};
}

void InitializeGPIBInstrument(const QString& port, int address, int eos, const QString& model) {
    TPrologix serial;
    serial.SetPort(port);
    serial.SetDebug(true);
    TSerialResponse drained;
    serial.SetReadoutTimeoutMS(200);
    serial.Send2(QByteArray(), true, drained);
    serial.SetReadoutTimeoutMS(2000);
    TPrologix::SendDefaults(serial);
    {
        TSerialResponse r;
        serial.SendAddress(static_cast<quint32>(address), r);
    }
    serial.SendTerminator(eos);
    static const QString pause = QStringLiteral("#PAUSE ");
    static const QString wait = QStringLiteral("#WAIT");
    for (const QString& line : InitializationLines(model)) {
        if (line.startsWith(pause)) {
            SleepMs(line.mid(pause.size()).toInt());
            continue;
        }
        const bool waiting = line.endsWith(wait);
        const QString text = waiting ? line.left(line.size() - wait.size()) : line;
        TSerialResponse r;
        serial.Send2(ToWindows1252(text) + '\r', waiting, r);
    }
}

// ---- Default command texts ----

const QString DefaultCommandsHeader = QStringLiteral(
    "// This line is a comment line. Nothing after // on any line will get sent to the "
    "instrument.\r\n");

namespace {
struct TLine {
    QString Command; // empty for a comment-only line
    QString Comment; // without "//"
    bool Disabled = false; // a command shown as a comment: "//" + Comment
};
using TLines = std::vector<TLine>;

TLine L(const char* command, const char* comment = "") {
    return {QString::fromUtf8(command), QString::fromUtf8(comment), false};
}
TLine C(const char* comment) { return {QString(), QString::fromUtf8(comment), false}; }
// A command the user may enable by removing the "//" in front of it.
TLine D(const char* command) { return {QString(), QString::fromUtf8(command), true}; }

void Append(TLines& to, const TLines& lines) { to.insert(to.end(), lines.begin(), lines.end()); }

QString LineText(const TLine& line) {
    if (line.Command.isEmpty()) {
        if (line.Disabled)
            return QStringLiteral("//") + line.Comment;
        return line.Comment.isEmpty() ? QString() : QStringLiteral("// ") + line.Comment;
    }
    if (line.Comment.isEmpty())
        return line.Command;
    constexpr int column = 32;
    QString text = line.Command;
    text += QString(std::max<qsizetype>(2, column - text.size()), u' ');
    return text + QStringLiteral("// ") + line.Comment;
}

const char* const NotSupported = "This instrument does not support this measurement type";

// The default command lines of a model, by kind and node type. Kind 1 is its first lines,
// then the lines of the node type (M2, M4, MV or MC), then its last lines. "{path}" in a
// line stands for the device's node path.
struct TDefaultCommandsEntry {
    QStringList Keys;
    TLines First{}, M2{}, M4{}, MV{}, MC{}, Last{}; // kind 1
    TLines During{};                                // kind 2
    TLines After{};                                 // kind 3
};

const TLine ClearLine = L("*CLS", "Clear status");
const TLine ReadLine = L(":READ?", "Measure and send the reading");
const TLine Wait1000Line = L("#SLEEP 1000", "Wait 1000 ms");
const TLine NotSupportedLine = C(NotSupported);

const std::vector<TDefaultCommandsEntry> DefaultCommandsTable = {
    {.Keys = {"mf-dev"},
     .First = {C("Format: node path|<value type>|value|optional comments"),
               C("Supported data types Integer and Double, where Double type format is "
                 "123.456 or 1.23456E+2"),
               C("DC bias and AC signal are automatically handled according to user "
                 "defined values from IC and IS tab"),
               {},
               L("{path}/IMPS/0/DEMOD/RATE|<Double>| 10                    | Readings per second Hz"),
               L("{path}/IMPS/0/DEMOD/SINC|<Integer>| 1                    | Demod sinc filter On=1 Off=0"),
               L("{path}/IMPS/0/AUTO/BW|<Integer>| 1                       | Automatic demod filter bandwidth control On=1 Off=0"),
               L("{path}/IMPS/0/MAXBANDWIDTH|<Double>| 1                   | Demod filter bandwidth Hz"),
               {},
               C("Confidence indicators. Other flags and settings can be added to Tavlo on request"),
               L("{path}/IMPS/0/CONFIDENCE/OVERFLOW/ENABLE|<Integer>| 1    | Overflow detection On=1 Off=0"),
               L("{path}/IMPS/0/CONFIDENCE/UNDERFLOW/ENABLE|<Integer>| 1   | Underflow detection On=1 Off=0"),
               L("{path}/IMPS/0/CONFIDENCE/UNDERFLOW/Ratio|<Double>| 10000 | Underflow ratio")}},
    {.Keys = {"HP4339B"},
     .M2 = {ClearLine, L("ARM:DEL 1 S", "Delay between trigger and measurement"),
            L("SOUR:VOLT:LEV 40", "Test voltage 40 V"),
            L("SOUR:CURR:LIM 0.5 MA", "Current limit"),
            L("SENSE:CURR:APER 0.03", "Integration time in seconds"),
            L("SENSE:AVER:COUNT 5", "Readings averaged"), L("SENSE:AVER ON", "Averaging on"),
            L("INIT", "Arm the trigger system"), L("*TRG", "Trigger one measurement")}},
    {.Keys = {"K2000"},
     .First = {ClearLine},
     .M2 = {L("FUNC 'RES'", "Two wire resistance")},
     .M4 = {L("FUNC 'FRES'", "Four wire resistance")},
     .MV = {Wait1000Line, L("FUNC 'VOLT:DC'", "DC voltage")},
     .MC = {L("FUNC 'CURR:DC'", "DC current")},
     .Last = {L(":MEAS?", "Measure and send the reading"),
              C("Example of a detailed set-up (remove // to use):"), D(":SENS:FUNC 'VOLT:DC'"),
              D(":SENS:VOLT:DC:RANG 10"), D(":SENS:VOLT:DC:NPLC 10"),
              D(":SENS:AVER:COUN 10"), D(":SENS:AVER:TCON REP"), D(":SENS:AVER ON"),
              D(":READ?")},
     .After = {C("Open all channels of a scanner card (remove // to use):"),
               D(":ROUT:OPEN:ALL")}},
    {.Keys = {"K6500", "DMM6500"},
     .First = {ClearLine},
     .M2 = {L(":SENS:FUNC \"RES\", (@1)", "Two wire resistance on channel 1"),
            L(":ROUT:CLOSE (@1)", "Close channel 1"), ReadLine},
     .M4 = {L(":SENS:FUNC \"FRES\", (@1)", "Four wire resistance on channel 1"),
            L(":SENS:FRES:OCOM OFF", "Offset compensation off"),
            L(":ROUT:CLOSE (@1)", "Close channel 1"), ReadLine},
     .MV = {L(":SENS:FUNC \"VOLT:DC\", (@1)", "DC voltage on channel 1"),
            L(":ROUT:DEL 1, (@1)", "Channel delay 1 s"),
            L(":ROUT:CLOSE (@1)", "Close channel 1"), ReadLine},
     .MC = {L(":SENS:FUNC \"CURR:DC\"", "DC current (front terminals)"), ReadLine},
     .After = {C("Open all channels of a scanner card (remove // to use):"),
               D(":ROUT:OPEN:ALL")}},
    {.Keys = {"2260B"},
     .First = {ClearLine},
     .M2 = {C("Not supported")},
     .M4 = {C("Not supported")},
     .MV = {L("MEAS:VOLT?", "Measure the output voltage")},
     .MC = {L("MEAS:CURR?", "Measure the output current")},
     .Last = {C("The power supply answers at once; to wait before reading add:"),
              C("#SLEEP 500")},
     .After = {C("Switch the output off (remove // to use):"), D("OUTP OFF")}},
    {.Keys = {"K6430(MeasureOnly)"},
     .First = {ClearLine},
     .M2 = {NotSupportedLine},
     .M4 = {NotSupportedLine},
     .MV = {L(":SOUR:FUNC CURR", "Source current"),
            L(":SOUR:CURR:MODE FIXED", "Fixed current"),
            L(":SENS:FUNC 'VOLT'", "Measure voltage"),
            L(":SOUR:CURR:RANG MIN", "Lowest current range"),
            L(":SOUR:CURR:LEV 0", "Source 0 A: measure only"),
            L(":SENS:VOLT:PROT 25", "Voltage compliance 25 V"), Wait1000Line},
     .MC = {L(":SOUR FUNC CURR", "Source function"), L(":SOUR:VOLT:LEVel 0", "Source 0 V")},
     .Last = {L(":OUTPut ON", "Output on"), ReadLine},
     .After = {L(":OUTPut OFF", "Output off")}},
    {.Keys = {"K6514(Electrometer)"},
     .First = {L("*RST", "Reset"), L(":FORM:ELEM READ", "Send the reading only")},
     .M2 = {L(":SYST:ZCH ON", "Zero check on"), L(":SENS:FUNC 'RES'", "Resistance"),
            L(":SENS:VOLT:GUAR OFF", "Guard off"), L(":SYST:ZCH OFF", "Zero check off"),
            L(":SENS:RES:NPLC 10", "Integration 10 power line cycles")},
     .M4 = {NotSupportedLine},
     .MV = {L(":SYST:ZCH ON", "Zero check on"), L(":SENS:FUNC 'VOLT'", "Voltage"),
            L(":SENS:VOLT:GUAR OFF", "Guard off"), L(":SYST:ZCOR OFF", "Zero correction off"),
            L(":SYST:ZCH OFF", "Zero check off"),
            L(":SENS:VOLT:NPLC 10", "Integration 10 power line cycles"), Wait1000Line},
     .MC = {NotSupportedLine},
     .Last = {ReadLine},
     .After = {L("*RST", "Reset")}},
    {.Keys = {"KSB2985B(Electrometer)"},
     .First = {C("Keysight B2985B electrometer with its voltage source"),
               C("MC: the source voltage is the node's $GPIB1 value")},
     .M2 = {L(":SOUR:FUNC:MODE VOLT", "Source voltage"), L(":SOUR:VOLT 1", "Source 1 V"),
            L(":SENS:FUNC \"RES\"", "Measure resistance"),
            L(":SENS:RES:RANG:AUTO ON", "Auto range"),
            L(":SENS:RES:VSEL VME", "Voltage from the measured value"),
            L(":INP ON", "Input on"), L(":OUTP:LOW COMM", "Output low to common"),
            L(":OUTP ON", "Output on"), L(":MEAS:RES?", "Measure and send the resistance")},
     .M4 = {NotSupportedLine},
     .MV = {NotSupportedLine},
     .MC = {L(":SOUR:FUNC:MODE VOLT", "Source voltage"),
            L(":SOUR:VOLT $GPIB1", "Source the $GPIB1 value"),
            L(":SENS:FUNC \"VOLT\",\"CURR\"", "Measure voltage and current"),
            L(":FOMR:ELEM:SOUR VOLT,CURR,SOUR", "Elements sent"), L(":INP ON", "Input on"),
            L(":OUTP:LOW COMM", "Output low to common"), L(":OUTP ON", "Output on"),
            L(":MEAS?", "Measure and send the reading")},
     .After = {C("Switch the source and the input off:"), L(":OUTP OFF", "Output off"),
               L(":INP OFF", "Input off"), C("Remove the two lines above to keep them on")}},
    {.Keys = {"34970A"},
     .First = {ClearLine},
     .M2 = {L("CONF:RES (@103)", "Two wire resistance, channel 103")},
     .M4 = {L("CONF:FRES (@103)", "Four wire resistance, channel 103")},
     .MV = {L("CONF:VOLT:DC (@103)", "DC voltage, channel 103"), Wait1000Line},
     .MC = {L("CONF:CURR:DC (@121)", "DC current, channel 121")},
     .Last = {ReadLine}},
    {.Keys = {"34420A"},
     .M2 = {ClearLine, L("CONF:RES", "Two wire resistance"), ReadLine},
     .M4 = {ClearLine, L("CONF:FRES", "Four wire resistance"),
            L("SENS:RES:OCOM ON", "Offset compensation on"), ReadLine},
     .MV = {ClearLine, L("CONF:VOLT:DC", "DC voltage"),
            L("SENS:VOLT:DC:NPLC 20", "Integration 20 power line cycles"), Wait1000Line, ReadLine},
     .MC = {NotSupportedLine}},
    {.Keys = {"34401A"},
     .M2 = {ClearLine, L("CONF:RES", "Two wire resistance"),
            L("INIT;FETCH?", "Measure and send the reading")},
     .M4 = {ClearLine, L("CONF:FRES", "Four wire resistance"),
            L("INIT;FETCH?", "Measure and send the reading")},
     .MV = {ClearLine, L("CONF:VOLT:DC", "DC voltage"),
            L("VOLT:DC:NPLC 20", "Integration 20 power line cycles"),
            L("INIT;FETCH?", "Measure and send the reading"), Wait1000Line},
     .MC = {NotSupportedLine}},
    {.Keys = {"PowersupplyE3642A"},
     .M2 = {NotSupportedLine},
     .M4 = {NotSupportedLine},
     .MV = {Wait1000Line, L("MEAS:VOLT?", "Measure the output voltage")},
     .MC = {L("MEAS:CURR?", "Measure the output current")}},
    {.Keys = {"Hioki_3522-50"},
     .First = {C("The impedance commands are sent by the program:"),
               C("level, frequency, trigger and reading follow the node's settings")},
     .During = {L("*CLS"), L(":LEV CV"), L(":LEV:CVOLT XXX "), L(":FREQ YYY"), L("*TRG"),
                L("MEAS?")}},
    {.Keys = {"Solartron1260"},
     .First = {L("FC", "Reset the analyser's analysis settings"),
               L("CE", "Clear the error state")},
     .During = {L("*CLS"), L("GT 0"), L("VA X"), L("FR X"), L("VB X"),
                C("Wait for X seconds"), L("SI")}},
    {.Keys = {"NovocontrolAlphaAT"},
     .First = {C("The impedance commands are sent by the program:"),
               C("amplitude, frequency, bias and measurement start follow the node's "
                 "settings")},
     .During = {L("ACV=X"), L("GFR=X"), L("DEC=1"), L("DCV=X"), L("MST")},
     .After = {C("Switch the DC bias off (remove // to use):"), D("DCE=0")}},
    {.Keys = {"HP3458A"},
     .First = {L("ERR?", "Read the error register"), L("++clr", "Device clear")},
     .M2 = {C("OHM    two wire resistance")},
     .M4 = {C("OHMF   four wire resistance")},
     .MV = {C("DCV    DC voltage")},
     .MC = {L("DCI", "DC current")},
     .Last = {L("TRIG", "Trigger one reading")}},
    {.Keys = {"K2000-20-5"},
     .First = {L(":OUTPUT:STATE 1", "Output on"), Wait1000Line},
     .M2 = {C("Limit the voltage:  :SOUR:VOLT:LEVEL 5"),
            C("Set the current:    :SOUR:CURR:LEVEL 0.1")},
     .M4 = {C("Limit the voltage:  :SOUR:VOLT:LEVEL 5"),
            C("Set the current:    :SOUR:CURR:LEVEL 0.1")},
     .MV = {C("Limit the voltage:  :SOUR:VOLT:LEVEL 5"),
            C("Set the current:    :SOUR:CURR:LEVEL 0.1")},
     .MC = {C("Limit the voltage:  :SOUR:VOLT:LEVEL 5"),
            C("Set the current:    :SOUR:CURR:LEVEL 0.1")},
     .After = {L(":OUTPUT:STATE 0", "Output off")}},
    {.Keys = {"K2400"},
     .M2 = {C("Two wire: use :SENS:FUNC 'RES' with :SYST:RSEN OFF")},
     .M4 = {L(":ROUT:TERM REAR", "Rear terminals"), L(":SENS:FUNC 'RES'", "Resistance"),
            L(":SENS:RES:MODE AUTO", "Automatic source"),
            L(":SENS:RES:OCOM OFF", "Offset compensation off"),
            L(":SYST:RSEN ON", "Four wire sensing"),
            L(":SENS:RES:NPLC 3", "Integration 3 power line cycles"),
            L(":SENS:AVER:TCON REP", "Repeating average"),
            L(":SENS:AVER:COUN 10", "10 readings averaged"), L(":OUTP ON", "Output on"),
            L("#SLEEP 500", "Wait 500 ms"), L(":INIT", "Start the measurement"),
            L(":FETC?", "Send the reading")},
     .MV = {Wait1000Line, ReadLine},
     .MC = {NotSupportedLine},
     .After = {C("Switch the output off (remove // to use):"), D(":OUTP OFF")}},
};

const TDefaultCommandsEntry* FindDefaultCommands(const QString& model) {
    for (const TDefaultCommandsEntry& entry : DefaultCommandsTable)
        if (entry.Keys.contains(model))
            return &entry;
    return nullptr;
}

TLines BeforeLines(const TDefaultCommandsEntry& entry, const TDevice& device,
                   const QString& nodeType) {
    TLines out = entry.First;
    const std::pair<const char*, const TLines*> perType[] = {
        {"M2", &entry.M2}, {"M4", &entry.M4}, {"MV", &entry.MV}, {"MC", &entry.MC}};
    for (const auto& [type, lines] : perType)
        if (nodeType == QLatin1String(type))
            Append(out, *lines);
    Append(out, entry.Last);
    for (TLine& line : out)
        line.Command.replace(QStringLiteral("{path}"), device.ZNodePath);
    return out;
}
} // namespace

QString DefaultCommands(const TDevice& device, const QString& nodeType, int kind) {
    const TDefaultCommandsEntry* entry = FindDefaultCommands(device.IDString);
    if (!entry)
        return {};
    TLines lines;
    if (kind == 1)
        lines = BeforeLines(*entry, device, nodeType);
    else if (kind == 2)
        lines = entry->During;
    else if (kind == 3)
        lines = entry->After;
    if (lines.empty())
        return {};
    QString text = DefaultCommandsHeader;
    for (const TLine& line : lines)
        text += LineText(line) + QStringLiteral("\r\n");
    return text;
}
