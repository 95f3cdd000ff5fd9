/*
 * A QLineEdit that holds one int. keyPressEvent filters what can be typed. TextChanged takes each
 * text that parses and fits the limits as Value straight away. Commit, run on Enter or focus-out,
 * clamps any other parsable text and shows the result. ShowText sets the text with FShowing
 * raised, so the control's own edits do not feed back into TextChanged. On focus-out the cursor
 * and selection are saved, and focusInEvent restores them, or selects all after a SetValue made
 * while the field lacked focus.
 */
#include "rtintegeredit.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QRegularExpression>

#include <limits>
#include <optional>

namespace {

// An optional "-" and decimal digits, within the 64-bit range.
std::optional<qint64> ParseInteger(const QString& text) {
    // The pattern refuses empty text, spaces and any sign other than a leading "-". toLongLong
    // then refuses digit strings beyond 64 bits.
    static const QRegularExpression pattern(QStringLiteral("^-?[0-9]+$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qint64 v = text.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

bool FitsInt(qint64 v) {
    return v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
}

// Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X, Ctrl+Z: select all, copy, paste, cut, undo.
bool IsEditingShortcut(const QKeyEvent* e) {
    if (!(e->modifiers() & Qt::ControlModifier) || (e->modifiers() & Qt::AltModifier))
        return false;
    switch (e->key()) {
    case Qt::Key_A: case Qt::Key_C: case Qt::Key_V: case Qt::Key_X: case Qt::Key_Z:
        return true;
    default:
        return false;
    }
}

} // namespace

TRtIntegerEdit::TRtIntegerEdit(QWidget* parent) : QLineEdit(parent) {
    ShowText(FLastValidText);
    connect(this, &QLineEdit::textChanged, this, &TRtIntegerEdit::TextChanged);
}

int TRtIntegerEdit::Clamp(qint64 value) const {
    // Example with limits 0..255: 300 gives 255 and -5 gives 0. Without limits, only the int range
    // applies.
    if (HasLimits()) {
        if (value < FMinValue)
            return FMinValue;
        if (value > FMaxValue)
            return FMaxValue;
        return int(value);
    }
    if (value < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (value > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return int(value);
}

void TRtIntegerEdit::SetValue(int value) {
    FValue = Clamp(value);
    FLastValidText = QString::number(FValue);
    ShowText(FLastValidText);
    // Without focus, the select-all is deferred to the next focusInEvent.
    if (hasFocus())
        selectAll();
    else
        FSelectAllOnEnter = true;
    emit OnValueChanged();
}

void TRtIntegerEdit::ShowText(const QString& text) {
    FShowing = true;
    setText(text);
    FShowing = false;
}

void TRtIntegerEdit::Beep() {
    QApplication::beep();
    emit OnBeep();
}

void TRtIntegerEdit::TextChanged(const QString& text) {
    if (FShowing)
        return;
    // Partial texts such as "" or "-", and values outside the limits, leave Value unchanged until
    // Commit. Example with limits 0..255: typing 3, 30, 300 gives Value 3, then 30, then keeps 30.
    const auto v = ParseInteger(text);
    if (!v || !FitsInt(*v))
        return;
    if (HasLimits() && (*v < FMinValue || *v > FMaxValue))
        return;
    FValue = int(*v);
    FLastValidText = text;
    emit OnValueChanged();
}

void TRtIntegerEdit::Commit() {
    const auto v = ParseInteger(text());
    // Text that does not parse is left as typed; focusInEvent later shows LastValidText again.
    if (!v)
        return;
    const int clamped = Clamp(*v);
    // Example with limits 0..255 and Value 30: the text "300" clamps to 255, which becomes Value
    // with a beep and a signal. If Value was already 255, the text is only reset to "255", with a
    // beep and no signal.
    if (clamped == FValue && FitsInt(*v) && clamped == *v)
        return;
    if (clamped == FValue) {
        // The text is out of range but clamps to the value already held: show it.
        FLastValidText = QString::number(FValue);
        ShowText(FLastValidText);
        Beep();
        return;
    }
    FValue = clamped;
    FLastValidText = QString::number(FValue);
    ShowText(FLastValidText);
    Beep();
    emit OnValueChanged();
}

void TRtIntegerEdit::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        Commit();
        emit OnDblClick();
        Beep();
        event->accept();
        return;
    }
    // Paste passes through unfiltered; TextChanged still accepts only a number that parses and
    // fits.
    if (IsEditingShortcut(event) || key == Qt::Key_Backspace) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString t = event->text();
    // Ctrl (without Alt) plus any other letter counts as a control key and is refused further
    // down.
    const bool control = (event->modifiers() & Qt::ControlModifier) && !(event->modifiers() & Qt::AltModifier)
                         && key >= Qt::Key_A && key <= Qt::Key_Z;
    // Keys with no text, such as the arrows and Home, go to QLineEdit together with Delete, Escape
    // and the Tab keys.
    if (!control && (t.isEmpty() || key == Qt::Key_Delete || key == Qt::Key_Escape || key == Qt::Key_Tab || key == Qt::Key_Backtab)) {
        // Movement, Delete and the keys that belong to the window.
        QLineEdit::keyPressEvent(event);
        return;
    }
    bool allowed = !control && !t.isEmpty();
    // Only ASCII digits and "-" are allowed, so digits from other scripts are refused. The
    // position of "-" is not checked here.
    for (QChar c : t)
        if (!(c.isDigit() && c.unicode() < 128) && c != u'-')
            allowed = false;
    if (allowed) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    Beep();
    event->accept();
}

void TRtIntegerEdit::focusOutEvent(QFocusEvent* event) {
    // Saved before Commit, because Commit can replace the text.
    FCursor = cursorPosition();
    FSelStart = selectionStart();
    FSelLength = selectedText().size();
    Commit();
    QLineEdit::focusOutEvent(event);
}

void TRtIntegerEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (text() != FLastValidText)
        ShowText(FLastValidText);
    if (FSelectAllOnEnter) {
        FSelectAllOnEnter = false;
        selectAll();
        return;
    }
    // The saved selection is cut to the current text length. Example: a start of 3 and length 4 on
    // the text "12" becomes start 2, length 0.
    const int n = int(text().size());
    if (FSelStart >= 0 && FSelLength > 0)
        setSelection(qMin(FSelStart, n), qMin(FSelLength, n - qMin(FSelStart, n)));
    else
        setCursorPosition(qMin(FCursor, n));
}
