/*
 * Builds one table of colour names and ARGB values, created on first use and then fixed, and uses
 * it to turn colours into text and back. System colours come first, then the named colours, so an
 * entry's index is fixed by its position in the two lists. Entry reads by index, ByName looks a
 * name up without regard to case, ToText maps a value to the first name with that value or to "$"
 * hex text, and FromText reverses that. The system values are read from the palette only once, so
 * palette changes made after the first call are not seen.
 */
#include "tavlo/rtcolortable.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <array>
#include <vector>

namespace {

// The system colours take the application palette's roles when the table is first used
// under a GUI application; without one, the values a Windows installation shows by default.
struct TSystemColor {
    const char* Name;
    TRtColor Value;
    // Group and Role pick the palette colour used under a GUI application; Value is used only when
    // there is none.
    QPalette::ColorGroup Group;
    QPalette::ColorRole Role;
};
constexpr auto A = QPalette::Active;
constexpr auto I = QPalette::Inactive;
constexpr auto D = QPalette::Disabled;
// The order here fixes the indices 0 to SystemCount-1 that Entry returns for the system colours.
constexpr std::array<TSystemColor, RtColorTable::SystemCount> SystemColors{{
    {"ActiveBorder", 0xFFB4B4B4, A, QPalette::Window},      {"ActiveCaption", 0xFF99B4D1, A, QPalette::Highlight},
    {"ActiveCaptionText", 0xFF000000, A, QPalette::WindowText}, {"AppWorkspace", 0xFFABABAB, A, QPalette::Mid},
    {"Control", 0xFFF0F0F0, A, QPalette::Button},           {"ControlDark", 0xFFA0A0A0, A, QPalette::Dark},
    {"ControlDarkDark", 0xFF696969, A, QPalette::Shadow},   {"ControlLight", 0xFFE3E3E3, A, QPalette::Midlight},
    {"ControlLightLight", 0xFFFFFFFF, A, QPalette::Light}, {"ControlText", 0xFF000000, A, QPalette::ButtonText},
    {"Desktop", 0xFF000000, A, QPalette::Shadow},           {"GrayText", 0xFF6D6D6D, D, QPalette::Text},
    {"Highlight", 0xFF0078D7, A, QPalette::Highlight},         {"HighlightText", 0xFFFFFFFF, A, QPalette::HighlightedText},
    {"HotTrack", 0xFF0066CC, A, QPalette::Link},          {"InactiveBorder", 0xFFF4F7FC, I, QPalette::Window},
    {"InactiveCaption", 0xFFBFCDDB, I, QPalette::Highlight},   {"InactiveCaptionText", 0xFF000000, I, QPalette::WindowText},
    {"Info", 0xFFFFFFE1, A, QPalette::ToolTipBase},              {"InfoText", 0xFF000000, A, QPalette::ToolTipText},
    {"Menu", 0xFFF0F0F0, A, QPalette::Window},              {"MenuText", 0xFF000000, A, QPalette::WindowText},
    {"ScrollBar", 0xFFC8C8C8, A, QPalette::Mid},         {"Window", 0xFFFFFFFF, A, QPalette::Base},
    {"WindowFrame", 0xFF646464, A, QPalette::Dark},       {"WindowText", 0xFF000000, A, QPalette::Text},
}};

// The named colours; their values are the CSS colour keywords of the same name (Qt knows
// them), except Transparent and DarkSeaGreen.
constexpr std::array<const char*, RtColorTable::Count - RtColorTable::SystemCount> NamedColors{
    "Transparent", "Black", "DimGray", "Gray", "DarkGray", "Silver", "LightGray", "Gainsboro",
    "WhiteSmoke", "White", "RosyBrown", "IndianRed", "Brown", "Firebrick", "LightCoral",
    "Maroon", "DarkRed", "Red", "Snow", "MistyRose", "Salmon", "Tomato", "DarkSalmon", "Coral",
    "OrangeRed", "LightSalmon", "Sienna", "SeaShell", "Chocolate", "SaddleBrown", "SandyBrown",
    "PeachPuff", "Peru", "Linen", "Bisque", "DarkOrange", "BurlyWood", "Tan", "AntiqueWhite",
    "NavajoWhite", "BlanchedAlmond", "PapayaWhip", "Moccasin", "Orange", "Wheat", "OldLace",
    "FloralWhite", "DarkGoldenrod", "Goldenrod", "Cornsilk", "Gold", "Khaki", "LemonChiffon",
    "PaleGoldenrod", "DarkKhaki", "Beige", "LightGoldenrodYellow", "Olive", "Yellow",
    "LightYellow", "Ivory", "OliveDrab", "YellowGreen", "DarkOliveGreen", "GreenYellow",
    "Chartreuse", "LawnGreen", "DarkSeaGreen", "ForestGreen", "LimeGreen", "LightGreen",
    "PaleGreen", "DarkGreen", "Green", "Lime", "Honeydew", "SeaGreen", "MediumSeaGreen",
    "SpringGreen", "MintCream", "MediumSpringGreen", "MediumAquamarine", "Aquamarine",
    "Turquoise", "LightSeaGreen", "MediumTurquoise", "DarkSlateGray", "PaleTurquoise", "Teal",
    "DarkCyan", "Aqua", "Cyan", "LightCyan", "Azure", "DarkTurquoise", "CadetBlue",
    "PowderBlue", "LightBlue", "DeepSkyBlue", "SkyBlue", "LightSkyBlue", "SteelBlue",
    "AliceBlue", "DodgerBlue", "SlateGray", "LightSlateGray", "LightSteelBlue",
    "CornflowerBlue", "RoyalBlue", "MidnightBlue", "Lavender", "Navy", "DarkBlue",
    "MediumBlue", "Blue", "GhostWhite", "SlateBlue", "DarkSlateBlue", "MediumSlateBlue",
    "MediumPurple", "BlueViolet", "Indigo", "DarkOrchid", "DarkViolet", "MediumOrchid",
    "Thistle", "Plum", "Violet", "Purple", "DarkMagenta", "Magenta", "Fuchsia", "Orchid",
    "MediumVioletRed", "DeepPink", "HotPink", "LavenderBlush", "PaleVioletRed", "Crimson",
    "Pink", "LightPink"};

// The function-local static is built once, on the first call from any thread, and is never
// rebuilt. Named colour k therefore sits at index SystemCount + k.
const std::vector<TRtColorEntry>& Table() {
    static const std::vector<TRtColorEntry> table = [] {
        std::vector<TRtColorEntry> t;
        t.reserve(RtColorTable::Count);
        // A missing application, or one that is only a QCoreApplication, gives false here, and the
        // default values from the list are used instead.
        const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
        const QPalette palette = gui ? QGuiApplication::palette() : QPalette();
        for (const auto& s : SystemColors)
            t.push_back({QString::fromLatin1(s.Name),
                         gui ? (palette.color(s.Group, s.Role).rgba() | 0xFF000000u) : s.Value});
        for (const char* name : NamedColors) {
            const QString n = QString::fromLatin1(name);
            TRtColor value;
            // These two values are fixed here rather than parsed by QColor; Transparent keeps
            // white RGB with zero alpha.
            if (n == u"Transparent")
                value = 0x00FFFFFF;
            else if (n == u"DarkSeaGreen")
                value = 0xFF8FBC8B;
            else
                value = QColor(n.toLower()).rgba();
            t.push_back({n, value});
        }
        return t;
    }();
    return table;
}

} // namespace

namespace RtColorTable {

// at() throws std::out_of_range for any index outside 0 to Count-1; a negative index becomes a
// huge size_t and throws as well.
const TRtColorEntry& Entry(int index) {
    return Table().at(size_t(index));
}

// Linear scan in table order: the first match wins, so system names are found before named
// colours. On failure color is left unchanged and false is returned.
bool ByName(const QString& name, TRtColor& color) {
    for (const auto& e : Table()) {
        if (e.Name.compare(name, Qt::CaseInsensitive) == 0) {
            color = e.Value;
            return true;
        }
    }
    return false;
}

// With allowSystem false the scan starts at SystemCount, so only named colours can be returned.
// The first equal value wins, e.g. Aqua and Cyan share 0xFF00FFFF and "Aqua" comes back because it
// is listed first. With allowSystem true an opaque value may come back as a system name, since
// those come first.
QString ToText(TRtColor color, bool allowSystem) {
    const auto& t = Table();
    for (size_t i = allowSystem ? 0 : size_t(SystemCount); i < t.size(); ++i)
        if (t[i].Value == color)
            return t[i].Name;
    // A value with no name becomes eight upper-case hex digits, e.g. 0xFF0A0B0C gives "$FF0A0B0C".
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

// Accepts text in the three forms ToText produces, after trimming: a name in any case, "$"
// followed by hex, or a decimal number. Text that parses as none of these gives 0, the same as
// "$0". The quint32 cast keeps the low 32 bits, so "-1" gives 0xFFFFFFFF.
TRtColor FromText(const QString& text) {
    const QString s = text.trimmed();
    TRtColor color = 0;
    if (ByName(s, color))
        return color;
    bool ok = false;
    const qlonglong v = s.startsWith(u'$') ? s.mid(1).toLongLong(&ok, 16) : s.toLongLong(&ok, 10);
    return ok ? TRtColor(quint32(v)) : 0;
}

} // namespace RtColorTable
