/*
 * Tests the expression editor through its static markup function and through a shown window.
 * SyntaxMarkup turns a text and a cursor position into caption markup: colours for digits,
 * operators and brackets, and a highlight for the partner of the bracket just before the cursor.
 * The fixture builds a measurement, attaches it to a fresh editor, prepares it, sets old
 * expressions and waits for the window to be active. Key clicks then drive colouring and
 * validation, the variable and function lists, the preview range and its stop on failure. The
 * modal Edit path is tested last.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <memory>

#include "rtcaptionedit.h"
#include "rtintegeredit.h"
#include "tavlo/bcparser.h"
#include "tavlo/clock.h"
#include "tavlo/expressioneditor.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {

// A measurement with an M2 node N1 of count points (value 100 + i) and an IS node N2.
std::unique_ptr<TMeasurement> MakeMeasurement(int count) {
    // The N1 times are whole days minus count-i seconds, so they run one second apart, oldest
    // first, ending one second before now. The values are 100+i, so a preview of $N1.M2 at index k
    // gives 100+k; with count 3 that is 100, 101 and 102.
    auto m = std::make_unique<TMeasurement>();
    m->SetCaption(QStringLiteral("Run"));
    auto* n1 = new TMeasurementNode;
    n1->setObjectName(QStringLiteral("N1"));
    n1->Caption = QStringLiteral("Resistance");
    n1->NodeType = QStringLiteral("M2");
    const double now = Now();
    for (int i = 0; i < count; ++i)
        n1->AddData(now - (count - i) / 86400.0, 100 + i, 0, 0);
    m->AddNode(n1);
    auto* n2 = new TMeasurementNode;
    n2->setObjectName(QStringLiteral("N2"));
    n2->Caption = QStringLiteral("Sweep");
    n2->NodeType = QStringLiteral("IS");
    m->AddNode(n2);
    return m;
}

// The format of the character at a position of an edit.
QTextCharFormat FormatAt(const TRtCaptionEdit* edit, int at) {
    // A cursor with a selection reports the format of the character before its position, so
    // selecting from at to at+1 yields the format of the character at index at.
    QTextCursor c(edit->document());
    c.setPosition(at);
    c.setPosition(at + 1, QTextCursor::KeepAnchor);
    return c.charFormat();
}

// These are expected markup fragments. Purple matches the colour checked for a plain bracket while
// typing, and Red adds underline for a bracket with no partner. End closes colour and bold, but an
// unmatched bracket closes in the order colour, bold, underline.
const QString Purple = QStringLiteral("\\b\\c[A=255, R=117, G=0, B=134]");
const QString Black = QStringLiteral("\\b\\c[A=255, R=0, G=0, B=0]");
const QString Red = QStringLiteral("\\u\\b\\c[A=255, R=255, G=0, B=0]");
const QString Blue = QStringLiteral("\\c[A=255, R=0, G=0, B=255]");
const QString Pink = QStringLiteral("\\b\\c[A=255, R=200, G=0, B=104]");
const QString Green = QStringLiteral("\\b\\c[A=255, R=20, G=110, B=90]");
const QString Square = QStringLiteral("\\b\\c[A=255, R=255, G=50, B=52]");
const QString End = QStringLiteral("\\c[]\\b");

// The cursor is a text position, so 3 in "2*(3+4)" sits behind the opening bracket at index 2.
// Only a bracket directly before the cursor gets its partner searched.
TEST(ExpressionEditor, SyntaxColouringAndBracketPartners) {
    const struct {
        const char* text;
        int cursor;
        QString markup;
    } cases[] = {
        // Behind the last opening bracket of 2*(3+4( : no partner, underlined bold red.
        {"2*(3+4(", 7,
         Blue + "2\\c[]" + Pink + "*" + End + Purple + "(" + End + Blue + "3\\c[]" + Pink + "+" + End +
             Blue + "4\\c[]" + Red + "(\\c[]\\b\\u"},
        // Behind the opening bracket of 2*(3+4): both brackets bold black.
        {"2*(3+4)", 3,
         Blue + "2\\c[]" + Pink + "*" + End + Black + "(" + End + Blue + "3\\c[]" + Pink + "+" + End +
             Blue + "4\\c[]" + Black + ")" + End},
        // A closing bracket before the cursor marks nothing special.
        {"2*(3+4)", 7,
         Blue + "2\\c[]" + Pink + "*" + End + Purple + "(" + End + Blue + "3\\c[]" + Pink + "+" + End +
             Blue + "4\\c[]" + Purple + ")" + End},
        // The partner of the outer bracket skips the inner pair; other kinds keep their colours.
        {"((a)b)", 1, Black + "(" + End + Purple + "(" + End + "a" + Purple + ")" + End + "b" + Black + ")" + End},
        {"{a[b]}", 1, Black + "{" + End + "a" + Square + "[" + End + "b" + Square + "]" + End + Black + "}" + End},
        {"{a[b]}", 3, Green + "{" + End + "a" + Black + "[" + End + "b" + Black + "]" + End + Green + "}" + End},
        // Brackets of another kind do not count.
        {"[(]", 1, Black + "[" + End + Purple + "(" + End + Black + "]" + End},
        {"[(", 1, Red + "[\\c[]\\b\\u" + Purple + "(" + End},
        {"(]", 1, Red + "(\\c[]\\b\\u" + Square + "]" + End},
        {"x-y/z^w", 0, "x" + Pink + "-" + End + "y" + Pink + "/" + End + "z" + Pink + "^" + End + "w"},
        // Characters the caption would read as codes keep their meaning.
        {"a<%b%>\\", 0, "a<%<%b%>%>\\\\"},
    };
    // The text and cursor are streamed so a failing case can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(TExpressionEditor::SyntaxMarkup(QString::fromUtf8(c.text), c.cursor), c.markup)
            << c.text << " at " << c.cursor;
}

// Editor is declared after M, so it is destroyed first and never outlives its measurement at
// teardown.
class ExpressionEditorWindow : public ::testing::Test {
protected:
    void Open(int count) {
        M = MakeMeasurement(count);
        Editor = std::make_unique<TExpressionEditor>();
        // M is set before Prepare, because the variable list the editor shows is built from the
        // measurement's nodes.
        Editor->M = M.get();
        Editor->Prepare();
        Editor->SetOldExpressions(QStringLiteral("$I"), QStringLiteral("$N1.M2"));
        Editor->show();
        QApplication::setActiveWindow(Editor.get());
        // Key clicks are only sent once the window is active, so focus changes inside it take
        // effect.
        ASSERT_TRUE(QTest::qWaitForWindowActive(Editor.get()));
    }
    void Type(TRtCaptionEdit* edit, const QString& text) {
        // Focus decides which new expression was edited last, and a double-clicked variable goes
        // into that one.
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }
    // FailImage and OkImage are indexed by TWhich, one pair per old and new X and Y expression.
    bool FailShown(TExpressionEditor::TWhich w) { return Editor->FailImage[w]->isVisible(); }
    bool OkShown(TExpressionEditor::TWhich w) { return Editor->OkImage[w]->isVisible(); }
    std::unique_ptr<TMeasurement> M;
    std::unique_ptr<TExpressionEditor> Editor;
};

TEST_F(ExpressionEditorWindow, TypingColoursAndValidates) {
    Open(5);
    EXPECT_EQ(Editor->windowTitle(), "Expression Editor");
    // Old expressions valid; the empty new ones not.
    EXPECT_TRUE(OkShown(TExpressionEditor::XOld));
    EXPECT_FALSE(FailShown(TExpressionEditor::XOld));
    EXPECT_TRUE(OkShown(TExpressionEditor::YOld));
    EXPECT_TRUE(FailShown(TExpressionEditor::XNew));
    EXPECT_FALSE(OkShown(TExpressionEditor::XNew));
    TRtCaptionEdit* x = Editor->RtCaptionEditXNew;
    // In "2*(3+(" the bracket at 5 has no partner and shows red and underlined. The digit at 0 is
    // blue, and the bracket at 2 is purple because it is not behind the cursor.
    Type(x, "2*(3+(");
    EXPECT_EQ(Editor->NewExpression(TExpressionEditor::XNew), "2*(3+(");
    EXPECT_EQ(x->textCursor().position(), 6);  // the cursor stays where it was
    const QTextCharFormat open = FormatAt(x, 5);
    EXPECT_TRUE(open.fontUnderline());
    EXPECT_EQ(open.fontWeight(), QFont::Bold);
    EXPECT_EQ(open.foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(FormatAt(x, 0).foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(FormatAt(x, 2).foreground().color(), QColor(117, 0, 134));
    EXPECT_TRUE(FailShown(TExpressionEditor::XNew));
    // Completing it makes it valid; the first bracket's partner shows in black.
    QTest::keyClicks(x, "4))");
    EXPECT_TRUE(OkShown(TExpressionEditor::XNew));
    EXPECT_TRUE(Editor->ExpressionValid(TExpressionEditor::XNew));
    QTextCursor c = x->textCursor();
    c.setPosition(3);
    x->setTextCursor(c);
    // Right then Left puts the cursor back at 3 through key handling, so the partner marking is
    // redone. The pair 2 and 8 turns black, while the inner pair 5 and 7 stays purple.
    QTest::keyClick(x, Qt::Key_Right);
    QTest::keyClick(x, Qt::Key_Left);
    EXPECT_EQ(FormatAt(x, 2).foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(FormatAt(x, 8).foreground().color(), QColor(0, 0, 0));
    EXPECT_EQ(FormatAt(x, 5).foreground().color(), QColor(117, 0, 134));
    EXPECT_EQ(FormatAt(x, 7).foreground().color(), QColor(117, 0, 134));
    // Keys that leave the text as last checked do not check again; Enter adds no line.
    const int checks = Editor->ValidateCount();
    QTest::keyClick(x, Qt::Key_End);
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(Editor->ValidateCount(), checks);
    EXPECT_EQ(x->document()->blockCount(), 1);
    QTest::keyClicks(x, "+");
    EXPECT_EQ(Editor->ValidateCount(), checks + 1);
    EXPECT_TRUE(FailShown(TExpressionEditor::XNew));
    // Typing can be undone, and the text is coloured again.
    QTest::keyClick(x, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Editor->NewExpression(TExpressionEditor::XNew), "2*(3+(4))");
    EXPECT_TRUE(OkShown(TExpressionEditor::XNew));
    EXPECT_EQ(FormatAt(x, 8).foreground().color(), QColor(117, 0, 134));
    // A variable of a node: valid at index 0.
    Type(Editor->RtCaptionEditYNew, "$N1.M2*2");
    EXPECT_TRUE(OkShown(TExpressionEditor::YNew));
    // Text put in without a key is checked and coloured as well.
    Editor->RtCaptionEditYNew->insertPlainText("+(");
    QApplication::processEvents();
    EXPECT_TRUE(FailShown(TExpressionEditor::YNew));
    EXPECT_EQ(FormatAt(Editor->RtCaptionEditYNew, 9).foreground().color(), QColor(255, 0, 0));
}

TEST_F(ExpressionEditorWindow, VariablesOfAnMtwoAndAnIsNode) {
    Open(3);
    QStringList names;
    for (int i = 0; i < Editor->ListBoxVariables->count(); ++i)
        names << Editor->ListBoxVariables->item(i)->text();
    const QStringList expected = {
        "$I",      "$N1.TI", "$N1.TS", "$N1.TM", "$N1.TH", "$N1.TD", "$N1.M2",  "$N2.TI",
        "$N2.TS",  "$N2.TM", "$N2.TH", "$N2.TD", "$N2.RS", "$N2.X",  "$N2.F",   "$N2.P",
        "$N2.Z",   "$N2.Y",  "$N2.G",  "$N2.B",  "$N2.RP", "$N2.LS", "$N2.LP",  "$N2.CS",
        "$N2.CP"};
    EXPECT_EQ(names, expected);
    // Explanations run parallel to the list by index and use \r\n breaks. The memo shows them with
    // \n, hence the replace below.
    ASSERT_EQ(Editor->ListBoxVariableExplanations.size(), names.size());
    const QStringList& e = Editor->ListBoxVariableExplanations;
    EXPECT_TRUE(e[0].startsWith("$I is variable for the Index of the data."));
    EXPECT_EQ(e[1], "Node: Resistance\r\n\r\nMeasurement time as double. To view this value in a "
                    "rational way, the axis assigned to this expression should have scaling "
                    "setting of \"DateTime\".");
    EXPECT_EQ(e[2], "Node: Resistance\r\n\r\nMeasurement time as elapsed seconds. ");
    EXPECT_EQ(e[5], "Node: Resistance\r\n\r\nMeasurement time as elapsed days. ");
    EXPECT_EQ(e[6], "Node: 'Resistance' (M2)\r\n\r\nDC Resistance measured with 2-wires setup");
    EXPECT_EQ(e[12], "Node: 'Sweep' (IS)\r\n\r\nAC Resistance R");
    EXPECT_EQ(e[15], "Node: 'Sweep' (IS)\r\n\r\nPhase angle {arctan(X/RS}");
    EXPECT_EQ(e[24], "Node: 'Sweep' (IS)\r\n\r\nCapacitance parallel {B/(F*Pi*2)}");
    // Selecting an entry shows its explanation.
    Editor->ListBoxVariables->setCurrentRow(6);
    EXPECT_EQ(Editor->MemoVariableExplanation->toPlainText(),
              QString(e[6]).replace("\r\n", "\n"));
    // Double-clicking one puts it into the new expression last edited.
    Editor->RtCaptionEditYNew->setFocus();
    QListWidgetItem* item = Editor->ListBoxVariables->item(6);
    // The signal is emitted directly, which runs the same slot as a mouse double-click without
    // placing the pointer.
    emit Editor->ListBoxVariables->itemDoubleClicked(item);
    EXPECT_EQ(Editor->NewExpression(TExpressionEditor::YNew), "$N1.M2");
    EXPECT_TRUE(OkShown(TExpressionEditor::YNew));
}

TEST_F(ExpressionEditorWindow, OperatorRowsThenTheParsersFunctions) {
    Open(3);
    QListWidget* list = Editor->ListBoxExpressions;
    // Five fixed operator rows come first, and every later row is a parser function in
    // GetFunctions order.
    const char* fixed[] = {"() {} []", "+ - * / ^ %", "< > = <= =>", "&", "|"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(list->item(i)->text(), fixed[i]);
    EXPECT_EQ(Editor->ListBoxExpressionsDesc[1],
              "+ - * / ^ Addition, Subtraction, Multiplication, Division, Exponentiation\t\t");
    EXPECT_EQ(Editor->ListBoxExpressionsDesc[3], "& Comparison and returns 1 if both sides are <>0 otherwise 0");
    const TbcParser parser;
    const auto functions = parser.GetFunctions();
    ASSERT_EQ(list->count(), 5 + int(functions.size()));
    ASSERT_EQ(Editor->ListBoxExpressionsDesc.size(), list->count());
    // Each function's description is at its position.
    for (int i = 5; i < list->count(); ++i) {
        EXPECT_EQ(list->item(i)->text(), QString::fromStdString(functions[i - 5]));
        // Each function's description starts with its name and "(", compared without case. The
        // failing name and the start of its description are printed.
        EXPECT_TRUE(Editor->ListBoxExpressionsDesc[i].startsWith(list->item(i)->text() + "(",
                                                                  Qt::CaseInsensitive))
            << list->item(i)->text().toStdString() << ": "
            << Editor->ListBoxExpressionsDesc[i].left(30).toStdString();
    }
    // The first row is current once the window opens.
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(7);
    EXPECT_EQ(Editor->MemoExpressionExplanation->toPlainText(),
              QString(Editor->ListBoxExpressionsDesc[7]).replace("\r\n", "\n"));
}

// A stop of 0 means all available points, and a negative start is raised to 0. Both ends are
// inclusive, so 5..9 gives five points. With no points the last index is -1, which leaves n at 0.
TEST_F(ExpressionEditorWindow, PreviewRanges) {
    const struct {
        int points, start, stop;
        int first, last;
    } cases[] = {
        {120, 0, 0, 0, 119},   // "Index stop" 0: everything available
        {120, -4, 0, 0, 119},  // below 0 starts at 0
        {120, 5, 9, 5, 9},
        {0, 0, 0, 0, -1},      // nothing available: nothing shown
    };
    for (const auto& c : cases) {
        Open(c.points);
        EXPECT_EQ(Editor->EditAvailable->text(), QString::number(c.points));
        Editor->EditIndexStart->SetValue(c.start);
        Editor->EditIndexStop->SetValue(c.stop);
        EXPECT_EQ(Editor->FirstPreviewIndex(), c.first);
        EXPECT_EQ(Editor->LastPreviewIndex(), c.last);
        QTest::mouseClick(Editor->ButtonPreviewOld, Qt::LeftButton);
        const int n = c.last - c.first + 1;
        ASSERT_EQ(Editor->PreviewX->Count(), n) << c.points << " " << c.start << " " << c.stop;
        ASSERT_EQ(Editor->PreviewY->Count(), n);
        if (n > 0) {
            EXPECT_EQ(Editor->PreviewX->GetValue(0), c.first);
            EXPECT_EQ(Editor->PreviewY->GetValue(n - 1), 100 + c.last);
        }
        // A preview that succeeds leaves the message memo empty.
        EXPECT_TRUE(Editor->MemoVariableExplanation->toPlainText().isEmpty());
    }
}

TEST_F(ExpressionEditorWindow, PreviewStopsAtTheFirstFailure) {
    Open(10);
    Type(Editor->RtCaptionEditXNew, "$I");
    // At index 0 this is ln(-3), so the very first point fails.
    Type(Editor->RtCaptionEditYNew, "ln($I-3)");
    QTest::mouseClick(Editor->ButtonPreviewNew, Qt::LeftButton);
    // ln of a negative number fails at index 0: nothing of Y is kept.
    EXPECT_EQ(Editor->PreviewY->Count(), 0);
    EXPECT_EQ(Editor->PreviewX->Count(), 0);
    EXPECT_TRUE(Editor->MemoVariableExplanation->toPlainText().contains("Y expression failed at index 0"))
        << Editor->MemoVariableExplanation->toPlainText().toStdString();
    // Key clicks append, so the old text is cleared first.
    Editor->RtCaptionEditYNew->clear();
    // At index 4 this is 1/ln(1), a division by zero. Indices 0 to 3 are kept, and the first Y is
    // 1/ln 5.
    Type(Editor->RtCaptionEditYNew, "1/ln(5-$I)");
    QTest::mouseClick(Editor->ButtonPreviewNew, Qt::LeftButton);
    // ln(1) = 0 at index 4: the points before it stay.
    EXPECT_EQ(Editor->PreviewY->Count(), 4);
    EXPECT_EQ(Editor->PreviewX->Count(), 4);
    EXPECT_EQ(Editor->PreviewX->GetValue(3), 3);
    EXPECT_EQ(Editor->PreviewY->GetValue(0), 1 / std::log(5.0));
    EXPECT_TRUE(Editor->MemoVariableExplanation->toPlainText().contains("index 4"))
        << Editor->MemoVariableExplanation->toPlainText().toStdString();
}

// Edit blocks in a modal loop, so the zero-delay timer's lambda runs inside that loop, finds the
// dialog as the active modal widget and clicks a button. The ASSERT only leaves the lambda.
TEST(ExpressionEditorEdit, AcceptTakesTheNewExpressionsCancelNothing) {
    auto m = MakeMeasurement(3);
    for (const bool accept : {true, false}) {
        QString x = QStringLiteral("$I"), y = QStringLiteral("$N1.M2");
        QTimer::singleShot(0, [accept] {
            auto* w = qobject_cast<TExpressionEditor*>(QApplication::activeModalWidget());
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->EditXOld->text(), "$I");
            EXPECT_EQ(w->EditYOld->text(), "$N1.M2");
            EXPECT_EQ(w->EditAvailable->text(), "3");
            w->RtCaptionEditYNew->setFocus();
            QTest::keyClicks(w->RtCaptionEditYNew, "$N1.M2/1000");
            QTest::mouseClick(accept ? w->ButtonAccept : w->ButtonCancel, Qt::LeftButton);
        });
        // x and y are passed in and out. New X stays empty, so x keeps "$I" either way, while y
        // takes the typed text only on accept.
        EXPECT_EQ(TExpressionEditor::Edit(nullptr, *m, nullptr, x, y), accept);
        // An empty new expression keeps the old one.
        EXPECT_EQ(x, "$I");
        EXPECT_EQ(y, accept ? "$N1.M2/1000" : "$N1.M2");
    }
}

} // namespace
