// Handling graphs on the Graphs page: panning, hover values, elided titles, the zoom reset and
// where the legend goes.
#include <QTest>
#include <QScrollBar>
#include <QToolButton>

#include <cmath>

#include "rtgraphview.h"
#include "shelltest.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphpanel.h"
#include "tavlo/graphspage.h"
#include "tavlo/graphtree.h"
#include "tavlo/measurement.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtlegendplace.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

// Lets gtest print QString values as quoted text in failure messages, instead of as raw bytes.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

// Opens the main window at 1400x900, shows it and waits until it is exposed, so the graph views
// get real geometry. A measurement named "M" is then added to the session for the test's graphs.
class GraphHandling : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
        window->resize(1400, 900);
        window->show();
        // An assertion in SetUp ends the test right away if the window is never exposed, instead
        // of running the checks against unsized views.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        m = new TMeasurement;
        m->Initialize();
        m->setObjectName("GraphHandling");
        m->SetCaption("M");
        window->Session().AddMeasurement(m);
    }
    TGraphsPage& Page() { return *window->GraphsPage; }
    // Switches to the Graphs page and processes events, so the page has built its panel and views
    // before a test looks up ViewOf.
    void ShowPage() {
        window->Pages->setCurrentWidget(&Page());
        QApplication::processEvents();
    }
    // A series of the points (x, y) for i = 0..count-1.
    TRtPointSeries* Series(TRtGraph2D* g, int count, const std::function<QPointF(int)>& point) {
        // Every series made here is captioned "S", which is why each expected hover text starts
        // with "S". The point function is called twice per index, once for x and once for y.
        TRtPointSeries* s = AddSerie(*g);
        s->Caption = "S";
        for (int i = 0; i < count; ++i) {
            s->XData()->Add(point(i).x());
            s->YData()->Add(point(i).y());
        }
        return s;
    }
    // QTest::mouseMove takes no button state or modifiers. A drag, or a hover with Shift held, is
    // therefore simulated by sending a move event directly to the view. The changed button is
    // NoButton, as for any move event, while buttons gives the buttons held down.
    void Move(TRtGraphView* view, QPointF to, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
        QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, buttons, modifiers);
        QApplication::sendEvent(view, &move);
    }
    TMeasurement* m = nullptr;
};

} // namespace

// Two graphs are shown so the test can also check that a pan leaves both views' geometry
// unchanged.
TEST_F(GraphHandling, APanDragMovesBothAxesWithThePointerAndSelectsNothing) {
    TRtGraph2D* left = AddGraph(*m);
    TRtGraph2D* g = AddGraph(*m);
    Series(g, 101, [](int i) { return QPointF(i, i); });
    ShowPage();
    TRtGraphView* view = Page().Panel->ViewOf(g);
    view->repaint();
    const QRectF area = g->DrawingArea();
    // Zoomed into the middle, so that there is room to move.
    g->ZoomTo(area.topLeft() + QPointF(area.width() / 4, area.height() / 4),
              area.bottomRight() - QPointF(area.width() / 4, area.height() / 4));
    view->repaint();
    view->repaint(); // with the scroll bars the zoom brought
    const QRect leftGeometry = Page().Panel->ViewOf(left)->geometry();
    const QRect geometry = view->geometry();
    TRtAxis* x = g->PrimaryXAxis;
    TRtAxis* y = g->PrimaryYAxis;
    // The point grabbed is the centre of the drawing area. Its values on both axes are remembered
    // so the test can compare them after the pan.
    const QPointF grab = g->DrawingArea().center();
    const double grabbedX = x->WorldToNumber(grab.x()), grabbedY = y->WorldToNumber(grab.y());

    QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, grab.toPoint());
    const QPointF to = grab + QPointF(33, 21);
    // Three equal steps of a third of (33, 21): the pointer goes to roughly (11, 7), (22, 14) and
    // then (33, 21) from the grab point, with the left button and Shift held.
    for (int step = 1; step <= 3; ++step)
        Move(view, grab + (to - grab) * step / 3.0, Qt::LeftButton, Qt::ShiftModifier);
    view->repaint();
    QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, to.toPoint());
    view->repaint();

    // The grabbed point is under the pointer, on both axes.
    EXPECT_NEAR(x->WorldToNumber(to.x()), grabbedX, x->UnitsPerPixel() * 1.5);
    EXPECT_NEAR(y->WorldToNumber(to.y()), grabbedY, y->UnitsPerPixel() * 1.5);
    // Nothing selected, nothing rearranged.
    EXPECT_EQ(Page().SelectedObject(), nullptr);
    EXPECT_EQ(view->geometry(), geometry);
    EXPECT_EQ(Page().Panel->ViewOf(left)->geometry(), leftGeometry);

    // A Shift+click without moving selects the graph.
    QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, grab.toPoint());
    EXPECT_EQ(Page().SelectedObject(), g);
}

// A hover text is the series caption followed by one line per axis: the plain text of the axis
// caption and the value, with at most seven significant digits.
TEST_F(GraphHandling, HoverValuesUseTheAxisCaptionsAndSevenDigits) {
    TRtGraph2D* g = AddGraph(*m);
    g->PrimaryXAxis->Caption = "\\bElapsed time\\b (h)";
    g->PrimaryYAxis->Caption = "\\iR\\i\\-s\\+ (Ohm)";
    TRtPointSeries* s = Series(g, 1, [](int) { return QPointF(2.13561314390972, 1234567.89); });
    TRtSeriesPoint point;
    point.Found = true;
    point.InSeries = s;
    point.Index = 0;
    struct TCase {
        double X, Y;
        char16_t Separator;
        const char* Text;
    };
    // The first X is cast to float, so its digits after the seventh come from float rounding;
    // seven significant digits still give 2.135613, and 1234567.89 rounds to 1234568. A value of
    // 1e-9 is shown in exponent form. Under a comma separator, 2.5 is shown as 2,5.
    const TCase cases[] = {
        {static_cast<float>(2.13561314390972), 1234567.89, u'.', "S\nElapsed time (h): 2.135613\nRs (Ohm): 1234568"},
        {1e-9, -0.5, u'.', "S\nElapsed time (h): 1e-09\nRs (Ohm): -0.5"},
        {2.5, 3, u',', "S\nElapsed time (h): 2,5\nRs (Ohm): 3"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // Each case runs under its own decimal-separator scope, so the comma case does not carry
        // over into the others.
        const TDecimalSeparatorScope separator(c.Separator);
        point.X = c.X;
        point.Y = c.Y;
        EXPECT_EQ(TGraphsPage::HoverText(point), QString::fromUtf8(c.Text));
    }
    // An axis without caption says which value it is.
    g->PrimaryYAxis->Caption.clear();
    point.X = 1;
    point.Y = 2;
    // With the Y caption cleared, the Y line is labelled "Y value" instead.
    EXPECT_EQ(TGraphsPage::HoverText(point), "S\nElapsed time (h): 1\nY value: 2");

    // Hovering with Shift shows it; a Shift drag does not.
    ShowPage();
    TRtGraphView* view = Page().Panel->ViewOf(g);
    view->repaint();
    // This is the pixel of the series' only point. The move carries Shift and no button, which is
    // the hover that shows the values. The expected text again uses "Y value", because the caption
    // is still cleared.
    const QPointF p = s->ToPixel(s->XData()->GetValue(0), s->YData()->GetValue(0));
    Move(view, p, Qt::NoButton, Qt::ShiftModifier);
    EXPECT_EQ(Page().HoverMessage(), "S\nElapsed time (h): 2.135613\nY value: 1234568");
}

// grab() renders the view offscreen, which lays out the graph and decides on elision without the
// view being shown. At 1600 pixels wide the title fits.
TEST_F(GraphHandling, ATitleThatDoesNotFitEndsInAnEllipsisAndTheTooltipShowsItWhole) {
    TRtGraph2D* g = AddGraph(*m);
    g->Caption = "\\bSample resistance\\b and furnace temperature of the second sample holder";
    Series(g, 10, [](int i) { return QPointF(i, i); });
    TRtGraphView view(g);
    view.resize(1600, 400);
    view.grab();
    EXPECT_FALSE(g->TitleElided());
    // While the title fits, the tooltip holds only the keys help.
    EXPECT_EQ(view.ToolTipAt(QPointF(5, 5)), TRtGraphView::KeysHelp());

    // At 220 pixels wide the title no longer fits and has to be elided.
    view.resize(220, 300);
    const QImage image = view.grab().toImage();
    ASSERT_TRUE(g->TitleElided());
    const QString whole = "Sample resistance and furnace temperature of the second sample holder";
    // Over the title, the tooltip is the whole title as plain text, with the \b codes removed.
    EXPECT_EQ(view.ToolTipAt(g->TitleRect().center()), whole);
    // Elsewhere the tooltip names the title and the keys.
    EXPECT_TRUE(view.ToolTipAt(g->DrawingArea().center()).startsWith(whole + "\n\n"));
    EXPECT_TRUE(view.ToolTipAt(g->DrawingArea().center()).contains("Home"));
    // The title's text starts at the left edge and the ellipsis ends it at the right edge.
    const QRect band = g->TitleRect().toAlignedRect().intersected(image.rect());
    ASSERT_FALSE(band.isEmpty());
    auto darkIn = [&](int x0, int x1) {
        int dark = 0;
        for (int y = band.top(); y <= band.bottom(); ++y)
            for (int x = x0; x <= x1; ++x)
                dark += qGray(image.pixel(x, y)) < 128;
        return dark;
    };
    // Dark pixels within the first 21 columns show the text starting at the left edge. Dark pixels
    // within the last 14 columns show the ellipsis reaching the right edge.
    EXPECT_GT(darkIn(0, 20), 0);
    EXPECT_GT(darkIn(image.width() - 14, image.width() - 1), 0);
}

TEST_F(GraphHandling, TheCornerButtonResetsTheZoomAndTellsTheKeys) {
    TRtGraph2D* g = AddGraph(*m);
    Series(g, 50, [](int i) { return QPointF(i, i * i); });
    TRtGraphView view(g);
    view.resize(500, 400);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.repaint();
    // Unzoomed, the reset button is hidden.
    EXPECT_FALSE(view.ResetZoomButton()->isVisible());
    const QRectF area = g->DrawingArea();
    // Zooms to an 80x80 pixel box around the centre of the drawing area.
    g->ZoomTo(area.center() - QPointF(40, 40), area.center() + QPointF(40, 40));
    view.repaint();
    view.repaint(); // with the scroll bars the zoom brought
    ASSERT_TRUE(g->Zoomed());
    QToolButton* reset = view.ResetZoomButton();
    ASSERT_TRUE(reset->isVisible());
    EXPECT_EQ(reset->accessibleName(), "Reset zoom");
    EXPECT_TRUE(reset->toolTip().contains("Home"));
    EXPECT_TRUE(reset->toolTip().contains("Backspace"));
    // In the corner, not over a scroll bar.
    for (QScrollBar* bar : {view.HorizontalScrollBar(), view.VerticalScrollBar()}) {
        if (bar->isVisible()) {
            EXPECT_FALSE(bar->geometry().intersects(reset->geometry()));
        }
    }
    // The click clears Zoomed right away. The button is checked as hidden only after two more
    // repaints.
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_FALSE(g->Zoomed());
    view.repaint();
    view.repaint();
    EXPECT_FALSE(reset->isVisible());
}

TEST_F(GraphHandling, TheDefaultLegendMovesOffThePointsUntilTheUserPlacesIt) {
    TRtGraph2D* g = AddGraph(*m);
    TRtLegend* legend = nullptr;
    // The legend is found among the graph's Qt children; the first TRtLegend ends the search.
    for (QObject* child : g->children())
        if ((legend = qobject_cast<TRtLegend*>(child)))
            break;
    ASSERT_NE(legend, nullptr);
    ASSERT_TRUE(LegendAutoPlaced(*legend));
    // A falling curve: its first points lie where the legend starts (upper left).
    TRtPointSeries* s = Series(g, 200, [](int i) { return QPointF(i, 200 - i); });
    s->Caption = "Falling";
    // covered counts the series points whose pixel lies inside the legend's current bounds.
    auto covered = [&] {
        int count = 0;
        const QRect box = legend->BoundsRect();
        for (int i = 0; i < s->XData()->Count(); ++i)
            count += box.contains(s->ToPixel(s->XData()->GetValue(i), s->YData()->GetValue(i)).toPoint());
        return count;
    };
    TRtGraphView view(g);
    view.resize(600, 400);
    view.grab(); // lays out and places
    view.grab();
    EXPECT_EQ(covered(), 0);
    // Automatic placement must have moved the legend away from its creation position (58, 32) and
    // kept it inside the drawing area.
    EXPECT_NE(QPoint(legend->Left(), legend->Top()), QPoint(58, 32));
    EXPECT_TRUE(g->DrawingArea().contains(QRectF(legend->BoundsRect())));

    // The user drags it onto the points: it stays there as points come.
    view.show();
    view.repaint();
    const QPoint grip = legend->BoundsRect().center();
    const QPoint onto = s->ToPixel(20, 180).toPoint();
    // The legend is pressed at its centre, moved halfway, then onto the pixel of (20, 180) and
    // released. After this drag it is no longer auto-placed.
    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, grip);
    Move(&view, grip + (onto - grip) / 2, Qt::LeftButton, Qt::NoModifier);
    Move(&view, onto, Qt::LeftButton, Qt::NoModifier);
    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, onto);
    EXPECT_FALSE(LegendAutoPlaced(*legend));
    const QPoint placed(legend->Left(), legend->Top());
    // A new point (200, 0) is added and the graph is marked modified. After two renders the legend
    // must keep the position the user gave it, even though it now covers points.
    s->XData()->Add(200);
    s->YData()->Add(0);
    g->Modified();
    view.grab();
    view.grab();
    EXPECT_EQ(QPoint(legend->Left(), legend->Top()), placed);
    EXPECT_GT(covered(), 0);

    // The popup's item puts it where it covers the fewest points.
    ShowPage();
    TRtGraphView* pageView = Page().Panel->ViewOf(g);
    pageView->repaint();
    // The right click fills the popup menu for this graph. The test hides the menu at once and
    // triggers the wanted action directly.
    QTest::mouseClick(pageView, Qt::RightButton, Qt::NoModifier, QPoint(100, 100));
    Page().PopupMenu->hide();
    QAction* place = nullptr;
    for (QAction* a : Page().PopupMenu->actions())
        if (a->text() == "Place legend where it covers the fewest points")
            place = a;
    ASSERT_NE(place, nullptr);
    ASSERT_TRUE(place->isEnabled());
    place->trigger();
    pageView->repaint();
    EXPECT_EQ(covered(), 0);
    // Placing the legend by this action also marks the measurement as modified.
    EXPECT_TRUE(m->Modified());
}
