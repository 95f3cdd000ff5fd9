/*
 * Drives TRtCaptionEdit through the Qt test harness. Caption markup is set, shown as formatted
 * text, edited by keys, selection setters, clipboard and undo, and read back. The markup uses
 * backslash codes for bold, italic, underline, strike-out, super- and subscript, colour \c[...]
 * and font \f[...], plus variables written as <% … %>. Per these tests, Caption returns the text
 * as set while the edit is unmodified and built markup after a change, while BuildCaption gives
 * the built markup. The same markup is also read by TRtRichLabel and by RtRelayoutCaptions, and
 * the TCaptionEditFrm dialog keeps its toolbar, sample and code label in step with the edit.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QMimeData>
#include <QTest>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

#include "captioneditfrm.h"
#include "rtcaptionedit.h"
#include "rtcolorpickcombo.h"
#include "rtrichlabel.h"

namespace {

// Each test gets a fresh edit in Arial 12 with an opaque black fill, shown and focused, since
// QTest key clicks go to the active window.
class CaptionEdit : public ::testing::Test {
protected:
    void SetUp() override {
        Edit.Font()->SetName(QStringLiteral("Arial"));
        Edit.Font()->SetSize(12);
        Edit.Font()->SetFillColor(0xFF000000);
        Edit.resize(400, 120);
        Edit.show();
        QApplication::setActiveWindow(&Edit);
        // The assertion stops the test early if the window never becomes active, since key input
        // would then be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Edit));
        Edit.setFocus();
    }
    // The anchor goes to from and the position to to, so a selection may run backwards.
    void Select(int from, int to) {
        QTextCursor c = Edit.textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        Edit.setTextCursor(c);
    }
    void CursorAt(int at) { Select(at, at); }
    // The format of the character at a position.
    QTextCharFormat FormatAt(int at) {
        // A cursor on the document, not the edit's own, reads the format without moving the
        // visible selection.
        QTextCursor c(Edit.document());
        c.setPosition(at);
        c.setPosition(at + 1, QTextCursor::KeepAnchor);
        return c.charFormat();
    }
    TRtCaptionEdit Edit;
};

// Markup shown as formatted text and read back after a change: the text, what is shown and the
// markup the formatted text gives.
TEST_F(CaptionEdit, MarkupToFormattedTextAndBack) {
    // Each case gives markup, the plain text shown, and the markup built back. Per the
    // expectations, codes left open are closed at the end ("\bbold" comes back as "\bbold\b"), and
    // a lone "<%" or "%>" is doubled. An opaque black colour, which is the base fill, vanishes,
    // and a trailing backslash or unused font code is dropped. An unknown code such as \q shows
    // its letter, and LF or CRLF become CR.
    const struct {
        const char* markup;
        const char* shown;
        const char* back;
    } cases[] = {
        {"x\\+2\\+ + y\\-i", "x2 + yi", "x\\+2\\+ + y\\-i\\-"},
        {"\\b\\b", "", ""},
        {"\\\\b", "\\b", "\\\\b"},
        {"\\q", "q", "q"},
        {"a\rb", "a\rb", "a\rb"},
        {"a\r\nb\nc", "a\rb\rc", "a\rb\rc"},
        {"a\\\rb", "a\rb", "a\rb"},
        {"<%<%", "<%", "<%<%"},
        {"%>%>", "%>", "%>%>"},
        {"<%Pi;0.0%> m", "<%Pi;0.0%> m", "<%Pi;0.0%> m"},
        {"<%open", "<%open", "<%<%open"},
        {"\\c[A=255, R=255, G=0, B=0]red\\c[] x", "red x", "\\c[A=255, R=255, G=0, B=0]red\\c[] x"},
        {"\\f[Courier New]c\\f[]d", "cd", "\\f[Courier New]c\\f[]d"},
        {"\\f[Courier New]c\\f[]d\\f[Courier New]", "cd", "\\f[Courier New]c\\f[]d"},
        {"\\bbold", "bold", "\\bbold\\b"},
        {"H\\-2\\-O", "H2O", "H\\-2\\-O"},
        {"x\\-a\\+b", "xab", "x\\-a\\-\\+b\\+"},
        {"x\\+a\\-b\\-c", "xabc", "x\\+a\\+\\-b\\-c"},
        {"\\b\\i\\u\\oA", "A", "\\b\\i\\u\\oA\\b\\i\\u\\o"},
        {"\\c[A=255, R=0, G=0, B=0]black", "black", "black"},
        {"end\\", "end", "end"},
        {"\\c[A=128, R=1, G=2, B=3]t", "t", "\\c[A=128, R=1, G=2, B=3]t\\c[]"},
    };
    for (const auto& c : cases) {
        // Nothing is edited, so Caption returns the markup exactly as set while PlainText and
        // BuildCaption show the parsed result.
        Edit.SetCaption(QString::fromUtf8(c.markup));
        EXPECT_EQ(Edit.Caption(), QString::fromUtf8(c.markup)) << c.markup;
        EXPECT_EQ(Edit.PlainText(), QString::fromUtf8(c.shown)) << c.markup;
        EXPECT_EQ(Edit.BuildCaption(), QString::fromUtf8(c.back)) << c.markup;
        // None of these inputs is reported as a problem.
        EXPECT_TRUE(Edit.CaptionProblem().isEmpty()) << c.markup;
    }
}

TEST_F(CaptionEdit, ShownFormatsFollowTheCodes) {
    // Each letter a … f sits after one group of codes, so positions 0 to 5 hold one letter each.
    Edit.SetCaption(QStringLiteral("a\\b\\i\\u\\ob\\b\\i\\u\\o\\+c\\+\\-d\\-\\c[A=255, R=0, G=0, B=255]e\\c[]\\f[Courier New]f"));
    ASSERT_EQ(Edit.PlainText(), "abcdef");
    EXPECT_EQ(FormatAt(0).fontWeight(), QFont::Normal);
    const QTextCharFormat b = FormatAt(1);
    EXPECT_EQ(b.fontWeight(), QFont::Bold);
    EXPECT_TRUE(b.fontItalic());
    EXPECT_TRUE(b.fontUnderline());
    EXPECT_TRUE(b.fontStrikeOut());
    // Super- and subscript: 70 % of the size, raised and lowered.
    EXPECT_DOUBLE_EQ(FormatAt(0).fontPointSize(), 12);
    // Scripts use 0.7 of the base size, 12 * 0.7 = 8.4 points. Superscript has a positive baseline
    // offset and subscript a negative one.
    EXPECT_DOUBLE_EQ(FormatAt(2).fontPointSize(), 12 * 0.7);
    EXPECT_GT(FormatAt(2).baselineOffset(), 0);
    EXPECT_DOUBLE_EQ(FormatAt(3).fontPointSize(), 12 * 0.7);
    EXPECT_LT(FormatAt(3).baselineOffset(), 0);
    EXPECT_EQ(FormatAt(4).foreground().color(), QColor(0, 0, 255));
    // After \c[] the colour returns to the base fill, black.
    EXPECT_EQ(FormatAt(5).foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(FormatAt(5).fontFamilies().toStringList().value(0), "Courier New");
    EXPECT_EQ(FormatAt(4).fontFamilies().toStringList().value(0), "Arial");
}

// The ink rows (first, last) of the edit's picture between two x positions of the viewport.
std::pair<int, int> InkRows(const QImage& image, int x0, int x1) {
    // Rows are scanned top to bottom; a row counts as ink when any pixel in x0 … x1 has a grey
    // below 100. The result is (-1, -1) when none does.
    int top = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = std::max(0, x0); x < std::min(image.width(), x1); ++x)
            if (qGray(image.pixel(x, y)) < 100) {
                if (top < 0)
                    top = y;
                bottom = y;
                // One dark pixel decides the row, so the rest of it is skipped.
                break;
            }
    return {top, bottom};
}

TEST_F(CaptionEdit, ScriptsShowSmallerRaisedAndLowered) {
    // A 30 point font makes the 70 percent difference measurable in whole pixels.
    Edit.Font()->SetSize(30);
    Edit.resize(400, 140);
    Edit.SetCaption(QStringLiteral("H\\+H\\+H\\-H"));
    // Lets the resized edit lay out and paint before its viewport is grabbed.
    QApplication::processEvents();
    const QImage image = Edit.viewport()->grab().toImage();
    const QTextLine line = Edit.document()->firstBlock().layout()->lineAt(0);
    const QPointF origin = Edit.document()->documentLayout()->blockBoundingRect(Edit.document()->firstBlock()).topLeft();
    auto rows = [&](int k) {
        // The columns run between the cursor x of character k and k+1, shrunk by a pixel on each
        // side so neighbouring letters' ink does not count.
        const int x0 = int(origin.x() + line.cursorToX(k)) + 1;
        const int x1 = int(origin.x() + line.cursorToX(k + 1)) - 1;
        return InkRows(image, x0, x1);
    };
    // Characters 0 to 3 are a plain H, a superscript H, a plain H again after \+ closes, and a
    // subscript H.
    const auto base = rows(0), super = rows(1), plain = rows(2), sub = rows(3);
    ASSERT_GE(base.first, 0);
    EXPECT_EQ(plain, base);
    const double height = base.second - base.first + 1;
    // 70 % of the height, raised and lowered against the line.
    EXPECT_NEAR((super.second - super.first + 1) / height, 0.7, 0.12);
    EXPECT_NEAR((sub.second - sub.first + 1) / height, 0.7, 0.12);
    EXPECT_LT(super.first, base.first);
    // The raised H ends at least 30 percent of the full height above the plain H's bottom.
    EXPECT_LT(super.second, base.second - height * 0.3);
    // The lowered H reaches below the plain H's baseline.
    EXPECT_GT(sub.second, base.second);
}

TEST_F(CaptionEdit, BaseStyleAndUnreadableColour) {
    // The base font's style is where toggles start: "\b" in a bold caption switches bold off.
    Edit.Font()->SetStyle(TRtFontStyle::Bold);
    // With a bold base, "a" is bold and "b" after \b is normal; the built markup closes the toggle
    // with \b.
    Edit.SetCaption(QStringLiteral("a\\bb"));
    EXPECT_EQ(FormatAt(0).fontWeight(), QFont::Bold);
    EXPECT_EQ(FormatAt(1).fontWeight(), QFont::Normal);
    EXPECT_EQ(Edit.BuildCaption(), "a\\bb\\b");
    // Resets the base style so the later caption starts from normal weight.
    Edit.Font()->SetStyle({});
    // A colour that cannot be read shows in the base colour and says so; the text stays.
    Edit.SetCaption(QStringLiteral("\\c[A=255, R=red]x"));
    EXPECT_EQ(Edit.PlainText(), "x");
    // The problem text quotes the part that could not be read.
    EXPECT_TRUE(Edit.CaptionProblem().contains("R=red")) << Edit.CaptionProblem().toStdString();
    EXPECT_EQ(Edit.Caption(), "\\c[A=255, R=red]x");
}

TEST_F(CaptionEdit, UnmodifiedGivesTheTextAsSetModifiedTheBuiltMarkup) {
    // The doubled codes cancel each other and \c[] closes nothing, so the markup means plain "A".
    const QString redundant = QStringLiteral("\\b\\bA\\i\\i\\c[]");
    Edit.SetCaption(redundant);
    EXPECT_FALSE(Edit.Modified());
    EXPECT_EQ(Edit.Caption(), redundant);
    CursorAt(1);
    QTest::keyClicks(&Edit, "B");
    EXPECT_TRUE(Edit.Modified());
    // Once modified, Caption is built from the document and drops the redundant codes.
    EXPECT_EQ(Edit.Caption(), "AB");
    // Undo returns to the state as set, and so to the text as set.
    Edit.UndoStack()->undo();
    EXPECT_FALSE(Edit.Modified());
    EXPECT_EQ(Edit.Caption(), redundant);
}

TEST_F(CaptionEdit, TypedCharactersAreEscaped) {
    Edit.SetCaption(QString());
    // Typed "<%", "%>" and backslashes are doubled in the caption, so they stay text and form no
    // variable.
    QTest::keyClicks(&Edit, "a<%b%>c\\d");
    EXPECT_EQ(Edit.PlainText(), "a<%b%>c\\d");
    EXPECT_EQ(Edit.Caption(), "a<%<%b%>%>c\\\\d");
    EXPECT_TRUE(Edit.Variables().isEmpty());
    // Return becomes a CR in the caption.
    QTest::keyClick(&Edit, Qt::Key_Return);
    QTest::keyClicks(&Edit, "e");
    EXPECT_EQ(Edit.Caption(), "a<%<%b%>%>c\\\\d\re");
    // What the label draws from it is what was typed.
    TRtRichLabel label;
    label.SetCaption(Edit.Caption());
    EXPECT_EQ(label.GetPlainText(), "a<%b%>c\\d\re");
}

// Each selection setter: the markup it gives on "xyz" with "y" selected, and its undo text.
TEST_F(CaptionEdit, SelectionFormattingAndItsUndo) {
    const struct {
        std::function<void(TRtCaptionEdit&)> change;
        const char* description;
        const char* markup;
    } cases[] = {
        {[](TRtCaptionEdit& e) { e.SetBold(true); }, "Edit bold", "x\\by\\bz"},
        {[](TRtCaptionEdit& e) { e.SetItalic(true); }, "Edit italic", "x\\iy\\iz"},
        {[](TRtCaptionEdit& e) { e.SetUnderline(true); }, "Edit underline", "x\\uy\\uz"},
        {[](TRtCaptionEdit& e) { e.SetStrikeout(true); }, "Edit strikeout", "x\\oy\\oz"},
        {[](TRtCaptionEdit& e) { e.SetSubscript(true); }, "Edit subscript", "x\\-y\\-z"},
        {[](TRtCaptionEdit& e) { e.SetSuperscript(true); }, "Edit superscript", "x\\+y\\+z"},
        {[](TRtCaptionEdit& e) { e.SetFontName("Courier New"); }, "Edit font name",
         "x\\f[Courier New]y\\f[]z"},
        {[](TRtCaptionEdit& e) { e.SetSelColor(QColor(10, 20, 30)); }, "Edit text color",
         "x\\c[A=255, R=10, G=20, B=30]y\\c[]z"},
        {[](TRtCaptionEdit& e) { e.SelVariable("Pi"); }, "Edit insert variable", "x<%Pi%>z"},
    };
    // Each setter must add exactly one undo record with its text; undo restores "xyz" and redo the
    // case's markup.
    for (const auto& c : cases) {
        Edit.SetCaption(QStringLiteral("xyz"));
        Select(1, 2);
        c.change(Edit);
        EXPECT_EQ(Edit.Caption(), QString::fromUtf8(c.markup)) << c.description;
        ASSERT_EQ(Edit.UndoStack()->count(), 1) << c.description;
        EXPECT_EQ(Edit.UndoStack()->undoText(), QString::fromUtf8(c.description));
        Edit.UndoStack()->undo();
        EXPECT_EQ(Edit.Caption(), "xyz") << c.description;
        Edit.UndoStack()->redo();
        EXPECT_EQ(Edit.Caption(), QString::fromUtf8(c.markup)) << c.description;
    }
    // The getters read the selection; sub- and superscript exclude each other.
    Edit.SetCaption(QStringLiteral("a\\b\\+b"));
    Select(1, 2);
    EXPECT_TRUE(Edit.Bold());
    EXPECT_TRUE(Edit.Superscript());
    // Subscript replaces the superscript on the selection; the built markup closes both \b and \-
    // after the b.
    Edit.SetSubscript(true);
    EXPECT_FALSE(Edit.Superscript());
    EXPECT_TRUE(Edit.Subscript());
    EXPECT_EQ(Edit.Caption(), "a\\b\\-b\\b\\-");
    Select(0, 1);
    EXPECT_FALSE(Edit.Bold());
    EXPECT_FALSE(Edit.Subscript());
}

TEST_F(CaptionEdit, KeyboardChangesAndTheirUndoTexts) {
    Edit.SetCaption(QString());
    QTest::keyClicks(&Edit, "abc");
    // The three typed characters merge into one "Edit enter text" record.
    ASSERT_EQ(Edit.UndoStack()->count(), 1);  // one typing record
    EXPECT_EQ(Edit.UndoStack()->undoText(), "Edit enter text");
    Select(0, 2);
    QTest::keyClick(&Edit, Qt::Key_Delete);
    EXPECT_EQ(Edit.Caption(), "c");
    EXPECT_EQ(Edit.UndoStack()->undoText(), "Edit clear selection");
    // The pasted LF becomes a CR in the caption.
    QApplication::clipboard()->setText(QStringLiteral("p\nq"));
    CursorAt(1);
    QTest::keyClick(&Edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(Edit.Caption(), "cp\rq");
    EXPECT_EQ(Edit.UndoStack()->undoText(), "Edit paste clipboard");
    Edit.SetAlignment(Qt::AlignRight);
    // The alignment change is an undo record too, with its own text.
    EXPECT_EQ(Edit.UndoStack()->undoText(), "Edit text alignment");
    EXPECT_EQ(Edit.document()->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask,
              Qt::AlignRight);
    // Ctrl+Z steps back through all of them.
    for (const char* expected : {"cp\rq", "c", "abc", ""}) {
        QTest::keyClick(&Edit, Qt::Key_Z, Qt::ControlModifier);
        EXPECT_EQ(Edit.Caption(), expected);
    }
    EXPECT_EQ(Edit.Alignment(), Qt::AlignLeft);
    // Ctrl+Y redoes the typing.
    QTest::keyClick(&Edit, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(Edit.Caption(), "abc");
}

TEST_F(CaptionEdit, CopiedFormattingPastesWithIt) {
    Edit.SetCaption(QStringLiteral("a\\bb<%V%>\\b c"));
    // The variable occupies its five markup characters in the document, so 1 … 6 covers "b" and
    // all of "<%V%>".
    Select(1, 6);  // "b" and the variable
    QTest::keyClick(&Edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "b<%V%>");
    // characterCount counts a final paragraph separator, so one less is the end of the text.
    CursorAt(Edit.document()->characterCount() - 1);
    QTest::keyClick(&Edit, Qt::Key_V, Qt::ControlModifier);
    // The pasted copy keeps its bold and is again a variable, giving two variables.
    EXPECT_EQ(Edit.Caption(), "a\\bb<%V%>\\b c\\bb<%V%>\\b");
    EXPECT_EQ(Edit.Variables().size(), 2);
}

TEST_F(CaptionEdit, VariablesAreUnits) {
    Edit.SetCaption(QStringLiteral("a<%Pi%>b"));
    const auto vars = Edit.Variables();
    ASSERT_EQ(vars.size(), 1);
    // A variable spans its markup characters: "<%Pi%>" starts at 1 and is 6 long.
    EXPECT_EQ(vars[0].Position, 1);
    EXPECT_EQ(vars[0].Length, 6);
    EXPECT_EQ(vars[0].Reference, "Pi");
    // The cursor does not stop inside a unit.
    CursorAt(1);
    QTest::keyClick(&Edit, Qt::Key_Right);
    // Right from 1 skips all six characters to 7, and Left skips back.
    EXPECT_EQ(Edit.textCursor().position(), 7);
    QTest::keyClick(&Edit, Qt::Key_Left);
    EXPECT_EQ(Edit.textCursor().position(), 1);
    // Text typed right after it does not join it.
    CursorAt(7);
    QTest::keyClicks(&Edit, "x");
    EXPECT_EQ(Edit.Caption(), "a<%Pi%>xb");
    // Backspace removes it whole.
    QTest::keyClick(&Edit, Qt::Key_Backspace);
    // The first Backspace removes the typed x, the second the whole variable.
    QTest::keyClick(&Edit, Qt::Key_Backspace);
    EXPECT_EQ(Edit.Caption(), "ab");
    EXPECT_TRUE(Edit.Variables().isEmpty());
    // Delete too, and formatting keeps the unit.
    Edit.SetCaption(QStringLiteral("<%A%><%B%>"));
    // Range 0 … 5 covers the first variable exactly.
    Select(0, 5);
    Edit.SetBold(true);
    // The bold wraps the whole unit in codes rather than splitting it.
    EXPECT_EQ(Edit.Caption(), "\\b<%A%>\\b<%B%>");
    CursorAt(0);
    QTest::keyClick(&Edit, Qt::Key_Delete);
    EXPECT_EQ(Edit.Caption(), "<%B%>");
    // A unit cut by a word deletion is ordinary text from then on.
    Edit.SetCaption(QStringLiteral("<%Pi;0.00%>"));
    CursorAt(Edit.document()->characterCount() - 1);
    // Ctrl+Backspace deletes a word and cuts into the variable. The rest is plain text, so the
    // caption escapes its remaining "<%" and "%>" by doubling.
    QTest::keyClick(&Edit, Qt::Key_Backspace, Qt::ControlModifier);
    EXPECT_NE(Edit.PlainText(), "<%Pi;0.00%>");
    EXPECT_TRUE(Edit.Variables().isEmpty());
    EXPECT_EQ(Edit.Caption(), QString(Edit.PlainText()).replace("<%", "<%<%").replace("%>", "%>%>"));
}

TEST_F(CaptionEdit, LinkedUndoStack) {
    QUndoStack stack;
    // Once a stack is set, the edit's commands go onto it instead of its own.
    Edit.SetUndoStack(&stack);
    Edit.SetCaption(QStringLiteral("ab"));
    Select(0, 1);
    Edit.SetItalic(true);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(stack.undoText(), "Edit italic");
    stack.undo();
    EXPECT_EQ(Edit.Caption(), "ab");
}

TEST_F(CaptionEdit, BaseFontChangeKeepsTheMeaning) {
    Edit.SetCaption(QStringLiteral("a\\f[Courier New]b"));
    Select(0, 1);
    Edit.SetBold(true);
    ASSERT_EQ(Edit.Caption(), "\\ba\\b\\f[Courier New]b\\f[]");
    // Changing the base font after editing keeps the markup; the shown format takes the new name
    // and size.
    Edit.Font()->SetName(QStringLiteral("Times New Roman"));
    Edit.Font()->SetSize(20);
    EXPECT_EQ(Edit.Caption(), "\\ba\\b\\f[Courier New]b\\f[]");
    EXPECT_DOUBLE_EQ(FormatAt(0).fontPointSize(), 20);
    EXPECT_EQ(FormatAt(0).fontFamilies().toStringList().value(0), "Times New Roman");
    // Re-laying out captions re-reads the edit's caption; it keeps what it means.
    EXPECT_EQ(RtRelayoutCaptions({&Edit}), 1);
    EXPECT_EQ(Edit.Caption(), "\\ba\\b\\f[Courier New]b\\f[]");
    Edit.SetCaption(QStringLiteral("\\b\\bx"));
    EXPECT_EQ(RtRelayoutCaptions({&Edit}), 1);
    EXPECT_EQ(Edit.Caption(), "\\b\\bx");
}

// The editor window: the design text, the toolbar, Ok and Cancel.
TEST(CaptionEditWindow, ToolbarFollowsAndFormatsTheSelection) {
    // The window opens with a sample caption in the edit, the sample label and the plain text
    // label.
    TCaptionEditFrm window;
    EXPECT_EQ(window.windowTitle(), "Edit Caption");
    EXPECT_EQ(window.CaptionEdit->Caption(), "Exam\\bple\\b H\\-2\\-0");
    EXPECT_EQ(window.Sample->Caption(), "Exam\\bple\\b H\\-2\\-0");
    EXPECT_EQ(window.PlainTextLabel->text(), "Example H20");
    window.show();
    window.SetCaption(QStringLiteral("ab\\bc"));
    auto select = [&](int from, int to) {
        QTextCursor c = window.CaptionEdit->textCursor();
        c.setPosition(from);
        c.setPosition(to, QTextCursor::KeepAnchor);
        window.CaptionEdit->setTextCursor(c);
    };
    // Character 2 is "c", inside the bold; character 0 is not.
    select(2, 3);
    EXPECT_TRUE(window.BoldButton->isChecked());
    select(0, 1);
    EXPECT_FALSE(window.BoldButton->isChecked());
    // The Bold and Superscript buttons apply to the selected "a" and show checked.
    QTest::mouseClick(window.BoldButton, Qt::LeftButton);
    QTest::mouseClick(window.SuperscriptButton, Qt::LeftButton);
    EXPECT_TRUE(window.BoldButton->isChecked());
    EXPECT_TRUE(window.SuperscriptButton->isChecked());
    EXPECT_EQ(window.CaptionEdit->Caption(), "\\b\\+a\\b\\+b\\bc\\b");
    EXPECT_EQ(window.Sample->Caption(), window.CaptionEdit->Caption());
    EXPECT_EQ(window.CodeLabel->text(), window.CaptionEdit->Caption());
    // Each button sets its style on the selection, and shows it down.
    const std::pair<QToolButton*, bool (TRtCaptionEdit::*)() const> others[] = {
        {window.ItalicButton, &TRtCaptionEdit::Italic},
        {window.UnderlineButton, &TRtCaptionEdit::Underline},
        {window.StrikeoutButton, &TRtCaptionEdit::Strikeout},
        {window.SubscriptButton, &TRtCaptionEdit::Subscript}};
    for (const auto& [button, getter] : others) {
        select(1, 2);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(button->isChecked()) << button->accessibleName().toStdString();
        EXPECT_TRUE((window.CaptionEdit->*getter)()) << button->accessibleName().toStdString();
    }
    select(1, 2);
    // Per the expected markup, "b" now carries italic, underline, strike-out and subscript, which
    // replaced its superscript, plus red.
    window.ColorCombo->ChooseColor(0xFFFF0000);
    EXPECT_EQ(window.CaptionEdit->Caption(),
              "\\b\\+a\\b\\i\\u\\o\\+\\-\\c[A=255, R=255, G=0, B=0]b\\b\\i\\u\\o\\-\\c[]c\\b");
    select(0, 1);
    // The combo follows the selection's colour, black for "a".
    EXPECT_EQ(window.ColorCombo->ActiveColor(), 0xFF000000u);
}

TEST(CaptionEditWindow, OkTakesTheSampleCaptionCancelNothing) {
    // One run presses OK, the other Cancel.
    for (const bool ok : {true, false}) {
        QString caption = QStringLiteral("T\\+2\\+");
        // Edit runs a modal loop, so the typing and the button click are queued on a zero timer
        // that fires once the dialog is the active modal widget.
        QTimer::singleShot(0, [ok] {
            auto* window = qobject_cast<TCaptionEditFrm*>(QApplication::activeModalWidget());
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->CaptionEdit->Caption(), "T\\+2\\+");
            window->CaptionEdit->setFocus();
            QTextCursor c = window->CaptionEdit->textCursor();
            c.movePosition(QTextCursor::End);
            window->CaptionEdit->setTextCursor(c);
            QTest::keyClicks(window->CaptionEdit, "x");
            QTest::mouseClick(ok ? window->OkButton : window->CancelButton, Qt::LeftButton);
        });
        TRtFont font;
        font.SetSize(14);
        // Edit returns whether OK was pressed, and only then writes the caption back.
        EXPECT_EQ(TCaptionEditFrm::Edit(nullptr, caption, &font), ok);
        // Typing at the end goes on in the format before it.
        EXPECT_EQ(caption, ok ? "T\\+2x\\+" : "T\\+2\\+");
    }
}

} // namespace
