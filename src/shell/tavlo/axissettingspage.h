#pragma once

#include "rtcaptionedit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QWidget>

#include "tavlo/rtaxis.h"
class TRtIntegerEdit;

// Date-times (days since 30 December 1899) as the axis range fields show them.
QString AxisDateTimeText(double days);
bool ReadAxisDateTime(const QString& text, double& days);

// "Axis settings": position, range, direction, title, scaling and label density of the
// selected axis.
class TAxisSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TAxisSettingsPage(QWidget* parent = nullptr);

    QRadioButton* PositionBottom;
    QRadioButton* PositionLeft;
    QRadioButton* PositionTop;
    QRadioButton* PositionRight;
    QCheckBox* Autorange;
    QLineEdit* Min;
    QLineEdit* Max;
    QCheckBox* Reversed;
    QCheckBox* TitleVisible;
    TRtCaptionEdit* Caption;
    QPushButton* Script;
    TRtIntegerEdit* FontSize;
    QRadioButton* ScalingNormal;
    QRadioButton* ScalingLog;
    QRadioButton* ScalingLogEE;
    QRadioButton* ScalingDateTime;
    QLineEdit* Ratio;

    void Fill(TRtAxis* axis);
    TRtAxis* Axis() const { return FAxis; }
    // Writes every control to the axis. A field that does not hold a number (or a date-time)
    // is marked and leaves its property as it was.
    void UpdateAxis();

signals:
    void TreeTextChanged(TRtAxis* axis, const QString& text);

private:
    void ShowRange();
    bool ReadRangeField(QLineEdit* edit, double& value);
    static void MarkField(QLineEdit* edit, bool valid, const QString& expected);
    QPointer<TRtAxis> FAxis;
    bool FFilling = false;
    bool FRangeAsDateTime = false;
};
