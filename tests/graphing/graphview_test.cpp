/*
 * Drives a shown TRtGraphView with simulated mouse, key and scroll bar input and checks how the
 * graph's primary axes, zoom stages and repaints respond. Each test builds a TViewFixture: a graph
 * with primary axes, one point series over two vectors holding eleven points from (0,0) to
 * (100,100), and a 500 by 400 widget that is shown and painted before any input. At maps data
 * values to widget pixels through the series, so it matches the current axis ranges only after the
 * latest repaint, which is why Drag repaints at its end. Tests then compare axis Start and Stop,
 * ZoomStage and ZoomBufferSize with the expected results.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <QTest>

#include <cmath>
#include <memory>

#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "rtgraphview.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {
// A shown view of a graph with 0..100 on both axes.
struct TViewFixture {
    // Graph must be declared before View, because members initialize in declaration order and View
    // is built from this pointer; the destructor deletes only Graph.
    TRtGraph2D* Graph = new TRtGraph2D;
    TRtGraphView View{Graph};
    TRtDoubleVector* X;
    TRtDoubleVector* Y;
    TRtPointSeries* S;
    TViewFixture() {
        // The primary axes have to exist before the series is bound to them below.
        Graph->EnsurePrimaryAxes();
        X = new TRtDoubleVector(Graph);
        Y = new TRtDoubleVector(Graph);
        S = new TRtPointSeries(Graph);
        S->SetXData(X);
        S->SetYData(Y);
        S->XAxis = Graph->PrimaryXAxis;
        S->YAxis = Graph->PrimaryYAxis;
        // Eleven points on the diagonal, at 0, 10, ..., 100, so both axes start out spanning 0 to
        // 100.
        for (int i = 0; i <= 100; i += 10) {
            X->Add(i);
            Y->Add(i);
        }
        View.resize(500, 400);
        View.show();
        // The wait makes sure the widget is mapped before input goes to it; the repaint lays out
        // the drawing area so At gives real pixel positions from the start.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
        View.repaint();
    }
    ~TViewFixture() { delete Graph; }
    // Rounds to the nearest pixel, for example a ToPixel x of 123.5 becomes 124, so a drag lands
    // at most half a pixel from the data point.
    QPoint At(double x, double y) const {
        const QPointF p = S->ToPixel(x, y);
        return QPoint(static_cast<int>(std::lround(p.x())), static_cast<int>(std::lround(p.y())));
    }
    // The move to the midpoint gives the gesture real movement between press and release; the
    // final repaint refreshes the layout for the next At call.
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(&View, Qt::LeftButton, mods, from);
        QTest::mouseMove(&View, (from + to) / 2);
        QTest::mouseMove(&View, to);
        QTest::mouseRelease(&View, Qt::LeftButton, mods, to);
        View.repaint();
    }
    // A point near the widget's top-left corner, which the tests use as a click beside the data
    // area.
    QPoint Beside() const { return QPoint(3, 3); }
    double XStart() const { return Graph->PrimaryXAxis->Start; }
    double XStop() const { return Graph->PrimaryXAxis->Stop; }
};
} // namespace

TEST(GraphView, DragZoomsToTheFrame) {
    TViewFixture f;
    EXPECT_DOUBLE_EQ(f.XStart(), 0);
    EXPECT_DOUBLE_EQ(f.XStop(), 100);
    // On screen the frame runs from upper left (20, 70) to lower right (60, 30), since Y values
    // grow upward.
    f.Drag(f.At(20, 70), f.At(60, 30));
    EXPECT_EQ(f.Graph->ZoomStage(), 1);
    // Rounded outward to minor ticks while zoomed.
    EXPECT_LE(f.XStart(), 20.0 + 1e-9);
    // The outward rounding stays within 5 units, so Start lies in (15, 20] and Stop in [60, 65).
    EXPECT_GT(f.XStart(), 15.0);
    EXPECT_GE(f.XStop(), 60.0 - 1e-9);
    EXPECT_LT(f.XStop(), 65.0);
    EXPECT_LE(f.Graph->PrimaryYAxis->Start, 30.0 + 1e-9);
    EXPECT_GE(f.Graph->PrimaryYAxis->Stop, 70.0 - 1e-9);
}

TEST(GraphView, NarrowFramesDoNotZoom) {
    TViewFixture f;
    const QPoint a = f.At(20, 70);
    // Each frame is only 4 pixels across in one direction, first horizontally and then vertically,
    // and neither creates a zoom stage.
    f.Drag(a, a + QPoint(4, 100));
    EXPECT_EQ(f.Graph->ZoomStage(), 0);
    EXPECT_DOUBLE_EQ(f.XStop(), 100);
    f.Drag(a, a + QPoint(100, 4));
    EXPECT_EQ(f.Graph->ZoomStage(), 0);
}

TEST(GraphView, ClickBesideZoomsBackAndDoubleClickResets) {
    TViewFixture f;
    f.Drag(f.At(10, 90), f.At(80, 10));
    const double firstStop = f.XStop();
    f.Drag(f.At(30, 60), f.At(50, 40));
    EXPECT_EQ(f.Graph->ZoomStage(), 2);
    EXPECT_LT(f.XStop(), firstStop);
    // A single click beside pops one stage and restores the first frame's range exactly; the later
    // double click empties the zoom buffer and returns to 0..100.
    QTest::mouseClick(&f.View, Qt::LeftButton, Qt::NoModifier, f.Beside());
    EXPECT_EQ(f.Graph->ZoomStage(), 1);
    EXPECT_DOUBLE_EQ(f.XStop(), firstStop);
    f.Drag(f.At(30, 60), f.At(50, 40));
    EXPECT_EQ(f.Graph->ZoomStage(), 2);
    QTest::mouseDClick(&f.View, Qt::LeftButton, Qt::NoModifier, f.Beside());
    EXPECT_EQ(f.Graph->ZoomBufferSize(), 0);
    EXPECT_DOUBLE_EQ(f.XStart(), 0);
    EXPECT_DOUBLE_EQ(f.XStop(), 100);
}

TEST(GraphView, BackwardFramesWithTheirOptions) {
    TViewFixture f;
    f.Drag(f.At(10, 90), f.At(80, 10));
    // With this option, a frame dragged from lower right to upper left goes back one stage, here
    // from 1 to 0.
    f.Graph->Zoom->BackOnRightBottomLeftTopFrame = true;
    f.Drag(f.At(60, 40), f.At(30, 60)); // lower right to upper left
    EXPECT_EQ(f.Graph->ZoomStage(), 0);
    f.Drag(f.At(10, 90), f.At(80, 10));
    f.Drag(f.At(20, 80), f.At(70, 20));
    EXPECT_EQ(f.Graph->ZoomStage(), 2);
    // With the reset option, a backward frame that ends 5 pixels beyond the drawing area's
    // top-left corner clears every stage at once.
    f.Graph->Zoom->ResetOnRightBottomLeftTopFrame = true;
    const QRectF area = f.Graph->DrawingArea();
    f.Drag(f.At(60, 40), QPoint(static_cast<int>(area.left()) - 5, static_cast<int>(area.top()) - 5));
    EXPECT_EQ(f.Graph->ZoomBufferSize(), 0);
}

TEST(GraphView, ShiftDragPansOnlyAfterLeavingTheStartingRow) {
    TViewFixture f;
    f.Drag(f.At(20, 80), f.At(60, 40));
    const double start = f.XStart(), stop = f.XStop();
    const double yStart = f.Graph->PrimaryYAxis->Start;
    const QPoint from = f.At(40, 60);
    QTest::mousePress(&f.View, Qt::LeftButton, Qt::ShiftModifier, from);
    // The graph is already zoomed, so the Shift press starts a pan at once.
    EXPECT_TRUE(f.Graph->PanDragging());
    QTest::mouseMove(&f.View, from + QPoint(40, 0));
    EXPECT_DOUBLE_EQ(f.XStart(), start); // straight right: no panning yet
    // The 20 pixel move downward leaves the starting row, and the release then applies the whole
    // 40 pixel horizontal offset.
    QTest::mouseMove(&f.View, from + QPoint(40, 20));
    QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::ShiftModifier, from + QPoint(40, 20));
    // Data units per pixel: dragging 40 pixels to the right shows values 40 pixels further left,
    // and the range width stays the same.
    const double perPixel = (stop - start) / f.Graph->PrimaryXAxis->Length();
    EXPECT_NEAR(f.XStart(), start - 40 * perPixel, 1e-9);
    EXPECT_NEAR(f.XStop() - f.XStart(), stop - start, 1e-9);
    // Down on screen shows larger values of the Y axis' lower part: the range moves up.
    EXPECT_GT(f.Graph->PrimaryYAxis->Start, yStart);
    EXPECT_EQ(f.Graph->ZoomStage(), 2); // the panned range is a stage of its own
}

TEST(GraphView, PanningNeedsAZoomAndStaysInsideTheData) {
    TViewFixture f;
    const QPoint from = f.At(40, 60);
    QTest::mousePress(&f.View, Qt::LeftButton, Qt::ShiftModifier, from);
    // Without a zoom there is nothing to pan, so the Shift press does not start a pan.
    EXPECT_FALSE(f.Graph->PanDragging());
    QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::ShiftModifier, from);
    f.Drag(f.At(20, 80), f.At(60, 40));
    const double start = f.XStart();
    // Far to the right would leave the scroll limits: the X axis stays.
    QTest::mousePress(&f.View, Qt::LeftButton, Qt::ShiftModifier, from);
    // The 1 pixel downward move leaves the starting row, so a pan is tried, but 400 pixels is more
    // than the scroll limits allow.
    QTest::mouseMove(&f.View, from + QPoint(400, 1));
    QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::ShiftModifier, from + QPoint(400, 1));
    EXPECT_DOUBLE_EQ(f.XStart(), start);
}

TEST(GraphView, NewPointsShowWithoutACall) {
    TViewFixture f;
    // A fixed stop keeps the X range at 0..100, so the new point only adds to the series and does
    // not rescale the axis.
    f.Graph->PrimaryXAxis->StopEnd = TRtAxis::Fixed;
    f.Graph->PrimaryXAxis->Stop = 100;
    QTest::qWait(20);
    const int paints = f.View.PaintCount();
    f.X->Add(55);
    f.Y->Add(5);
    QElapsedTimer timer;
    timer.start();
    // Waits at most one second, checking every 5 ms, for the poll to pick up the twelfth point.
    while (f.S->CountedPoints() < 12 && timer.elapsed() < 1000)
        QTest::qWait(5);
    EXPECT_EQ(f.S->CountedPoints(), 12);
    // The 50 ms poll; a loaded machine (sanitizers, parallel tests) adds its own delay.
    EXPECT_EQ(f.Graph->PollInterval(), 50);
    EXPECT_LE(timer.elapsed(), 500);
    EXPECT_GT(f.View.PaintCount(), paints);
    // A burst of points costs one repaint.
    const int before = f.View.PaintCount();
    // 100 points added without waiting are handled by the next poll together, so the 120 ms wait
    // allows at most two repaints.
    for (int i = 0; i < 100; ++i) {
        f.X->Add(55 + i * 0.1);
        f.Y->Add(6);
    }
    QTest::qWait(120);
    EXPECT_LE(f.View.PaintCount() - before, 2);
    EXPECT_EQ(f.S->CountedPoints(), 112);
}

TEST(GraphView, ScrollBarsAppearWhenZoomedAndMoveTheRange) {
    TViewFixture f;
    EXPECT_FALSE(f.View.HorizontalScrollBar()->isVisible());
    f.Drag(f.At(20, 80), f.At(60, 40));
    f.View.repaint();
    f.View.repaint();
    EXPECT_TRUE(f.View.HorizontalScrollBar()->isVisible());
    EXPECT_TRUE(f.View.VerticalScrollBar()->isVisible());
    const double width = f.XStop() - f.XStart();
    const double start = f.XStart();
    // A page step keeps the range width and moves the range to the right.
    f.View.HorizontalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_NEAR(f.XStop() - f.XStart(), width, 1e-9);
    EXPECT_GT(f.XStart(), start);
    // Position 0 brings X Start to the data's start and 10000 brings X Stop to its end at 100,
    // without passing either.
    f.Graph->ScrollTo(true, 0, false);
    EXPECT_NEAR(f.XStart(), 0, 1e-9);
    f.Graph->ScrollTo(true, 10000, false);
    EXPECT_NEAR(f.XStop(), 100, 1e-9);
}

TEST(GraphView, ReleasedThumbSnapsToAMinorTickWhileDraggingDoesNot) {
    TViewFixture f;
    f.Drag(f.At(20, 80), f.At(60, 40));
    f.View.repaint();
    TRtAxis* x = f.Graph->PrimaryXAxis;
    const double width = f.XStop() - f.XStart();
    const double minor = x->MinorIncrement();
    ASSERT_GT(minor, 0);
    // 3333 of 10000 lies between ticks: a drag keeps the exact place, a release rounds up.
    f.Graph->ScrollTo(true, 3333, true);
    const double dragged = f.XStart();
    // A remainder larger than a millionth of the minor step means the dragged start is not on a
    // tick.
    EXPECT_GT(std::fabs(std::remainder(dragged, minor)), 1e-6 * minor);
    f.Graph->ScrollTo(true, 3333, false);
    EXPECT_NEAR(std::remainder(f.XStart(), minor), 0, 1e-9 * width);
    // The released start lies on a tick at or above the dragged start and less than one minor step
    // beyond it.
    EXPECT_GE(f.XStart(), dragged - 1e-9);
    EXPECT_LT(f.XStart(), dragged + minor);
    EXPECT_NEAR(f.XStop() - f.XStart(), width, 1e-9);
}

TEST(GraphView, KeysScrollZoomBackAndCancelDrags) {
    TViewFixture f;
    // Unzoomed, the keys are left to the window.
    EXPECT_FALSE(f.Graph->KeyPress(Qt::Key_Right, Qt::NoModifier));
    f.Drag(f.At(20, 80), f.At(60, 40));
    f.View.repaint();
    f.View.setFocus();
    const double start = f.XStart(), width = f.XStop() - f.XStart();
    const double yStart = f.Graph->PrimaryYAxis->Start;
    TRtAxis* x = f.Graph->PrimaryXAxis;
    QTest::keyClick(&f.View, Qt::Key_Right);
    EXPECT_NEAR(f.XStart(), start + x->MinorIncrement(), 1e-9);
    // A page to the left would pass the data's start: it stops there, the width kept.
    QTest::keyClick(&f.View, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_NEAR(f.XStart(), 0, 1e-9);
    EXPECT_NEAR(f.XStop(), width, 1e-9);
    QTest::keyClick(&f.View, Qt::Key_PageUp);
    EXPECT_GT(f.Graph->PrimaryYAxis->Start, yStart);
    // A zoom frame in progress is dropped by Escape.
    const QPoint a = f.At(30, 60);
    const int stage = f.Graph->ZoomStage();
    const double framedStart = f.XStart();
    QTest::mousePress(&f.View, Qt::LeftButton, Qt::NoModifier, a);
    // The 60 pixel move turns the press into a zoom frame in progress.
    QTest::mouseMove(&f.View, a + QPoint(60, 60));
    EXPECT_TRUE(f.Graph->ZoomDragging());
    QTest::keyClick(&f.View, Qt::Key_Escape);
    EXPECT_FALSE(f.Graph->ZoomDragging());
    // Released after Escape, the frame zooms nothing and the range stays as it was.
    QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::NoModifier, a + QPoint(60, 60));
    EXPECT_EQ(f.Graph->ZoomStage(), stage);
    EXPECT_DOUBLE_EQ(f.XStart(), framedStart);
    // A pan in progress goes back where it started.
    const double before = f.XStart();
    QTest::mousePress(&f.View, Qt::LeftButton, Qt::ShiftModifier, a);
    // Two moves up and to the left leave the starting row and pan toward larger X values.
    QTest::mouseMove(&f.View, a - QPoint(30, 20));
    QTest::mouseMove(&f.View, a - QPoint(60, 40));
    EXPECT_GT(f.XStart(), before);
    QTest::keyClick(&f.View, Qt::Key_Escape);
    EXPECT_DOUBLE_EQ(f.XStart(), before);
    QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::ShiftModifier, a - QPoint(60, 40));
    EXPECT_DOUBLE_EQ(f.XStart(), before);
    // Home resets, Backspace and Shift+Backspace walk the zoom stages.
    QTest::keyClick(&f.View, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(f.XStart(), 0);
    EXPECT_DOUBLE_EQ(f.XStop(), 100);
    f.Drag(f.At(20, 80), f.At(60, 40));
    const double zoomed = f.XStart();
    // Backspace goes back one stage to the full range, and Shift+Backspace goes forward again to
    // the framed range.
    QTest::keyClick(&f.View, Qt::Key_Backspace);
    EXPECT_DOUBLE_EQ(f.XStop(), 100);
    QTest::keyClick(&f.View, Qt::Key_Backspace, Qt::ShiftModifier);
    EXPECT_DOUBLE_EQ(f.XStart(), zoomed);
}

TEST(GraphView, TheViewShowsWhatTheGraphPaintsIntoAnImage) {
    // Many symbols and a wide line: the view paints through an image as an export does, so
    // the widget shows the same pixels.
    TViewFixture f;
    f.Graph->BackColor = 0xFFFFFFFFu;
    f.S->Line->Width = 4;
    f.S->PointSymbol->Size = 8;
    f.S->PointSymbol->BorderLineWidth = 1;
    f.X->Clear();
    f.Y->Clear();
    for (int i = 0; i < 20000; ++i) {
        f.X->Add(i * 0.005);
        f.Y->Add(50 + 40 * std::sin(i * 0.003) + 5 * std::sin(i * 0.9));
    }
    f.View.repaint();
    const QImage shown = f.View.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // The graph paints the reference itself, at its own size, into a transparent image, which is
    // then converted to the grab's format so that pixels compare directly.
    QImage painted(f.Graph->Size(), QImage::Format_ARGB32_Premultiplied);
    painted.fill(Qt::transparent);
    {
        QPainter p(&painted);
        f.Graph->Paint(p);
    }
    const QImage reference = painted.convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), reference.size());
    int differing = 0, symbolBorder = 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            differing += shown.pixel(x, y) != reference.pixel(x, y);
            // Reference pixels darker than gray 60 count as symbol borders; needing more than 500
            // of them rules out an empty picture meeting the equality check.
            symbolBorder += qGray(reference.pixel(x, y)) < 60;
        }
    EXPECT_GT(symbolBorder, 500);
    EXPECT_EQ(differing, 0);
}
