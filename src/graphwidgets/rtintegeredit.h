#pragma once

#include <QLineEdit>

// A single-line edit for one integer. Only digits, "-" and the editing shortcuts can be typed;
// every valid text within the limits becomes Value at once, and Enter or leaving the field
// clamps the text to the limits. MinValue >= MaxValue means no limits.
class TRtIntegerEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int Value READ Value WRITE SetValue NOTIFY OnValueChanged)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)

public:
    explicit TRtIntegerEdit(QWidget* parent = nullptr);

    int Value() const { return FValue; }
    int MinValue() const { return FMinValue; }
    int MaxValue() const { return FMaxValue; }
    // Clamps, shows the number and fires OnValueChanged.
    void SetValue(int value);
    void SetMinValue(int value) { FMinValue = value; }
    void SetMaxValue(int value) { FMaxValue = value; }

    bool HasLimits() const { return FMinValue < FMaxValue; }
    int Clamp(qint64 value) const;
    // The text last taken as Value.
    QString LastValidText() const { return FLastValidText; }

signals:
    void OnValueChanged();
    // Enter pressed (after the commit).
    void OnDblClick();
    // The control refused a key or corrected the text (it also beeps).
    void OnBeep();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void TextChanged(const QString& text);
    // Parses and clamps the text; a differing result becomes Value with a beep.
    void Commit();
    void Beep();
    void ShowText(const QString& text);

    int FValue = 0;
    int FMinValue = 0;
    int FMaxValue = 0;
    QString FLastValidText = QStringLiteral("0");
    int FCursor = 0;
    int FSelStart = -1;
    int FSelLength = 0;
    bool FShowing = false;  // the text is being set by the control itself
    bool FSelectAllOnEnter = false;
};
