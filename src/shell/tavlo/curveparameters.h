#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QWidget>

#include "tavlo/curvecreation.h"

class TRtFunctionSeries;

// The parameters of a fit or derived curve: the calculation range and the fields of its kind
// (order, expression and start values, basis functions, method, N ...). Only the rows of the
// current kind show. Used by "Add fit or derived curve" and by "Curve settings".
class TCurveParameters : public QWidget {
    Q_OBJECT
public:
    explicit TCurveParameters(QWidget* parent = nullptr);

    void SetKind(TCurveKind kind);
    TCurveKind Kind() const { return FKind; }
    // Shows the kind and the settings of a curve.
    void Load(const TRtFunctionSeries& curve);
    // Writes the fields to a curve of the current kind; false with a message when a field
    // cannot be read (the curve is then unchanged).
    bool Apply(TRtFunctionSeries& curve, QString& error) const;

    QCheckBox* WholeData;
    QLineEdit* From;
    QLineEdit* To;
    QCheckBox* FixedOffset;
    QLineEdit* Offset;
    QSpinBox* Order;
    QLineEdit* BasisFunctions;
    QLineEdit* Expression;
    QLabel* CoefficientNames;
    QLineEdit* StartValues;
    QSpinBox* Iterations;
    QCheckBox* Covariance;
    QComboBox* AveragingMethod;
    QComboBox* AveragingDirection;
    QComboBox* AveragingRange;
    QLineEdit* N;
    QLineEdit* ExponentialFactor;
    QComboBox* Method;
    QCheckBox* SmoothPoints;
    QLineEdit* SmoothingRange;
    QLineEdit* ElasticityFactor;
    QCheckBox* ShowPhase;

signals:
    // A field was changed (edits when their editing is finished).
    void Changed();

private:
    struct TRow {
        QWidget* Field;
        QList<TCurveKind> Kinds;  // empty: every kind
    };
    void AddRow(const QString& caption, QWidget* field, QList<TCurveKind> kinds);
    void ShowCoefficientNames();
    QFormLayout* FLayout;
    QList<TRow> FRows;
    TCurveKind FKind = TCurveKind::Polynomial;
};
