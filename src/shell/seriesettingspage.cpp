/*
 * An editor page for one point series of a graph and its linear regression. The constructor builds
 * the title, line, points, axes, expression, regression and curve groups, and connects every edit
 * to UpdateSerie. Fill loads a series and its measurement into the widgets while FFilling is set,
 * so the change signals fired during loading do not write back. UpdateSerie copies every widget
 * into the series, refreshes the regression and marks the graph modified. ShowExpressionState
 * validates both expression texts through GraphFeed and shows a tick or cross beside each.
 * DrawSerieClick rebuilds the series data, and ExpressionEditorClick edits both expressions in a
 * dialog.
 */
#include "tavlo/seriesettingspage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>

#include "rtcolorpickcombo.h"
#include "rtintegeredit.h"
#include "rtpicturelists.h"
#include "tavlo/graphcreation.h"
#include "tavlo/expressioneditor.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphtree.h"
#include "tavlo/measurement.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/captiongroup.h"
#include "tavlo/widgethelpers.h"

namespace {
// The two indicator images: a red cross on failure, a green tick on success.
QPixmap IndicatorImage(bool success) {
    // A transparent 16 by 16 image. The circle is inset by half a pixel so its antialiased edge
    // stays inside the bitmap.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(success ? QColor(0, 150, 0) : QColor(200, 0, 0));
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    if (success) {
        p.drawPolyline(QPolygonF({QPointF(4, 8.5), QPointF(7, 11.5), QPointF(12, 5)}));
    } else {
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    return pixmap;
}

// Indicators start hidden. ShowExpressionState reveals one of each pair once a series and
// measurement are known.
QLabel* Indicator(bool success, const QString& name, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(IndicatorImage(success));
    label->setAccessibleName(name);
    label->setToolTip(name);
    label->hide();
    return label;
}

// Bounds are set per use, for example 1 to 100 for symbol size and 0 to 50 for edge width.
TRtIntegerEdit* IntegerEdit(const QString& caption, int min, int max, QWidget* parent) {
    auto* edit = new TRtIntegerEdit(parent);
    edit->setAccessibleName(caption);
    edit->SetMinValue(min);
    edit->SetMaxValue(max);
    return edit;
}

// Alpha is enabled, so picked colors can carry transparency.
TRtColorPickCombo* ColorCombo(const QString& caption, QWidget* parent) {
    auto* combo = new TRtColorPickCombo(parent);
    combo->setAccessibleName(caption);
    combo->SetEnableAlpha(true);
    combo->SetOtherBtnCaption(QStringLiteral("&Other colors..."));
    return combo;
}

// The buddy lets the label's mnemonic move focus to the edit.
QLabel* Caption(const QString& text, QWidget* buddy, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}
} // namespace

TSerieSettingsPage::TSerieSettingsPage(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Serie settings"));
    auto* layout = new QVBoxLayout(this);

    const TCaptionGroup title =
        MakeCaptionGroup({QStringLiteral("Title"), QStringLiteral("Title"), true, false}, this);
    TitleVisible = title.Visible;
    Caption = title.Caption;
    Script = title.Script;
    Variable = new QLineEdit(title.Group);
    Variable->setAccessibleName(QStringLiteral("Variable"));
    Variable->setReadOnly(true);
    // The qualified ::Caption names the free helper, because the member field Caption hides it
    // inside the class.
    title.Layout->addWidget(::Caption(QStringLiteral("Variable"), Variable, title.Group), 2, 0);
    title.Layout->addWidget(Variable, 2, 1);
    layout->addWidget(title.Group);

    QGroupBox* line = MakeGroup(QStringLiteral("Line"), this);
    auto* lineLayout = new QGridLayout(line);
    DashStyle = new TRtDashStylesList(line);
    DashStyle->setAccessibleName(QStringLiteral("Dash style"));
    DashStyle->setFixedSize(130, 70);
    LineColor = ColorCombo(QStringLiteral("Color"), line);
    LineWidth = IntegerEdit(QStringLiteral("Width"), 0, 100, line);
    LineVisible = MakeCheckBox(QStringLiteral("Line visible"), line);
    // The dash style list spans rows 0 to 3 of column 0, and the color, width and visibility
    // controls sit beside it.
    lineLayout->addWidget(DashStyle, 0, 0, 4, 1);
    lineLayout->addWidget(::Caption(QStringLiteral("Color"), LineColor, line), 0, 1);
    lineLayout->addWidget(LineColor, 0, 2);
    lineLayout->addWidget(::Caption(QStringLiteral("Width"), LineWidth, line), 1, 1);
    lineLayout->addWidget(LineWidth, 1, 2);
    lineLayout->addWidget(LineVisible, 2, 1, 1, 2);
    layout->addWidget(line);

    QGroupBox* points = MakeGroup(QStringLiteral("Points"), this);
    auto* pointsLayout = new QGridLayout(points);
    Symbol = new TRtPointSymbolsList(points);
    Symbol->setAccessibleName(QStringLiteral("Point symbol"));
    Symbol->SetColumns(5);
    Symbol->setFixedHeight(50);
    SymbolColor = ColorCombo(QStringLiteral("Symbol color"), points);
    EdgeColor = ColorCombo(QStringLiteral("Edge color"), points);
    SymbolSize = IntegerEdit(QStringLiteral("Size"), 1, 100, points);
    EdgeWidth = IntegerEdit(QStringLiteral("Edge width"), 0, 50, points);
    PointsVisible = MakeCheckBox(QStringLiteral("Points visible"), points);
    pointsLayout->addWidget(Symbol, 0, 0, 1, 4);
    pointsLayout->addWidget(::Caption(QStringLiteral("Color"), SymbolColor, points), 1, 0);
    pointsLayout->addWidget(SymbolColor, 1, 1);
    pointsLayout->addWidget(::Caption(QStringLiteral("Edge color"), EdgeColor, points), 1, 2);
    pointsLayout->addWidget(EdgeColor, 1, 3);
    pointsLayout->addWidget(::Caption(QStringLiteral("Size"), SymbolSize, points), 2, 0);
    pointsLayout->addWidget(SymbolSize, 2, 1);
    pointsLayout->addWidget(::Caption(QStringLiteral("Edge width"), EdgeWidth, points), 2, 2);
    pointsLayout->addWidget(EdgeWidth, 2, 3);
    pointsLayout->addWidget(PointsVisible, 3, 0, 1, 4);
    layout->addWidget(points);

    QGroupBox* axes = MakeGroup(QStringLiteral("Assigned axes"), this);
    auto* axesLayout = new QGridLayout(axes);
    XAxis = new QComboBox(axes);
    XAxis->setAccessibleName(QStringLiteral("X"));
    YAxis = new QComboBox(axes);
    YAxis->setAccessibleName(QStringLiteral("Y"));
    axesLayout->addWidget(::Caption(QStringLiteral("X"), XAxis, axes), 0, 0);
    axesLayout->addWidget(XAxis, 0, 1);
    axesLayout->addWidget(::Caption(QStringLiteral("Y"), YAxis, axes), 1, 0);
    axesLayout->addWidget(YAxis, 1, 1);
    axesLayout->setColumnStretch(1, 1);
    layout->addWidget(axes);

    QGroupBox* expressions = MakeGroup(QStringLiteral("Serie expressions"), this);
    auto* expressionsLayout = new QGridLayout(expressions);
    XExpression = new QLineEdit(expressions);
    XExpression->setAccessibleName(QStringLiteral("X"));
    YExpression = new QLineEdit(expressions);
    YExpression->setAccessibleName(QStringLiteral("Y"));
    XFailed = Indicator(false, QStringLiteral("X expression fails"), expressions);
    XValid = Indicator(true, QStringLiteral("X expression is valid"), expressions);
    YFailed = Indicator(false, QStringLiteral("Y expression fails"), expressions);
    YValid = Indicator(true, QStringLiteral("Y expression is valid"), expressions);
    DrawSerie = MakeButton(QStringLiteral("Draw serie"), expressions);
    ExpressionEditor = MakeButton(QStringLiteral("Expression editor"), expressions);
    Aliases = MakeButton(QStringLiteral("Aliases"), expressions);
    // The Aliases button is never enabled here, and its tooltip explains why.
    Aliases->setEnabled(false);
    Aliases->setToolTip(QStringLiteral("Expression aliases are not available"));
    expressionsLayout->addWidget(::Caption(QStringLiteral("X"), XExpression, expressions), 0, 0);
    expressionsLayout->addWidget(XExpression, 0, 1);
    expressionsLayout->addWidget(XFailed, 0, 2);
    expressionsLayout->addWidget(XValid, 0, 3);
    expressionsLayout->addWidget(::Caption(QStringLiteral("Y"), YExpression, expressions), 1, 0);
    expressionsLayout->addWidget(YExpression, 1, 1);
    expressionsLayout->addWidget(YFailed, 1, 2);
    expressionsLayout->addWidget(YValid, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(DrawSerie);
    buttons->addWidget(ExpressionEditor);
    buttons->addWidget(Aliases);
    expressionsLayout->addLayout(buttons, 2, 0, 1, 4);
    expressionsLayout->setColumnStretch(1, 1);
    layout->addWidget(expressions);

    QGroupBox* regression = MakeGroup(QStringLiteral("Linear regression"), this);
    auto* regressionLayout = new QGridLayout(regression);
    RegressionVisible = MakeCheckBox(QStringLiteral("Visible"), regression);
    RegressionRange = IntegerEdit(QStringLiteral("Range in points"), 0, 1000000000, regression);
    Extrapolate = MakeCheckBox(QStringLiteral("Extrapolate"), regression);
    regressionLayout->addWidget(RegressionVisible, 0, 0);
    regressionLayout->addWidget(Extrapolate, 0, 1);
    regressionLayout->addWidget(::Caption(QStringLiteral("Range in points"), RegressionRange, regression), 1, 0);
    regressionLayout->addWidget(RegressionRange, 1, 1);
    layout->addWidget(regression);
    QGroupBox* curves = MakeGroup(QStringLiteral("Fits and derived curves"), this);
    auto* curvesLayout = new QHBoxLayout(curves);
    AddCurve = MakeButton(QStringLiteral("Add fit or derived curve"), curves);
    curvesLayout->addWidget(AddCurve);
    curvesLayout->addStretch(1);
    layout->addWidget(curves);
    layout->addStretch(1);

    // Every control writes back through UpdateSerie, which rewrites the whole series from all
    // widgets on any single change.
    for (QCheckBox* box : {TitleVisible, LineVisible, PointsVisible, RegressionVisible, Extrapolate})
        connect(box, &QCheckBox::toggled, this, &TSerieSettingsPage::UpdateSerie);
    for (QLineEdit* edit : {XExpression, YExpression})
        connect(edit, &QLineEdit::textChanged, this, &TSerieSettingsPage::UpdateSerie);
    for (TRtIntegerEdit* edit : {LineWidth, SymbolSize, EdgeWidth, RegressionRange})
        connect(edit, &TRtIntegerEdit::OnValueChanged, this, &TSerieSettingsPage::UpdateSerie);
    for (TRtColorPickCombo* combo : {LineColor, SymbolColor, EdgeColor})
        connect(combo, &TRtColorPickCombo::OnChanged, this, &TSerieSettingsPage::UpdateSerie);
    connect(Caption, &TRtCaptionEdit::CaptionChanged, this, &TSerieSettingsPage::UpdateSerie);
    connect(DashStyle, &TRtDashStylesList::OnValueChanged, this, &TSerieSettingsPage::UpdateSerie);
    connect(Symbol, &TRtPointSymbolsList::OnValueChanged, this, &TSerieSettingsPage::UpdateSerie);
    for (QComboBox* box : {XAxis, YAxis})
        connect(box, &QComboBox::currentIndexChanged, this, &TSerieSettingsPage::UpdateSerie);
    connect(DrawSerie, &QPushButton::clicked, this, &TSerieSettingsPage::DrawSerieClick);
    connect(ExpressionEditor, &QPushButton::clicked, this, &TSerieSettingsPage::ExpressionEditorClick);
    // The script callback also ends in UpdateSerie. The font getter supplies no font.
    ConnectScript(
        this, title, []() -> const TRtFont* { return nullptr; }, [this] { UpdateSerie(); });
}

// The combo is rebuilt from the series' graph, and each item's data holds the axis pointer.
// Without a series or graph, the combo stays empty. If current is not among the axes, findData
// gives -1 and nothing is selected, so UpdateSerie then keeps the series' existing axis.
void TSerieSettingsPage::FillAxes(QComboBox* box, TRtAxis* current) {
    box->clear();
    TRtGraph2D* graph = FSerie ? FSerie->Graph() : nullptr;
    if (!graph)
        return;
    for (TRtAxis* axis : graph->Axes())
        box->addItem(PlainCaption(axis->Caption), QVariant::fromValue<QObject*>(axis));
    box->setCurrentIndex(box->findData(QVariant::fromValue<QObject*>(current)));
}

void TSerieSettingsPage::Fill(TRtPointSeries* series, TMeasurement* measurement) {
    // Setting widget values below fires their change signals. FFilling makes UpdateSerie return
    // early so the half-loaded widgets are not copied back into the series.
    FFilling = true;
    FSerie = series;
    FMeasurement = measurement;
    // With a null series the page is only disabled, and the widgets keep whatever they showed
    // before.
    setEnabled(series != nullptr);
    if (series) {
        // AddCoefficient is called first so the series has a regression for the reads below.
        if (!series->Regression())
            AddCoefficient(*series);
        TRtLinearRegression* regression = series->Regression();
        Caption->SetCaption(series->Caption);
        TitleVisible->setChecked(series->IncludeInLegend);
        Variable->setText(series->ExpressionVariable);
        DashStyle->SetDashStyle(series->Line->DashStyle);
        DashStyle->SetLineColor(series->Line->Color);
        LineColor->SetActiveColor(series->Line->Color);
        // Float widths and sizes are rounded to whole numbers for the integer edits. For example,
        // 1.5 becomes 2, because lround rounds halves away from zero.
        LineWidth->SetValue(static_cast<int>(std::lround(series->Line->Width)));
        LineVisible->setChecked(series->Line->Visible);
        Symbol->SetSymbol(series->PointSymbol->PointSymbol);
        Symbol->SetSymbolFillColor(series->PointSymbol->FillColor);
        Symbol->SetSymbolBorderColor(series->PointSymbol->BorderColor);
        SymbolColor->SetActiveColor(series->PointSymbol->FillColor);
        EdgeColor->SetActiveColor(series->PointSymbol->BorderColor);
        SymbolSize->SetValue(static_cast<int>(std::lround(series->PointSymbol->Size)));
        EdgeWidth->SetValue(static_cast<int>(std::lround(series->PointSymbol->BorderLineWidth)));
        PointsVisible->setChecked(series->PointSymbol->Visible);
        FillAxes(XAxis, series->XAxis);
        FillAxes(YAxis, series->YAxis);
        XExpression->setText(series->XExpression());
        YExpression->setText(series->YExpression());
        RegressionVisible->setChecked(regression->Visible);
        RegressionRange->SetValue(series->CoefRange);
        Extrapolate->setChecked(series->CoefExtrapolate);
    }
    FFilling = false;
    // This runs after FFilling is cleared, so the indicators reflect the loaded expressions, or
    // all hide when no series is set.
    ShowExpressionState();
}

// The edit texts are validated, not the series' stored expressions, so indicators track what is
// typed. Without both a series and a measurement, all four indicators hide.
void TSerieSettingsPage::ShowExpressionState() {
    const bool known = FSerie && FMeasurement;
    const bool x =
        known && GraphFeed(*FMeasurement).ValidateExpression(*FSerie, 0, XExpression->text());
    const bool y =
        known && GraphFeed(*FMeasurement).ValidateExpression(*FSerie, 0, YExpression->text());
    XFailed->setVisible(known && !x);
    XValid->setVisible(known && x);
    YFailed->setVisible(known && !y);
    YValid->setVisible(known && y);
}

void TSerieSettingsPage::UpdateSerie() {
    if (FFilling || !FSerie)
        return;
    TRtPointSeries& s = *FSerie;
    s.Caption = Caption->Caption();
    // One checkbox drives both the legend entry and the series visibility.
    s.IncludeInLegend = s.Visible = TitleVisible->isChecked();
    s.Line->DashStyle = DashStyle->DashStyle();
    s.Line->Color = LineColor->ActiveColor();
    s.Line->Width = static_cast<float>(LineWidth->Value());
    s.Line->Visible = LineVisible->isChecked();
    s.PointSymbol->PointSymbol = Symbol->Symbol();
    s.PointSymbol->FillColor = SymbolColor->ActiveColor();
    s.PointSymbol->BorderColor = EdgeColor->ActiveColor();
    s.PointSymbol->Size = static_cast<float>(SymbolSize->Value());
    s.PointSymbol->BorderLineWidth = static_cast<float>(EdgeWidth->Value());
    s.PointSymbol->Visible = PointsVisible->isChecked();
    // An axis is assigned only when the combo's current item holds one. An empty or unselected
    // combo leaves the series axis unchanged.
    if (auto* x = qobject_cast<TRtAxis*>(XAxis->currentData().value<QObject*>()))
        s.XAxis = x;
    if (auto* y = qobject_cast<TRtAxis*>(YAxis->currentData().value<QObject*>()))
        s.YAxis = y;
    s.SetXExpression(XExpression->text());
    s.SetYExpression(YExpression->text());
    s.CoefRange = RegressionRange->Value();
    s.CoefExtrapolate = Extrapolate->isChecked();
    // The dash and symbol previews are recolored to match the colors just applied.
    DashStyle->SetLineColor(s.Line->Color);
    Symbol->SetSymbolFillColor(s.PointSymbol->FillColor);
    Symbol->SetSymbolBorderColor(s.PointSymbol->BorderColor);
    // The regression follows the series. Its caption becomes "LR: " plus the series caption, so
    // "Temp" gives "LR: Temp". Its visibility comes from the checkbox, and its axes are copied
    // from the series after GraphFeed updates it.
    if (TRtLinearRegression* r = s.Regression()) {
        r->Caption = QStringLiteral("LR: ") + s.Caption;
        r->Visible = RegressionVisible->isChecked();
        if (FMeasurement)
            GraphFeed(*FMeasurement).UpdateRegression(r, s);
        r->XAxis = s.XAxis;
        r->YAxis = s.YAxis;
    }
    // The series ranges and drawing are invalidated before the graph is marked modified.
    s.RangesModified();
    s.Invalidate();
    if (TRtGraph2D* graph = s.Graph())
        graph->Modified();
    ShowExpressionState();
    // Lets the graph tree relabel this series' node with the new caption.
    emit TreeTextChanged(&s, TGraphTree::SerieText(s));
}

void TSerieSettingsPage::DrawSerieClick() {
    if (!FSerie || !FMeasurement)
        return;
    // Rebuilds the series data from the measurement. The indicators are then refreshed against the
    // current expressions.
    GraphFeed(*FMeasurement).RebuildSeries(*FSerie);
    ShowExpressionState();
    if (TRtGraph2D* graph = FSerie->Graph())
        graph->Modified();
}

void TSerieSettingsPage::ExpressionEditorClick() {
    if (!FSerie || !FMeasurement)
        return;
    QString x = XExpression->text();
    QString y = YExpression->text();
    // A false return leaves both edits untouched. Otherwise the setText calls fire textChanged,
    // which pushes the new expressions into the series through UpdateSerie.
    if (!TExpressionEditor::Edit(this, *FMeasurement, FSerie, x, y))
        return;
    XExpression->setText(x);
    YExpression->setText(y);
}
