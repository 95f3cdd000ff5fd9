// Fits and derived curves on the Graphs page: the popup menu and the serie settings add them
// through "Add fit or derived curve", the tree, legend and "Curve settings" show them with
// their results, "Show serie variables" lists them, and they come back with the file.
#include <QApplication>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QTimer>
#include <QPainter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <functional>

#include "rtgraphview.h"
#include "shelltest.h"
#include "tavlo/addcurvedialog.h"
#include "tavlo/curvecreation.h"
#include "tavlo/curveparameters.h"
#include "tavlo/curvesettingspage.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphpanel.h"
#include "tavlo/graphspage.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementfile.h"
#include "tavlo/measurementnode.h"
#include "tavlo/graphtree.h"
#include "tavlo/measurementops.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/seriesettingspage.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

class CurvesOnGraphsPage : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    TGraphsPage& Page() { return *window->GraphsPage; }

    // A measurement "Run" whose node N1 holds the values, a graph with the series "R" = 2 N1.V1
    // over the index.
    TRtPointSeries* Series(const QList<double>& values) {
        auto* m = new TMeasurement;
        m->Initialize();
        m->setObjectName(QStringLiteral("RUNMEASUREMENTAAAAAA"));
        m->SetCaption(QStringLiteral("Run"));
        window->Session().AddMeasurement(m);
        TMeasurementNode* node = AddNewNode(*m);
        node->NodeType = QStringLiteral("M2");
        node->Active = true;
        for (int i = 0; i < values.size(); ++i)
            node->AddData(45000 + i / 1440.0, values[i], 0, 0);
        TRtGraph2D* g = AddGraph(*m);
        TRtPointSeries* s = AddSerie(*g);
        s->Caption = QStringLiteral("R");
        s->SetXExpression(QStringLiteral("$I"));
        s->SetYExpression(QStringLiteral("$N1.V1*2"));
        GraphFeed(*m).RebuildSeries(*s);
        window->Pages->setCurrentWidget(&Page());
        Page().UpdateTreeViewGraphs();
        QApplication::processEvents();
        return s;
    }
    // Runs the add dialog that the action opens, filled by fill, then pressed with button.
    void InDialog(const std::function<void()>& open, const std::function<void(TAddCurveDialog&)>& fill,
                  QDialogButtonBox::StandardButton button = QDialogButtonBox::Ok) {
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<TAddCurveDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            fill(*dialog);
            dialog->Buttons->button(button)->click();
            if (dialog->isVisible())  // a failed "OK" leaves it open: the test closes it
                dialog->reject();
        });
        open();
        EXPECT_TRUE(seen);
    }
    static void Choose(TAddCurveDialog& d, TCurveKind kind) {
        d.Kind->setCurrentIndex(d.Kind->findData(static_cast<int>(kind)));
    }
    QStringList TreeTexts() {
        QStringList texts;
        for (QTreeWidgetItemIterator it(Page().Tree); *it; ++it)
            texts << (*it)->text(0);
        return texts;
    }
    QStringList VisibleTabs() {
        QStringList tabs;
        for (int i = 0; i < Page().Editor->count(); ++i)
            if (Page().Editor->isTabVisible(i))
                tabs << Page().Editor->tabText(i);
        return tabs;
    }
};

} // namespace

TEST_F(CurvesOnGraphsPage, PopupMenuAddsAPolynomialShownInTreeLegendAndSettings) {
    TRtPointSeries* s = Series({1, 2, 3, 4});  // R = 2, 4, 6, 8 over 0 .. 3
    TRtGraph2D* g = s->Graph();
    TRtGraphView* view = Page().Panel->ViewOf(g);
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    Page().PopupMenu->hide();
    QMenu* curves = nullptr;
    for (QAction* a : Page().PopupMenu->actions())
        if (a->text() == "Add fit or derived curve")
            curves = a->menu();
    ASSERT_NE(curves, nullptr);
    ASSERT_EQ(curves->actions().size(), 1);
    EXPECT_EQ(curves->actions()[0]->text(), "R");
    InDialog([&] { curves->actions()[0]->trigger(); },
             [](TAddCurveDialog& d) {
                 Choose(d, TCurveKind::Polynomial);
                 d.Parameters->Order->setValue(1);
             });
    const QList<TRtFunctionSeries*> added = CurvesOf(*s);
    ASSERT_EQ(added.size(), 1);
    auto* p = qobject_cast<TRtPolynomial*>(added[0]);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Order, 1);
    EXPECT_NEAR(p->Fit.Coefficients[0], 2, 1e-12);
    EXPECT_NEAR(p->Fit.Coefficients[1], 2, 1e-12);
    // The tree lists it under the graph with its results; it is selected for editing.
    const QString shown = "Polynomial 1: R (a0=2E+0, a1=2E+0)";
    EXPECT_TRUE(TreeTexts().contains("Curve: " + shown)) << TreeTexts().join("|").toStdString();
    EXPECT_EQ(Page().SelectedObject(), p);
    EXPECT_EQ(VisibleTabs(), QStringList{"Curve settings"});
    EXPECT_EQ(Page().CurveSettings->Kind->text(), "Polynomial");
    EXPECT_TRUE(Page().CurveSettings->Results->toPlainText().contains(
        "A1                2                       Coefficient a1 of X^1"));
    EXPECT_TRUE(Page().CurveSettings->Results->toPlainText().contains("<%" + p->VariablePrefix() + "Name%>"));
    // The legend lists it with its results, and the graph draws it.
    QImage image(g->Size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    g->Paint(painter);
    TRtLegend* legend = LegendOf(*g);
    ASSERT_NE(legend, nullptr);
    ASSERT_TRUE(legend->Items().contains(p));
    EXPECT_EQ(legend->ItemPlainText(legend->Items().indexOf(p)), shown);
    EXPECT_GT(p->ScreenPoints().size(), 10u);
}

TEST_F(CurvesOnGraphsPage, SerieSettingsAddAFitAndItsResultsFollowNewPoints) {
    TRtPointSeries* s = Series({1, 1.5, 2.5, 4.5, 8.5});  // R = 2 V1 = 1 + 2^i: 2, 3, 5, 9, 17
    ASSERT_TRUE(Page().SelectObject(s));
    EXPECT_EQ(VisibleTabs(), QStringList{"Serie settings"});
    InDialog([&] { Page().SerieSettings->AddCurve->click(); },
             [](TAddCurveDialog& d) {
                 Choose(d, TCurveKind::FittedLine);
                 d.Parameters->Expression->setText("A0+A1*EXP(A2*X)");
                 d.Parameters->StartValues->setText("1 1 0.5");
                 d.Caption->setText("Fit <%A2;0.000%>");
             });
    ASSERT_EQ(CurvesOf(*s).size(), 1);
    auto* f = qobject_cast<TRtFittedLine*>(CurvesOf(*s)[0]);
    ASSERT_NE(f, nullptr);
    // 2 V1 = 1 + 2^i: A0 = 1, A1 = 1, A2 = ln 2.
    EXPECT_EQ(f->Order, 3);
    EXPECT_TRUE(f->DoCovariance);
    EXPECT_NEAR(f->Fitted[2], std::log(2.0), 1e-6);
    EXPECT_TRUE(TreeTexts().contains("Curve: Fit 0.693")) << TreeTexts().join("|").toStdString();
    // A new point moves the fit, and the results show it without another click.
    TMeasurement* m = MeasurementOfGraph(*s->Graph());
    m->NodeInOrder(0)->AddData(45000.01, 24.5, 0, 0);  // 2 V1 = 49: the exponent changes
    GraphFeed(*m).RebuildSeries(*s);
    s->Graph()->Calculate();
    EXPECT_NE(f->Fitted[2], std::log(2.0));
    QTRY_VERIFY_WITH_TIMEOUT(Page().CurveSettings->Results->toPlainText().contains(
                                 "A2                " + FloatToStr(f->Fitted[2]).leftJustified(24)),
                             10000);
}

TEST_F(CurvesOnGraphsPage, FailedCalculationKeepsTheDialogAndCancelLeavesNothing) {
    TRtPointSeries* s = Series({1, 2, 3});
    QString problem;
    InDialog([&] { Page().AddCurveFor(s); },
             [&problem, s](TAddCurveDialog& d) {
                 Choose(d, TCurveKind::FittedLine);
                 d.Parameters->Expression->setText("A0*");
                 d.Buttons->button(QDialogButtonBox::Ok)->click();
                 EXPECT_TRUE(d.isVisible());
                 problem = d.Problem->text();
                 EXPECT_EQ(CurvesOf(*s).size(), 1);  // the tried curve, until cancelled
             },
             QDialogButtonBox::Cancel);
    EXPECT_TRUE(problem.startsWith("The calculation failed: ")) << problem.toStdString();
    EXPECT_TRUE(CurvesOf(*s).isEmpty());
    EXPECT_FALSE(TreeTexts().join("|").contains("Curve:"));
}

TEST_F(CurvesOnGraphsPage, CurveSettingsChangeAndDeleteTheCurve) {
    TRtPointSeries* s = Series({1, 4, 9, 16, 25, 36});
    TRtFunctionSeries* c = AddCurve(*s, TCurveKind::Polynomial);
    Page().ShowNewCurve(c);
    ASSERT_EQ(Page().SelectedObject(), c);
    TCurveSettingsPage& settings = *Page().CurveSettings;
    EXPECT_EQ(settings.Parameters->Order->value(), 2);
    settings.Parameters->Order->setValue(3);
    emit settings.Parameters->Order->editingFinished();
    EXPECT_EQ(static_cast<TRtPolynomial*>(c)->Order, 3);
    EXPECT_TRUE(settings.Results->toPlainText().contains("Coefficient a3 of X^3"));
    // A number that cannot be read changes nothing and says why.
    settings.Parameters->WholeData->setChecked(false);
    settings.Parameters->From->setText("abc");
    settings.Parameters->From->setModified(true);
    emit settings.Parameters->From->editingFinished();
    EXPECT_EQ(settings.Problem->text(), "From X: 'abc' is not a number");
    EXPECT_TRUE(c->AutoStart);
    settings.Caption->setText("Cubic");
    emit settings.Caption->editingFinished();
    EXPECT_TRUE(TreeTexts().contains("Curve: Cubic"));
    // Deleting the series takes its curves and their items along.
    const QPointer<TRtFunctionSeries> guarded(c);
    settings.DeleteCurve->click();
    EXPECT_TRUE(guarded.isNull());
    EXPECT_FALSE(TreeTexts().join("|").contains("Curve:"));
    TRtFunctionSeries* again = AddCurve(*s, TCurveKind::MovingAverage);
    Page().ShowNewCurve(again);
    const QPointer<TRtFunctionSeries> second(again);
    ASSERT_TRUE(Page().SelectObject(s));
    Page().DeleteSeriesClick();
    EXPECT_TRUE(second.isNull());
    EXPECT_FALSE(TreeTexts().join("|").contains("Curve:"));
}

TEST_F(CurvesOnGraphsPage, FourierWithPhaseAddsItsAxes) {
    TRtPointSeries* s = Series({0, 1, 0, -1, 0, 1, 0, -1});
    const int axes = s->Graph()->Axes().size();
    InDialog([&] { Page().AddCurveFor(s); },
             [](TAddCurveDialog& d) {
                 Choose(d, TCurveKind::Fourier);
                 d.Parameters->ShowPhase->setChecked(true);
             });
    auto* f = qobject_cast<TRtDiscreteFourier*>(CurvesOf(*s).value(0));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(s->Graph()->Axes().size(), axes + 3);  // frequency, amplitude, phase
    EXPECT_TRUE(f->Phase->Visible);
    ASSERT_NE(f->Phase->YAxis, nullptr);
    EXPECT_EQ(f->Phase->YAxis->Start, -180);
    EXPECT_TRUE(TreeTexts().contains("Axis: Phase (°)"));
    EXPECT_TRUE(TreeTexts().contains("Axis: Frequency (1/X)"));
    EXPECT_NEAR(f->Result("PeakFrequency"), 0.25, 1e-12);
    EXPECT_NEAR(f->Result("PeakAmplitude"), 2, 1e-12);  // amplitude of 2 V1
}

TEST_F(CurvesOnGraphsPage, SerieVariablesListTheCurvesAndTheFileKeepsThem) {
    TRtPointSeries* s = Series({3, 1, 4, 1, 5, 9, 2, 6});
    auto* i = qobject_cast<TRtInterpolation*>(AddCurve(*s, TCurveKind::Interpolation));
    i->InterpolationMethod = TRtInterpolation::CubicSpline;
    auto* d = qobject_cast<TRtDifferential*>(AddCurve(*s, TCurveKind::Differential));
    d->InterpolationMethod = TRtInterpolation::ApproximativeSpline;
    d->ElasticityFactor = 0.5;
    TRtGraph2D* g = s->Graph();
    Page().ShowSerieVariables(g);
    TMeasurement* m = MeasurementOfGraph(*g);
    auto* memo = Page().SerieVariablesWindow(m)->findChild<QPlainTextEdit*>("CoefMemo");
    const QString text = memo->toPlainText();
    EXPECT_EQ(text.count("Fit or derived curve"), 2);
    EXPECT_TRUE(text.contains("Kind                      : Interpolation (Cubic spline)"));
    EXPECT_TRUE(text.contains("Kind                      : Differential (Approximative spline)"));
    EXPECT_TRUE(text.contains("Count             " + i->VariablePrefix() + "Count: 8"));
    EXPECT_TRUE(text.contains("Lambda            " + d->VariablePrefix() + "Lambda: "));

    ASSERT_TRUE(m->Save(dir.Path("curves.mea")));
    TLoadOptions options;
    options.AskActive = false;
    std::unique_ptr<TMeasurement> back(LoadMeasurement(dir.Path("curves.mea"), nullptr, options));
    ASSERT_NE(back, nullptr);
    auto* h = back->Graphs->Item<TRtGraph2D>(0);
    ASSERT_NE(h, nullptr);
    TRtPointSeries* t = nullptr;
    for (TRtSeries* one : h->Series())
        if ((t = qobject_cast<TRtPointSeries*>(one)))
            break;
    ASSERT_NE(t, nullptr);
    const QList<TRtFunctionSeries*> curves = CurvesOf(*t);
    ASSERT_EQ(curves.size(), 2);
    auto* i2 = qobject_cast<TRtInterpolation*>(curves[0]);
    auto* d2 = qobject_cast<TRtDifferential*>(curves[1]);
    ASSERT_TRUE(i2 && d2);
    EXPECT_EQ(i2->InterpolationMethod, TRtInterpolation::CubicSpline);
    EXPECT_EQ(d2->InterpolationMethod, TRtInterpolation::ApproximativeSpline);
    EXPECT_EQ(d2->ElasticityFactor, 0.5);
    EXPECT_EQ(d2->Caption, d->Caption);
    EXPECT_EQ(d2->YAxis->Caption, "dY/dX");
    i->Calculate();
    i2->Calculate();
    EXPECT_DOUBLE_EQ(i2->GetY(2.5), i->GetY(2.5));
}
