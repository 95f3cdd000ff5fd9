#include "tavlo/rtcolortable.h"

#include <QColor>

#include <array>
#include <vector>

namespace {

// Linux has no system colour roles of these names; they take the values that a Windows
// installation shows by default, so that files move between the two unchanged.
struct TSystemColor {
    const char* Name;
    TRtColor Value;
};
constexpr std::array<TSystemColor, RtColorTable::SystemCount> SystemColors{{
    {"ActiveBorder", 0xFFB4B4B4},      {"ActiveCaption", 0xFF99B4D1},
    {"ActiveCaptionText", 0xFF000000}, {"AppWorkspace", 0xFFABABAB},
    {"Control", 0xFFF0F0F0},           {"ControlDark", 0xFFA0A0A0},
    {"ControlDarkDark", 0xFF696969},   {"ControlLight", 0xFFE3E3E3},
    {"ControlLightLight", 0xFFFFFFFF}, {"ControlText", 0xFF000000},
    {"Desktop", 0xFF000000},           {"GrayText", 0xFF6D6D6D},
    {"Highlight", 0xFF0078D7},         {"HighlightText", 0xFFFFFFFF},
    {"HotTrack", 0xFF0066CC},          {"InactiveBorder", 0xFFF4F7FC},
    {"InactiveCaption", 0xFFBFCDDB},   {"InactiveCaptionText", 0xFF000000},
    {"Info", 0xFFFFFFE1},              {"InfoText", 0xFF000000},
    {"Menu", 0xFFF0F0F0},              {"MenuText", 0xFF000000},
    {"ScrollBar", 0xFFC8C8C8},         {"Window", 0xFFFFFFFF},
    {"WindowFrame", 0xFF646464},       {"WindowText", 0xFF000000},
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

const std::vector<TRtColorEntry>& Table() {
    static const std::vector<TRtColorEntry> table = [] {
        std::vector<TRtColorEntry> t;
        t.reserve(RtColorTable::Count);
        for (const auto& s : SystemColors)
            t.push_back({QString::fromLatin1(s.Name), s.Value});
        for (const char* name : NamedColors) {
            const QString n = QString::fromLatin1(name);
            TRtColor value;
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

const TRtColorEntry& Entry(int index) {
    return Table().at(size_t(index));
}

bool ByName(const QString& name, TRtColor& color) {
    for (const auto& e : Table()) {
        if (e.Name.compare(name, Qt::CaseInsensitive) == 0) {
            color = e.Value;
            return true;
        }
    }
    return false;
}

QString ToText(TRtColor color, bool allowSystem) {
    const auto& t = Table();
    for (size_t i = allowSystem ? 0 : size_t(SystemCount); i < t.size(); ++i)
        if (t[i].Value == color)
            return t[i].Name;
    return QStringLiteral("$%1").arg(color, 8, 16, QLatin1Char('0')).toUpper();
}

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
