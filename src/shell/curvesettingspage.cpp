/*
 * A settings panel for one function-series curve. Fill copies the curve's caption, visibility,
 * line color, line width and calculation parameters into the controls. Each control change then
 * runs UpdateCurve, which writes all of them back, recalculates, redraws and emits the curve's new
 * tree text. ShowResults shows the problem text and the result table. A one-second timer repeats
 * ShowResults while the page is visible. FFilling keeps UpdateCurve idle while Fill sets the
 * controls, and the page stays disabled until Fill gets a curve.
 */
#include "tavlo/curvesettingspage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <cmath>

#include "rtcolorpickcombo.h"
#include "rtintegeredit.h"
#include "tavlo/curvecreation.h"
#include "tavlo/curveparameters.h"
#include "tavlo/graphtree.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/widgethelpers.h"

namespace {
// When SeriesOfCurve finds a point series, that series' graph is notified; otherwise the curve's
// own graph is used.
TRtGraph2D* GraphOfCurve(const TRtFunctionSeries& curve) {
    TRtPointSeries* series = SeriesOfCurve(curve);
    return series ? series->Graph() : curve.Graph();
}
} // namespace

TCurveSettingsPage::TCurveSettingsPage(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Curve settings"));
    auto* layout = new QVBoxLayout(this);
    QGroupBox* title = MakeGroup(QStringLiteral("Curve"), this);
    auto* form = new QFormLayout(title);
    Kind = new QLabel(title);
    Kind->setAccessibleName(QStringLiteral("Kind"));
    Kind->setWordWrap(true);
    form->addRow(QStringLiteral("Kind"), Kind);
    QLabel* captionLabel = nullptr;
    Caption = MakeEdit(QStringLiteral("Caption"), &captionLabel, title);
    Caption->setToolTip(QStringLiteral("<%Name;0.###%> shows a result of the curve, as listed below"));
    form->addRow(captionLabel, Caption);
    CurveVisible = MakeCheckBox(QStringLiteral("Visible"), title);
    form->addRow(CurveVisible);
    LineColor = new TRtColorPickCombo(title);
    LineColor->setAccessibleName(QStringLiteral("Color"));
    LineColor->SetEnableAlpha(true);
    LineColor->SetOtherBtnCaption(QStringLiteral("&Other colors..."));
    auto* colorLabel = new QLabel(QStringLiteral("Color"), title);
    colorLabel->setBuddy(LineColor);
    form->addRow(colorLabel, LineColor);
    LineWidth = new TRtIntegerEdit(title);
    LineWidth->setAccessibleName(QStringLiteral("Width"));
    // The stored float width is rounded for display, so 2.5 shows as 3 (lround rounds halves away
    // from zero) and becomes 3.0 on the next change of any control.
    LineWidth->SetMinValue(0);
    LineWidth->SetMaxValue(100);
    auto* widthLabel = new QLabel(QStringLiteral("Width"), title);
    widthLabel->setBuddy(LineWidth);
    form->addRow(widthLabel, LineWidth);
    layout->addWidget(title);

    QGroupBox* parameters = MakeGroup(QStringLiteral("Calculation"), this);
    auto* parametersLayout = new QVBoxLayout(parameters);
    Parameters = new TCurveParameters(parameters);
    parametersLayout->addWidget(Parameters);
    Problem = new QLabel(parameters);
    Problem->setAccessibleName(QStringLiteral("Problem"));
    Problem->setWordWrap(true);
    Problem->setStyleSheet(QStringLiteral("color: #b00000"));
    parametersLayout->addWidget(Problem);
    layout->addWidget(parameters);

    QGroupBox* results = MakeGroup(QStringLiteral("Results"), this);
    auto* resultsLayout = new QVBoxLayout(results);
    Results = MakeMemo(QStringLiteral("Results"), results);
    Results->setReadOnly(true);
    Results->setLineWrapMode(QPlainTextEdit::NoWrap);
    Results->setFont(QFont(QStringLiteral("Courier New")));
    Results->setMinimumHeight(160);
    resultsLayout->addWidget(Results);
    layout->addWidget(results, 1);
    DeleteCurve = MakeButton(QStringLiteral("Delete curve"), this);
    layout->addWidget(DeleteCurve);

    connect(Caption, &QLineEdit::editingFinished, this, &TCurveSettingsPage::UpdateCurve);
    connect(CurveVisible, &QCheckBox::toggled, this, &TCurveSettingsPage::UpdateCurve);
    connect(LineColor, &TRtColorPickCombo::OnChanged, this, &TCurveSettingsPage::UpdateCurve);
    connect(LineWidth, &TRtIntegerEdit::OnValueChanged, this, &TCurveSettingsPage::UpdateCurve);
    connect(Parameters, &TCurveParameters::Changed, this, &TCurveSettingsPage::UpdateCurve);
    // The results follow the points as they arrive.
    FRefresh.setInterval(1000);
    // Only Fill starts or stops the timer. A hidden page keeps ticking but skips the refresh.
    connect(&FRefresh, &QTimer::timeout, this, [this] {
        if (isVisible())
            ShowResults();
    });
    // Enabled only by Fill with a non-null curve.
    setEnabled(false);
}

void TCurveSettingsPage::Fill(TRtFunctionSeries* curve) {
    // Setting the controls below fires their change signals; FFilling makes UpdateCurve ignore
    // them, so loading neither writes back nor recalculates.
    FFilling = true;
    FCurve = curve;
    // An apply error belongs to the previously shown curve.
    FApplyError.clear();
    setEnabled(curve != nullptr);
    if (curve) {
        Kind->setText(curve->KindName());
        Caption->setText(curve->Caption);
        CurveVisible->setChecked(curve->Visible);
        LineColor->SetActiveColor(curve->Line->Color);
        LineWidth->SetValue(static_cast<int>(std::lround(curve->Line->Width)));
        Parameters->Load(*curve);
        FRefresh.start();
    } else {
        FRefresh.stop();
    }
    FFilling = false;
    // Runs after FFilling is reset, and also for a null curve, where it empties the results and
    // the problem text.
    ShowResults();
}

void TCurveSettingsPage::UpdateCurve() {
    if (FFilling || !FCurve)
        return;
    TRtFunctionSeries& c = *FCurve;
    c.Caption = Caption->text();
    c.Visible = CurveVisible->isChecked();
    c.Line->Color = LineColor->ActiveColor();
    // All four appearance fields are written on any change, not only the one that fired.
    c.Line->Width = static_cast<float>(LineWidth->Value());
    // Parameters that cannot be read stay as they were; the rest is taken.
    if (Parameters->Apply(c, FApplyError)) {
        FApplyError.clear();
        // Calculation needs both data sources. An exception is swallowed so that invalidating,
        // notifying the graph and the tree update below still run.
        if (c.XData() && c.YData()) {
            try {
                c.Calculate();
            } catch (const std::exception&) {
            }
        }
    }
    // This runs even when Apply failed, so appearance changes are still redrawn.
    c.Invalidate();
    if (TRtGraph2D* graph = GraphOfCurve(c))
        graph->Modified();
    ShowResults();
    emit TreeTextChanged(&c, TGraphTree::CurveText(c));
}

void TCurveSettingsPage::ShowResults() {
    if (!FCurve) {
        Results->clear();
        Problem->clear();
        return;
    }
    // An apply error takes precedence over the curve's own last error.
    Problem->setText(FApplyError.isEmpty() ? FCurve->LastError() : FApplyError);
    const QString text = CurveResultTable(*FCurve).join(u'\n');
    // Replacing the text only when it differs keeps the memo's cursor and scroll position across
    // the one-second refreshes.
    if (Results->toPlainText() != text)
        Results->setPlainText(text);
}
