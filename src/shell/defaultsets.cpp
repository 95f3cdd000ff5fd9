/*
 * Stores named default sets as sections of an ini file. Load reads the whole file into FIni,
 * decoding it as UTF-8 and falling back to Windows-1252 when the bytes are not valid UTF-8. Save
 * writes the file back as Windows-1252 through an atomic write. Read and Write map one TDefaultSet
 * to its section's keys, folding multi-line texts into single values by replacing line breaks with
 * a marker. Callers call Load, then change the sets, then call Save.
 */
#include "tavlo/defaultsets.h"

#include <QFile>
#include <QStringDecoder>

#include "tavlo/ansi.h"
#include "tavlo/atomicfile.h"

namespace {
// Marks stored line breaks inside one ini value.
const QChar KBreak(0x00A7); // §

// An empty or missing value reads as 1, and a comma counts as the decimal point ("0,25" gives
// 0.25). Anything else throws, which Read turns into a failed read.
double ReadNumber(const TIniFile& ini, const QString& section, const QString& key) {
    const QString text = ini.ReadString(section, key).trimmed();
    if (text.isEmpty())
        return 1;
    QString dotted = text;
    dotted.replace(u',', u'.');
    bool ok = false;
    const double value = dotted.toDouble(&ok);
    if (!ok)
        throw std::runtime_error("not a number");
    return value;
}
} // namespace

TDefaultSets::TDefaultSets(const QString& path) : FPath(path) {}

QString TDefaultSets::ToStored(QString text) {
    // CRLF is replaced first so the pair becomes one marker: "a\r\nb" gives "a§b", not "a§§b".
    text.replace(QStringLiteral("\r\n"), QString(KBreak));
    text.replace(u'\n', KBreak);
    text.replace(u'\r', KBreak);
    return text;
}

// Every marker comes back as CRLF, so text stored with bare LF breaks reads back with CRLF.
QString TDefaultSets::FromStored(QString text) { return text.replace(KBreak, QStringLiteral("\r\n")); }

bool TDefaultSets::Load() {
    // Cleared first, so a failed open leaves no sections.
    FIni.Clear();
    QFile f(FPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.readAll();
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8.decode(bytes);
    if (utf8.hasError())
        text = FromWindows1252(bytes);
    FIni.SetText(text);
    return true;
}

bool TDefaultSets::Save() const {
    return WriteFileAtomically(FPath, ToWindows1252(FIni.Text()));
}

QStringList TDefaultSets::Names() const { return FIni.Sections(); }

bool TDefaultSets::Read(const QString& name, TDefaultSet& set) const {
    // Reset first, so the set is default-valued whenever this returns false.
    set = TDefaultSet();
    if (!FIni.SectionExists(name))
        return false;
    try {
        set.Name = name;
        set.Directory = FIni.ReadString(name, QStringLiteral("Directory"));
        set.Info = FromStored(FIni.ReadString(name, QStringLiteral("Info")));
        set.CorrectForGeometry = FIni.ReadBool(name, QStringLiteral("Correct for Geometry"), false);
        set.Area = ReadNumber(FIni, name, QStringLiteral("Sample Area"));
        set.Thickness = ReadNumber(FIni, name, QStringLiteral("Sample Thickness"));
        set.Density = ReadNumber(FIni, name, QStringLiteral("Sample Density"));
        set.SwitchingBefore = FromStored(FIni.ReadString(name, QStringLiteral("Switching Before")));
        set.SwitchingAfter = FromStored(FIni.ReadString(name, QStringLiteral("Switching After")));
    } catch (const std::exception&) {
        set = TDefaultSet();
        return false;
    }
    return true;
}

void TDefaultSets::Write(const TDefaultSet& set) {
    const QString& n = set.Name;
    FIni.WriteString(n, QStringLiteral("Directory"), set.Directory);
    FIni.WriteString(n, QStringLiteral("Info"), ToStored(set.Info));
    FIni.WriteBool(n, QStringLiteral("Correct for Geometry"), set.CorrectForGeometry);
    // Fifteen significant digits round-trip most doubles closely.
    FIni.WriteString(n, QStringLiteral("Sample Area"), QString::number(set.Area, 'g', 15));
    FIni.WriteString(n, QStringLiteral("Sample Thickness"), QString::number(set.Thickness, 'g', 15));
    FIni.WriteString(n, QStringLiteral("Sample Density"), QString::number(set.Density, 'g', 15));
    FIni.WriteString(n, QStringLiteral("Switching Before"), ToStored(set.SwitchingBefore));
    FIni.WriteString(n, QStringLiteral("Switching After"), ToStored(set.SwitchingAfter));
}

void TDefaultSets::Erase(const QString& name) { FIni.EraseSection(name); }
