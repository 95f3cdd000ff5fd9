/*
 * Holds the settings form for one curve whose rows depend on the curve kind. AddRow records which
 * kinds each field belongs to, and SetKind shows only the rows for the current kind. Load copies a
 * curve into the fields with the form's own signals blocked. Apply reads and checks every number
 * needed for the current kind before writing anything into the curve, and returns an error text
 * when a value is bad. User edits emit Changed once per real change, so the owner can apply again.
 */
#include "tavlo/curveparameters.h"

#include <cmath>

#include "tavlo/rtaxis.h"
#include "tavlo/rtformula.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/widgethelpers.h"

namespace {
QComboBox* Choice(const QString& caption, const QStringList& items, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(caption);
    box->addItems(items);
    return box;
}

// Values outside min to max are clamped by the spin box.
QSpinBox* Spin(const QString& caption, int min, int max, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setAccessibleName(caption);
    spin->setRange(min, max);
    return spin;
}

// Reads a finite number. On failure, it fills error with the caption and text, such as "N: 'x' is
// not a number", and returns false.
bool Number(const QLineEdit* edit, const QString& caption, double& value, QString& error) {
    if (ReadNumber(edit, value) && std::isfinite(value))
        return true;
    error = QStringLiteral("%1: '%2' is not a number").arg(caption, edit->text());
    return false;
}

// The three kinds that share the spline rows and the smoothing and elasticity checks in Apply.
const QList<TCurveKind> kSplines{TCurveKind::Interpolation, TCurveKind::Differential, TCurveKind::Integral};
} // namespace

TCurveParameters::TCurveParameters(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Curve parameters"));
    FLayout = new QFormLayout(this);
    FLayout->setContentsMargins(0, 0, 0, 0);
    WholeData = MakeCheckBox(QStringLiteral("Whole data"), this);
    From = MakeEdit(QStringLiteral("From X"), nullptr, this);
    To = MakeEdit(QStringLiteral("To X"), nullptr, this);
    FixedOffset = MakeCheckBox(QStringLiteral("Fixed offset"), this);
    Offset = MakeEdit(QStringLiteral("Offset"), nullptr, this);
    Order = Spin(QStringLiteral("Order"), 0, 12, this);
    BasisFunctions = MakeEdit(QStringLiteral("Basis functions"), nullptr, this);
    BasisFunctions->setPlaceholderText(QStringLiteral("1; X; SIN(X)"));
    BasisFunctions->setToolTip(QStringLiteral("Functions of X separated by \";\"; empty: the powers of X up to the order"));
    Expression = MakeEdit(QStringLiteral("Expression"), nullptr, this);
    Expression->setPlaceholderText(QStringLiteral("A0*EXP(-X/A1)+A2"));
    Expression->setToolTip(QStringLiteral("A formula of X and the coefficients A0, A1, ..."));
    CoefficientNames = new QLabel(this);
    CoefficientNames->setAccessibleName(QStringLiteral("Coefficients"));
    StartValues = MakeEdit(QStringLiteral("Start values"), nullptr, this);
    StartValues->setToolTip(QStringLiteral("Start values of A0, A1, ... separated by spaces; missing ones start at 1"));
    Iterations = Spin(QStringLiteral("Iterations"), 1, 1000000, this);
    Covariance = MakeCheckBox(QStringLiteral("Errors of the coefficients (covariance)"), this);
    AveragingMethod = Choice(QStringLiteral("Averaging"), {QStringLiteral("Simple"), QStringLiteral("Linear weighted"),
                                                          QStringLiteral("Exponentially weighted")}, this);
    AveragingDirection = Choice(QStringLiteral("Direction"),
                                {QStringLiteral("Only downwards"), QStringLiteral("Up and downwards")}, this);
    AveragingRange = Choice(QStringLiteral("N is"), {QStringLiteral("a number of points"), QStringLiteral("an X distance")}, this);
    N = MakeEdit(QStringLiteral("N"), nullptr, this);
    ExponentialFactor = MakeEdit(QStringLiteral("Exponential factor"), nullptr, this);
    Method = Choice(QStringLiteral("Method"),
                    {TRtInterpolation::MethodName(TRtInterpolation::Akima),
                     TRtInterpolation::MethodName(TRtInterpolation::CubicSpline),
                     TRtInterpolation::MethodName(TRtInterpolation::ApproximativeSpline)},
                    this);
    SmoothPoints = MakeCheckBox(QStringLiteral("Smooth points first"), this);
    SmoothingRange = MakeEdit(QStringLiteral("Smoothing range (X)"), nullptr, this);
    ElasticityFactor = MakeEdit(QStringLiteral("Elasticity factor"), nullptr, this);
    ElasticityFactor->setToolTip(
        QStringLiteral("Approximative spline: allowed deviation from the points in units of their noise; 0 interpolates"));
    ShowPhase = MakeCheckBox(QStringLiteral("Show phase"), this);

    // An empty kind list makes a row visible for every kind.
    AddRow(QString(), WholeData, {});
    AddRow(QStringLiteral("From X"), From, {});
    AddRow(QStringLiteral("To X"), To, {});
    AddRow(QString(), FixedOffset, {TCurveKind::LinearRegression});
    AddRow(QStringLiteral("Offset"), Offset, {TCurveKind::LinearRegression});
    AddRow(QStringLiteral("Order"), Order, {TCurveKind::Polynomial, TCurveKind::GeneralLinearLeastSquares});
    AddRow(QStringLiteral("Basis functions"), BasisFunctions, {TCurveKind::GeneralLinearLeastSquares});
    AddRow(QStringLiteral("Expression"), Expression, {TCurveKind::FittedLine});
    AddRow(QStringLiteral("Coefficients"), CoefficientNames, {TCurveKind::FittedLine});
    AddRow(QStringLiteral("Start values"), StartValues, {TCurveKind::FittedLine});
    AddRow(QStringLiteral("Iterations"), Iterations, {TCurveKind::FittedLine});
    AddRow(QString(), Covariance, {TCurveKind::FittedLine});
    AddRow(QStringLiteral("Averaging"), AveragingMethod, {TCurveKind::MovingAverage});
    AddRow(QStringLiteral("Direction"), AveragingDirection, {TCurveKind::MovingAverage});
    AddRow(QStringLiteral("N is"), AveragingRange, {TCurveKind::MovingAverage});
    AddRow(QStringLiteral("N"), N, {TCurveKind::MovingAverage});
    AddRow(QStringLiteral("Exponential factor"), ExponentialFactor, {TCurveKind::MovingAverage});
    AddRow(QStringLiteral("Method"), Method, kSplines);
    AddRow(QString(), SmoothPoints, kSplines);
    AddRow(QStringLiteral("Smoothing range (X)"), SmoothingRange, kSplines);
    AddRow(QStringLiteral("Elasticity factor"), ElasticityFactor, kSplines);
    AddRow(QString(), ShowPhase, {TCurveKind::Fourier});

    for (QCheckBox* box : {WholeData, FixedOffset, Covariance, SmoothPoints, ShowPhase})
        connect(box, &QCheckBox::toggled, this, &TCurveParameters::Changed);
    for (QLineEdit* edit : {From, To, Offset, BasisFunctions, Expression, StartValues, N, ExponentialFactor,
                            SmoothingRange, ElasticityFactor})
        connect(edit, &QLineEdit::editingFinished, this, [this, edit] {
            if (edit->isModified()) {
                edit->setModified(false);
                emit Changed();
            }
        });
    // activated fires only for user choices, so setCurrentIndex in Load does not emit Changed.
    for (QComboBox* box : {AveragingMethod, AveragingDirection, AveragingRange, Method})
        connect(box, &QComboBox::activated, this, &TCurveParameters::Changed);
    for (QSpinBox* spin : {Order, Iterations})
        connect(spin, &QSpinBox::editingFinished, this, &TCurveParameters::Changed);
    // Connected to the check box's own signal, so it still runs while Load blocks the form's
    // signals, keeping From and To enabled to match.
    connect(WholeData, &QCheckBox::toggled, this, [this](bool whole) {
        From->setEnabled(!whole);
        To->setEnabled(!whole);
    });
    connect(Expression, &QLineEdit::textChanged, this, &TCurveParameters::ShowCoefficientNames);

    // The defaults of a new curve.
    WholeData->setChecked(true);
    Order->setValue(2);
    Iterations->setValue(1000);
    Covariance->setChecked(true);
    N->setText(NumberText(5));
    ExponentialFactor->setText(NumberText(0.1));
    SmoothingRange->setText(NumberText(0));
    ElasticityFactor->setText(NumberText(1));
    Offset->setText(NumberText(0));
    // A new form shows the Polynomial rows.
    SetKind(TCurveKind::Polynomial);
}

void TCurveParameters::AddRow(const QString& caption, QWidget* field, QList<TCurveKind> kinds) {
    if (caption.isEmpty()) {
        // A row without a caption, such as a check box, spans the whole form line.
        FLayout->addRow(field);
    } else {
        auto* label = new QLabel(caption, this);
        label->setBuddy(field);
        FLayout->addRow(label, field);
    }
    FRows.append({field, std::move(kinds)});
}

void TCurveParameters::SetKind(TCurveKind kind) {
    // FKind also decides which fields Apply checks.
    FKind = kind;
    for (const TRow& row : FRows)
        FLayout->setRowVisible(row.Field, row.Kinds.isEmpty() || row.Kinds.contains(kind));
}

void TCurveParameters::ShowCoefficientNames() {
    const int highest = TRtFormula::HighestCoefficient(Expression->text());
    // A negative result means no coefficient was found; a highest coefficient of 2 reads "3 (A0 to
    // A2)".
    CoefficientNames->setText(highest < 0 ? QStringLiteral("none: use A0, A1, ... in the expression")
                                          : QStringLiteral("%1 (A0 to A%2)").arg(highest + 1).arg(highest));
}

void TCurveParameters::Load(const TRtFunctionSeries& curve) {
    // Holds back Changed while the fields are filled.
    const QSignalBlocker blocker(this);
    SetKind(CurveKindOf(curve));
    // Whole data shows as checked only when both ends are automatic; From and To are filled either
    // way.
    WholeData->setChecked(curve.AutoStart && curve.AutoStop);
    From->setText(NumberText(curve.CalculationStart));
    To->setText(NumberText(curve.CalculationStop));
    // Only the first cast that matches fills its fields; fields of other kinds keep their last
    // values.
    if (auto* lr = qobject_cast<const TRtLinearRegression*>(&curve)) {
        FixedOffset->setChecked(lr->FixedOffset);
        Offset->setText(NumberText(lr->Offset));
    } else if (auto* p = qobject_cast<const TRtPolynomial*>(&curve)) {
        Order->setValue(p->Order);
    } else if (auto* g = qobject_cast<const TRtGeneralLinearLeastSquares*>(&curve)) {
        Order->setValue(g->Order);
        BasisFunctions->setText(g->BasisFunctions);
    } else if (auto* f = qobject_cast<const TRtFittedLine*>(&curve)) {
        Expression->setText(f->Expression);
        StartValues->setText(f->Coefficients);
        Iterations->setValue(f->Iterations);
        Covariance->setChecked(f->DoCovariance);
    } else if (auto* m = qobject_cast<const TRtMovingAverage*>(&curve)) {
        AveragingMethod->setCurrentIndex(m->AveragingMethod);
        AveragingDirection->setCurrentIndex(m->AveragingDirection);
        AveragingRange->setCurrentIndex(m->AveragingRangeMethod);
        N->setText(NumberText(m->N));
        ExponentialFactor->setText(NumberText(m->ExponentialFactorForN));
    } else if (auto* i = qobject_cast<const TRtInterpolation*>(&curve)) {
        Method->setCurrentIndex(i->InterpolationMethod);
        SmoothPoints->setChecked(i->SmoothPoints != 0);
        SmoothingRange->setText(NumberText(i->SmoothingRange));
        ElasticityFactor->setText(NumberText(i->ElasticityFactor));
    } else if (auto* d = qobject_cast<const TRtDiscreteFourier*>(&curve)) {
        // Phase shows as on only when it is visible and has a Y axis.
        ShowPhase->setChecked(d->Phase->Visible && d->Phase->YAxis);
    }
    // Cleared so that loaded text does not count as an edit on the next editingFinished.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        edit->setModified(false);
}

bool TCurveParameters::Apply(TRtFunctionSeries& curve, QString& error) const {
    // Every number is read before anything changes.
    double from = 0, to = 0, offset = 0, n = 0, factor = 0, range = 0, elasticity = 0;
    const bool whole = WholeData->isChecked();
    // From and To are read only when Whole data is off; a failed read leaves its message in error.
    if (!whole && (!Number(From, QStringLiteral("From X"), from, error) || !Number(To, QStringLiteral("To X"), to, error)))
        return false;
    // The range must not be empty: From 5 with To 5 fails.
    if (!whole && !(from < to)) {
        error = QStringLiteral("From X must be smaller than To X");
        return false;
    }
    // The offset is checked only for linear regression with a fixed offset.
    if (FKind == TCurveKind::LinearRegression && FixedOffset->isChecked() &&
        !Number(Offset, QStringLiteral("Offset"), offset, error))
        return false;
    if (FKind == TCurveKind::MovingAverage &&
        (!Number(N, QStringLiteral("N"), n, error) ||
         !Number(ExponentialFactor, QStringLiteral("Exponential factor"), factor, error)))
        return false;
    if (kSplines.contains(FKind) &&
        (!Number(SmoothingRange, QStringLiteral("Smoothing range"), range, error) ||
         !Number(ElasticityFactor, QStringLiteral("Elasticity factor"), elasticity, error)))
        return false;
    // With Whole data on, the stored From and To stay as they were.
    curve.AutoStart = curve.AutoStop = whole;
    if (!whole) {
        curve.CalculationStart = from;
        curve.CalculationStop = to;
    }
    if (auto* lr = qobject_cast<TRtLinearRegression*>(&curve)) {
        lr->FixedOffset = FixedOffset->isChecked();
        // When fixed offset is off, the curve keeps its old offset.
        if (lr->FixedOffset)
            lr->Offset = offset;
    } else if (auto* p = qobject_cast<TRtPolynomial*>(&curve)) {
        p->Order = Order->value();
    } else if (auto* g = qobject_cast<TRtGeneralLinearLeastSquares*>(&curve)) {
        g->Order = Order->value();
        g->BasisFunctions = BasisFunctions->text().trimmed();
    } else if (auto* f = qobject_cast<TRtFittedLine*>(&curve)) {
        f->Expression = Expression->text().trimmed();
        // Order is one more than the highest coefficient, but at least 1: a highest coefficient of
        // 2 gives 3, and none found gives 1.
        f->Order = std::max(1, TRtFormula::HighestCoefficient(f->Expression) + 1);
        f->Coefficients = StartValues->text().trimmed();
        f->Iterations = Iterations->value();
        f->DoCovariance = Covariance->isChecked();
    } else if (auto* m = qobject_cast<TRtMovingAverage*>(&curve)) {
        // Combo indices are cast directly to the enums, so the item order must follow the enum
        // order.
        m->AveragingMethod = static_cast<TRtMovingAverage::TAveragingMethod>(AveragingMethod->currentIndex());
        m->AveragingDirection = static_cast<TRtMovingAverage::TAveragingDirection>(AveragingDirection->currentIndex());
        m->AveragingRangeMethod =
            static_cast<TRtMovingAverage::TAveragingRangeMethod>(AveragingRange->currentIndex());
        m->N = n;
        m->ExponentialFactorForN = factor;
    } else if (auto* i = qobject_cast<TRtInterpolation*>(&curve)) {
        i->InterpolationMethod = static_cast<TRtInterpolation::TInterpolationMethod>(Method->currentIndex());
        i->SmoothPoints = SmoothPoints->isChecked() ? 1 : 0;
        i->SmoothingRange = range;
        i->ElasticityFactor = elasticity;
    } else if (auto* d = qobject_cast<TRtDiscreteFourier*>(&curve)) {
        // A phase axis is added only when one is missing; Visible is then set only if the phase
        // has an axis.
        if (ShowPhase->isChecked() && !d->Phase->YAxis)
            AddPhaseAxis(*d);
        d->Phase->Visible = ShowPhase->isChecked() && d->Phase->YAxis;
    }
    // Kinds with no branch above receive only the range settings.
    return true;
}
