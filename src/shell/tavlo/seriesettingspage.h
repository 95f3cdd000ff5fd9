#pragma once

#include "rtcaptionedit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "tavlo/measurement.h"
#include "tavlo/rtseries.h"
class TRtColorPickCombo;
class TRtDashStylesList;
class TRtIntegerEdit;
class TRtPointSymbolsList;
class TRtAxis;

// "Serie settings": title, line, point symbols, axes, expressions and regression line of the
// selected point series.
class TSerieSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TSerieSettingsPage(QWidget* parent = nullptr);

    TRtCaptionEdit* Caption;
    QPushButton* Script;
    QCheckBox* TitleVisible;
    QLineEdit* Variable;
    TRtDashStylesList* DashStyle;
    TRtColorPickCombo* LineColor;
    TRtIntegerEdit* LineWidth;
    QCheckBox* LineVisible;
    TRtPointSymbolsList* Symbol;
    TRtColorPickCombo* SymbolColor;
    TRtColorPickCombo* EdgeColor;
    TRtIntegerEdit* SymbolSize;
    TRtIntegerEdit* EdgeWidth;
    QCheckBox* PointsVisible;
    QComboBox* XAxis;
    QComboBox* YAxis;
    QLineEdit* XExpression;
    QLineEdit* YExpression;
    // Beside each expression: the failure image, the success image (one of them visible).
    QLabel* XFailed;
    QLabel* XValid;
    QLabel* YFailed;
    QLabel* YValid;
    QCheckBox* RegressionVisible;
    TRtIntegerEdit* RegressionRange;
    QCheckBox* Extrapolate;
    // "Add fit or derived curve" (the Graphs page opens the dialog).
    QPushButton* AddCurve;
    QPushButton* DrawSerie;
    QPushButton* ExpressionEditor;
    QPushButton* Aliases;

    // Shows the series (of the measurement); creates its regression line when missing.
    void Fill(TRtPointSeries* series, TMeasurement* measurement);
    TRtPointSeries* Serie() const { return FSerie; }
    TMeasurement* Measurement() const { return FMeasurement; }
    // Writes every control to the series and its regression line.
    void UpdateSerie();
    // Checks both expressions at index 0 and shows the images.
    void ShowExpressionState();
    // "Draw serie": refills the series from the measurement.
    void DrawSerieClick();
    // "Expression editor": edits both expressions in the expression editor window.
    void ExpressionEditorClick();

signals:
    void TreeTextChanged(TRtPointSeries* series, const QString& text);

private:
    void FillAxes(QComboBox* box, TRtAxis* current);
    QPointer<TRtPointSeries> FSerie;
    QPointer<TMeasurement> FMeasurement;
    bool FFilling = false;
};
