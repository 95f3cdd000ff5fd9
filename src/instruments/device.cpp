/*
 * Turns instrument description lines into TDevice records and builds such lines. DeviceLineTokens
 * splits a line into whitespace-separated tokens that may contain quoted runs. Create chooses an
 * interface from keywords, checked in a fixed order: Eurotherm or MassFlowController first, then
 * LAN, then GPIB markers, then mf-dev. A failed parse clears the role, ID and port and sets
 * Address and EOS to -1. The builder functions write "ADDR:" and "EOS:" tokens at the positions
 * Create and NumberAt read them from.
 */
#include "tavlo/device.h"

#include "tavlo/measurementnode.h"

#include <optional>

namespace {
// A token's characters first..first+count-1 (1-based) as an integer.
std::optional<int32_t> NumberAt(const QString& token, int first, int count) {
    // Positions are 1-based, so the number in "ADDR:12" read with first 6 and count 3 is mid(5, 3)
    // = "12", and the number in "EOS:10" read with first 5 is "10".
    bool ok = false;
    const int value = token.mid(first - 1, count).trimmed().toInt(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// InterfaceType, IPAddress and ZNodePath are left as they were.
void ClearForError(TDevice& d) {
    d.Role.clear();
    d.IDString.clear();
    d.Port.clear();
    d.Address = -1;
    d.EOS = -1;
}
} // namespace

QStringList DeviceLineTokens(const QString& aText) {
    QStringList tokens;
    const qsizetype n = aText.size();
    qsizetype i = 0;
    for (;;) {
        // Every character up to and including space, control characters among them, separates
        // tokens.
        while (i < n && aText.at(i).unicode() <= ' ')
            ++i;
        if (i >= n)
            break;
        QString token;
        while (i < n && aText.at(i).unicode() > ' ') {
            // Within a token, a quote opens a run in which spaces are kept and "" gives a literal
            // quote. Quoted and unquoted text join, so ab"c d"e becomes abc de, and an unclosed
            // quote runs to the end of the text.
            if (aText.at(i) == u'"') {
                ++i;
                while (i < n) {
                    if (aText.at(i) == u'"') {
                        if (i + 1 < n && aText.at(i + 1) == u'"') {
                            token += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    token += aText.at(i++);
                }
            } else {
                token += aText.at(i++);
            }
        }
        tokens.append(token);
    }
    return tokens;
}

void TDevice::Create(const QString& aText) {
    // Empty text leaves the device unchanged; so does a line that matches none of the branches
    // below.
    if (aText.isEmpty())
        return;
    const QStringList t = DeviceLineTokens(aText);
    // Reading past the end gives an empty string, so the keyword tests never index out of range.
    auto token = [&](int i) { return i < t.size() ? t.at(i) : QString(); };

    if (token(0) == QLatin1String("Eurotherm") || token(0) == QLatin1String("MassFlowController")) {
        if (t.size() < 4) {
            ClearForError(*this);
            return;
        }
        const auto address = NumberAt(t.at(3), 6, 3);
        if (!address) {
            ClearForError(*this);
            return;
        }
        Role = t.at(0);
        IDString = t.at(1);
        Port = t.at(2);
        Address = *address;
        // This branch sets EOS to 0 and does not set InterfaceType.
        EOS = 0;
        return;
    }
    if (token(4).contains(QLatin1String("LAN"))) {
        InterfaceType = ditLAN;
        Role = t.at(0).trimmed();
        IDString = t.at(1).trimmed();
        IPAddress = t.at(2).trimmed();
        Port = t.at(3).trimmed();
        // Characters 3 to 12 of the ID, upper-cased, behind a slash; "mf-dev8" would give "/DEV8".
        ZNodePath = u'/' + t.at(1).mid(3, 10).toUpper();
        return;
    }
    if (token(4).contains(QLatin1String("GPIB")) || token(4).contains(QLatin1String("***")) ||
        token(0).contains(QLatin1String("Unidentified ")) ||
        (t.size() > 5 && t.at(5).contains(QLatin1String("GPIB")))) {
        InterfaceType = ditGPIB;
        if (t.size() < 4) {
            ClearForError(*this);
            return;
        }
        const auto address = NumberAt(t.at(3), 6, 3);
        // EOS stays -1 when the fifth token is missing or does not start with "EOS"; an EOS token
        // that is present but not numeric fails the whole line, with InterfaceType already set to
        // GPIB.
        std::optional<int32_t> eos = -1;
        if (t.size() >= 5 && t.at(4).startsWith(QLatin1String("EOS")))
            eos = NumberAt(t.at(4), 5, 3);
        if (!address || !eos) {
            ClearForError(*this);
            return;
        }
        Role = t.at(0);
        IDString = t.at(1);
        Port = t.at(2);
        Address = *address;
        EOS = *eos;
        return;
    }
    if (token(1).contains(QLatin1String("mf-dev"))) {
        InterfaceType = ditAPIZ;
        Role = t.at(0);
        IDString = QStringLiteral("mf-dev");
        Port = token(3);
        bool ok = false;
        const int port = Port.trimmed().toInt(&ok);
        // The port text doubles as the address, and is -1 when it is not numeric.
        Address = ok ? port : -1;
        EOS = 0;
        ZNodePath = u'/' + t.at(1).mid(3, 10).toUpper();
    }
}

TDevice TDevice::FromLine(const QString& aText) {
    TDevice d;
    d.Create(aText);
    return d;
}

TDevice ParseSwitchLine(const QString& aSwitch) {
    TDevice d;
    if (aSwitch.isEmpty())
        return d;
    // Only plain spaces separate words here, and quotes are not special.
    const QStringList words = aSwitch.split(u' ', Qt::SkipEmptyParts);
    auto fail = [&] {
        ClearForError(d);
        return d;
    };
    if (words.size() < 4)
        return fail();
    const auto address = NumberAt(words.at(3), 6, 3);
    if (!address)
        return fail();
    int32_t eos = 0;
    // A Eurotherm switch has EOS 0; any other switch needs a numeric "EOS" fifth word or the line
    // fails.
    if (words.at(0) != QLatin1String("Eurotherm")) {
        if (words.size() < 5)
            return fail();
        const auto e = NumberAt(words.at(4), 5, 3);
        if (!e)
            return fail();
        eos = *e;
    }
    d.Role = words.at(0);
    d.IDString = words.at(1);
    d.Port = words.at(2);
    d.Address = *address;
    d.EOS = eos;
    return d;
}

TDevice InstrumentData(const TMeasurementNode& node) { return TDevice::FromLine(node.Instrument); }

QString DeviceLabel(const TDevice& d) {
    const QString model = d.IDString.isEmpty() ? QStringLiteral("instrument") : d.IDString;
    switch (d.InterfaceType) {
    case ditGPIB:
        return model + QStringLiteral(" at GPIB address ") + QString::number(d.Address) +
               QStringLiteral(" on ") + d.Port;
    case ditLAN:
        return model + QStringLiteral(" at ") + d.IPAddress + u':' + d.Port;
    case ditAPIZ:
        return model + QStringLiteral(" (") + d.ZNodePath + u')';
    // Also covers records whose interface type was never set, such as Eurotherm lines.
    default:
        return model + QStringLiteral(" at address ") + QString::number(d.Address) +
               QStringLiteral(" on ") + d.Port;
    }
}

TDevice SwitchData(const TMeasurementNode& node) { return ParseSwitchLine(node.Switch); }

QString IdentifiedGpibDeviceLine(const QString& roleText, const QString& port, int address,
                                 int eos, const QString& answer) {
    // With a two-word roleText, as IdentifyRole produces, ADDR is the fourth token, EOS the fifth
    // and GPIB the sixth, which is what Create's GPIB branch reads.
    return roleText + u' ' + port + QStringLiteral(" ADDR:") + QString::number(address) +
           QStringLiteral(" EOS:") + QString::number(eos) + QStringLiteral(" GPIB IDN?:") + answer;
}

QString NoResponseDeviceLine(const QString& port, int address, int eos) {
    return QStringLiteral("No-response Device ") + port + QStringLiteral(" ADDR:") +
           QString::number(address) + QStringLiteral(" EOS:") + QString::number(eos) +
           QStringLiteral(" GPIB");
}

QString EurothermDeviceLine(const QString& model, const QString& port, int address) {
    return QStringLiteral("Eurotherm ") + model + u' ' + port + QStringLiteral(" ADDR:") +
           QString::number(address);
}
