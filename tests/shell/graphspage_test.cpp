// The Graphs page offscreen: layouts, tree, settings pages, buttons, mouse, popup menu, exports.
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include "captioneditfrm.h"
#include "rtcaptionedit.h"
#include "rtcolorpickcombo.h"
#include "rtgraphview.h"
#include "rtintegeredit.h"
#include "rtpicturelists.h"
#include "shelltest.h"
#include "tavlo/ansi.h"
#include "tavlo/axissettingspage.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphexport.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphpanel.h"
#include "tavlo/graphsettingspage.h"
#include "tavlo/graphspage.h"
#include "tavlo/expressioneditor.h"
#include "tavlo/graphtree.h"
#include "tavlo/markersettingspage.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/seriesettingspage.h"

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Opens the main window at 1400x900 and waits until it is exposed. Unlike the graph-handling
// fixture, each test makes its own measurements through Measurement().
class GraphsPage : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        window->resize(1400, 900);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }
    TGraphsPage& Page() { return *window->GraphsPage; }
    // Builds an initialized measurement with a unique object name and the given caption, and adds
    // it to the window's session.
    TMeasurement* Measurement(const QString& caption) {
        auto* m = new TMeasurement;
        m->Initialize();
        m->setObjectName(RandomNameForTest());
        m->SetCaption(caption);
        window->Session().AddMeasurement(m);
        return m;
    }
    static QString RandomNameForTest() {
        // The counter is static, so the names M1, M2 and so on keep rising across every test in
        // the run and never repeat.
        static int n = 0;
        return QStringLiteral("M%1").arg(++n);
    }
    // A node N<k> of the type with the points (time, value1).
    TMeasurementNode* Node(TMeasurement& m, const QString& type, const QList<double>& values) {
        TMeasurementNode* node = AddNewNode(m);
        node->NodeType = type;
        node->Active = true;
        for (int i = 0; i < values.size(); ++i)
            node->AddData(45000 + i / 1440.0, values[i], 0, 0);
        return node;
    }
    void ShowPage() {
        window->Pages->setCurrentWidget(&Page());
        QApplication::processEvents();
    }
    // Walks the tree in display order and indents each text by two spaces per level of depth. A
    // graph therefore appears with two spaces and its axes and series with four.
    QStringList TreeTexts() {
        QStringList texts;
        for (QTreeWidgetItemIterator it(Page().Tree); *it; ++it) {
            int depth = 0;
            for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent())
                ++depth;
            texts << QString(2 * depth, u' ') + (*it)->text(0);
        }
        return texts;
    }
    // Collects the texts of the editor tabs that are currently visible; hidden tabs are left out.
    QStringList VisibleTabs() {
        QStringList tabs;
        for (int i = 0; i < Page().Editor->count(); ++i)
            if (Page().Editor->isTabVisible(i))
                tabs << Page().Editor->tabText(i);
        return tabs;
    }
    // Separators are written as "-" so that expected menus can be compared as plain string lists.
    QStringList MenuTexts() {
        QStringList texts;
        for (QAction* a : Page().PopupMenu->actions())
            texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return texts;
    }
    // Returns the first action whose text matches exactly, or nullptr when there is none.
    QAction* MenuItem(const QString& text) {
        for (QAction* a : Page().PopupMenu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    // Right-clicks the graph's view, by default at (100, 100), then hides the popup so the test
    // can trigger its actions directly. The page keeps the click point, as the popup test checks
    // through LastClickPoint.
    void RightClick(TRtGraph2D* graph, QPoint at = QPoint(100, 100)) {
        TRtGraphView* view = Page().Panel->ViewOf(graph);
        QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, at);
        Page().PopupMenu->hide();
    }
    // A graph with one series "R" over N1 whose X is the index and Y twice the node's value.
    TRtPointSeries* SeriesOver(TMeasurement& m, TRtGraph2D& g) {
        // The series' X is the point index ($I), and its Y is twice the first value of node N1.
        TRtPointSeries* s = AddSerie(g);
        s->Caption = QStringLiteral("R");
        s->SetXExpression(QStringLiteral("$I"));
        s->SetYExpression(QStringLiteral("$N1.V1*2"));
        return s;
    }
};

} // namespace

// With padding 5 between and around graphs on a 1000x600 panel, two columns are (1000 - 3*5)/2 =
// 492.5 wide, rounded to 493, at x = 5 and 503. Two rows are (600 - 15)/2 = 292.5, rounded to 293,
// at y = 5 and 303. Five graphs take three columns of (1000 - 20)/3, rounded to 327, at x = 5, 337
// and 669. A single graph fills the panel with no padding, and zero graphs give no rectangles.
TEST(GraphLayout, GridPlacesGraphsInColumnsAndRowsWithPadding) {
    const QSize panel(1000, 600);
    const struct {
        int n;
        QList<QRect> rects;
    } cases[] = {
        {1, {QRect(0, 0, 1000, 600)}},
        {2, {QRect(5, 5, 493, 590), QRect(503, 5, 493, 590)}},
        {3, {QRect(5, 5, 493, 293), QRect(503, 5, 493, 293), QRect(5, 303, 493, 293)}},
        {4, {QRect(5, 5, 493, 293), QRect(503, 5, 493, 293), QRect(5, 303, 493, 293), QRect(503, 303, 493, 293)}},
        {5, {QRect(5, 5, 327, 293), QRect(337, 5, 327, 293), QRect(669, 5, 327, 293), QRect(5, 303, 327, 293),
             QRect(337, 303, 327, 293)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(GridLayoutRects(c.n, panel), c.rects);
    }
    EXPECT_TRUE(GridLayoutRects(0, panel).isEmpty());
}

// The focused graph takes x = 250 to 995, and the others stack in a 245-wide column at the left
// with a gap of 5. For three others, each is (600 - 2*5)/3, rounded to 197, tall, at y = 0, 202
// and 404; for four, (600 - 15)/4, rounded to 146, at 0, 151, 302 and 453. The square layout has a
// margin of 10 and side min(w, h) - 20: 580 for 1000x600 and 480 for 500x900.
TEST(GraphLayout, FocusPutsTheGraphAtTheRightAndStacksTheOthers) {
    const QSize panel(1000, 600);
    const struct {
        int n;
        QRect focus;
        QList<QRect> others;
    } cases[] = {
        {1, QRect(0, 0, 1000, 600), {}},
        {2, QRect(250, 0, 745, 600), {QRect(0, 0, 245, 600)}},
        {4, QRect(250, 0, 745, 600), {QRect(0, 0, 245, 197), QRect(0, 202, 245, 197), QRect(0, 404, 245, 197)}},
        {5, QRect(250, 0, 745, 600),
         {QRect(0, 0, 245, 146), QRect(0, 151, 245, 146), QRect(0, 302, 245, 146), QRect(0, 453, 245, 146)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        const TFocusLayout layout = FocusLayoutRects(c.n, panel);
        EXPECT_EQ(layout.Focus, c.focus);
        EXPECT_EQ(layout.Others, c.others);
    }
    EXPECT_EQ(SquareLayoutRect(panel), QRect(10, 10, 580, 580));
    EXPECT_EQ(SquareLayoutRect(QSize(500, 900)), QRect(10, 10, 480, 480));
}

TEST_F(GraphsPage, GraphsOfAllMeasurementsShowInTheGridAndASelectedSeriesBringsItsGraphToTheFront) {
    TMeasurement* a = Measurement("Alpha");
    TMeasurement* b = Measurement("Beta");
    AddGraph(*a);
    AddGraph(*a);
    AddGraph(*b);
    TRtGraph2D* focus = AddGraph(*b);
    TRtPointSeries* s = AddSerie(*focus);
    ShowPage();
    TGraphPanel& panel = *Page().Panel;
    // Graphs of both measurements share one panel, and they are laid out in the tree's order of
    // graphs.
    ASSERT_EQ(panel.Views().size(), 4);
    const QList<QRect> grid = GridLayoutRects(4, panel.size());
    const QList<TRtGraph2D*> order = Page().Tree->GraphsInOrder();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(panel.ViewOf(order[i])->geometry(), grid[i]) << i;
    // The views paint their graphs.
    EXPECT_EQ(panel.ViewOf(order[0])->Graph(), order[0]);

    // Selecting a series focuses its graph. The other graphs fill the side column in tree order,
    // and only the "Serie settings" tab is shown.
    ASSERT_TRUE(Page().SelectObject(s));
    EXPECT_EQ(VisibleTabs(), QStringList{"Serie settings"});
    const TFocusLayout layout = FocusLayoutRects(4, panel.size());
    EXPECT_EQ(panel.ViewOf(focus)->geometry(), layout.Focus);
    int k = 0;
    for (TRtGraph2D* g : order)
        if (g != focus) {
            EXPECT_EQ(panel.ViewOf(g)->geometry(), layout.Others[k++]);
        }

    // Selecting the measurement goes back to the grid and shows no settings.
    Page().SelectObject(a);
    EXPECT_EQ(panel.Mode(), TGraphPanel::Grid);
    EXPECT_TRUE(VisibleTabs().isEmpty());
    EXPECT_FALSE(Page().Editor->isVisible());
}

// Measurements are sorted by caption, so "Empty one" comes before "Sample 7", and a measurement
// without graphs is still listed. Under a graph, the axes appear alphabetically by plain caption
// ("Rs" before "Time [h]") and come before the series. Every text has its caption codes removed,
// including the colour code in the X caption.
TEST_F(GraphsPage, TreeListsMeasurementsGraphsAxesAndSeriesSortedWithoutCaptionCodes) {
    TMeasurement* m = Measurement("Sample 7");
    TRtGraph2D* g = AddGraph(*m);
    g->Caption = QStringLiteral("\\bR\\b\\-s\\- over T\\+2\\+ \\iand\\i \\u\\oX\\o\\u");
    g->PrimaryXAxis->Caption = QStringLiteral("\\bTime\\b [\\c[A=255, R=255, G=0, B=0]h\\c[]]");
    g->PrimaryYAxis->Caption = QStringLiteral("R\\-s\\-");
    TRtPointSeries* s = AddSerie(*g);
    s->Caption = QStringLiteral("Heating");
    Measurement("Empty one");
    ShowPage();
    EXPECT_EQ(TreeTexts(), (QStringList{"Empty one", "Sample 7", "  Rs over T2 and X", "    Axis: Rs",
                                        "    Axis: Time [h]", "    Serie: Heating"}));
    // Regression lines are not listed; every item carries its object.
    EXPECT_EQ(TGraphTree::ObjectOf(Page().Tree->ItemOf(s)), s);
    // The tree item of a series also gives the measurement the series belongs to.
    EXPECT_EQ(TGraphTree::MeasurementOf(Page().Tree->ItemOf(s)), m);
}

// A caption size of 13.6 is shown as 14. Filling the page from the graph must leave the graph
// untouched, which is why the data area frame is still off right after selection.
TEST_F(GraphsPage, GraphSettingsRoundTrip) {
    TMeasurement* m = Measurement("M");
    TRtGraph2D* g = AddGraph(*m);
    g->CaptionFont->SetSize(13.6);
    g->MinorGridHorizontal->Visible = true;
    g->DataAreaFrame->Visible = false;
    ShowPage();
    Page().SelectObject(g);
    EXPECT_EQ(VisibleTabs(), QStringList{"Graph settings"});
    TGraphSettingsPage& p = *Page().GraphSettings;
    // Filling writes nothing back.
    EXPECT_FALSE(g->DataAreaFrame->Visible);
    EXPECT_TRUE(p.TitleVisible->isChecked());
    EXPECT_EQ(p.Caption->Caption(), "Graph 1");
    EXPECT_EQ(p.FontSize->Value(), 14);
    EXPECT_TRUE(p.GridMajor->isChecked());
    EXPECT_TRUE(p.GridMinor->isChecked());

    // After the first edit the data area frame is expected to be visible with width 1, although
    // the page was filled from a graph whose frame was off.
    p.TitleVisible->setChecked(false);
    EXPECT_FALSE(g->CaptionVisible);
    EXPECT_TRUE(g->DataAreaFrame->Visible);
    EXPECT_EQ(g->DataAreaFrame->Width, 1);
    p.Caption->SetCaption(QStringLiteral("U\\-DC\\-"));
    emit p.Caption->CaptionChanged(); // as typing does
    EXPECT_EQ(g->Caption, "U\\-DC\\-");
    // The tree item follows the caption as soon as it changes, showing the plain text "UDC".
    EXPECT_EQ(Page().Tree->ItemOf(g)->text(0), "UDC");
    p.FontSize->SetValue(20);
    EXPECT_EQ(g->CaptionFont->Size(), 20);
    // GridMajor switches both major grids. GridMinor switches the minor grids, checked here
    // through MinorGridVertical.
    p.GridMajor->setChecked(false);
    EXPECT_FALSE(g->MajorGridHorizontal->Visible);
    EXPECT_FALSE(g->MajorGridVertical->Visible);
    p.GridMinor->setChecked(false);
    EXPECT_FALSE(g->MinorGridVertical->Visible);
    EXPECT_TRUE(p.LegendVisible->isChecked());
    p.LegendVisible->setChecked(false);
    EXPECT_FALSE(LegendOf(*g)->IsVisible());

    // Selecting another object and then the graph again refills the page from the graph, which
    // proves the edits were stored on it.
    Page().SelectObject(m);
    Page().SelectObject(g);
    EXPECT_FALSE(p.TitleVisible->isChecked());
    EXPECT_EQ(p.Caption->Caption(), "U\\-DC\\-");
    EXPECT_EQ(p.FontSize->Value(), 20);
    EXPECT_FALSE(p.GridMajor->isChecked());
    EXPECT_FALSE(p.LegendVisible->isChecked());
}

TEST_F(GraphsPage, AxisSettingsRoundTrip) {
    TMeasurement* m = Measurement("M");
    TRtGraph2D* g = AddGraph(*m);
    TRtAxis* axis = AddAxis(*g);
    axis->DistanceValuesAxis = 7;
    axis->Font->SetName(QStringLiteral("Courier New"));
    ShowPage();
    Page().SelectObject(axis);
    EXPECT_EQ(VisibleTabs(), QStringList{"Axis settings"});
    TAxisSettingsPage& p = *Page().AxisSettings;
    // An added axis stands at the right. With autorange on, the Min field is disabled.
    EXPECT_TRUE(p.PositionRight->isChecked());
    EXPECT_TRUE(p.Autorange->isChecked());
    EXPECT_FALSE(p.Min->isEnabled());
    EXPECT_TRUE(p.ScalingNormal->isChecked());
    EXPECT_EQ(axis->DistanceValuesAxis, 7); // filling writes nothing

    // Changing the position writes the page back and also resets the axis to the new-graph
    // defaults: the value distance of 7 becomes 0 and the Courier New font becomes Arial.
    p.PositionTop->setChecked(true);
    EXPECT_EQ(axis->Position(), TRtAxis::Top);
    EXPECT_EQ(axis->DistanceValuesAxis, 0);
    EXPECT_EQ(axis->TickLength, 0);
    EXPECT_EQ(axis->Font->Name(), "Arial");
    EXPECT_EQ(axis->CaptionFont->FillColor(), RtColors::Black);
    EXPECT_EQ(axis->CaptionFont->Style(), RtText::TRtFontStyles());

    {
        // Within this block the decimal separator is a comma, so "-2,5" is read as -2.5. setText
        // does not emit textEdited, so both ends are stored through the textEdited signal emitted
        // on Max. That is how Start gets -2.5 as well.
        TDecimalSeparatorScope comma(u',');
        p.Autorange->setChecked(false);
        EXPECT_TRUE(p.Min->isEnabled());
        QTest::keyClicks(p.Min, QString()); // focus only
        p.Min->setText(QStringLiteral("-2,5"));
        p.Max->setText(QStringLiteral("40"));
        emit p.Max->textEdited(p.Max->text());
    }
    EXPECT_EQ(axis->StartEnd, TRtAxis::Fixed);
    EXPECT_EQ(axis->StopEnd, TRtAxis::Fixed);
    EXPECT_EQ(axis->Start, -2.5);
    EXPECT_EQ(axis->Stop, 40);

    // Text that is no number is marked and keeps the value.
    p.Max->setText(QStringLiteral("4x"));
    emit p.Max->textEdited(p.Max->text());
    EXPECT_EQ(axis->Stop, 40);
    EXPECT_FALSE(p.Max->toolTip().isEmpty());

    p.Reversed->setChecked(true);
    EXPECT_TRUE(axis->Twisted);
    p.Caption->SetCaption(QStringLiteral("\\bT\\b"));
    emit p.Caption->CaptionChanged(); // as typing does
    EXPECT_EQ(axis->Caption, "\\bT\\b");
    EXPECT_EQ(Page().Tree->ItemOf(axis)->text(0), "Axis: T");
    p.TitleVisible->setChecked(false);
    EXPECT_FALSE(axis->CaptionVisible);
    p.FontSize->SetValue(9);
    EXPECT_EQ(axis->CaptionFont->Size(), 9);
    p.ScalingLogEE->setChecked(true);
    EXPECT_EQ(axis->Scaling, TRtAxis::LogEE);
    // The comma scope has ended, so "1.5" is read with a dot.
    p.Ratio->setText(QStringLiteral("1.5"));
    emit p.Ratio->textEdited(p.Ratio->text());
    EXPECT_FLOAT_EQ(axis->LabelDistanceFactor, 1.5f);

    // Date-time scaling shows and reads the range as date-times.
    p.ScalingDateTime->setChecked(true);
    // Switching to date-time scaling rewrites Min, which holds -2.5, as date-time text.
    EXPECT_EQ(p.Min->text(), AxisDateTimeText(-2.5));
    p.Min->setText(QStringLiteral("2023-03-01 12:00:00"));
    emit p.Min->textEdited(p.Min->text());
    // The text is read back as a date-time value. Its fractional part .5 matches the 12:00:00 time
    // of day.
    EXPECT_DOUBLE_EQ(axis->Start, 44986.5);

    // Reselecting refills every control from the axis, including the date-time text of Start.
    Page().SelectObject(g);
    Page().SelectObject(axis);
    EXPECT_TRUE(p.PositionTop->isChecked());
    EXPECT_FALSE(p.Autorange->isChecked());
    EXPECT_TRUE(p.Reversed->isChecked());
    EXPECT_TRUE(p.ScalingDateTime->isChecked());
    EXPECT_EQ(p.Min->text(), "2023-03-01 12:00:00");
    EXPECT_EQ(p.Caption->Caption(), "\\bT\\b");
    EXPECT_EQ(p.FontSize->Value(), 9);

    // Turning autorange back on sets both ends to AutoRange.
    p.Autorange->setChecked(true);
    EXPECT_EQ(axis->StartEnd, TRtAxis::AutoRange);
    EXPECT_EQ(axis->StopEnd, TRtAxis::AutoRange);
}

TEST_F(GraphsPage, SerieSettingsRoundTripWithTheRegressionLineAndExpressionIndicators) {
    TMeasurement* m = Measurement("M");
    Node(*m, "M2", {1, 2, 3});
    TRtGraph2D* g = AddGraph(*m);
    TRtAxis* right = AddAxis(*g);
    right->Caption = QStringLiteral("\\bRight\\b");
    TRtPointSeries* s = AddSerie(*g);
    // Deleting the regression line checks that the page makes a new one when it shows the series.
    delete s->Regression(); // showing the series makes it again
    ShowPage();
    Page().SelectObject(s);
    TSerieSettingsPage& p = *Page().SerieSettings;
    ASSERT_NE(s->Regression(), nullptr);
    EXPECT_EQ(p.Variable->text(), "$S1");
    EXPECT_TRUE(p.Variable->isReadOnly());
    EXPECT_EQ(p.LineWidth->Value(), 4);
    EXPECT_EQ(p.LineColor->ActiveColor(), s->Line->Color);
    EXPECT_EQ(p.SymbolSize->Value(), 8);
    EXPECT_EQ(p.Symbol->Symbol(), TRtPointSymbolSettings::Circle);
    // The axis combos list all three axes. The added axis appears by the plain text of its
    // caption, "Right", at index 2.
    EXPECT_EQ(p.XAxis->count(), 3);
    EXPECT_EQ(p.YAxis->itemText(2), "Right");
    EXPECT_EQ(p.YAxis->currentText(), "Y-Axis");
    // Empty expressions fail.
    EXPECT_TRUE(p.XFailed->isVisibleTo(&p));
    EXPECT_FALSE(p.XValid->isVisibleTo(&p));

    p.Caption->SetCaption(QStringLiteral("Resistance"));

    emit p.Caption->CaptionChanged(); // as typing does
    EXPECT_EQ(s->Caption, "Resistance");
    EXPECT_EQ(Page().Tree->ItemOf(s)->text(0), "Serie: Resistance");
    EXPECT_TRUE(s->Regression()->Caption.startsWith("LR: Resistance"));
    // Unchecking TitleVisible clears both IncludeInLegend and Visible on the series.
    p.TitleVisible->setChecked(false);
    EXPECT_FALSE(s->IncludeInLegend);
    EXPECT_FALSE(s->Visible);
    p.TitleVisible->setChecked(true);
    p.DashStyle->SetDashStyle(TRtSimpleLineSettings::DashStyleDot);
    // The change signal is emitted by hand, as a user's change in the control would emit it.
    emit p.DashStyle->OnValueChanged();
    EXPECT_EQ(s->Line->DashStyle, TRtSimpleLineSettings::DashStyleDot);
    p.LineColor->ChooseColor(0xFF123456);
    EXPECT_EQ(s->Line->Color, 0xFF123456u);
    p.LineWidth->SetValue(2);
    EXPECT_EQ(s->Line->Width, 2);
    p.LineVisible->setChecked(false);
    EXPECT_FALSE(s->Line->Visible);
    p.Symbol->SetSymbol(TRtPointSymbolSettings::Diamond);
    emit p.Symbol->OnValueChanged();
    EXPECT_EQ(s->PointSymbol->PointSymbol, TRtPointSymbolSettings::Diamond);
    p.SymbolColor->ChooseColor(0xFF00FF00);
    EXPECT_EQ(s->PointSymbol->FillColor, 0xFF00FF00u);
    p.EdgeColor->ChooseColor(0xFFFF0000);
    EXPECT_EQ(s->PointSymbol->BorderColor, 0xFFFF0000u);
    p.SymbolSize->SetValue(11);
    EXPECT_EQ(s->PointSymbol->Size, 11);
    p.EdgeWidth->SetValue(3);
    EXPECT_EQ(s->PointSymbol->BorderLineWidth, 3);
    p.PointsVisible->setChecked(false);
    EXPECT_FALSE(s->PointSymbol->Visible);
    // Index 2 is the added right axis. The regression line moves to the same Y axis as its series.
    p.YAxis->setCurrentIndex(2);
    EXPECT_EQ(s->YAxis, right);
    EXPECT_EQ(s->Regression()->YAxis, right);
    // Expressions are stored as typed even when they fail. "$I" validates, while "$N1.V1*(" does
    // not, and each field's indicator shows its state.
    p.XExpression->setText(QStringLiteral("$I"));
    p.YExpression->setText(QStringLiteral("$N1.V1*("));
    EXPECT_EQ(s->XExpression(), "$I");
    EXPECT_EQ(s->YExpression(), "$N1.V1*(");
    EXPECT_TRUE(p.XValid->isVisibleTo(&p));
    EXPECT_FALSE(p.XFailed->isVisibleTo(&p));
    EXPECT_TRUE(p.YFailed->isVisibleTo(&p));
    EXPECT_FALSE(p.YValid->isVisibleTo(&p));
    p.RegressionVisible->setChecked(true);
    EXPECT_TRUE(s->Regression()->Visible);
    // The range and extrapolation are stored on the series as CoefRange and CoefExtrapolate. The
    // regression line still does not couple calculation and display.
    p.RegressionRange->SetValue(5);
    EXPECT_EQ(s->CoefRange, 5);
    p.Extrapolate->setChecked(true);
    EXPECT_TRUE(s->CoefExtrapolate);
    EXPECT_FALSE(s->Regression()->CoupleCalculationAndDisplay);

    // Reselecting refills the page from the series, including the failed mark of the stored Y
    // expression.
    Page().SelectObject(g);
    Page().SelectObject(s);
    EXPECT_EQ(p.Caption->Caption(), "Resistance");
    EXPECT_EQ(p.DashStyle->DashStyle(), TRtSimpleLineSettings::DashStyleDot);
    EXPECT_EQ(p.LineColor->ActiveColor(), 0xFF123456u);
    EXPECT_FALSE(p.LineVisible->isChecked());
    EXPECT_EQ(p.Symbol->Symbol(), TRtPointSymbolSettings::Diamond);
    EXPECT_EQ(p.SymbolSize->Value(), 11);
    EXPECT_EQ(p.EdgeWidth->Value(), 3);
    EXPECT_EQ(p.YAxis->currentText(), "Right");
    EXPECT_EQ(p.YExpression->text(), "$N1.V1*(");
    EXPECT_TRUE(p.RegressionVisible->isChecked());
    EXPECT_EQ(p.RegressionRange->Value(), 5);
    EXPECT_TRUE(p.Extrapolate->isChecked());
    EXPECT_TRUE(p.YFailed->isVisibleTo(&p));
    // Aliases has no behaviour and says so.
    EXPECT_FALSE(p.Aliases->isEnabled());
}

// The caption editor is modal, and the button click only returns once the editor closes. The
// checks therefore run in a zero-delay timer, which fires inside the dialog's event loop. The
// first pass types "x" and cancels, which must leave the caption as it was; the second accepts it.
TEST_F(GraphsPage, ScriptButtonsEditTheCaptionInTheCaptionEditorOnlyOnOk) {
    TMeasurement* m = Measurement("M");
    TRtGraph2D* g = AddGraph(*m);
    g->Caption = QStringLiteral("T\\+2\\+");
    ShowPage();
    Page().SelectObject(g);
    for (const bool ok : {false, true}) {
        SCOPED_TRACE(ok);
        bool seen = false;
        QTimer::singleShot(0, [ok, &seen] {
            auto* editor = qobject_cast<TCaptionEditFrm*>(QApplication::activeModalWidget());
            ASSERT_NE(editor, nullptr);
            seen = true;
            EXPECT_EQ(editor->windowTitle(), "Edit Caption");
            EXPECT_EQ(editor->CaptionEdit->Caption(), "T\\+2\\+");
            editor->CaptionEdit->setFocus();
            QTextCursor c = editor->CaptionEdit->textCursor();
            c.movePosition(QTextCursor::End);
            editor->CaptionEdit->setTextCursor(c);
            QTest::keyClicks(editor->CaptionEdit, "x");
            QTest::mouseClick(ok ? editor->OkButton : editor->CancelButton, Qt::LeftButton);
        });
        QTest::mouseClick(Page().GraphSettings->Script, Qt::LeftButton);
        // seen fails the test if the timer never found the editor as the active modal widget.
        EXPECT_TRUE(seen);
        EXPECT_EQ(g->Caption, ok ? "T\\+2x\\+" : "T\\+2\\+");
        EXPECT_EQ(Page().GraphSettings->Caption->Caption(), g->Caption);
    }
    EXPECT_EQ(Page().Tree->ItemOf(g)->text(0), "T2x");
}

TEST_F(GraphsPage, ExpressionEditorButtonCopiesTheAcceptedExpressions) {
    TMeasurement* m = Measurement("M");
    Node(*m, "M2", {1, 2});
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = SeriesOver(*m, *g);
    ShowPage();
    Page().SelectObject(s);
    TSerieSettingsPage& p = *Page().SerieSettings;
    EXPECT_TRUE(p.ExpressionEditor->isVisibleTo(&p));
    // As with the caption editor, the modal expression editor is driven from a zero-delay timer.
    // It shows the current expressions in its old fields, and only a new Y expression is typed
    // before the editor is accepted.
    QTimer::singleShot(0, [] {
        auto* editor = qobject_cast<TExpressionEditor*>(QApplication::activeModalWidget());
        ASSERT_NE(editor, nullptr);
        EXPECT_EQ(editor->EditXOld->text(), "$I");
        EXPECT_EQ(editor->EditYOld->text(), "$N1.V1*2");
        editor->RtCaptionEditYNew->setFocus();
        QTest::keyClicks(editor->RtCaptionEditYNew, "$N1.V1/1000");
        QTest::mouseClick(editor->ButtonAccept, Qt::LeftButton);
    });
    QTest::mouseClick(p.ExpressionEditor, Qt::LeftButton);
    EXPECT_EQ(p.XExpression->text(), "$I");
    EXPECT_EQ(p.YExpression->text(), "$N1.V1/1000");
    EXPECT_EQ(s->YExpression(), "$N1.V1/1000");
    EXPECT_TRUE(p.YValid->isVisibleTo(&p));
}

// The stale point (99, 99) must be replaced by four points from N1: X from 0 to 3, and Y twice
// 1.5, 2, 4 and 8, so 3, 4, 8 and 16. An invalid Y expression must only report a message and keep
// the last good points, so the fourth Y stays 16.
TEST_F(GraphsPage, DrawSerieRefillsTheSeriesFromThePointsAndLeavesItAloneWhenAnExpressionFails) {
    TMeasurement* m = Measurement("M");
    Node(*m, "M2", {1.5, 2, 4, 8});
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = SeriesOver(*m, *g);
    s->XData()->Add(99);
    s->YData()->Add(99);
    ShowPage();
    Page().SelectObject(s);
    TSerieSettingsPage& p = *Page().SerieSettings;
    QTest::mouseClick(p.DrawSerie, Qt::LeftButton);
    ASSERT_EQ(s->XData()->Count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s->XData()->GetValue(i), i);
        EXPECT_EQ(s->YData()->GetValue(i), 2 * m->Node(0)->GetData(i).Value1);
    }
    EXPECT_TRUE(ui.Messages().isEmpty());

    p.YExpression->setText(QStringLiteral("$N1.V1*)"));
    QTest::mouseClick(p.DrawSerie, Qt::LeftButton);
    EXPECT_EQ(ui.Messages(), QStringList{"Expressions failed to validate"});
    EXPECT_EQ(s->YData()->Count(), 4);
    EXPECT_EQ(s->YData()->GetValue(3), 16);
}

TEST_F(GraphsPage, ButtonsNeedTheirSelectionAndSayWhatIsMissing) {
    TMeasurement* m = Measurement("M");
    TRtGraph2D* g = AddGraph(*m);
    ShowPage();
    TGraphsPage& page = Page();
    const struct {
        QObject* selected;
        QPushButton* button;
        const char* message;
    } cases[] = {
        {nullptr, page.AddGraphButton, "Can not add new graph: No measurement selected"},
        {m, page.DeleteGraphButton, "Can not delete Graph: No Graph selected"},
        {m, page.AddAxisButton, "Can not add new Axis: No Graph selected"},
        {g, page.DeleteAxisButton, "Can not delete Axis: no Axis selected"},
        {g->PrimaryXAxis, page.DeleteAxisButton, "Can not delete Axis: primary Axis cannot be deleted"},
        {g->PrimaryYAxis, page.DeleteAxisButton, "Can not delete Axis: primary Axis cannot be deleted"},
        {m, page.AddSeriesButton, "Can not add Serie: No Graph selected"},
        {g, page.DeleteSeriesButton, "Can not delete Serie: no Serie selected"},
    };
    // Each case selects its object, or clears the tree's current item when there is none, then
    // clicks the button. The newest message must match exactly, capitals included, and the tree
    // must stay unchanged.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        if (c.selected)
            page.SelectObject(c.selected);
        else
            page.Tree->setCurrentItem(nullptr);
        const QStringList before = TreeTexts();
        QTest::mouseClick(c.button, Qt::LeftButton);
        // value() on index -1 returns an empty string when no message was logged, so the
        // comparison fails instead of reading out of range.
        EXPECT_EQ(ui.Messages().value(ui.Messages().size() - 1), c.message);
        EXPECT_EQ(TreeTexts(), before);
    }
    // Neither primary axis was deleted, so the graph keeps both.
    EXPECT_EQ(g->Axes().size(), 2);
}

TEST_F(GraphsPage, ButtonsAddAndDeleteGraphsAxesAndSeries) {
    TMeasurement* m = Measurement("M");
    ShowPage();
    TGraphsPage& page = Page();
    page.SelectObject(m);
    QTest::mouseClick(page.AddGraphButton, Qt::LeftButton);
    ASSERT_EQ(m->Graphs->Count(), 1);
    auto* g = m->Graphs->Item<TRtGraph2D>(0);
    EXPECT_EQ(page.Panel->Views().size(), 1);

    page.SelectObject(g->PrimaryXAxis);
    QTest::mouseClick(page.AddAxisButton, Qt::LeftButton);
    QTest::mouseClick(page.AddSeriesButton, Qt::LeftButton);
    // An added axis is listed as "Axis: " followed by its own caption "Axis: 3", and sorts before
    // the primary axes.
    EXPECT_EQ(TreeTexts(), (QStringList{"M", "  Graph 1", "    Axis: Axis: 3", "    Axis: X-Axis", "    Axis: Y-Axis",
                                        "    Serie: Serie 1"}));
    TRtAxis* added = g->Axes().last();
    auto* s = qobject_cast<TRtPointSeries*>(g->Series().value(0));
    ASSERT_TRUE(s);
    // The series and its regression line are moved onto the added axis before that axis is
    // deleted.
    s->YAxis = added;
    s->Regression()->YAxis = added;

    page.SelectObject(added);
    QTest::mouseClick(page.DeleteAxisButton, Qt::LeftButton);
    EXPECT_EQ(g->Axes().size(), 2);
    // Its series fall back to the primary axis.
    EXPECT_EQ(s->YAxis, g->PrimaryYAxis);
    EXPECT_EQ(s->Regression()->YAxis, g->PrimaryYAxis);

    // The QPointers become null when their vectors are destroyed. This shows that deleting a
    // series also removes its data vectors, although they are children of the graph.
    QPointer<TRtCustomDoubleVector> x = s->XData(), y = s->YData();
    page.SelectObject(s);
    QTest::mouseClick(page.DeleteSeriesButton, Qt::LeftButton);
    EXPECT_TRUE(g->Series().isEmpty());
    EXPECT_TRUE(x.isNull());
    EXPECT_TRUE(y.isNull());
    EXPECT_EQ(TreeTexts(), (QStringList{"M", "  Graph 1", "    Axis: X-Axis", "    Axis: Y-Axis"}));

    // Deleting the graph removes its view and its tree item. No step in this test may log a
    // message.
    page.SelectObject(g);
    QTest::mouseClick(page.DeleteGraphButton, Qt::LeftButton);
    EXPECT_EQ(m->Graphs->Count(), 0);
    EXPECT_TRUE(page.Panel->Views().isEmpty());
    EXPECT_EQ(TreeTexts(), QStringList{"M"});
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(GraphsPage, HideButtonsNarrowTheSidePanel) {
    Measurement("M");
    ShowPage();
    QTest::mouseClick(Page().HideSettingsButton, Qt::LeftButton);
    // Hiding the settings narrows the splitter's second pane to 162. Hiding everything collapses
    // it to at most 1.
    EXPECT_EQ(Page().Splitter->sizes().value(1), 162);
    QTest::mouseClick(Page().HideAllButton, Qt::LeftButton);
    EXPECT_LE(Page().Splitter->sizes().value(1), 1);
}

TEST_F(GraphsPage, PopupMenuOffersTheGraphsItemsAndArrangesOneGraphAsASquare) {
    TMeasurement* m = Measurement("M");
    TRtGraph2D* g1 = AddGraph(*m);
    TRtGraph2D* g2 = AddGraph(*m);
    TRtPointSeries* hot = AddSerie(*g2);
    hot->Caption = QStringLiteral("Hot");
    TRtPointSeries* cold = AddSerie(*g2);
    cold->Caption = QStringLiteral("Cold");
    ShowPage();
    RightClick(g2, QPoint(120, 80));
    EXPECT_EQ(MenuTexts(),
              (QStringList{"1:1 Graph proprtions", "1:1 and zero start main axes", "Save image as...",
                           "Save data as...", "Show serie variables", "-", "Add marker for: Hot",
                           "Add marker for: Cold", "-", "Add fit or derived curve", "-",
                           "Reset zoom\tHome", "Zoom back\tBackspace",
                           "Place legend where it covers the fewest points"}));
    // Each action carries its target in data(): the graph for the first five, and the series for
    // the two marker items. The sub-menu at index 9 has one entry per series, in the order the
    // series were added.
    const QList<QAction*> items = Page().PopupMenu->actions();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(items[i]->data().value<QObject*>(), g2) << i;
    EXPECT_EQ(items[6]->data().value<QObject*>(), hot);
    EXPECT_EQ(items[7]->data().value<QObject*>(), cold);
    const QList<QAction*> curves = items[9]->menu()->actions();
    ASSERT_EQ(curves.size(), 2);
    EXPECT_EQ(curves[0]->text(), "Hot");
    EXPECT_EQ(curves[0]->data().value<QObject*>(), hot);
    EXPECT_EQ(curves[1]->data().value<QObject*>(), cold);
    // The page remembers the point of the last right click on each graph.
    EXPECT_EQ(Page().LastClickPoint(g2), QPointF(120, 80));

    // The square arrangement hides the other graph's view and puts this one in the square
    // rectangle of the panel.
    MenuItem("1:1 Graph proprtions")->trigger();
    EXPECT_FALSE(Page().Panel->ViewOf(g1)->isVisible());
    EXPECT_TRUE(Page().Panel->ViewOf(g2)->isVisible());
    EXPECT_EQ(Page().Panel->ViewOf(g2)->geometry(), SquareLayoutRect(Page().Panel->size()));

    // With the stops at 30 and 70, the zero-start action fixes both main axes to the range 0..70.
    g2->PrimaryXAxis->Stop = 30;
    g2->PrimaryYAxis->Stop = 70;
    RightClick(g2);
    MenuItem("1:1 and zero start main axes")->trigger();
    for (TRtAxis* a : {g2->PrimaryXAxis.data(), g2->PrimaryYAxis.data()}) {
        EXPECT_EQ(a->StartEnd, TRtAxis::Fixed);
        EXPECT_EQ(a->StopEnd, TRtAxis::Fixed);
        EXPECT_EQ(a->Start, 0);
        EXPECT_EQ(a->Stop, 70);
    }
}

TEST_F(GraphsPage, MarkersComeFromThePopupMenuAndAreEditedOnTheirOwnTab) {
    TMeasurement* m = Measurement("M");
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = AddSerie(*g);
    s->Caption = QStringLiteral("Hot");
    // Fixed 0..10 ranges make the pixel of (4, 6) exact. The marker must land within 0.05 of that
    // point, and its tab opens.
    for (TRtAxis* a : {g->PrimaryXAxis.data(), g->PrimaryYAxis.data()}) {
        a->StartEnd = a->StopEnd = TRtAxis::Fixed;
        a->Start = 0;
        a->Stop = 10;
    }
    ShowPage();
    TRtGraphView* view = Page().Panel->ViewOf(g);
    view->repaint();
    const QPointF at = s->ToPixel(4, 6);
    RightClick(g, at.toPoint());
    MenuItem("Add marker for: Hot")->trigger();
    ASSERT_EQ(g->Markers().size(), 1);
    auto* marker = qobject_cast<TRtLabelWithArrowMarker*>(g->Markers()[0]);
    ASSERT_TRUE(marker);
    EXPECT_NEAR(marker->X(), 4, 0.05);
    EXPECT_NEAR(marker->Y(), 6, 0.05);
    EXPECT_EQ(VisibleTabs(), QStringList{"Marker settings"});

    TMarkerSettingsPage& p = *Page().MarkerSettings;
    EXPECT_EQ(p.Caption->Caption(), "Select and alter at the right tab");
    EXPECT_EQ(p.FontSize->Value(), 10);
    p.Caption->SetCaption(QStringLiteral("Onset"));
    emit p.Caption->CaptionChanged(); // as typing does
    EXPECT_EQ(marker->Caption, "Onset");
    p.FontSize->SetValue(14);
    EXPECT_EQ(marker->Font->Size(), 14);
    p.Color->ChooseColor(0xFF0000FF);
    EXPECT_EQ(marker->Line->Color, 0xFF0000FFu);
    p.ArrowWidth->SetValue(3);
    EXPECT_EQ(marker->Line->Width, 3);
    // The test sets the arrow's visibility to the opposite of its current state and checks that
    // the checkbox and the arrow agree.
    p.Visible->setChecked(!marker->Arrow->Visible);
    const bool arrowVisible = marker->Arrow->Visible;
    EXPECT_EQ(arrowVisible, p.Visible->isChecked());

    // Another selection, then a click on the marker brings its settings back.
    Page().SelectObject(g);
    EXPECT_EQ(VisibleTabs(), QStringList{"Graph settings"});
    view->repaint();
    // A left click on the marker's hot point selects the marker again, and the page is refilled
    // from it.
    const QPointF hot = marker->HotPoint();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, hot.toPoint());
    EXPECT_EQ(VisibleTabs(), QStringList{"Marker settings"});
    EXPECT_EQ(p.Caption->Caption(), "Onset");
    EXPECT_EQ(p.FontSize->Value(), 14);
    EXPECT_EQ(p.ArrowWidth->Value(), 3);
    EXPECT_EQ(p.Visible->isChecked(), arrowVisible);

    // Deleting the marker removes it from the graph and hides every settings tab.
    QTest::mouseClick(p.DeleteMarker, Qt::LeftButton);
    EXPECT_TRUE(g->Markers().isEmpty());
    EXPECT_TRUE(VisibleTabs().isEmpty());
}

TEST_F(GraphsPage, ShiftClickSelectsTheGraphAndShiftHoverTellsThePointsValues) {
    TMeasurement* m = Measurement("M");
    AddGraph(*m);
    TRtGraph2D* g = AddGraph(*m);
    g->Caption = QStringLiteral("\\bHot\\b side");
    TRtPointSeries* s = AddSerie(*g);
    s->Caption = QStringLiteral("Hot");
    s->XData()->Add(1);
    s->YData()->Add(2.5);
    s->XData()->Add(3);
    s->YData()->Add(4);
    ShowPage();
    TRtGraphView* view = Page().Panel->ViewOf(g);
    view->repaint();
    // A Shift+click near the top-left corner selects the graph, not anything drawn in it.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    EXPECT_EQ(Page().SelectedObject(), g);

    view = Page().Panel->ViewOf(g);
    view->repaint();
    const QPointF p = s->ToPixel(1, 2.5);
    // The plain move positions the pointer. The sent event then carries Shift with no button,
    // which is the hover that reports values. The expected text uses the default axis captions.
    QTest::mouseMove(view, p.toPoint());
    QMouseEvent move(QEvent::MouseMove, p, view->mapToGlobal(p), Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(Page().HoverMessage(), "Hot\nX-Axis: 1\nY-Axis: 2.5");
}

TEST_F(GraphsPage, SaveImageWritesThreeFilesOnWhite) {
    TMeasurement* m = Measurement("Run");
    TRtGraph2D* g = AddGraph(*m);
    g->Caption = QStringLiteral("\\bCurve\\b");
    TRtPointSeries* s = AddSerie(*g);
    s->XData()->Add(1);
    s->YData()->Add(1);
    ShowPage();
    // The queued path answers the save dialog. The dialog proposes a name built from the
    // measurement caption and the plain graph caption, "Run-Curve", in the "Saved images" folder.
    ui.QueuePath(dir.Path("Saved images/run1"));
    RightClick(g);
    MenuItem("Save image as...")->trigger();
    ASSERT_FALSE(ui.Dialogs().isEmpty());
    EXPECT_EQ(ui.Dialogs().last(), "Save image as: " + dir.Path("Saved images") + "/Run-Curve");
    // One image is written for each extension, at the graph's size.
    for (const char* extension : {".bmp", ".jpg", ".png"}) {
        SCOPED_TRACE(extension);
        QImage image(dir.Path(QStringLiteral("Saved images/run1") + extension));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), g->Size());
        // White around the graph, black grid and frame inside.
        EXPECT_GT(qGray(image.pixel(1, 1)), 245);
        EXPECT_GT(qGray(image.pixel(image.width() - 2, image.height() - 2)), 245);
        // The data area's frame: a dark line along its top edge.
        const QRect area = g->DrawingArea().toRect();
        int best = 0;
        // Three rows around the top edge of the data area are scanned, and the darkest is kept.
        // More than 90% of the width must be dark there, which is the frame line.
        for (int y = area.top() - 1; y <= area.top() + 1; ++y) {
            int dark = 0;
            for (int x = area.left() + 2; x < area.right() - 2; ++x)
                dark += qGray(image.pixel(x, y)) < 100;
            best = std::max(best, dark);
        }
        EXPECT_GT(best, area.width() * 9 / 10) << area.top();
    }
    EXPECT_TRUE(ui.Messages().isEmpty());
}

TEST_F(GraphsPage, SaveDataWritesTheSeriesAndSampleOfImpedanceNodesByteForByte) {
    // The comma separator is in force during the save, but the expected file writes its numbers
    // with dots. The caption "Cell, A" is written as "Cell. A", while the name proposed by the
    // dialog keeps the comma.
    TDecimalSeparatorScope comma(u',');
    TMeasurement* m = Measurement("Cell, A");
    TMeasurementNode* n1 = Node(*m, "IC", {1.5, 2.25, 3});
    n1->SampleArea = 0.5;
    n1->SampeThickness = 1.25;
    n1->SampleDensity = 2;
    n1->SampleCorrect = true;
    Node(*m, "M2", {7, 8});
    TRtGraph2D* g = AddGraph(*m);
    g->Caption = QStringLiteral("\\bNyquist\\b");
    TRtPointSeries* a = SeriesOver(*m, *g);
    a->Caption = QStringLiteral("Z");
    TRtPointSeries* b = AddSerie(*g);
    b->Caption = QStringLiteral("T");
    b->SetXExpression(QStringLiteral("$N2.V1"));
    b->SetYExpression(QStringLiteral("$N2.V1/4"));
    GraphFeed(*m).RebuildSeries(*a);
    GraphFeed(*m).RebuildSeries(*b);
    ASSERT_EQ(a->Count(), 3);
    ASSERT_EQ(b->Count(), 2);

    // The file has CRLF line ends and semicolon fields. Only N1, of type IC, gets sample lines. In
    // the data rows Z holds (0,3), (1,4.5) and (2,6), and T holds (7,1.75) and (8,2). The third
    // row therefore leaves T's two fields empty.
    const QByteArray expected =
        "Measurement\r\n;Cell. A\r\nGraph\r\n;Nyquist\r\n\r\nSeries\r\n"
        ";Z X-expression: $I\r\n;Assigned to Axis: X-Axis\r\n"
        ";Z Y-expression: $N1.V1*2\r\n;Assigned to Axis: Y-Axis\r\n"
        ";Node $N1 Sample Area : 0.5\r\n;Node $N1 Sample Thickness : 1.25\r\n"
        ";Node $N1 Sample Density : 2\r\n;Node $N1 Corrected for dimensions : True\r\n\r\n"
        ";T X-expression: $N2.V1\r\n;Assigned to Axis: X-Axis\r\n"
        ";T Y-expression: $N2.V1/4\r\n;Assigned to Axis: Y-Axis\r\n\r\n"
        "Data\r\n;Index;X data for Z;Y data for Z;X data for T;Y data for T;\r\n"
        ";0;0;3;7;1.75;\r\n;1;1;4.5;8;2;\r\n;2;2;6;;;\r\n";
    ShowPage();
    ui.QueuePath(dir.Path("Saved data/cell"));
    RightClick(g);
    MenuItem("Save data as...")->trigger();
    EXPECT_EQ(ui.Dialogs().last(), "Save data as: " + dir.Path("Saved data") + "/Cell, A-Nyquist");
    EXPECT_EQ(dir.Read("Saved data/cell.csv"), expected);
    EXPECT_TRUE(ui.StatusHistory().contains("Saving data to disk"));
}

// Nodes 1 and 10 are of type "IS" and the rest are "M2". Only the IS nodes that an expression
// names get sample lines. "$N10" must not also count as "$N1", a lower-case "$n1" counts, and
// "$N2", an M2 node, adds nothing.
TEST_F(GraphsPage, SaveDataNamesOnlyTheImpedanceNodesTheExpressionsUse) {
    TMeasurement* m = Measurement("M");
    for (int k = 1; k <= 10; ++k)
        Node(*m, k == 1 || k == 10 ? "IS" : "M2", {1});
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = AddSerie(*g);
    const struct {
        const char* y;
        QStringList nodes;
    } cases[] = {
        {"$N10.V1", {"$N10"}},
        {"$n1.V1+$N10.V2", {"$N1", "$N10"}},
        {"$N2.V1", {}},
        {"$I", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        s->SetYExpression(QString::fromLatin1(c.y));
        QStringList nodes;
        // The filter picks the area lines that end in ": 0", as the nodes' area is never set here.
        // section(' ', 1, 1) takes the second space-separated word, the node name in ";Node $N10
        // Sample Area : 0".
        for (const QString& line : GraphDataText(*m, *g).split(QStringLiteral("\r\n")))
            if (line.endsWith(QLatin1String("Sample Area : 0")))
                nodes << line.section(u' ', 1, 1);
        EXPECT_EQ(nodes, c.nodes);
    }
}

TEST_F(GraphsPage, SaveDataWritesEightBitText) {
    TMeasurement* m = Measurement(QStringLiteral("Probe \u00e9\u00b0"));
    TRtGraph2D* g = AddGraph(*m);
    // ToWindows1252 writes é and ° as the single bytes E9 and B0. The saved file must equal that
    // byte for byte.
    const QByteArray text = ToWindows1252(GraphDataText(*m, *g));
    EXPECT_TRUE(text.contains(";Probe \xe9\xb0\r\n"));
    ui.QueuePath(dir.Path("Saved data/probe.csv"));
    ASSERT_TRUE(SaveGraphData(*m, *g));
    EXPECT_EQ(dir.Read("Saved data/probe.csv"), text);
}

TEST_F(GraphsPage, ShowSerieVariablesFillsTheMeasurementsWindow) {
    TMeasurement* m = Measurement("M");
    Node(*m, "M2", {1, 2, 3});
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = SeriesOver(*m, *g);
    GraphFeed(*m).RebuildSeries(*s);
    ShowPage();
    RightClick(g);
    MenuItem("Show serie variables")->trigger();
    QWidget* window = Page().SerieVariablesWindow(m);
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->size(), QSize(400, 300));
    auto* memo = window->findChild<QPlainTextEdit*>("CoefMemo");
    ASSERT_TRUE(memo);
    EXPECT_EQ(memo->font().family(), QFont(QStringLiteral("Courier New")).family());
    const QStringList lines = memo->toPlainText().split(u'\n');
    ASSERT_GE(lines.size(), 28);
    // N1 holds 1, 2 and 3, so the series has X = 0, 1, 2 and Y = 2, 4, 6. That gives an X sum of 3
    // and average 1, a Y sum of 12, average 4 and minimum 2. The exact line y = 2x + 2 gives
    // offset 2, slope 2 and correlation 1.
    EXPECT_EQ(lines.mid(0, 14), (QStringList{
                                    "Measurement              : M",
                                    QString(50, u'*'),
                                    "Serie                     : R",
                                    "Variable          $S1     : ",
                                    "Data count        $S1.C   : 3",
                                    "X component",
                                    "X-sum             $S1.XS  : 3",
                                    "X-average         $S1.XAV : 1",
                                    "X-min             $S1.XMI : 0",
                                    "X-max             $S1.XMA : 2",
                                    "Y component",
                                    "Y-sum             $S1.YS  : 12",
                                    "Y-average         $S1.YAV : 4",
                                    "Y-min             $S1.YMI : 2",
                                }));
    EXPECT_EQ(lines[16], "Range             $S1.LRR : 0");
    EXPECT_EQ(lines[17], "Offset (at 0 X)   $S1.LRA : 2");
    EXPECT_EQ(lines[18], "Slope             $S1.LRB : 2");
    EXPECT_EQ(lines[26], "Correlation       $S1.LRJ : 1");
    // The same window again, with the text replaced.
    RightClick(g);
    MenuItem("Show serie variables")->trigger();
    // Triggering the item again reuses the same window and replaces its text, so the header
    // appears only once.
    EXPECT_EQ(Page().SerieVariablesWindow(m), window);
    EXPECT_EQ(memo->toPlainText().count("Measurement "), 1);
    // It goes with its measurement.
    QPointer<QWidget> guard = window;
    // Closing the measurement schedules its window for deletion. The guard only becomes null once
    // the deferred deletions have been processed.
    this->window->Session().CloseMeasurement(m);
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
}

TEST_F(GraphsPage, GraphsRepaintAsPointsArrive) {
    TMeasurement* m = Measurement("Live");
    TMeasurementNode* node = Node(*m, "M2", {1, 2});
    TRtGraph2D* g = AddGraph(*m);
    TRtPointSeries* s = SeriesOver(*m, *g);
    GraphFeed(*m).RebuildSeries(*s);
    ShowPage();
    TRtGraphView* view = Page().Panel->ViewOf(g);
    // The wait lets the first paints settle before the paint count is taken.
    QTest::qWait(200);
    const int paints = view->PaintCount();
    node->AddData(45001, 5, 0, 0);
    GraphFeed(*m).UpdateSeries(); // as the session does when a run returns its points
    // UpdateSeries appends the new node point straight away. The view must repaint within two
    // seconds, and the series must then report three counted points.
    EXPECT_EQ(s->Count(), 3);
    EXPECT_TRUE(QTest::qWaitFor([&] { return view->PaintCount() > paints; }, 2000));
    EXPECT_EQ(s->CountedPoints(), 3);
}

TEST_F(GraphsPage, GraphsFollowMeasurementsAsTheyOpenAndClose) {
    // The page is already shown when the measurement opens, so the panel has to follow the
    // session's change notice.
    ShowPage();
    TMeasurement* m = Measurement("Live");
    TRtGraph2D* g = AddGraph(*m);
    window->Session().NotifyMeasurementChanged(m);
    EXPECT_EQ(Page().Panel->Graphs(), QList<TRtGraph2D*>{g});
    Page().SelectObject(g);
    // A change elsewhere keeps the selection.
    window->Session().NotifyMeasurementChanged(m);
    EXPECT_EQ(Page().SelectedObject(), g);
    // Closing the measurement removes its views and every tree item.
    window->Session().CloseMeasurement(m);
    EXPECT_TRUE(Page().Panel->Views().isEmpty());
    EXPECT_EQ(Page().Tree->topLevelItemCount(), 0);
}
