/*
 * Builds the fixed catalogue of instrument models and looks models up in it by key. Each record
 * holds identification answers, initialization lines and default command lines per measurement
 * type (M2, M4, MV, MC, framed by First, Last, During and After). It also holds either a reading
 * parser or a set of impedance steps. Multimeter parsers fill TReadingValues from the reply text.
 * Analyser steps work through TImpedanceStep: a set-up function sends level and frequency, waits
 * in Settle and triggers, then a parser turns the split reply into R, X and F, and optional
 * after-read and clean-up functions reset the analyser. InstrumentModels builds the catalogue
 * once, and FindInstrumentModel searches it.
 */
#include "tavlo/instrumentmodel.h"

#include "tavlo/instrumentcontext.h"
#include "tavlo/log.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/prologix.h"
#include "tavlo/readings.h"

#include <QRegularExpression>

#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

// The instrument models, one record each. Lines, parsers and steps shared by several models
// are named once above the records that use them.

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Blocks the calling thread. A zero or negative duration returns at once, so callers can pass
// computed values without checking them first.
void SleepMs(int ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Formats a number for the log lines written by the parsers below.
QString Lbl(double v) { return FloatToStrDot(v); }

// An active command line with an optional comment. The third field is false here, while D sets it
// to true for a line the user must enable.
TDefaultLine L(const char* command, const char* comment = "") {
    return {QString::fromUtf8(command), QString::fromUtf8(comment), false};
}
// A comment-only line: the command text is empty and the third field is false.
TDefaultLine C(const char* comment) { return {QString(), QString::fromUtf8(comment), false}; }
// A command the user may enable by removing the "//" in front of it.
TDefaultLine D(const char* command) { return {QString(), QString::fromUtf8(command), true}; }

// Keeps the literals in the given order. Answers and initialization sequences are built with it.
QStringList Lines(std::initializer_list<const char*> lines) {
    QStringList out;
    for (const char* line : lines)
        out << QString::fromUtf8(line);
    return out;
}

// The same text becomes the comment of NotSupportedLine, which fills any measurement type a model
// cannot do.
const char* const NotSupported = "This instrument does not support this measurement type";
const TDefaultLine ClearLine = L("*CLS", "Clear status");
const TDefaultLine ReadLine = L(":READ?", "Measure and send the reading");
const TDefaultLine Wait1000Line = L("#SLEEP 1000", "Wait 1000 ms");
const TDefaultLine NotSupportedLine = C(NotSupported);

// Role texts. Records that set no Role (Solartron1287, HP4192A, the LAN entries and the
// initialisation-only entries) keep the field's default.
const QString Multimeter = QStringLiteral("Multimeter");
const QString ImpSpectrometer = QStringLiteral("Imp.Spectrometer");

// Reads item i as a dot-decimal number after trimming. An index past the end throws
// TImpedanceParseFailure, so the analyser parsers below need no size checks. For example, with
// items {" 1.5", "2"}, i = 1 gives 2 and i = 2 throws.
double Item(const QStringList& items, int i) {
    if (i >= items.size())
        throw TImpedanceParseFailure();
    return NewStrToFloat(items.at(i).trimmed(), u'.');
}

// ---- Reading parsers ----

bool ParseHP4339B(const TMeasurementNode&, const QString& reply, TReadingValues& values) {
    // The raw reply is logged before any check, so even a reply too short to use appears in the
    // log.
    const QStringList items = reply.split(u',');
    LogLine(QStringLiteral("HP4339 raw:") + reply);
    if (items.size() < 2)
        return false;
    // Only the second comma-separated field is the reading. For example, "A,1.23E+6,0" puts
    // 1.23E+6 into V1.
    LogLine(QStringLiteral("HP4339 [1]:") + items.at(1));
    return ReadingField(items.at(1), values.V1);
}

bool ParseK6430(const TMeasurementNode&, const QString& reply, TReadingValues& values) {
    // Only the first 13 characters are read as the value; the rest of the reply is ignored.
    return ReadingField(reply.left(13), values.V1);
}

// MV: voltage and current, 13 characters each.
bool ParseK2400(const TMeasurementNode& node, const QString& reply, TReadingValues& values) {
    // For MV, the first 13 characters give V1 and the last 13 give V2. Because of the &&
    // short-circuit, V2 is left untouched when V1 does not parse. Every other type falls back to
    // ReadSingleValue.
    if (node.NodeType == QLatin1String("MV"))
        return ReadingField(reply.left(13), values.V1) && ReadingField(reply.right(13), values.V2);
    return ReadSingleValue(node, reply, values);
}

// MC: the current, the source voltage ($GPIB1) and their ratio.
bool ParseKSB2985B(const TMeasurementNode& node, const QString& reply, TReadingValues& values) {
    if (node.NodeType != QLatin1String("MC"))
        return ReadSingleValue(node, reply, values);
    LogLine(QStringLiteral("KSB2985B(Electrometer), Handling current info retrieval"));
    // The current is the 13 characters starting at offset 14. A reply of fewer than 15 characters
    // fails before ReadingField is called.
    if (reply.size() < 15 || !ReadingField(reply.mid(14, 13), values.V1))
        return false;
    // V2 is the node's AGPIB1, which is the same value the MC lines send as $GPIB1.
    values.V2 = node.AGPIB1;
    LogLine(QStringLiteral("KSB2985B(Electrometer), $GPIB1 value: ") + Lbl(values.V2));
    // A zero current leaves V3 as it was instead of dividing by zero. For example, V2 = 10 and V1
    // = 2E-9 give V3 = 5E9.
    if (values.V1 != 0)
        values.V3 = values.V2 / values.V1;
    return true;
}

// ---- Analyser steps ----

void ParseHioki(const QStringList& items, const QString&, double requestedF, double& R,
                double& X, double& F) {
    // The reply carries no frequency, so F echoes the requested one. R and X are the first two
    // items, and a missing item throws through Item.
    F = requestedF;
    R = Item(items, 0);
    X = Item(items, 1);
}

void SetUpHioki(const TImpedanceStep& s) {
    for (int i = 0; i < 3; ++i)
        s.Send(QStringLiteral("*CLS"));
    // ConstantVoltage wins when both flags are set. When neither is set, no level command is sent
    // and the analyser keeps its previous level.
    if (s.Node.ConstantVoltage) {
        s.Send(QStringLiteral(":LEV CV"));
        s.Send(QStringLiteral(":LEV:CVOLT ") + FmtE(s.Node.ACVoltage));
    } else if (s.Node.ConstantCurrent) {
        s.Send(QStringLiteral(":LEV CC"));
        s.Send(QStringLiteral(":LEV:CCURR ") + FmtE(s.Node.ACCurrent));
    }
    s.Send(QStringLiteral(":FREQ ") + FmtE(s.F));
    // The wait falls after level and frequency are set and before the trigger, so the reading is
    // taken once the new settings have had DCBiasWait seconds, or 1 s, to take effect.
    s.Settle();
    s.Send(QStringLiteral("*TRG;:MEAS?"));
}

void CleanUpHioki(const TImpedanceStep& s) {
    s.Send(QStringLiteral("*CLS"));
    // Each mode is selected before its level is zeroed, so both levels end at 0 and the analyser
    // is left in CC mode.
    s.Send(QStringLiteral(":LEV CV"));
    s.Send(QStringLiteral(":LEV:CVOLT ") + FmtE(0));
    s.Send(QStringLiteral(":LEV CC"));
    s.Send(QStringLiteral(":LEV:CCURR ") + FmtE(0));
}

void ParseSolartron1260(const QStringList& items, const QString&, double, double& R, double& X,
                        double& F) {
    // The reply order is frequency, then resistance, then reactance, so F comes from the analyser
    // itself rather than from the request.
    F = Item(items, 0);
    R = Item(items, 1);
    X = Item(items, 2);
}

void SetUpSolartron1260(const TImpedanceStep& s) {
    // Every command is echoed to the context's feedback, and a 250 ms pause follows each of the
    // first four.
    s.SendLogged(QStringLiteral("*CLS"));
    SleepMs(250);
    s.SendLogged(QStringLiteral("GT 0"));
    SleepMs(250);
    s.SendLogged(QStringLiteral("VA ") + FmtSignedE(s.Node.ACVoltage));
    SleepMs(250);
    s.SendLogged(QStringLiteral("FR ") + FmtSignedE(s.F));
    SleepMs(250);
    // The bias is only sent when it is non-zero. AfterReadSolartron1260 sends VB 0 after each
    // reading.
    if (s.Node.DCBias != 0)
        s.SendLogged(QStringLiteral("VB ") + FmtSignedE(s.Node.DCBias));
    s.Settle();
    s.SendLogged(QStringLiteral("SI"));
}

void AfterReadSolartron1260(const TImpedanceStep& s) { s.SendLogged(QStringLiteral("VB 0")); }

void ParseSolartron1287(const QStringList& items, const QString&, double, double& R, double& X,
                        double& F) {
    R = Item(items, 0);
    X = Item(items, 1);
    // The reply has no frequency field, so F is set to 1.
    F = 1;
}

void SetUpSolartron1287(const TImpedanceStep& s) {
    s.SendLogged(QStringLiteral("RU1"));
    s.Settle();
}

// Only a reply of mode 2 carries the impedance.
void ParseNovocontrol(const QStringList&, const QString& reply, double, double& R, double& X,
                      double& F) {
    // The first four characters of the reply are dropped, and the rest is split on commas or
    // spaces with empty pieces skipped. The parts are taken in the order R, X, F, then a mode. For
    // example, text after the first four characters of "1E3,-2E2,1E4,2" gives R = 1000, X = -200
    // and F = 10000. Any other mode, or fewer than four parts, leaves R, X and F unchanged.
    const QStringList parts =
        reply.mid(4).split(QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts);
    bool ok = false;
    if (parts.size() >= 4 && parts.at(3).trimmed().toInt(&ok) == 2 && ok) {
        F = Item(parts, 2);
        R = Item(parts, 0);
        X = Item(parts, 1);
    }
}

void SetUpNovocontrol(const TImpedanceStep& s) {
    s.SendLogged(QStringLiteral("ACV=") + NovocontrolNumber(s.Node.ACVoltage));
    s.SendLogged(QStringLiteral("GFR=") + NovocontrolNumber(s.F));
    // The bias is enabled only when non-zero. The bias wait is capped at 86400 s, so the
    // milliseconds (at most 86,400,000) fit in an int, and 250 ms more are added. Settle then
    // waits again, so a DCBiasWait of 2.5 gives 2500 + 250 + 2500 ms before MST.
    if (s.Node.DCBias != 0) {
        s.SendLogged(QStringLiteral("DCE=1"));
        s.SendLogged(QStringLiteral("DCV=") + NovocontrolNumber(s.Node.DCBias));
        if (s.Node.DCBiasWait != 0)
            SleepMs(static_cast<int>(std::lround(std::min(s.Node.DCBiasWait, 86400.0) * 1000)));
        SleepMs(250);
    }
    s.Settle();
    s.SendLogged(QStringLiteral("MST"));
}

// Bias is disabled and zeroed after every reading, so the next step starts without bias unless its
// own set-up enables it again.
void AfterReadNovocontrol(const TImpedanceStep& s) {
    s.SendLogged(QStringLiteral("DCE=0"));
    s.SendLogged(QStringLiteral("DCV=0"));
}

// The clean-up commands are not logged. The amplitude and bias go to zero, while the generator
// frequency stays at the step's F.
void CleanUpNovocontrol(const TImpedanceStep& s) {
    s.Send(QStringLiteral("ACV=") + NovocontrolNumber(0));
    s.Send(QStringLiteral("GFR=") + NovocontrolNumber(s.F));
    s.Send(QStringLiteral("DCE=0"));
    s.Send(QStringLiteral("DCV=") + NovocontrolNumber(0));
}

// "R" or "G" in the first item says whether resistance/reactance or conductance/susceptance
// came; F is in kHz.
void ParseHP4192A(const QStringList& items, const QString&, double, double& R, double& X,
                  double& F) {
    // The first item's second character tells the form of the reply. Any character other than R or
    // G leaves R and X unchanged, but F is still read. Each value is taken from the right-hand 11
    // characters of its item, or 10 for the frequency.
    if (items.size() < 3)
        throw TImpedanceParseFailure();
    const QString first = items.at(0).trimmed();
    const QChar kind = first.size() > 1 ? first.at(1) : QChar();
    if (kind == u'R') {
        R = NewStrToFloat(first.right(11), u'.');
        X = NewStrToFloat(items.at(1).trimmed().right(11), u'.');
    } else if (kind == u'G') {
        const double G = NewStrToFloat(first.right(11), u'.');
        const double B = NewStrToFloat(items.at(1).trimmed().right(11), u'.');
        // Impedance is 1/(G + jB) = (G - jB)/(G² + B²). For example, G = B = 0.001 give D = 2E-6,
        // so R = 500 and X = -500. A zero admittance gives the largest double and its negative.
        const double D = G * G + B * B;
        if (D == 0) {
            R = std::numeric_limits<double>::max();
            X = -R;
        } else {
            R = G / D;
            X = -B / D;
        }
    }
    // F is reported in kHz and multiplied by 1000 to give Hz. For example, a field of 10.000 gives
    // 10000.
    F = NewStrToFloat(items.at(2).trimmed().right(10), u'.') * 1000;
    if (R == 200 && X == -200) {
        R = 0;
        X = 0;
    }
}

void SetUpHP4192A(const TImpedanceStep& s) {
    const QString sent = QStringLiteral("Sent: ");
    // The voltage is wrapped between OL and EN, and each command is logged with the "Sent: "
    // prefix. The 500 ms pause separates the level command from the frequency command.
    s.SendLogged(QStringLiteral("OL") + HP4192AVolts(s.Node.ACVoltage) + QStringLiteral("EN"), sent);
    SleepMs(500);
    // The frequency is converted from Hz to kHz for FR, so F = 10000 is sent as
    // HP4192AKiloHertz(10).
    s.SendLogged(QStringLiteral("FR") + HP4192AKiloHertz(s.F / 1000) + QStringLiteral("EN"), sent);
    s.Settle();
    s.SendLogged(QStringLiteral("EX"), sent);
}

void CleanUpHP4192A(const TImpedanceStep& s) {
    // The oscillator level goes to zero without logging, followed by the same 500 ms pause as in
    // set-up.
    s.Send(QStringLiteral("OL") + HP4192AVolts(0) + QStringLiteral("EN"));
    SleepMs(500);
}

// ---- Lines shared by several models ----

const QStringList Init34970A = Lines({"*RST", "*SRE 16", "TRIG:SOUR IMM "});

// Shared by the GPIB K6500 record and the LAN DMM6500 record, so a change here affects both.
const TModelCommands CommandsK6500 = {
    .First = {ClearLine},
    .M2 = {L(":SENS:FUNC \"RES\", (@1)", "Two wire resistance on channel 1"),
           L(":ROUT:CLOSE (@1)", "Close channel 1"), ReadLine},
    .M4 = {L(":SENS:FUNC \"FRES\", (@1)", "Four wire resistance on channel 1"),
           L(":SENS:FRES:OCOM OFF", "Offset compensation off"),
           L(":ROUT:CLOSE (@1)", "Close channel 1"), ReadLine},
    .MV = {L(":SENS:FUNC \"VOLT:DC\", (@1)", "DC voltage on channel 1"),
           L(":ROUT:DEL 1, (@1)", "Channel delay 1 s"), L(":ROUT:CLOSE (@1)", "Close channel 1"),
           ReadLine},
    .MC = {L(":SENS:FUNC \"CURR:DC\"", "DC current (front terminals)"), ReadLine},
    .After = {C("Open all channels of a scanner card (remove // to use):"), D(":ROUT:OPEN:ALL")}};

// Three beeps on LAN start-up. The 2260B record appends two more lines to this list.
const QStringList LanBeeps =
    Lines({":SYSTem:BEEPer 500, 0.1", ":SYSTem:BEEPer 600, 0.1", ":SYSTem:BEEPer 800, 0.1"});

// Comment-only hints that fill all four measurement types of the 2200-20-5 supply, where nothing
// is measured.
const TDefaultLines SupplyHint = {C("Limit the voltage:  :SOUR:VOLT:LEVEL 5"),
                                  C("Set the current:    :SOUR:CURR:LEVEL 0.1")};

// Every key below is distinct, so the first match that FindInstrumentModel returns is the only
// one.
std::vector<TInstrumentModel> MakeModels() {
    std::vector<TInstrumentModel> models;
    // Models offered for identification by hand come first, in the order offered.
    models.push_back({
        .Key = QStringLiteral("Hioki_3522-50"),
        .Role = ImpSpectrometer,
        .Answers = Lines({"HIOKI,3522,50"}),
        .OfferedByHand = true,
        .Initialization = Lines({"*RST", ":PAR1 G;:PAR2 B;:PAR3 RS;:PAR4 X", ":MEAS:ITEM 0,18",
                                 ":HEAD OFF", ":RANG:AUTO ON", ":TRIG EXT"}),
        .Commands = {.First = {C("The impedance commands are sent by the program:"),
                               C("level, frequency, trigger and reading follow the node's settings")},
                     .During = {L("*CLS"), L(":LEV CV"), L(":LEV:CVOLT XXX "), L(":FREQ YYY"),
                                L("*TRG"), L("MEAS?")}},
        .Impedance = {SetUpHioki, 250, nullptr, ParseHioki, nullptr, CleanUpHioki},
        .Limits = {0.01, 5.0, 0.001, 100000},
    });
    // Each type only configures its function and channel. Last then appends :READ?, and MV also
    // waits 1 s before that read.
    models.push_back({
        .Key = QStringLiteral("34970A"),
        .Role = Multimeter,
        .Answers = Lines({"HEWLETT-PACKARD,34970A"}),
        .OfferedByHand = true,
        .Initialization = Init34970A,
        .Commands = {.First = {ClearLine},
                     .M2 = {L("CONF:RES (@103)", "Two wire resistance, channel 103")},
                     .M4 = {L("CONF:FRES (@103)", "Four wire resistance, channel 103")},
                     .MV = {L("CONF:VOLT:DC (@103)", "DC voltage, channel 103"), Wait1000Line},
                     .MC = {L("CONF:CURR:DC (@121)", "DC current, channel 121")},
                     .Last = {ReadLine}},
        .Reading = ReadSingleValue,
    });
    // Shares the initialization lines of the 34970A. Each type repeats *CLS and its own read
    // because this record has no First or Last.
    models.push_back({
        .Key = QStringLiteral("34420A"),
        .Role = Multimeter,
        .Answers = Lines({"HEWLETT-PACKARD,34420A"}),
        .OfferedByHand = true,
        .Initialization = Init34970A,
        .Commands = {.M2 = {ClearLine, L("CONF:RES", "Two wire resistance"), ReadLine},
                     .M4 = {ClearLine, L("CONF:FRES", "Four wire resistance"),
                            L("SENS:RES:OCOM ON", "Offset compensation on"), ReadLine},
                     .MV = {ClearLine, L("CONF:VOLT:DC", "DC voltage"),
                            L("SENS:VOLT:DC:NPLC 20", "Integration 20 power line cycles"),
                            Wait1000Line, ReadLine},
                     .MC = {NotSupportedLine}},
        .Reading = ReadSingleValue,
    });
    // In MV the 1 s wait comes after the reading line, unlike the other HP multimeters.
    models.push_back({
        .Key = QStringLiteral("34401A"),
        .Role = Multimeter,
        .Answers = Lines({"HEWLETT-PACKARD,34401A"}),
        .OfferedByHand = true,
        .Initialization = Lines({"*RST", "*CLS", "*SRE 0", "TRIG:SOUR IMM "}),
        .Commands = {.M2 = {ClearLine, L("CONF:RES", "Two wire resistance"),
                            L("INIT;FETCH?", "Measure and send the reading")},
                     .M4 = {ClearLine, L("CONF:FRES", "Four wire resistance"),
                            L("INIT;FETCH?", "Measure and send the reading")},
                     .MV = {ClearLine, L("CONF:VOLT:DC", "DC voltage"),
                            L("VOLT:DC:NPLC 20", "Integration 20 power line cycles"),
                            L("INIT;FETCH?", "Measure and send the reading"), Wait1000Line},
                     .MC = {NotSupportedLine}},
        .Reading = ReadSingleValue,
    });
    // Last holds :MEAS? followed by a detailed set-up that the user can enable; it only runs if
    // its lines are uncommented.
    models.push_back({
        .Key = QStringLiteral("K2000"),
        .Role = Multimeter,
        .Answers = Lines({"KEITHLEY INSTRUMENTS INC.,MODEL 2000"}),
        .OfferedByHand = true,
        .Initialization = Lines({"*CLS"}),
        .Commands = {.First = {ClearLine},
                     .M2 = {L("FUNC 'RES'", "Two wire resistance")},
                     .M4 = {L("FUNC 'FRES'", "Four wire resistance")},
                     .MV = {Wait1000Line, L("FUNC 'VOLT:DC'", "DC voltage")},
                     .MC = {L("FUNC 'CURR:DC'", "DC current")},
                     .Last = {L(":MEAS?", "Measure and send the reading"),
                              C("Example of a detailed set-up (remove // to use):"),
                              D(":SENS:FUNC 'VOLT:DC'"), D(":SENS:VOLT:DC:RANG 10"),
                              D(":SENS:VOLT:DC:NPLC 10"), D(":SENS:AVER:COUN 10"),
                              D(":SENS:AVER:TCON REP"), D(":SENS:AVER ON"), D(":READ?")},
                     .After = {C("Open all channels of a scanner card (remove // to use):"),
                               D(":ROUT:OPEN:ALL")}},
        .Reading = ReadSingleValue,
    });
    // Identified by the DMM6500 answer over GPIB, and shares its command lines with the LAN record
    // of the same meter.
    models.push_back({
        .Key = QStringLiteral("K6500"),
        .Role = Multimeter,
        .Answers = Lines({"KEITHLEY INSTRUMENTS,MODEL DMM6500"}),
        .OfferedByHand = true,
        .Initialization = Lines({"*CLS"}),
        .Commands = CommandsK6500,
        .Reading = ReadSingleValue,
    });
    // Two answers map to this record. It has no initialization lines, and M2 holds only a hint, so
    // nothing is sent for it.
    models.push_back({
        .Key = QStringLiteral("K2400"),
        .Role = Multimeter,
        .Answers = Lines({"MODEL 2400", "MODEL 2440"}),
        .OfferedByHand = true,
        .Commands = {.M2 = {C("Two wire: use :SENS:FUNC 'RES' with :SYST:RSEN OFF")},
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
        .Reading = ParseK2400,
    });
    // Its catalogue texts follow those of the K2400: an answer naming both is a K6430.
    models.push_back({
        .Key = QStringLiteral("K6430(MeasureOnly)"),
        .Role = Multimeter,
        .Answers = Lines({"KEITHLEY INSTRUMENTS INC.,MODEL 6430"}),
        .OfferedByHand = true,
        .Initialization = Lines({"*RST", ":SYST:BEEP:STAT OFF"}),
        .Commands = {.First = {ClearLine},
                     .M2 = {NotSupportedLine},
                     .M4 = {NotSupportedLine},
                     .MV = {L(":SOUR:FUNC CURR", "Source current"),
                            L(":SOUR:CURR:MODE FIXED", "Fixed current"),
                            L(":SENS:FUNC 'VOLT'", "Measure voltage"),
                            L(":SOUR:CURR:RANG MIN", "Lowest current range"),
                            L(":SOUR:CURR:LEV 0", "Source 0 A: measure only"),
                            L(":SENS:VOLT:PROT 25", "Voltage compliance 25 V"), Wait1000Line},
                     .MC = {L(":SOUR FUNC CURR", "Source function"),
                            L(":SOUR:VOLT:LEVel 0", "Source 0 V")},
                     .Last = {L(":OUTPut ON", "Output on"), ReadLine},
                     .After = {L(":OUTPut OFF", "Output off")}},
        .Reading = ParseK6430,
    });
    // The MC lines send the $GPIB1 placeholder, and ParseKSB2985B reads the same value back from
    // node.AGPIB1 to form V2 and V3.
    models.push_back({
        .Key = QStringLiteral("KSB2985B(Electrometer)"),
        .Role = Multimeter,
        .Answers = Lines({"Keysight Technologies,B2985B"}),
        .OfferedByHand = true,
        .Initialization = Lines({"*RST"}),
        .Commands = {.First = {C("Keysight B2985B electrometer with its voltage source"),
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
        .Reading = ParseKSB2985B,
    });
    // The During lines repeat, for the user, what SetUpSolartron1260 sends. Bias is reset after
    // each reading, and the record defines no clean-up.
    models.push_back({
        .Key = QStringLiteral("Solartron1260"),
        .Role = ImpSpectrometer,
        .Answers = Lines({"1260 IMPEDANCE ANALYZER"}),
        .OfferedByHand = true,
        .ReadyMask = 0x12,
        .Initialization = Lines({"BK", "#PAUSE 1000", "RM", "*CLS", "#PAUSE 500", "TT 2", "#PAUSE 1000",
                                 "BP 0", "*ESE254", "*SRE18", "SO 1,3", "CZ 0", "OP 2,1"}),
        .Commands = {.First = {L("FC", "Reset the analyser's analysis settings"),
                               L("CE", "Clear the error state")},
                     .During = {L("*CLS"), L("GT 0"), L("VA X"), L("FR X"), L("VB X"),
                                C("Wait for X seconds"), L("SI")}},
        .Impedance = {SetUpSolartron1260, 1000, nullptr, ParseSolartron1260, AfterReadSolartron1260,
                      nullptr},
        .Limits = {0, 3.0, 0.00001, 10000000},
    });
    // Has no Role, Answers or Commands, only initialization and impedance steps. It has no
    // after-read or clean-up step.
    models.push_back({
        .Key = QStringLiteral("Solartron1287"),
        .OfferedByHand = true,
        .ReadyMask = 0x80,
        .Initialization = Lines({"BK4", "CE", "EB1", "SV0", "OT3", "RS0", "SE0", "GP2", "IC0", "RP0",
                                 "PC0", "PV0", "PX3", "PY5", "BY1"}),
        .Impedance = {SetUpSolartron1287, 0, nullptr, ParseSolartron1287, nullptr, nullptr},
    });
    // The only analyser record with a query text in its impedance steps. Its After line is offered
    // disabled, since AfterReadNovocontrol already switches the bias off.
    models.push_back({
        .Key = QStringLiteral("NovocontrolAlphaAT"),
        .Role = ImpSpectrometer,
        .Answers = Lines({"ALPHA Analyzer, Novocontrol"}),
        .OfferedByHand = true,
        .ReadyMask = 0x01,
        .Initialization = Lines({"MBK", "MODE=IMP", "FRS=4"}),
        .Commands = {.First = {C("The impedance commands are sent by the program:"),
                               C("amplitude, frequency, bias and measurement start follow the node's "
                                 "settings")},
                     .During = {L("ACV=X"), L("GFR=X"), L("DEC=1"), L("DCV=X"), L("MST")},
                     .After = {C("Switch the DC bias off (remove // to use):"), D("DCE=0")}},
        .Impedance = {SetUpNovocontrol, 250, "ZRE?", ParseNovocontrol, AfterReadNovocontrol,
                      CleanUpNovocontrol},
        .Limits = {0.0001, 3.0, 3E-6, 4E7},
    });
    // Has no Role or Answers. Its steps pass and return frequency in kHz at the analyser, while
    // the node works in Hz.
    models.push_back({
        .Key = QStringLiteral("HP4192A"),
        .OfferedByHand = true,
        .ReadyMask = 0x41,
        .Initialization = Lines({"++read eoi#WAIT", "FFR", "T3", "A2", "F1", "D1"}),
        .Impedance = {SetUpHP4192A, 1000, nullptr, ParseHP4192A, nullptr, CleanUpHP4192A},
        .Limits = {0.005, 1.1, 5, 1.3E7},
    });
    // Measures its own output, so M2 and M4 hold only the not-supported comment.
    models.push_back({
        .Key = QStringLiteral("PowersupplyE3642A"),
        .Role = Multimeter,
        .Answers = Lines({"Agilent Technologies,E3642A"}),
        .OfferedByHand = true,
        .Initialization = Lines({"SYST:REM#WAIT", "*RST;*CLS"}),
        .Commands = {.M2 = {NotSupportedLine},
                     .M4 = {NotSupportedLine},
                     .MV = {Wait1000Line, L("MEAS:VOLT?", "Measure the output voltage")},
                     .MC = {L("MEAS:CURR?", "Measure the output current")}},
        .Reading = ReadSingleValue,
    });
    // M2, M4 and MV are comments only, so only MC sends a function command before the TRIG in
    // Last.
    models.push_back({
        .Key = QStringLiteral("HP3458A"),
        .Role = Multimeter,
        .Answers = Lines({"HP3458A"}),
        .OfferedByHand = true,
        .ReadyMask = 0x80,
        .Commands = {.First = {L("ERR?", "Read the error register"), L("++clr", "Device clear")},
                     .M2 = {C("OHM    two wire resistance")},
                     .M4 = {C("OHMF   four wire resistance")},
                     .MV = {C("DCV    DC voltage")},
                     .MC = {L("DCI", "DC current")},
                     .Last = {L("TRIG", "Trigger one reading")}},
        .Reading = ReadSingleValue,
    });
    // Only M2 has lines. The reading comes from the second field of the reply, through
    // ParseHP4339B.
    models.push_back({
        .Key = QStringLiteral("HP4339B"),
        .Role = Multimeter,
        .Answers = Lines({"HEWLETT-PACKARD,4339B"}),
        .OfferedByHand = true,
        .ReadyMask = 0x80,
        .Initialization = Lines({"*RST", "#PAUSE 2000", "INIT:CONT OFF", "ABOR", "TRIG:SOUR BUS",
                                 "ARM:DEL 2 S", "FORM ASC", "STAT:OPER:ENAB 16", "*SRE 128",
                                 ":SOUR:VOLT:LEV 6", ":SYST:BEEP ", ":SYST:BEEP:STAT OFF"}),
        .Commands = {.M2 = {ClearLine, L("ARM:DEL 1 S", "Delay between trigger and measurement"),
                            L("SOUR:VOLT:LEV 40", "Test voltage 40 V"),
                            L("SOUR:CURR:LIM 0.5 MA", "Current limit"),
                            L("SENSE:CURR:APER 0.03", "Integration time in seconds"),
                            L("SENSE:AVER:COUNT 5", "Readings averaged"), L("SENSE:AVER ON", "Averaging on"),
                            L("INIT", "Arm the trigger system"), L("*TRG", "Trigger one measurement")}},
        .Reading = ParseHP4339B,
    });
    // Models named by their answers or device lines only.
    // The set-up commands of the 2200 supplies end in "\r" like every other line: an
    // unterminated line would stay in the adapter and be joined to the next line sent.
    models.push_back({
        .Key = QStringLiteral("K2000-20-5"),
        .Role = Multimeter,
        .Answers = Lines({"2200-20-5"}),
        .SourceOnly = true,
        .Initialization = Lines({"*RST", ":VOLT:PROT:STAT 0", ":SOUR:CURR:LEVEL 0", ":SOUR:VOLT:LEVEL 20"}),
        .Commands = {.First = {L(":OUTPUT:STATE 1", "Output on"), Wait1000Line},
                     .M2 = SupplyHint,
                     .M4 = SupplyHint,
                     .MV = SupplyHint,
                     .MC = SupplyHint,
                     .After = {L(":OUTPUT:STATE 0", "Output off")}},
    });
    // Has initialization only. Unlike the 20 V model, it leaves its command lines at their
    // defaults.
    models.push_back({
        .Key = QStringLiteral("K2000-30-5"),
        .Role = Multimeter,
        .Answers = Lines({"2200-30-5"}),
        .SourceOnly = true,
        .Initialization = Lines({"*RST", ":VOLT:PROT:STAT 0", ":SOUR:CURR:LEVEL 0", ":SOUR:VOLT:LEVEL 30"}),
    });
    // Listed after the hand-offered models and does not set OfferedByHand. Reset is sent at start,
    // in First and in After.
    models.push_back({
        .Key = QStringLiteral("K6514(Electrometer)"),
        .Role = Multimeter,
        .Answers = Lines({"KEITHLEY INSTRUMENTS INC.,MODEL 6514"}),
        .Initialization = Lines({"*RST"}),
        .Commands = {.First = {L("*RST", "Reset"), L(":FORM:ELEM READ", "Send the reading only")},
                     .M2 = {L(":SYST:ZCH ON", "Zero check on"), L(":SENS:FUNC 'RES'", "Resistance"),
                            L(":SENS:VOLT:GUAR OFF", "Guard off"), L(":SYST:ZCH OFF", "Zero check off"),
                            L(":SENS:RES:NPLC 10", "Integration 10 power line cycles")},
                     .M4 = {NotSupportedLine},
                     .MV = {L(":SYST:ZCH ON", "Zero check on"), L(":SENS:FUNC 'VOLT'", "Voltage"),
                            L(":SENS:VOLT:GUAR OFF", "Guard off"),
                            L(":SYST:ZCOR OFF", "Zero correction off"),
                            L(":SYST:ZCH OFF", "Zero check off"),
                            L(":SENS:VOLT:NPLC 10", "Integration 10 power line cycles"), Wait1000Line},
                     .MC = {NotSupportedLine},
                     .Last = {ReadLine},
                     .After = {L("*RST", "Reset")}},
        .Reading = ReadSingleValue,
    });
    // LAN instruments.
    models.push_back({
        .Key = QStringLiteral("DMM6500"),
        .Commands = CommandsK6500,
        .Reading = ReadSingleValue,
        .LanAnswer = QStringLiteral(" DMM6500"),
        .LanInitialization = LanBeeps,
    });
    // Its Last lines are comments only, so a reading is taken at once unless the user adds the
    // sleep line.
    models.push_back({
        .Key = QStringLiteral("2260B"),
        .Commands = {.First = {ClearLine},
                     .M2 = {C("Not supported")},
                     .M4 = {C("Not supported")},
                     .MV = {L("MEAS:VOLT?", "Measure the output voltage")},
                     .MC = {L("MEAS:CURR?", "Measure the output current")},
                     .Last = {C("The power supply answers at once; to wait before reading add:"),
                              C("#SLEEP 500")},
                     .After = {C("Switch the output off (remove // to use):"), D("OUTP OFF")}},
        .Reading = ReadSingleValue,
        .LanAnswer = QStringLiteral(" 2260B-800-1"),
        .LanInitialization = LanBeeps + Lines({":SYSTem:COFigure:BEEPer OFF", "SYSTem:KLOCk OFF"}),
    });
    // The impedance analyser on its client library (its steps are in mfia.cpp).
    models.push_back({
        .Key = QStringLiteral("mf-dev"),
        .Commands = {.First = {C("Format: node path|<value type>|value|optional comments"),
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
        .Limits = {0, 2.1, 0, 5000000},
    });
    // Carries only its key and limits.
    models.push_back({
        .Key = QStringLiteral("Solartron1260HF"),
        .Limits = {0, 1.0, 0.00001, 32000000},
    });
    // Initialisation only.
    for (const char* key : {"K2401", "K2440"})
        models.push_back({
            .Key = QString::fromLatin1(key),
            .Initialization = Lines({"*RST", "#PAUSE 500", ":SYST:BEEP:STAT OFF"}),
        });
    // The order of the vector is the order in which models are offered by hand and searched by
    // key.
    return models;
}
} // namespace

void TImpedanceStep::Send(const QString& command) const {
    TSerialResponse r;
    // The response filled by GPIBSend2 is discarded, so a step cannot see what the instrument
    // answered to a set-up command.
    Adapter.GPIBSend2(command, false, r);
}

void TImpedanceStep::SendLogged(const QString& command, const QString& prefix) const {
    // The command is sent before it is reported, so the feedback line follows the actual send.
    Send(command);
    Ctx.Feedback(prefix + command);
}

void TImpedanceStep::Settle() const {
    // Waits DCBiasWait seconds when it is above 1, otherwise 1000 ms, with a cap of 86400 s so the
    // milliseconds fit in an int. For example, 0.5 gives 1000 ms, 3.2 gives 3200 ms and 1E6 gives
    // 86,400,000 ms.
    SleepMs(Node.DCBiasWait > 1
                ? static_cast<int>(std::lround(std::min(Node.DCBiasWait, 86400.0) * 1000))
                : 1000);
}

const std::vector<TInstrumentModel>& InstrumentModels() {
    // Built once, on the first call, as a function-local static. Every later call returns the same
    // vector, so pointers from FindInstrumentModel stay valid for the rest of the run.
    static const std::vector<TInstrumentModel> models = MakeModels();
    return models;
}

const TInstrumentModel* FindInstrumentModel(const QString& key) {
    // A linear scan with an exact, case-sensitive comparison of keys. It returns nullptr when no
    // key matches.
    for (const TInstrumentModel& model : InstrumentModels())
        if (model.Key == key)
            return &model;
    return nullptr;
}
