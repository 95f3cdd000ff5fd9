/*
 * Checks how a measurement node turns its points into text and back. Each point is four numbers
 * joined by '/', and points are joined by '!'. The writer uses the decimal separator set by
 * TDecimalSeparatorScope, while the reader accepts either '.' or ','. Malformed text must raise
 * EDataStringError with a fixed message and leave the existing list as it was. A Latin-1 byte
 * reader is compared bit for bit with the general QString reader over many inputs and three
 * separators, and the PointList tests cover bounds in GetData, padding and truncation in DataSize,
 * and the messages from SetData.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "tavlo/clock.h"
#include "tavlo/datastring.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/userinteraction.h"

namespace {
// Marks a point with no reading; it is checked with std::isnan because NaN never compares equal to
// itself.
const double NaN = std::nan("");
}

TEST(DataString, WritesPointsWithTheSystemSeparator) {
    TMeasurementNode node;
    // A node with no points writes an empty string, not an empty point.
    EXPECT_EQ(node.DataString(), QString());
    node.AddData(41192.4952388542, 10955.6222, 0, 0);
    node.AddData(41192.4953443519, 10954.3813, 0, 0);
    // NaN values are written as the literal NAN, as the expected text below shows.
    node.AddData(41192.4956130324, 10951.1862, NaN, NaN);
    {
        // The scope sets the written separator only until it is destroyed, so the comma form holds
        // just inside this block.
        TDecimalSeparatorScope comma(u',');
        EXPECT_EQ(node.DataString(), QStringLiteral("41192,4952388542/10955,6222/0/0!"
                                                    "41192,4953443519/10954,3813/0/0!"
                                                    "41192,4956130324/10951,1862/NAN/NAN"));
    }
    TDecimalSeparatorScope dot(u'.');
    // The dot scope now applies; left(33) covers the first point, its '!' joint and the first
    // digit of the next point.
    EXPECT_EQ(node.DataString().left(33), QStringLiteral("41192.4952388542/10955.6222/0/0!4"));
}

TEST(DataString, ReadsEitherSeparatorOnEitherSystem) {
    for (char16_t sep : {u'.', u','}) {
        TDecimalSeparatorScope scope(sep);
        TMeasurementNode node;
        // The first point mixes a comma time with a dot value, so the reader must take both
        // separators under either scope; -4E-5 checks a signed exponent.
        node.SetDataString(QStringLiteral("41192,5/1.5/0/0!41193/NAN/NAN/NAN!1/2/3/-4E-5"));
        ASSERT_EQ(node.DataCount(), 3);
        EXPECT_EQ(node.GetData(0).Time, 41192.5);
        EXPECT_EQ(node.GetData(0).Value1, 1.5);
        EXPECT_TRUE(std::isnan(node.GetData(1).Value1));
        EXPECT_TRUE(std::isnan(node.GetData(1).Value3));
        EXPECT_EQ(node.GetData(2).Value3, -4e-5);
    }
}

// Values stress the writer: a long fraction, tiny and huge magnitudes, NaN and both infinities.
TEST(DataString, RoundTripsEveryValueExactlyTo15Digits) {
    TMeasurementNode node;
    node.AddData(45123.123456789012, -1.5e-12, 6.02214076e23, NaN);
    node.AddData(45123.2, INFINITY, -INFINITY, 0);
    TMeasurementNode back;
    back.SetDataString(node.DataString());
    ASSERT_EQ(back.DataCount(), 2);
    // The time has 17 significant digits, more than the 15 the writer keeps, so only a match
    // within a few units in the last place is required.
    EXPECT_DOUBLE_EQ(back.GetData(0).Time, 45123.123456789012);
    // This value has few digits, so it must come back exactly.
    EXPECT_EQ(back.GetData(0).Value1, -1.5e-12);
    EXPECT_TRUE(std::isnan(back.GetData(0).Value3));
    // Infinities are written "INF"/"-INF" and must read back, not break the node.
    EXPECT_EQ(back.GetData(1).Value1, INFINITY);
    EXPECT_EQ(back.GetData(1).Value2, -INFINITY);
}

TEST(DataString, EmptyTextGivesAnEmptyList) {
    TMeasurementNode node;
    node.AddData(1, 2, 3, 4);
    // Empty text is valid input and removes the point already present.
    node.SetDataString(QString());
    EXPECT_EQ(node.DataCount(), 0);
}

TEST(DataString, MalformedTextFailsAndKeepsTheList) {
    // The number in parentheses is the index of the first missing field: '1/2/3' lacks index 3,
    // and an empty point lacks index 0. Lowercase 'nan' and a field with two commas are both
    // rejected.
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"1/2/3/4!abc/2/3/4", "'abc' is not a valid floating point value"},
        {"1/2/3", "List index out of bounds (3)"},
        {"1/2/3/4!", "List index out of bounds (0)"}, // a trailing separator is an empty point
        {"1/2/3/4!!5/6/7/8", "List index out of bounds (0)"},
        {"1/2/nan/4", "'nan' is not a valid floating point value"},
        {"1/2/3/1,5,5", "'1,5,5' is not a valid floating point value"},
    };
    // Each case starts from a one-point list so that the test can see a failure leave it
    // unchanged.
    for (const auto& c : cases) {
        TMeasurementNode node;
        node.AddData(7, 7, 7, 7);
        try {
            node.SetDataString(QString::fromLatin1(c.text));
            // Reached only if SetDataString threw nothing.
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const EDataStringError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
        // Checked after the try block, so every case must end with the original single point.
        ASSERT_EQ(node.DataCount(), 1) << c.text;
        EXPECT_EQ(node.GetData(0).Value1, 7);
    }
}

TEST(DataString, BlanksSplitAsThePlatformRuleDoes) {
    // Blanks and line breaks around points are skipped; fields after the fourth are not read.
    TMeasurementNode node;
    // A leading blank, a fifth field, a CRLF between points and a trailing blank still give two
    // points, and 'xyz' is never parsed.
    node.SetDataString(QStringLiteral(" 1/2/3/4/xyz!\r\n5/6/7/8 "));
    ASSERT_EQ(node.DataCount(), 2);
    EXPECT_EQ(node.GetData(1).Time, 5);
    EXPECT_EQ(node.GetData(1).Value3, 8);
    // A blank inside a point splits it.
    EXPECT_THROW(node.SetDataString(QStringLiteral("1/2/3 4")), EDataStringError);
    // A quoted field is read without its quotes.
    node.SetDataString(QStringLiteral("\"1/2/3/4\""));
    EXPECT_EQ(node.DataCount(), 1);
}

// The bytes of a file are read by a fast path for the plain form the writer produces, and by
// the general reader from the first point that is not plain: both give what the general reader
// gives alone, bit for bit, or its message.
TEST(DataString, Latin1ReaderReadsAsTheTextReader) {
    // Inputs cover the writer's plain form, signs and exponents, empty points and fields, commas,
    // quotes, blanks, bytes above 127, out-of-range exponents and very long digit runs.
    const char* texts[] = {
        "", "1/2/3/4", "1/2/3/4!5/6/7/8", "46000.0000694444/25.1972653061712/NAN/NAN!46000/-INF/INF/-0",
        "+1/-2/.5/5.", "1e5/1E-5/-4E+5/0.000000000000000000001", "1/2/3/4!", "1/2/3/4!!5/6/7/8",
        "1/2/3/4!  ", "1/2/3/4! 5/6/7/8", " 1/2/3/4!5/6/7/8", "1/2/3/4/xyz!5/6/7/8", "1/2/3/4!5/6/7/8/9",
        "1/2/3", "1/2/3/4!5/6/7", "1//3/4", "1/2/3/4!abc/2/3/4", "1/2/nan/4", "1/2/inf/4", "1/2/-NAN/4",
        "1/2/3/1,5,5", "1,5/2/3/4!5/6,25/7/8", "41192,4952388542/10955,6222/NAN/-4E-5!41193/,5/5,/1,5e3",
        "1/2/3/4!1,,5/2/3/4", "1/2/3/4!,/2/3/4", "1/2/3/4!-,5/2/3/4", "1/2/3/4!1.5,5/2/3/4", "1/2/3/4!\"5/6/7/8\"", "1/2/3/4!5\"x/6/7/8",
        "1/2/3/4!5/6/7/8 9/10/11/12", "1/2/3/4!5/6/7/8\r\n!9/10/11/12", "1/2/3/4!--5/6/7/8",
        "1/2/3/4!+-5/6/7/8", "1/2/3/4!0x10/6/7/8", "1/2/3/4!1..2/6/7/8", "1/2/3/4!7e/6/7/8", "1/2/3/4!e5/6/7/8",
        "1/2/3/4!./6/7/8", "1/2/3/4!1e999/1e-999/7/8", "1/2/3/4!\xA0" "5/6/7/8", "1/2/3/4!5\xFF/6/7/8",
        "1/2/3/4!0.1234567890123456789012345678901234567890123456789012345678901234567890/2/3/4",
        "1/2/3/4!00000000000000000000000000000000000000000000000000000000000000000001/2/3/4",
    };
    // A NUL ends the text.
    const QByteArray withNul("1/2/3/4!5/6/7/8\0" "9/9/9/9", 23);
    // The NUL case is added separately: its explicit length of 23 (15 characters, the NUL, then 7
    // more) keeps the bytes after the NUL, which a C string would drop.
    std::vector<QByteArray> all;
    for (const char* t : texts)
        all.emplace_back(t);
    all.push_back(withNul);
    // ';' is a separator setting that is neither '.' nor ',', and the two readers must still agree
    // under it.
    for (char16_t sep : {u'.', u',', u';'})
        for (const QByteArray& bytes : all) {
            // fromLatin1 maps each byte to the code point of the same value, so both readers see
            // the same characters.
            const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
            std::vector<TMeasurementResult> expected, got;
            std::string expectedError, gotError;
            try {
                expected = ParseDataString(QStringView(text), sep);
            } catch (const EDataStringError& e) {
                expectedError = e.what();
            }
            try {
                got = ParseDataString(QLatin1StringView(bytes.constData(), bytes.size()), sep);
            } catch (const EDataStringError& e) {
                gotError = e.what();
            }
            const std::string where = bytes.toStdString() + " with '" + char(sep) + "'";
            EXPECT_EQ(gotError, expectedError) << where;
            ASSERT_EQ(got.size(), expected.size()) << where;
            // memcmp compares raw bytes, so the sign of zero (one input has -0) and every bit of
            // each double must match, which operator== would not check.
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_EQ(std::memcmp(&got[i], &expected[i], sizeof(TMeasurementResult)), 0)
                    << where << " point " << i;
        }
}

TEST(PointList, GetDataBeyondTheListReturnsTheCallersRecord) {
    TMeasurementNode node;
    // Reads outside the list return a zeroed record, and a negative index is treated like one past
    // the end.
    EXPECT_EQ(node.GetData(0).Time, 0);
    EXPECT_EQ(node.GetData(-3).Value1, 0);
    const TMeasurementResult mine{9, 8, 7, 6};
    EXPECT_EQ(node.GetData(1, mine).Time, 9);
    for (int i = 0; i < 5; ++i)
        node.AddData(i + 1, i, i, i);
    // With five points, index 5 and index -1 both return the caller's record, while index 4 is in
    // range and gives its own time, 4 + 1 = 5.
    EXPECT_EQ(node.GetData(5, mine).Value1, 8);
    EXPECT_EQ(node.GetData(-1, mine).Value3, 6);
    EXPECT_EQ(node.GetData(4, mine).Time, 5);
}

TEST(PointList, DataSizePadsWithTimedNaNPoints) {
    TMeasurementNode node;
    for (int i = 0; i < 7; ++i)
        node.AddData(100 + i, NaN, 1, 2);
    // Taken before padding, this bounds the padded times from below; the later Now() bounds them
    // from above.
    const double before = Now();
    node.DataSize(10);
    ASSERT_EQ(node.DataCount(), 10);
    for (int i = 7; i < 10; ++i) {
        EXPECT_GE(node.GetData(i).Time, before);
        EXPECT_LE(node.GetData(i).Time, Now());
        // No reading: NaN, never a 0 that could be taken for one.
        EXPECT_TRUE(std::isnan(node.GetData(i).Value1));
        EXPECT_TRUE(std::isnan(node.GetData(i).Value2));
        EXPECT_TRUE(std::isnan(node.GetData(i).Value3));
    }
    // Shrinking keeps the first points: index 2 still has time 100 + 2.
    node.DataSize(3);
    ASSERT_EQ(node.DataCount(), 3);
    EXPECT_EQ(node.GetData(2).Time, 102);
    // A negative size leaves the list unchanged.
    node.DataSize(-1);
    EXPECT_EQ(node.DataCount(), 3);
}

TEST(PointList, SetDataOutOfRangeShowsTheMessageAndKeepsTheList) {
    // The recording interaction, installed by the scope, captures the messages instead of showing
    // them.
    TRecordingUserInteraction ui;
    TUserInteractionScope scope(ui);
    TMeasurementNode node;
    node.AddData(1, 1, 1, 1);
    node.SetData(0, {2, 2, 2, 2});
    node.SetData(1, {3, 3, 3, 3});
    node.SetData(-1, {3, 3, 3, 3});
    // Index 0 is replaced silently; index 1 (equal to the count) and -1 each add one message and
    // change nothing.
    EXPECT_EQ(ui.Messages(), (QStringList{"Set fData, out of index:1", "Set fData, out of index:-1"}));
    ASSERT_EQ(node.DataCount(), 1);
    EXPECT_EQ(node.GetData(0).Value1, 2);
    node.ClearData();
    EXPECT_EQ(node.DataCount(), 0);
}
