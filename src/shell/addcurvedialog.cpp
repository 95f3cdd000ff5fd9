/*
 * Dialog that adds a fit or derived curve to a point series. The user picks a kind, a caption and
 * the kind's parameters. On OK, Add creates the curve on the series once, applies the parameters
 * and calculates. On failure the problem is shown, the dialog stays open and the same curve is
 * reused on the next try unless the kind changes. Cancel deletes a curve that never calculated.
 * AddFor runs the dialog modally. TSampleCurveScope is a separate helper: while it lives, it
 * attaches a temporary polynomial curve to the first point series with at least four points.
 */
#include "tavlo/addcurvedialog.h"

#include <QVBoxLayout>

#include "tavlo/curveparameters.h"
#include "tavlo/measurement.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/widgethelpers.h"

TAddCurveDialog::TAddCurveDialog(TRtPointSeries& series, QWidget* parent) : QDialog(parent), FSeries(&series) {
    setWindowTitle(QStringLiteral("Add fit or derived curve"));
    setAccessibleName(windowTitle());
    auto* layout = new QVBoxLayout(this);
    auto* of = new QLabel(QStringLiteral("Serie: ") + series.Caption, this);
    layout->addWidget(of);
    auto* form = new QFormLayout;
    Kind = new QComboBox(this);
    Kind->setAccessibleName(QStringLiteral("Kind"));
    for (TCurveKind kind : CurveKinds())
        Kind->addItem(CurveKindCaption(kind), static_cast<int>(kind));
    // Preselects Polynomial, matching the SetKind call at the end of the constructor.
    Kind->setCurrentIndex(Kind->findData(static_cast<int>(TCurveKind::Polynomial)));
    auto* kindLabel = new QLabel(QStringLiteral("Kind"), this);
    kindLabel->setBuddy(Kind);
    form->addRow(kindLabel, Kind);
    QLabel* captionLabel = nullptr;
    Caption = MakeEdit(QStringLiteral("Caption"), &captionLabel, this);
    Caption->setPlaceholderText(QStringLiteral("the kind, the serie and the results"));
    form->addRow(captionLabel, Caption);
    layout->addLayout(form);
    Parameters = new TCurveParameters(this);
    layout->addWidget(Parameters);
    Problem = new QLabel(this);
    Problem->setAccessibleName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->setStyleSheet(QStringLiteral("color: #b00000"));
    layout->addWidget(Problem);
    layout->addStretch(1);
    Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(Buttons);
    connect(Buttons, &QDialogButtonBox::accepted, this, &TAddCurveDialog::accept);
    connect(Buttons, &QDialogButtonBox::rejected, this, &TAddCurveDialog::reject);
    // Switching kind swaps the parameter panel. A curve left from a failed try is deleted if it is
    // of another kind, so the next Add creates one of the new kind.
    connect(Kind, &QComboBox::currentIndexChanged, this, [this] {
        Parameters->SetKind(static_cast<TCurveKind>(Kind->currentData().toInt()));
        // A curve of another kind replaces the one of a failed try.
        if (FCurve && CurveKindOf(*FCurve) != Parameters->Kind()) {
            delete FCurve.data();
            FCurve = nullptr;
        }
    });
    Parameters->SetKind(TCurveKind::Polynomial);
    resize(420, 520);
}

// FCalculated is reset first, so a failed retry counts as uncalculated and Cancel removes the
// curve. The curve is created only when none exists, so repeated tries reuse it.
TRtFunctionSeries* TAddCurveDialog::Add() {
    Problem->clear();
    FCalculated = false;
    if (!FSeries)
        return nullptr;
    QString error;
    if (!FCurve)
        FCurve = AddCurve(*FSeries, Parameters->Kind());
    if (!Parameters->Apply(*FCurve, error)) {
        Problem->setText(error);
        return nullptr;
    }
    // A caption that is blank after trimming is replaced by DefaultCurveCaption.
    FCurve->Caption = Caption->text().trimmed().isEmpty() ? DefaultCurveCaption(*FCurve, *FSeries)
                                                          : Caption->text().trimmed();
    // Failure is reported in two ways: Calculate can throw, in which case the message is converted
    // from local 8-bit text, or it can finish without a curve, which is reported through
    // LastError.
    try {
        FCurve->Calculate();
    } catch (const std::exception& e) {
        Problem->setText(QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    if (!FCurve->HasCurve()) {
        Problem->setText(QStringLiteral("The calculation failed: ") + FCurve->LastError());
        return nullptr;
    }
    // Marks success so reject does not delete the curve. The graph is then told it has changed.
    FCalculated = true;
    if (TRtGraph2D* graph = FSeries->Graph())
        graph->Modified();
    return FCurve;
}

TRtFunctionSeries* TAddCurveDialog::Curve() const { return FCurve.data(); }

// The dialog closes only when Add succeeds. Otherwise it stays open with the problem shown.
void TAddCurveDialog::accept() {
    if (Add())
        QDialog::accept();
}

void TAddCurveDialog::reject() {
    // A curve of a failed try goes again.
    if (FCurve && !FCalculated) {
        TRtGraph2D* graph = FSeries ? FSeries->Graph() : nullptr;
        delete FCurve.data();
        if (graph)
            graph->Modified();
    }
    QDialog::reject();
}

// Returns the new curve only when the dialog was accepted, that is, after a successful Add.
TRtFunctionSeries* TAddCurveDialog::AddFor(TRtPointSeries& series, QWidget* parent) {
    TAddCurveDialog dialog(series, parent);
    return dialog.exec() == QDialog::Accepted ? dialog.Curve() : nullptr;
}

// Items that are not TMeasurement give a null m and are skipped. Once a series is found, the inner
// break, the !FSeries loop condition and the outer break end every loop.
TSampleCurveScope::TSampleCurveScope(const QList<QObject*>& measurements) {
    for (QObject* item : measurements) {
        auto* m = qobject_cast<TMeasurement*>(item);
        for (int i = 0; m && !FSeries && i < m->Graphs->Count(); ++i)
            if (auto* graph = m->Graphs->Item<TRtGraph2D>(i))
                for (TRtSeries* s : graph->Series())
                    if (auto* series = qobject_cast<TRtPointSeries*>(s); series && series->Count() >= 4) {
                        FSeries = series;
                        break;
                    }
        if (FSeries)
            break;
    }
    // Without a series of four or more points, no curve is made and the destructor does nothing.
    if (!FSeries)
        return;
    FCurve = AddCurve(*FSeries, TCurveKind::Polynomial);
    if (TRtGraph2D* graph = FSeries->Graph())
        graph->Modified();
}

// A curve that is already gone makes FCurve null, and nothing is deleted.
TSampleCurveScope::~TSampleCurveScope() {
    if (!FCurve)
        return;
    TRtGraph2D* graph = FSeries ? FSeries->Graph() : nullptr;
    delete FCurve.data();
    if (graph)
        graph->Modified();
}
