#pragma once

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include "tavlo/curvecreation.h"
#include "tavlo/rtfunctionseries.h"

class TCurveParameters;
class TRtPointSeries;

// "Add fit or derived curve": the kind and its parameters for a point series. "OK" adds the
// curve (AddCurve), calculates it and closes; a failed calculation is reported and the dialog
// stays open on the new curve's settings until they work or the user cancels (which removes
// the curve again).
class TAddCurveDialog : public QDialog {
    Q_OBJECT
public:
    TAddCurveDialog(TRtPointSeries& series, QWidget* parent = nullptr);

    QComboBox* Kind;
    TCurveParameters* Parameters;
    // Empty: the default caption with the curve's results.
    QLineEdit* Caption;
    QLabel* Problem;
    QDialogButtonBox* Buttons;

    // Adds (or, after a failed try, updates) the curve from the fields; the curve when its
    // calculation succeeded, else null with the reason in Problem.
    TRtFunctionSeries* Add();
    // The curve added by the last successful Add.
    TRtFunctionSeries* Curve() const;

    void accept() override;
    void reject() override;

    // Runs the dialog for the series; the new curve or null.
    static TRtFunctionSeries* AddFor(TRtPointSeries& series, QWidget* parent);

private:
    QPointer<TRtPointSeries> FSeries;
    QPointer<TRtFunctionSeries> FCurve;
    bool FCalculated = false;
};

// For the window's pictures: while it lives, the first point series of the open measurements'
// graphs with enough points carries a quadratic fit (removed again at the end).
class TSampleCurveScope {
public:
    explicit TSampleCurveScope(const QList<QObject*>& measurements);
    ~TSampleCurveScope();
    TSampleCurveScope(const TSampleCurveScope&) = delete;
    TSampleCurveScope& operator=(const TSampleCurveScope&) = delete;
    TRtPointSeries* Series() const { return FSeries; }

private:
    QPointer<TRtPointSeries> FSeries;
    QPointer<TRtFunctionSeries> FCurve;
};
