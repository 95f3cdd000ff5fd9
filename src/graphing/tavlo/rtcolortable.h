#pragma once

#include <QString>

#include "tavlo/rtstyles.h"

// The library's colour table: 26 system colours, then 141 named colours, in a fixed order.
// Writing takes the first entry whose value equals the colour; reading maps a name (any case)
// to its entry's value.
struct TRtColorEntry {
    QString Name;
    TRtColor Value = 0;
};

namespace RtColorTable {
constexpr int Count = 167;
constexpr int SystemCount = 26;  // entries 0 .. 25; the named colours start with Transparent

// Entry 0 … Count − 1.
const TRtColorEntry& Entry(int index);
// The value of a table name (any case); false when the name is not in the table.
bool ByName(const QString& name, TRtColor& color);
// A colour as text: the first table name with that value (system names only when allowed),
// else "$" and eight upper-case hexadecimal digits AARRGGBB.
QString ToText(TRtColor color, bool allowSystem);
// A table name (any case), else an integer (decimal, or hexadecimal after "$"); text that is
// neither gives 0.
TRtColor FromText(const QString& text);
} // namespace RtColorTable
