#pragma once

#include <QLabel>
#include <QLineEdit>

// An edit for one decimal number within limits, shown with the system's decimal separator.
// The text is only checked when read, so a wrong entry is reported and nothing is taken.
class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TNumberEdit(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    // New limits; with clamp, a number outside them is brought into them.
    void SetLimits(double minimum, double maximum, bool clamp = true);
    double Minimum() const { return FMinimum; }
    double Maximum() const { return FMaximum; }
    void SetValue(double value);
    // The number; false with the reason in error when the text is no number or out of limits.
    bool Read(double& value, QString* error = nullptr) const;

private:
    QString FCaption;
    double FMinimum;
    double FMaximum;
};

// A number edit with its label (the label's buddy).
TNumberEdit* MakeNumberEdit(const QString& caption, QLabel** label, QWidget* parent);

class TRtIntegerEdit;
class QScrollArea;

// A whole-number edit within limits, named by its caption, with its label.
TRtIntegerEdit* MakeIntegerEdit(const QString& caption, int minimum, int maximum, QLabel** label,
                                QWidget* parent);
// A page's fixed help text (rich text, wraps with the page).
QLabel* MakeHelpText(const QString& caption, const QString& html, QWidget* parent);
// The page inside a scroll area, so that long pages stay usable in a small window.
QScrollArea* Scrolled(QWidget* page, const QString& caption);

class QPlainTextEdit;
// Memo texts: the node keeps CR LF line ends, the memo plain line breaks.
void SetMemoText(QPlainTextEdit* memo, const QString& text);
QString MemoText(const QPlainTextEdit* memo);
