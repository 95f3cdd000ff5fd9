/*
 * Builds and reads the form fields used for node settings. TNumberEdit keeps a caption and an
 * inclusive range: SetLimits stores the range, can pull the shown value into it and lists it in
 * the tooltip, and Read parses the trimmed text and checks it against the range, writing a message
 * that names the caption. The factory functions make edits with an optional buddy label,
 * selectable rich-text help labels and frameless scroll areas. SetMemoText and MemoText convert
 * between CR LF text and the memo's LF lines.
 */
#include "tavlo/nodefields.h"

#include <QPlainTextEdit>
#include <QScrollArea>

#include <algorithm>
#include <limits>

#include "rtintegeredit.h"

#include "tavlo/numformat.h"

// The default range covers every finite double, so until SetLimits is called Read refuses only
// text that does not parse.
TNumberEdit::TNumberEdit(const QString& caption, QWidget* parent)
    : QLineEdit(parent), FCaption(caption), FMinimum(-std::numeric_limits<double>::max()),
      FMaximum(std::numeric_limits<double>::max()) {
    setAccessibleName(caption);
}

void TNumberEdit::SetLimits(double minimum, double maximum, bool clamp) {
    FMinimum = minimum;
    FMaximum = maximum;
    // A value outside the new range is brought into it, as the field shows what is stored.
    double value = 0;
    // Only text that parses is clamped; empty or invalid text stays as typed so Read can still
    // report it. With limits 0 to 10, a text of "12" becomes "10".
    if (clamp && TryStrToFloat(text().trimmed(), value) && (value < minimum || value > maximum))
        SetValue(std::clamp(value, minimum, maximum));
    setToolTip(QStringLiteral("%1 … %2").arg(FloatToStr(minimum), FloatToStr(maximum)));
}

void TNumberEdit::SetValue(double value) { setText(FloatToStr(value)); }

// On failure value is left untouched, and error may be null when the caller wants no message.
bool TNumberEdit::Read(double& value, QString* error) const {
    double v = 0;
    if (!TryStrToFloat(text().trimmed(), v)) {
        if (error)
            *error = QStringLiteral("'") + text() + QStringLiteral("' is not a valid number for \"") +
                     FCaption + QStringLiteral("\".");
        return false;
    }
    // Both bounds are inclusive, so a value equal to a limit is accepted.
    if (v < FMinimum || v > FMaximum) {
        if (error)
            *error = QStringLiteral("\"") + FCaption + QStringLiteral("\" must lie between ") +
                     FloatToStr(FMinimum) + QStringLiteral(" and ") + FloatToStr(FMaximum) +
                     QStringLiteral(" (it is ") + text().trimmed() + QStringLiteral(").");
        return false;
    }
    value = v;
    return true;
}

TNumberEdit* MakeNumberEdit(const QString& caption, QLabel** label, QWidget* parent) {
    auto* edit = new TNumberEdit(caption, parent);
    // The label is created only on request; the caller places it in a layout.
    if (label) {
        *label = new QLabel(caption, parent);
        (*label)->setBuddy(edit);
    }
    return edit;
}

TRtIntegerEdit* MakeIntegerEdit(const QString& caption, int minimum, int maximum, QLabel** label,
                                QWidget* parent) {
    auto* edit = new TRtIntegerEdit(parent);
    edit->setAccessibleName(caption);
    edit->SetMinValue(minimum);
    edit->SetMaxValue(maximum);
    if (label) {
        *label = new QLabel(caption, parent);
        (*label)->setBuddy(edit);
    }
    return edit;
}

QLabel* MakeHelpText(const QString& caption, const QString& html, QWidget* parent) {
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    label->setAccessibleName(caption);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QScrollArea* Scrolled(QWidget* page, const QString& caption) {
    auto* area = new QScrollArea;
    area->setAccessibleName(caption);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setWidget(page);
    return area;
}

void SetMemoText(QPlainTextEdit* memo, const QString& text) {
    QString plain = text;
    // CR LF pairs are replaced first so that each pair gives one LF rather than two; any lone CR
    // left over then becomes LF.
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    memo->setPlainText(plain);
}

QString MemoText(const QPlainTextEdit* memo) {
    // Writes CR LF back, so text passed through SetMemoText and MemoText comes out with CR LF line
    // breaks.
    return memo->toPlainText().replace(u'\n', QStringLiteral("\r\n"));
}
