#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "tavlo/rtfunctionseries.h"

class TCurveParameters;
class TRtColorPickCombo;
class TRtIntegerEdit;

// "Curve settings": caption, line and parameters of the selected fit or derived curve, with
// its results (the caption variables and their values) kept up to date as points arrive.
class TCurveSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TCurveSettingsPage(QWidget* parent = nullptr);

    QLabel* Kind;
    QLineEdit* Caption;
    QCheckBox* CurveVisible;
    TRtColorPickCombo* LineColor;
    TRtIntegerEdit* LineWidth;
    TCurveParameters* Parameters;
    QLabel* Problem;
    QPlainTextEdit* Results;
    QPushButton* DeleteCurve;

    void Fill(TRtFunctionSeries* curve);
    TRtFunctionSeries* Curve() const { return FCurve; }
    // Writes caption, line and parameters to the curve and calculates it.
    void UpdateCurve();
    // Shows the results of the curve's last calculation.
    void ShowResults();

signals:
    void TreeTextChanged(TRtFunctionSeries* curve, const QString& text);

private:
    QPointer<TRtFunctionSeries> FCurve;
    QTimer FRefresh;
    QString FApplyError;  // a field that could not be read
    bool FFilling = false;
};
