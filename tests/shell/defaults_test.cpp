// The Defaults page and its file.
#include <QFile>

#include "shelltest.h"
#include "tavlo/defaultsets.h"
#include "tavlo/defaultspage.h"

TEST(DefaultSets, LineBreaksAreStoredAsOneCharacter) {
    // Both CR LF and a lone LF become one U+00A7, so a stored value stays on one ini line.
    EXPECT_EQ(TDefaultSets::ToStored("a\r\nb\nc"), QString("a\u00a7b\u00a7c"));
    // Reading back always gives CR LF, whichever break was stored.
    EXPECT_EQ(TDefaultSets::FromStored(QString("a\u00a7b")), QString("a\r\nb"));
}

TEST(DefaultSets, WindowsFilesAreReadAndWrittenInTheirCodePage) {
    TTestFolder dir;
    // The bytes 0xE9 and 0xA7 are single-byte characters here. They must read as U+00E9 in the
    // section name and as the line-break character in Info.
    dir.Write("d.ini", "[S\xe9t]\r\nInfo=one\xa7two\r\nSample Area=2,5\r\n");
    TDefaultSets sets(dir.Path("d.ini"));
    ASSERT_TRUE(sets.Load());
    TDefaultSet set;
    ASSERT_TRUE(sets.Read(QString("S\u00e9t"), set));
    EXPECT_EQ(set.Info, QString("one\r\ntwo"));
    // "2,5" reads as 2.5, so a comma is accepted as the decimal separator in the file.
    EXPECT_DOUBLE_EQ(set.Area, 2.5);
    EXPECT_DOUBLE_EQ(set.Thickness, 1); // missing numbers are 1
    ASSERT_TRUE(sets.Save());
    // Saving writes the break character back as the single byte 0xA7, not as a multi-byte
    // sequence.
    EXPECT_TRUE(dir.Read("d.ini").contains("one\xa7two"));
}

TEST(DefaultSets, ABadNumberIsAReadError) {
    TTestFolder dir;
    dir.Write("d.ini", "[Bad]\r\nSample Density=dense\r\n");
    TDefaultSets sets(dir.Path("d.ini"));
    ASSERT_TRUE(sets.Load());
    TDefaultSet set;
    // "dense" is no number, so Read fails. Density still reads 1, the value a missing number gets.
    EXPECT_FALSE(sets.Read("Bad", set));
    EXPECT_DOUBLE_EQ(set.Density, 1);
}

// Uses the window fixture only for its test folder and its fake interaction. The page is built on
// its own.
class DefaultsPage : public TWindowTest {};

TEST_F(DefaultsPage, ApplyChangesRoundTripsThreeLinesThroughTwoBreakCharacters) {
    // Two sets, each a section with an Info key. The page lists them newest section first.
    dir.Write("Defaults/DefaultSets.ini", "[First]\r\nInfo=x\r\n\r\n[Second]\r\nInfo=y\r\n");
    TDefaultsPage page;
    page.UpdateDefaults();
    ASSERT_EQ(page.Sets->topLevelItemCount(), 2);
    EXPECT_EQ(page.Sets->topLevelItem(0)->text(0), QStringLiteral("Second")); // reverse order

    page.SetName->setText("Mine");
    page.Details->setPlainText("line one\nline two\nline three");
    page.CorrectForGeometry->setChecked(true);
    page.Area->setText("0.25");
    page.SwitchingBefore->setPlainText("ROUT:CLOS (@1)\n*SLEEP 100");
    // Applying writes a new section named "Mine". The three Details lines go into one Info line
    // joined by two break characters.
    ASSERT_TRUE(page.ApplySet());
    const QByteArray file = dir.Read("Defaults/DefaultSets.ini");
    EXPECT_TRUE(file.contains("Info=line one\xa7line two\xa7line three\r\n"));
    EXPECT_TRUE(file.contains("Correct for Geometry=1"));
    // The new set comes first in the list and becomes the current item.
    EXPECT_EQ(page.Sets->topLevelItemCount(), 3);
    EXPECT_EQ(page.Sets->currentItem(), page.Sets->topLevelItem(0));

    page.SetName->clear();
    page.Details->clear();
    // With the fields cleared, ShowSet must fill them again from the stored set, line breaks and
    // checkbox included.
    page.ShowSet("Mine");
    EXPECT_EQ(page.Details->toPlainText(), QStringLiteral("line one\nline two\nline three"));
    EXPECT_EQ(page.SwitchingBefore->toPlainText(), QStringLiteral("ROUT:CLOS (@1)\n*SLEEP 100"));
    EXPECT_EQ(page.Area->text(), QStringLiteral("0.25"));
    EXPECT_TRUE(page.CorrectForGeometry->isChecked());

    // The current item is "Mine", so that section leaves the file and the list shrinks back to
    // two.
    ASSERT_TRUE(page.DeleteCurrentSet());
    EXPECT_FALSE(dir.Read("Defaults/DefaultSets.ini").contains("[Mine]"));
    EXPECT_EQ(page.Sets->topLevelItemCount(), 2);
}

TEST_F(DefaultsPage, AWrongNumberChangesNothing) {
    dir.Write("Defaults/DefaultSets.ini", "[First]\r\nInfo=x\r\n");
    TDefaultsPage page;
    page.SetName->setText("First");
    page.Details->setPlainText("changed");
    page.Thickness->setText("thick");
    // Thickness "thick" is no number. ApplySet fails with one message and the file stays byte for
    // byte as written, even though Details also changed.
    EXPECT_FALSE(page.ApplySet());
    ASSERT_EQ(ui.Messages().size(), 1);
    EXPECT_TRUE(ui.Messages().at(0).contains("'thick' is not a valid number"));
    EXPECT_EQ(dir.Read("Defaults/DefaultSets.ini"), QByteArray("[First]\r\nInfo=x\r\n"));
}
