/*
 * Checks RtColorTable, an indexed list of system colours followed by named colours, together with
 * its name lookup (ByName), value-to-text conversion (ToText) and text parsing (FromText). The
 * first test pins the table's order, Transparent's value, opacity and name uniqueness. A
 * parameterised suite checks lookups against CSS values in any letter case. The last two tests pin
 * which name wins when several share a value, and what unnamed or unparsable input becomes.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "tavlo/rtcolortable.h"

namespace {

TEST(ColorTable, HasTheSystemThenTheNamedColoursInOrder) {
    EXPECT_EQ(RtColorTable::Entry(0).Name, "ActiveBorder");
    EXPECT_EQ(RtColorTable::Entry(25).Name, "WindowText");
    EXPECT_EQ(RtColorTable::Entry(26).Name, "Transparent");
    EXPECT_EQ(RtColorTable::Entry(26).Value, 0x00FFFFFFu);
    EXPECT_EQ(RtColorTable::Entry(166).Name, "LightPink");
    QSet<QString> names;
    for (int i = 0; i < RtColorTable::Count; ++i) {
        names.insert(RtColorTable::Entry(i).Name.toLower());
        // Every named colour but Transparent is opaque (Qt knew its name).
        if (i > RtColorTable::SystemCount) {
            // Value >> 24 isolates the top byte, which is 0xFF for an opaque colour; Transparent
            // carries 0x00 there, as checked above.
            EXPECT_EQ(RtColorTable::Entry(i).Value >> 24, 0xFFu) << RtColorTable::Entry(i).Name.toStdString();
        }
    }
    // Names are lowercased before insertion, so a set as large as Count means no two entries share
    // a name even ignoring case; any such duplicate would shrink the set.
    EXPECT_EQ(names.size(), RtColorTable::Count);
}

struct TNamed {
    const char* Name;
    TRtColor Value;
};

class ColorTableValues : public ::testing::TestWithParam<TNamed> {};

TEST_P(ColorTableValues, NameGivesTheCssValue) {
    TRtColor c = 0;
    // The ASSERT ends the case when the name is unknown, so c's starting zero is never compared.
    // The "aqua" and "CORNFLOWERBLUE" cases show that lookup ignores case.
    ASSERT_TRUE(RtColorTable::ByName(QString::fromLatin1(GetParam().Name), c));
    EXPECT_EQ(c, GetParam().Value);
}

INSTANTIATE_TEST_SUITE_P(Named, ColorTableValues,
                         ::testing::Values(TNamed{"Gray", 0xFF808080}, TNamed{"DarkGray", 0xFFA9A9A9},
                                           TNamed{"Green", 0xFF008000}, TNamed{"DarkSeaGreen", 0xFF8FBC8B},
                                           TNamed{"LightCoral", 0xFFF08080}, TNamed{"aqua", 0xFF00FFFF},
                                           TNamed{"CORNFLOWERBLUE", 0xFF6495ED},
                                           TNamed{"LightGoldenrodYellow", 0xFFFAFAD2}));

// When a value has several names, the earlier table entry wins: 0xFFFFFFFF gives the system name
// ControlLightLight when system names are allowed and White otherwise. A value with no name
// becomes "$" plus eight uppercase hex digits, alpha first, so 0x0000000A gives "$0000000A" even
// with system names allowed.
TEST(ColorTable, TextTakesTheFirstNameAndSystemNamesOnlyWhenAllowed) {
    EXPECT_EQ(RtColorTable::ToText(0xFF00FFFF, false), "Aqua");
    EXPECT_EQ(RtColorTable::ToText(0xFFFF00FF, false), "Magenta");
    EXPECT_EQ(RtColorTable::ToText(0x12345678, false), "$12345678");
    EXPECT_EQ(RtColorTable::ToText(0x0000000A, true), "$0000000A");
    EXPECT_EQ(RtColorTable::ToText(0xFFFFFFFF, true), "ControlLightLight");
    EXPECT_EQ(RtColorTable::ToText(0xFFFFFFFF, false), "White");
    EXPECT_EQ(RtColorTable::ToText(0xFF000000, true), "ActiveCaptionText");
    EXPECT_EQ(RtColorTable::ToText(0xFF000000, false), "Black");
}

// A signed decimal is taken as a 32-bit pattern: -16777216 is -0x01000000, whose two's complement
// is 0xFF000000. Hex after "$" is accepted in either case.
TEST(ColorTable, ReadingTakesNamesNumbersOrGivesZero) {
    EXPECT_EQ(RtColorTable::FromText("aqua"), 0xFF00FFFFu);
    EXPECT_EQ(RtColorTable::FromText("$FFB0B0B0"), 0xFFB0B0B0u);
    EXPECT_EQ(RtColorTable::FromText("$ffb0b0b0"), 0xFFB0B0B0u);
    EXPECT_EQ(RtColorTable::FromText("255"), 0x000000FFu);
    EXPECT_EQ(RtColorTable::FromText("-16777216"), 0xFF000000u);
    EXPECT_EQ(RtColorTable::FromText("no colour"), 0u);
    EXPECT_EQ(RtColorTable::FromText(""), 0u);
}

} // namespace
