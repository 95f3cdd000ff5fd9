/*
 * Drives a TRtIntegerEdit through real key, focus and clipboard events in a shown window, counting
 * its OnValueChanged, OnBeep and OnDblClick signals. The fixture puts a plain QLineEdit beside it
 * so focus can leave the edit, which is when out-of-limit text gets clamped. Tests cover keystroke
 * filtering, editing shortcuts, immediate value updates for in-range text, clamping on leave, on
 * Enter and in SetValue, and restoring the last valid text, cursor and selection on re-entry. Most
 * tests call Reset after their setup so that only the step under test is counted.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "rtintegeredit.h"

namespace {

// A window with the edit and a second field to move the focus to.
class IntegerEdit : public ::testing::Test {
protected:
    // The window must be shown and active before setFocus can take effect, so setup fails outright
    // if activation doesn't happen. Connecting only afterwards keeps anything emitted while the
    // widgets are built out of the counters.
    void SetUp() override {
        auto* layout = new QVBoxLayout(&Window);
        Edit = new TRtIntegerEdit(&Window);
        Other = new QLineEdit(&Window);
        layout->addWidget(Edit);
        layout->addWidget(Other);
        Window.show();
        QApplication::setActiveWindow(&Window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        QObject::connect(Edit, &TRtIntegerEdit::OnValueChanged, [this] { ++Changes; });
        QObject::connect(Edit, &TRtIntegerEdit::OnBeep, [this] { ++Beeps; });
        QObject::connect(Edit, &TRtIntegerEdit::OnDblClick, [this] { ++DblClicks; });
    }
    // A failed ASSERT in a helper returns only from the helper; the test goes on, but it is
    // already marked failed.
    void Enter() {
        Edit->setFocus();
        ASSERT_TRUE(Edit->hasFocus());
    }
    void Leave() {
        Other->setFocus();
        ASSERT_FALSE(Edit->hasFocus());
    }
    // Replaces the text as a user would: select all, type.
    void Type(const QString& text) {
        Enter();
        // Selecting everything first makes the typed keys replace the starting "0" rather than be
        // inserted beside it.
        Edit->selectAll();
        QTest::keyClicks(Edit, text);
    }
    void Reset() { Changes = Beeps = DblClicks = 0; }

    QWidget Window;
    TRtIntegerEdit* Edit = nullptr;
    QLineEdit* Other = nullptr;
    int Changes = 0, Beeps = 0, DblClicks = 0;
};

TEST_F(IntegerEdit, StartsWithZeroAndNoLimits) {
    EXPECT_EQ(Edit->text(), "0");
    EXPECT_EQ(Edit->Value(), 0);
    EXPECT_FALSE(Edit->HasLimits());
}

// Beeps counts rejected keys: "1 2,3+" rejects the space, the comma and the plus, giving 3 beeps
// and the text "123".
struct TTyping {
    const char* Keys;
    const char* Text;  // what the field shows
    int Value;
    int Beeps;
};

class IntegerEditTyping : public IntegerEdit, public ::testing::WithParamInterface<TTyping> {};

TEST_P(IntegerEditTyping, OnlyDigitsAndMinusPass) {
    const TTyping& t = GetParam();
    Type(QString::fromLatin1(t.Keys));
    EXPECT_EQ(Edit->text(), QString::fromLatin1(t.Text));
    EXPECT_EQ(Edit->Value(), t.Value);
    EXPECT_EQ(Beeps, t.Beeps);
}

// A rejected "x" leaves the selected "0" in place. A lone "-" is accepted as text, but it doesn't
// parse, so Value stays 0 and there is no beep.
INSTANTIATE_TEST_SUITE_P(Keys, IntegerEditTyping,
                         ::testing::Values(TTyping{"123", "123", 123, 0}, TTyping{"12a3", "123", 123, 1},
                                           TTyping{"-42", "-42", -42, 0}, TTyping{"x", "0", 0, 1},
                                           TTyping{"4.5", "45", 45, 1}, TTyping{"1 2,3+", "123", 123, 3},
                                           TTyping{"-", "-", 0, 0}));

// Ctrl+A, C, X, V and Z act as editing commands without beeping. The undo after Backspace undoes
// only the Backspace, bringing back "987". Ctrl+B and Ctrl+Y each beep once and leave the text
// unchanged.
TEST_F(IntegerEdit, EditingShortcutsPassOtherControlKeysBeep) {
    Type("987");
    QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(Edit->selectedText(), "987");
    QTest::keyClick(Edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "987");
    QTest::keyClick(Edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), "");
    QTest::keyClick(Edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), "987");
    QTest::keyClick(Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit->text(), "98");
    EXPECT_EQ(Edit->Value(), 98);
    QTest::keyClick(Edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Edit->text(), "987");
    EXPECT_EQ(Beeps, 0);
    QTest::keyClick(Edit, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(Edit, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Beeps, 2);
    EXPECT_EQ(Edit->text(), "987");
}

// With limits 1..500, each keystroke that yields an in-range number updates Value and fires once,
// so "7" and then "70" make 2 changes. The text "700" stays in the field, but Value and
// LastValidText keep 70.
TEST_F(IntegerEdit, EveryValidTextBecomesTheValueAtOnce) {
    Edit->SetMinValue(1);
    Edit->SetMaxValue(500);
    Enter();
    Edit->selectAll();
    Reset();
    QTest::keyClicks(Edit, "7");
    EXPECT_EQ(Edit->Value(), 7);
    QTest::keyClicks(Edit, "0");
    EXPECT_EQ(Edit->Value(), 70);
    EXPECT_EQ(Changes, 2);
    QTest::keyClicks(Edit, "0");  // 700 is beyond the limits: the value stays
    EXPECT_EQ(Edit->Value(), 70);
    EXPECT_EQ(Edit->LastValidText(), "70");
    EXPECT_EQ(Changes, 2);
}

// setText puts 25 into the field; on leaving, it is clamped to the maximum 10, with exactly one
// beep and one change. Leaving again with valid text fires nothing.
TEST_F(IntegerEdit, LeavingClampsToTheLimitsWithOneBeepAndOneChange) {
    Edit->SetMinValue(1);
    Edit->SetMaxValue(10);
    Enter();
    Edit->setText("25");
    Reset();
    Leave();
    EXPECT_EQ(Edit->text(), "10");
    EXPECT_EQ(Edit->Value(), 10);
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Changes, 1);
    // Leaving again changes nothing.
    Enter();
    Leave();
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(Changes, 1);
}

// "-3" lies below the minimum 5, so leaving clamps it up to 5 and fires one change; the beep count
// isn't checked here.
TEST_F(IntegerEdit, BelowTheMinimumClampsUp) {
    Edit->SetMinValue(5);
    Edit->SetMaxValue(9);
    Edit->SetValue(7);
    Type("-3");
    Reset();
    Leave();
    EXPECT_EQ(Edit->text(), "5");
    EXPECT_EQ(Edit->Value(), 5);
    EXPECT_EQ(Changes, 1);
}

// Return commits like leaving does: 25 is clamped to 10 (one beep, one change), OnDblClick fires,
// and the key itself is consumed with a second beep. The Enter key on already-valid text still
// fires OnDblClick and beeps, but it makes no change.
TEST_F(IntegerEdit, EnterCommitsFiresDoubleClickAndIsSwallowedWithABeep) {
    Edit->SetMinValue(1);
    Edit->SetMaxValue(10);
    Type("25");
    Reset();
    QTest::keyClick(Edit, Qt::Key_Return);
    EXPECT_EQ(Edit->text(), "10");
    EXPECT_EQ(Edit->Value(), 10);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(DblClicks, 1);
    EXPECT_EQ(Beeps, 2);  // the correction and the swallowed key
    Reset();
    QTest::keyClick(Edit, Qt::Key_Enter);
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(DblClicks, 1);
    EXPECT_EQ(Beeps, 1);
}

TEST_F(IntegerEdit, NoLimitsAcceptAnyIntegerIncludingNegative) {
    // -2147483647 - 1 is written that way because the literal 2147483648 doesn't fit in int.
    // Without limits, the whole int range is accepted.
    Type("-2147483648");
    EXPECT_EQ(Edit->Value(), -2147483647 - 1);
    Type("123456789");
    Reset();
    // The value was already taken while typing, so leaving with valid text gives neither a beep
    // nor a change.
    Leave();
    EXPECT_EQ(Edit->Value(), 123456789);
    EXPECT_EQ(Edit->text(), "123456789");
    EXPECT_EQ(Beeps, 0);
    EXPECT_EQ(Changes, 0);
}

// "-" doesn't parse, so leaving keeps "-" on screen while Value stays 12 and nothing fires.
// Re-entering replaces the shown text with the last valid one.
TEST_F(IntegerEdit, TextThatDoesNotParseChangesNothingAndEnteringShowsTheLastValidText) {
    Edit->SetValue(12);
    Type("-");
    Reset();
    Leave();
    EXPECT_EQ(Edit->Value(), 12);
    EXPECT_EQ(Edit->text(), "-");
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Beeps, 0);
    Enter();
    EXPECT_EQ(Edit->text(), "12");
}

// A selection of one character from index 1 ("23" of "12345") survives leaving, even though
// deselect is called while the edit is unfocused. A bare cursor at position 3 is restored the same
// way, with no selection.
TEST_F(IntegerEdit, EnteringRestoresCursorAndSelection) {
    Type("12345");
    Edit->setSelection(1, 2);
    Leave();
    Edit->deselect();
    Enter();
    EXPECT_EQ(Edit->selectionStart(), 1);
    EXPECT_EQ(Edit->selectedText(), "23");
    Edit->deselect();
    Edit->setCursorPosition(3);
    Leave();
    Enter();
    EXPECT_FALSE(Edit->hasSelectedText());
    EXPECT_EQ(Edit->cursorPosition(), 3);
}

// SetValue clamps silently: 99 becomes 5 and -99 becomes -5, with no beep, and each of the three
// calls fires a change.
TEST_F(IntegerEdit, ValueInCodeClampsShowsAndFires) {
    Edit->SetMinValue(-5);
    Edit->SetMaxValue(5);
    Edit->SetValue(3);
    EXPECT_EQ(Edit->text(), "3");
    EXPECT_EQ(Changes, 1);
    Edit->SetValue(99);
    EXPECT_EQ(Edit->Value(), 5);
    EXPECT_EQ(Edit->text(), "5");
    Edit->SetValue(-99);
    EXPECT_EQ(Edit->Value(), -5);
    EXPECT_EQ(Changes, 3);
    EXPECT_EQ(Beeps, 0);
    // While focused the whole number is selected.
    Enter();
    Edit->SetValue(4);
    EXPECT_EQ(Edit->selectedText(), "4");
}

} // namespace
