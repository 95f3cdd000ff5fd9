/*
 * Instrument catalogue helpers built on the InstrumentModels() table. They name a role from an
 * identification answer, and look up ready masks, analyser limits and initialisation lines by
 * model key. An unknown key gets default-constructed values. The file also formats numbers for
 * command strings, initialises a GPIB instrument through a Prologix adapter by replaying the
 * model's initialisation lines, and builds the default command text for the before, during and
 * after phases.
 */
#include "tavlo/catalogue.h"

#include "tavlo/ansi.h"
#include "tavlo/device.h"
#include "tavlo/instrumentmodel.h"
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

QString FormatC(const char* format, double x) {
    char buf[64];
    // The buffer holds 63 characters plus the terminator; snprintf truncates anything longer
    // instead of overflowing.
    std::snprintf(buf, sizeof buf, format, x);
    return QString::fromLatin1(buf);
}
} // namespace

QString IdentifyRole(const QString& answer) {
    const QString trimmed = answer.trimmed();
    // The fallback role uses the first 20 characters with spaces turned into underscores, so "HP
    // 4192A" gives "U-role HP_4192A". The loop never breaks, so when several answers match, the
    // last match in table order wins.
    QString role = QStringLiteral("U-role ") + trimmed.left(20).replace(u' ', u'_');
    for (const TInstrumentModel& model : InstrumentModels())
        for (const QString& text : model.Answers)
            if (trimmed.contains(text, Qt::CaseInsensitive))
                role = model.Role + u' ' + model.Key;
    return role;
}

QStringList KnownModelKeys() {
    QStringList keys;
    for (const TInstrumentModel& model : InstrumentModels())
        if (model.OfferedByHand)
            keys << model.Key;
    return keys;
}

int ReadyMask(const QString& modelKey) {
    const TInstrumentModel* model = FindInstrumentModel(modelKey);
    // An unknown key uses the default-constructed model's mask.
    return model ? model->ReadyMask : TInstrumentModel().ReadyMask;
}

bool IsResultReady(const QString& modelKey, const QString& spollReply) {
    bool ok = false;
    int status = spollReply.trimmed().toInt(&ok);
    // A reply that is not a number counts as status 0, which is ready only when the mask is 0.
    if (!ok)
        status = 0;
    const int mask = ReadyMask(modelKey);
    // Every bit of the mask must be set: with mask 16, status 80 is ready because 80 & 16 = 16,
    // while status 64 is not.
    return (status & mask) == mask;
}

bool IsResultReady(const QString& modelKey, const QByteArray& spollReply) {
    return IsResultReady(modelKey, QString::fromLatin1(spollReply));
}

TAnalyserLimits GetAnalyserLimits(const QString& modelKey) {
    const TInstrumentModel* model = FindInstrumentModel(modelKey);
    return model ? model->Limits : TAnalyserLimits{};
}

QString FmtE(double x) { return FormatC("%.7E", x); }

// Only positive values get an explicit '+'; zero and negative values are printed as FmtE prints
// them.
QString FmtSignedE(double x) { return x > 0 ? u'+' + FmtE(x) : FmtE(x); }

QString NovocontrolNumber(double x) { return FloatToStr(x).replace(u',', u'.'); }

// Adding 0.0 turns negative zero into positive zero, so it prints as 0.000 rather than -0.000; any
// comma becomes a point.
QString HP4192AVolts(double x) { return FormatC("%.3f", x + 0.0).replace(u',', u'.'); }

QString HP4192AKiloHertz(double x) { return FormatC("%.4f", x + 0.0).replace(u',', u'.'); }

double NewStrToFloat(const QString& text, QChar separator) {
    double value = 0;
    // A failed parse is logged and returns 0, which the caller cannot tell apart from a parsed
    // zero.
    if (TryTextToFloat(text, separator.unicode(), value))
        return value;
    LogLine(QStringLiteral("NewStrToFloat convert error on:") + text);
    return 0;
}

// ---- Initialisation ----

QStringList InitializationLines(const QString& model) {
    const TInstrumentModel* record = FindInstrumentModel(model);
    return record ? record->Initialization : QStringList();
}

void InitializeGPIBInstrument(const QString& port, int address, int eos, const QString& model) {
    TPrologix serial;
    serial.SetPort(port);
    serial.SetDebug(true);
    TSerialResponse drained;
    // An empty send with a short 200 ms timeout drains what the adapter still holds; the normal
    // 2000 ms timeout is restored before any configuration is sent.
    serial.SetReadoutTimeoutMS(200);
    serial.Send2(QByteArray(), true, drained);
    serial.SetReadoutTimeoutMS(2000);
    TPrologix::SendDefaults(serial);
    {
        TSerialResponse r;
        // The adapter's reply to the address command is discarded.
        serial.SendAddress(static_cast<quint32>(address), r);
    }
    serial.SendTerminator(eos);
    static const QString pause = QStringLiteral("#PAUSE ");
    static const QString wait = QStringLiteral("#WAIT");
    // "#PAUSE n" sleeps n ms, and a non-numeric n sleeps 0. A line ending in "#WAIT" sends the
    // text before the marker and waits for a reply. Other lines are sent without waiting.
    for (const QString& line : InitializationLines(model)) {
        if (line.startsWith(pause)) {
            SleepMs(line.mid(pause.size()).toInt());
            continue;
        }
        const bool waiting = line.endsWith(wait);
        const QString text = waiting ? line.left(line.size() - wait.size()) : line;
        TSerialResponse r;
        // Each line is encoded as Windows-1252 and ended with a carriage return.
        serial.Send2(ToWindows1252(text) + '\r', waiting, r);
    }
}

// ---- Default command texts ----

const QString DefaultCommandsHeader = QStringLiteral(
    "// This line is a comment line. Nothing after // on any line will get sent to the "
    "instrument.\r\n");

namespace {
using TLines = TDefaultLines;

void Append(TLines& to, const TLines& lines) { to.insert(to.end(), lines.begin(), lines.end()); }

// An empty disabled command gives "//comment" with no space, and an empty command with no comment
// gives an empty line. A comment after a command starts at column 32 with at least two spaces: a
// 10-character command gets 22 spaces, and a 31-character command gets 2.
QString LineText(const TDefaultLine& line) {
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

TLines BeforeLines(const TModelCommands& entry, const TDevice& device,
                   const QString& nodeType) {
    // Lines follow the order First, then the block for the matching node type, then Last. "{path}"
    // is replaced with the device's ZNodePath in commands only, never in comments.
    TLines out = entry.First;
    const std::pair<const char*, const TLines*> perType[] = {
        {"M2", &entry.M2}, {"M4", &entry.M4}, {"MV", &entry.MV}, {"MC", &entry.MC}};
    for (const auto& [type, lines] : perType)
        if (nodeType == QLatin1String(type))
            Append(out, *lines);
    Append(out, entry.Last);
    for (TDefaultLine& line : out)
        line.Command.replace(QStringLiteral("{path}"), device.ZNodePath);
    return out;
}
} // namespace

QString DefaultCommands(const TDevice& device, const QString& nodeType, int kind) {
    // The model is found by the device's IDString. Kind 1 is before, 2 is during and 3 is after;
    // any other kind, or an empty list, returns an empty string without the header.
    const TInstrumentModel* model = FindInstrumentModel(device.IDString);
    if (!model)
        return {};
    const TModelCommands* entry = &model->Commands;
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
    for (const TDefaultLine& line : lines)
        text += LineText(line) + QStringLiteral("\r\n");
    return text;
}
