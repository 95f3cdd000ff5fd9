/*
 * Tests markers (vertical, horizontal, crosshair and label with arrow) by driving them through a
 * real view with simulated mouse and keys, or directly through their setters. TViewGraph adds to
 * the legend fixture a shown 600 by 400 view, a drag helper and a factory that places a marker in
 * data units on the primary axes. The tests check where markers end up in data and on screen, the
 * undo entries a drag leaves, snapping to series, label geometry, painted pixels, stored meta
 * properties, hover cursors, cancelling, and how snapped markers follow edits of the point
 * vectors. After each change the view is repainted or the graph rendered before positions or
 * pixels are read.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include <cmath>

#include "legendfixture.h"
#include "rtgraphview.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtmarkers.h"
#include "tavlo/rtundo.h"

namespace {
// The view is built on the inherited Graph, which is safe because C++ constructs the base before
// any member.
struct TViewGraph : TLegendGraph {
    TRtGraphView View{Graph};
    TViewGraph() {
        View.resize(600, 400);
        View.show();
        // Wait until the window is exposed before any mouse event is sent; a failure is recorded,
        // but construction carries on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
        View.repaint();
    }
    // Positions are rounded to whole pixels by toPoint, with one move at the midpoint before the
    // end. For example, from (100.4, 50.6) to (200, 80) presses at (100, 51), moves to (150, 65)
    // and then (200, 80), releases there and repaints.
    void Drag(QPointF from, QPointF to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        const QPoint a = from.toPoint(), b = to.toPoint();
        QTest::mousePress(&View, Qt::LeftButton, mods, a);
        QTest::mouseMove(&View, (a + b) / 2);
        QTest::mouseMove(&View, b);
        QTest::mouseRelease(&View, Qt::LeftButton, mods, b);
        View.repaint();
    }
    // The marker belongs to the graph, and its name takes the marker count read after it was
    // created. The axes are set before X and Y, so the coordinates are in axis units.
    template <class T>
    T* Add(double x, double y) {
        auto* m = new T(Graph);
        m->setObjectName(QStringLiteral("M%1").arg(Graph->Markers().size()));
        m->SetXAxis(Graph->PrimaryXAxis);
        m->SetYAxis(Graph->PrimaryYAxis);
        m->SetX(x);
        m->SetY(y);
        View.repaint();
        return m;
    }
};

// Unlike the fixture's Pixel, this keeps the unrounded floating-point pixel position.
QPointF Pixel(TRtGraph2D* g, double x, double y) {
    return QPointF(g->PrimaryXAxis->NumberToWorld(x), g->PrimaryYAxis->NumberToWorld(y));
}
} // namespace

// Each class is dragged from data (40, 40) to (60, 70). A coordinate that moves may be off by one
// pixel's worth of units, since the drag ends are rounded to pixels. A coordinate that must not
// move has zero tolerance.
TEST(Marker, DraggingMovesTheFreeCoordinatesOnly) {
    struct TCase {
        const char* Class;
        bool MovesX, MovesY;
    };
    for (const TCase c : {TCase{"TRtVerticalMarker", true, false}, TCase{"TRtHorizontalMarker", false, true},
                          TCase{"TRtCrossHair", true, true}, TCase{"TRtLabelWithArrowMarker", true, true}}) {
        SCOPED_TRACE(c.Class);
        TViewGraph f;
        TRtMovable* m = nullptr;
        if (QByteArray(c.Class) == "TRtVerticalMarker")
            m = f.Add<TRtVerticalMarker>(40, 40);
        else if (QByteArray(c.Class) == "TRtHorizontalMarker")
            m = f.Add<TRtHorizontalMarker>(40, 40);
        else if (QByteArray(c.Class) == "TRtCrossHair")
            m = f.Add<TRtCrossHair>(40, 40);
        else
            m = f.Add<TRtLabelWithArrowMarker>(40, 40);
        EXPECT_EQ(m->metaObject()->className(), QByteArray(c.Class));
        const QPointF at = Pixel(f.Graph, 40, 40);
        const QPointF to = Pixel(f.Graph, 60, 70);
        f.Drag(at, to);
        // The units covered by one pixel on each axis give the allowed error for a moved
        // coordinate.
        const double ux = f.Graph->PrimaryXAxis->UnitsPerPixel(), uy = f.Graph->PrimaryYAxis->UnitsPerPixel();
        EXPECT_NEAR(m->X(), c.MovesX ? 60 : 40, c.MovesX ? ux : 0);
        EXPECT_NEAR(m->Y(), c.MovesY ? 70 : 40, c.MovesY ? uy : 0);
        // A press on a marker must move the marker, not start a zoom rectangle.
        EXPECT_FALSE(f.Graph->Zoomed());
        // One undo group "Marker move" puts it back.
        TRtUndoStack* stack = f.Graph->UndoStack();
        // The whole drag, with its two moves, leaves exactly one undo entry, and undoing it
        // restores both coordinates exactly.
        ASSERT_EQ(stack->UndoList(), QStringList{"Marker move"});
        ASSERT_TRUE(stack->Undo());
        EXPECT_DOUBLE_EQ(m->X(), 40);
        EXPECT_DOUBLE_EQ(m->Y(), 40);
        ASSERT_TRUE(stack->Redo());
        EXPECT_NEAR(m->X(), c.MovesX ? 60 : 40, c.MovesX ? ux : 0);
    }
}

// Drags far outside the view must leave the crosshair's hot point on the last pixel column or row,
// or on zero.
TEST(Marker, DragIsClampedToTheGraph) {
    TViewGraph f;
    auto* m = f.Add<TRtCrossHair>(50, 50);
    // Events straight to the view: a grabbed pointer reports positions beyond the window.
    auto send = [&](QEvent::Type type, QPointF at) {
        // Press and move report the left button as held and the release reports none, while a move
        // event carries no triggering button.
        const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, f.View.mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&f.View, &event);
    };
    struct TCase {
        QPointF To;
        QPointF Hot;
    };
    // (2000, 2000) clamps to (599, 399), the bottom-right pixel of the 600 by 400 view; (-300,
    // -300) clamps to (0, 0); (2000, -50) clamps each axis on its own. Each case starts where the
    // previous one ended.
    for (const TCase c : {TCase{QPointF(2000, 2000), QPointF(599, 399)}, TCase{QPointF(-300, -300), QPointF(0, 0)},
                          TCase{QPointF(2000, -50), QPointF(599, 0)}}) {
        const QPointF from = m->HotPoint();
        send(QEvent::MouseButtonPress, from);
        send(QEvent::MouseMove, (from + c.To) / 2);
        send(QEvent::MouseMove, c.To);
        send(QEvent::MouseButtonRelease, c.To);
        f.View.repaint();
        EXPECT_NEAR(m->HotPoint().x(), c.Hot.x(), 1e-6);
        EXPECT_NEAR(m->HotPoint().y(), c.Hot.y(), 1e-6);
    }
    // Every one of the three drags is recorded as its own undo entry.
    EXPECT_EQ(f.Graph->UndoStack()->UndoCount(), 3);
}

TEST(Marker, SnapsByScreenDistance) {
    TViewGraph f;
    // X spans 1000 units, Y 10 units over similar pixel lengths: a pixel is far more in X.
    f.Graph->PrimaryXAxis->Stop = 1000;
    f.Graph->PrimaryYAxis->Stop = 10;
    // Each series has a single point, so a marker snapped to either has index 0.
    TRtPointSeries* a = f.AddSeries("A", {{400, 5}});
    TRtPointSeries* b = f.AddSeries("B", {{500, 8}});
    f.View.repaint();
    const QPointF pa = a->ToPixel(400, 5), pb = b->ToPixel(500, 8);
    // This is the distance in axis units, with X and Y mixed unscaled, while pixels measures the
    // distance on screen.
    auto data = [&](const QPointF& p, double x, double y) {
        return std::hypot(f.Graph->PrimaryXAxis->WorldToNumber(p.x()) - x,
                          f.Graph->PrimaryYAxis->WorldToNumber(p.y()) - y);
    };
    auto pixels = [](const QPointF& p, const QPointF& q) { return std::hypot(p.x() - q.x(), p.y() - q.y()); };
    auto* m = f.Add<TRtCrossHair>(100, 1);
    m->SnapToSeriesValues = true;
    // Beside B: B by either measure.
    f.Drag(m->HotPoint(), pb + QPointF(-4, -1));
    EXPECT_EQ(m->SnappedSeries(), b);
    EXPECT_EQ(m->SnappedIdx, 0);
    EXPECT_DOUBLE_EQ(m->X(), 500);
    EXPECT_DOUBLE_EQ(m->Y(), 8);
    // Below B at A's height: nearer to B in data, nearer to A on screen.
    const QPointF drop(std::round(pb.x()), std::round(pa.y()));
    ASSERT_LT(data(drop, 500, 8), data(drop, 400, 5));
    ASSERT_LT(pixels(drop, pa), pixels(drop, pb));
    f.Drag(m->HotPoint(), drop);
    EXPECT_EQ(m->SnappedSeries(), a);
    EXPECT_DOUBLE_EQ(m->X(), 400);
    EXPECT_DOUBLE_EQ(m->Y(), 5);
    // Bound to one series it keeps to that series.
    m->SnapToSingleSeries = true;
    f.Drag(m->HotPoint(), pb + QPointF(0, 1));
    EXPECT_EQ(m->SnappedSeries(), a);
    EXPECT_DOUBLE_EQ(m->X(), 400);
    // Without snapping it takes the pixel's values.
    m->SnapToSeriesValues = false;
    f.Drag(m->HotPoint(), pb + QPointF(0, 40));
    // An index of -1 means the marker is not snapped to any point.
    EXPECT_EQ(m->SnappedIdx, -1);
    EXPECT_NEAR(m->X(), 500, f.Graph->PrimaryXAxis->UnitsPerPixel());
    // Forty pixels lower on screen means a value below B's 8.
    EXPECT_LT(m->Y(), 8);
    // A vertical marker snaps to the nearest X only.
    auto* v = f.Add<TRtVerticalMarker>(100, 0);
    v->SnapToSeriesValues = true;
    f.Drag(v->HotPoint(), QPointF(pb.x() - 3, 20));
    EXPECT_EQ(v->SnappedSeries(), b);
    EXPECT_DOUBLE_EQ(v->X(), 500);
}

TEST(Marker, SnapsToCalculatedSeriesOnlyWhenAsked) {
    TViewGraph f;
    TRtPointSeries* s = f.AddSeries("A", {{10, 10}, {20, 20}, {90, 90}});
    s->Visible = true;
    // The regression is owned by s and reads the same X and Y vectors.
    auto* r = new TRtLinearRegression(s);
    r->setObjectName("S1R");
    r->SetXData(s->XData());
    r->SetYData(s->YData());
    f.View.repaint();
    // Without screen points for the regression there would be no line to drop the marker on.
    ASSERT_FALSE(r->ScreenPoints().empty());
    auto* m = f.Add<TRtCrossHair>(5, 95);
    m->SnapToSeriesValues = true;
    // A drop on the regression line far from every data point.
    const QPointF on = s->ToPixel(55, r->GetY(55));
    f.Drag(m->HotPoint(), on);
    // With only series values allowed, the marker still snaps to one of s's data points, so its
    // index is not negative.
    EXPECT_EQ(m->SnappedSeries(), s);
    EXPECT_GE(m->SnappedIdx, 0);
    m->SnapToFunctions = true;
    f.Drag(m->HotPoint(), on);
    // Once functions are allowed it snaps onto the calculated line, which has no point index. Its
    // Y may differ from the line by up to two pixels' worth of units.
    EXPECT_EQ(m->SnappedSeries(), r);
    EXPECT_EQ(m->SnappedIdx, -1);
    EXPECT_NEAR(m->Y(), r->GetY(m->X()), f.Graph->PrimaryYAxis->UnitsPerPixel() * 2);
}

// Screen Y grows downward, so a negative DY points up. The angle is in degrees counter-clockwise
// from +X, so (50, -50) gives 45 and (-50, 50) gives 225. The caption alignment changes with the
// quadrant: BottomLeft up to 90, BottomRight for 135 and 180, TopRight for 225 and 270, TopLeft at
// 315.
TEST(Marker, ArrowAngleAndLength) {
    struct TCase {
        int DX, DY;
        double Angle;
        RtText::TRtContentAlignment Align;
    };
    const TCase cases[] = {
        {50, -50, 45, RtText::BottomLeft},  {0, -50, 90, RtText::BottomLeft},  {-50, -50, 135, RtText::BottomRight},
        {-50, 0, 180, RtText::BottomRight}, {-50, 50, 225, RtText::TopRight},   {0, 50, 270, RtText::TopRight},
        {50, 50, 315, RtText::TopLeft},     {50, 0, 0, RtText::BottomLeft},
    };
    TLegendGraph f;
    auto* m = new TRtLabelWithArrowMarker(f.Graph);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Angle);
        m->SetArrowDeltaX(c.DX);
        m->SetArrowDeltaY(c.DY);
        EXPECT_NEAR(m->ArrowAngle(), c.Angle, 1e-9);
        EXPECT_NEAR(m->ArrowLength(), std::hypot(c.DX, c.DY), 1e-9);
        EXPECT_EQ(m->CaptionAlignment(), c.Align);
    }
    // Setting the angle keeps the length: (30, -40) has length 50, so angle 180 gives (-50, 0).
    m->SetArrowDeltaX(30);
    m->SetArrowDeltaY(-40);
    m->SetArrowAngle(180);
    EXPECT_EQ(m->ArrowDeltaX(), -50);
    EXPECT_EQ(m->ArrowDeltaY(), 0);
    // Setting the length keeps the angle, so 180 with length 20 gives (-20, 0), and angle 270 then
    // points down as (0, 20).
    m->SetArrowLength(20);
    EXPECT_EQ(m->ArrowDeltaX(), -20);
    m->SetArrowAngle(270);
    EXPECT_EQ(m->ArrowDeltaX(), 0);
    EXPECT_EQ(m->ArrowDeltaY(), 20);
}

TEST(Marker, LabelGeometry) {
    TLegendGraph f;
    f.Render();
    auto* m = new TRtLabelWithArrowMarker(f.Graph);
    m->SetXAxis(f.Graph->PrimaryXAxis);
    m->SetYAxis(f.Graph->PrimaryYAxis);
    m->SetX(50);
    m->SetY(50);
    m->Caption = "Drag to any place";
    m->Font->SetSize(10);
    // The space to border of 40 feeds the padding checked at the end.
    m->CaptionBackSpaceToBorder = 40;
    // The arrow head scales with the line width 2: barb 20 back and 8 aside, inset 16.
    m->Line->Width = 2;
    struct TCase {
        int DX, DY, Bent;
        bool Vertical;
        QPointF BentEnd;  // relative to the anchor
        int Corner;       // box corner on the bent end: 0 TL, 1 TR, 2 BL, 3 BR
    };
    // The bent end lies a further Bent pixels along the sign of DX, or along the sign of DY when
    // the caption is vertical. For example, (-40, 30) bent 20 gives (-60, 30), or (-40, 50) when
    // vertical. Corner is the caption box corner that sits on the bent end.
    const TCase cases[] = {
        {50, -50, 0, false, {50, -50}, 2},   {50, -50, 30, false, {80, -50}, 2},
        {-40, 30, 20, false, {-60, 30}, 1},  {-40, 30, 20, true, {-40, 50}, 1},
        {40, 0, 0, false, {40, 0}, 2},       {0, 40, 10, true, {0, 50}, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1,%2 bent %3").arg(c.DX).arg(c.DY).arg(c.Bent).toStdString());
        m->SetArrowDeltaX(c.DX);
        m->SetArrowDeltaY(c.DY);
        m->SetBentLength(c.Bent);
        m->CaptionVertical = c.Vertical;
        // Geometry is recomputed after the deltas, bent length and orientation change, before it
        // is read.
        m->UpdatePosition();
        const QPointF a = m->HotPoint();
        EXPECT_NEAR(m->ArrowEndPoint().x() - a.x(), c.DX, 1e-9);
        EXPECT_NEAR(m->ArrowEndPoint().y() - a.y(), c.DY, 1e-9);
        EXPECT_NEAR(m->BentEndPoint().x() - a.x(), c.BentEnd.x(), 1e-9);
        EXPECT_NEAR(m->BentEndPoint().y() - a.y(), c.BentEnd.y(), 1e-9);
        const QRectF box = m->CaptionBox();
        const QPointF corner[] = {box.topLeft(), box.topRight(), box.bottomLeft(), box.bottomRight()};
        EXPECT_NEAR(corner[c.Corner].x(), m->BentEndPoint().x(), 1e-9);
        EXPECT_NEAR(corner[c.Corner].y(), m->BentEndPoint().y(), 1e-9);
        // The head's tip is the anchor; its barbs lie l back and h aside (line width 2).
        const QPolygonF head = m->ArrowHead();
        // The points are barb, tip at the anchor, barb, and the inset on the leader.
        ASSERT_EQ(head.size(), 4);
        EXPECT_NEAR(head[1].x(), a.x(), 1e-9);
        EXPECT_NEAR(head[1].y(), a.y(), 1e-9);
        const double l = 10 * 2, h = 4 * 2, i = 8 * 2;
        EXPECT_NEAR(std::hypot(head[0].x() - a.x(), head[0].y() - a.y()), std::hypot(l, h), 1e-9);
        EXPECT_NEAR(std::hypot(head[2].x() - a.x(), head[2].y() - a.y()), std::hypot(l, h), 1e-9);
        EXPECT_NEAR(std::hypot(head[3].x() - a.x(), head[3].y() - a.y()), i, 1e-9);
        // The inset lies on the leader, towards the arrow end.
        const QPointF u = (m->ArrowEndPoint() - a) / std::hypot(c.DX, c.DY);
        EXPECT_NEAR(head[3].x(), a.x() + u.x() * i, 1e-9);
        EXPECT_NEAR(head[3].y(), a.y() + u.y() * i, 1e-9);
        // Everything lies inside the marker's rectangle; the hot delta is the anchor in it.
        const QRectF bounds = m->BoundsRect();
        EXPECT_TRUE(bounds.contains(box));
        EXPECT_TRUE(bounds.contains(head.boundingRect()));
        EXPECT_TRUE(bounds.contains(m->BentGripRect()));
        // HotDelta is the anchor's offset from the bounds' top-left corner.
        EXPECT_EQ(bounds.topLeft() + m->HotDelta(), a);
    }
    // Padding: 10 points x 40 x 0.02 = 8 pixels.
    EXPECT_DOUBLE_EQ(m->CaptionPadding(), 8);
    m->CaptionBackRounding = -25;
    EXPECT_DOUBLE_EQ(m->CaptionRadius(), 5);
}

// Each grip changes only its own part, and each drag leaves its own undo entry.
TEST(Marker, LabelGripsFollowDraggingOptions) {
    TViewGraph f;
    auto* m = f.Add<TRtLabelWithArrowMarker>(50, 50);
    m->Caption = "Note";
    f.View.repaint();
    // Arrow end: the deltas change, the anchor stays.
    f.Drag(m->ArrowEndPoint(), m->ArrowEndPoint() + QPointF(20, -10));
    EXPECT_EQ(m->ArrowDeltaX(), 70);
    EXPECT_EQ(m->ArrowDeltaY(), -60);
    EXPECT_DOUBLE_EQ(m->X(), 50);
    // Bent grip: the leader grows horizontally.
    const QPointF bent = m->BentGripRect().center() + QPointF(6, 0);
    f.Drag(bent, bent + QPointF(25, 3));
    EXPECT_EQ(m->BentLength(), 25);
    // Caption grip: the caption offsets.
    f.Drag(m->CaptionGripRect().center(), m->CaptionGripRect().center() + QPointF(7, 9));
    EXPECT_EQ(m->CaptionDeltaX, 7);
    EXPECT_EQ(m->CaptionDeltaY, 9);
    TRtUndoStack* stack = f.Graph->UndoStack();
    // After undoing, the arrow deltas are back at their defaults and the bent length and caption
    // offset are back at zero.
    EXPECT_EQ(stack->UndoCount(), 3);
    ASSERT_TRUE(stack->Undo(2));
    EXPECT_EQ(m->ArrowDeltaX(), 50);
    EXPECT_EQ(m->ArrowDeltaY(), -50);
    EXPECT_EQ(m->BentLength(), 0);
    EXPECT_EQ(m->CaptionDeltaX, 0);
    // Without the arrow-end option the press on the arrow end moves the whole label.
    m->DraggingOptions = TRtLabelWithArrowMarker::Hotspot;
    f.View.repaint();
    const QPointF end = m->ArrowEndPoint();
    f.Drag(end, end + QPointF(-30, 20));
    EXPECT_EQ(m->ArrowDeltaX(), 50);
    EXPECT_NEAR(m->HotPoint().x(), Pixel(f.Graph, 50, 50).x() - 30, 1e-6);
    // Without any option it ignores the mouse; the press zooms instead.
    m->DraggingOptions = {};
    const double x = m->X();
    // The press is 3 pixels beside the hot point, dragged down-right to (80, 80) away.
    f.Drag(m->HotPoint() + QPointF(3, 0), m->HotPoint() + QPointF(80, 80));
    EXPECT_DOUBLE_EQ(m->X(), x);
    EXPECT_TRUE(f.Graph->Zoomed());
}

// A horizontal line at Y 50 is drawn with or without clipping. At 150, outside the fixed 0 ... 100
// axis, clipping must leave nothing red.
TEST(Marker, LinePixelsAndClipToData) {
    struct TCase {
        double Y;
        bool Clip;
        bool LineExpected;
    };
    for (const TCase c : {TCase{50, false, true}, TCase{50, true, true}, TCase{150, true, false}}) {
        SCOPED_TRACE(c.Y);
        TLegendGraph f;
        f.Render();
        auto* m = new TRtHorizontalMarker(f.Graph);
        m->SetYAxis(f.Graph->PrimaryYAxis);
        m->SetY(c.Y);
        m->ClipToData = c.Clip;
        // These are opaque ARGB colours: red for the line and green for the caption background.
        m->Line->Color = 0xFFFF0000;
        m->Line->Width = 3;
        m->Caption = "Limit";
        m->CaptionBackColor = 0xFF00FF00;
        m->CaptionPosition = RtText::MiddleLeft;
        const QImage image = f.Render();
        const QRectF area = f.Graph->DrawingArea();
        const int y = static_cast<int>(std::floor(f.Graph->PrimaryYAxis->NumberToWorld(50)));
        // The colour tests leave a margin, so antialiased pixels still count.
        auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80; };
        auto green = [](QRgb p) { return qGreen(p) > 200 && qRed(p) < 80; };
        // The line's pixel row is searched within one pixel at the drawing area's horizontal
        // centre.
        EXPECT_EQ(PixelNear(image, QPoint(static_cast<int>(area.center().x()), y), 1, red), c.LineExpected);
        if (c.LineExpected) {
            // The caption box sits on the line at the left and interrupts it.
            const QRectF box = m->CaptionBox();
            EXPECT_NEAR(box.center().y(), f.Graph->PrimaryYAxis->NumberToWorld(50), 1);
            EXPECT_NEAR(box.left(), area.left(), 1e-9);
            // Either the box centre or a pixel just inside its top-left corner must be green,
            // since the text may cover the centre.
            EXPECT_TRUE(green(image.pixel(box.center().toPoint() + QPoint(0, 0))) ||
                        green(image.pixel(QPoint(static_cast<int>(box.left()) + 2, static_cast<int>(box.top()) + 2))));
            // Two pixels into the box on the line's row there is no red, because the box covers
            // the line.
            EXPECT_FALSE(red(image.pixel(QPoint(static_cast<int>(box.left()) + 2, y))));
        }
        // Nothing red anywhere when the line is clipped away.
        if (!c.LineExpected) {
            bool any = false;
            // A full scan stops at the first red pixel.
            for (int py = 0; py < image.height() && !any; ++py)
                for (int px = 0; px < image.width() && !any; ++px)
                    any = red(image.pixel(px, py));
            EXPECT_FALSE(any);
        }
    }
}

// Stored properties must come in exactly this order, the shared ones first, then each class's own.
TEST(Marker, PropertiesInKeyOrderAndCreation) {
    const QStringList common = {"Visible", "Hint", "ParentShowHint", "ShowHint", "ClipToData", "MouseDrag",
                                "StartMovingKeys", "SnappedSeries", "ForeColor", "Line", "Caption",
                                "CaptionVisible", "CaptionVertical", "CaptionDeltaX", "CaptionDeltaY",
                                "CaptionPosition", "Font", "CaptionBackColor", "CaptionBackGradient",
                                "CaptionBackFrame", "CaptionBackRaised", "CaptionBackLowered", "CaptionBackShadow",
                                "CaptionBackSpaceToBorder", "CaptionBackRounding"};
    struct TCase {
        const QMetaObject* Meta;
        QStringList Own;
        bool CaptionPositionInCommon;
    };
    const TCase cases[] = {
        {&TRtHorizontalMarker::staticMetaObject, {"YAxis", "Y"}, true},
        {&TRtVerticalMarker::staticMetaObject, {"XAxis", "X"}, true},
        {&TRtCrossHair::staticMetaObject, {"CrossHairCaptionPosition", "XAxis", "X", "YAxis", "Y"}, false},
        {&TRtLabelWithArrowMarker::staticMetaObject,
         {"HoverGrips", "DraggingOptions", "Arrow", "ArrowDeltaX", "ArrowDeltaY", "BentLength", "XAxis", "X", "YAxis",
          "Y"},
         false},
    };
    TLegendGraph f;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Meta->className());
        QStringList stored;
        // The loop starts after QObject's own properties, so objectName is left out.
        for (int i = QObject::staticMetaObject.propertyCount(); i < c.Meta->propertyCount(); ++i)
            if (c.Meta->property(i).isStored())
                stored.append(c.Meta->property(i).name());
        EXPECT_EQ(stored, common + c.Own);
        // Creating the marker through the meta-object with the graph as parent must register it
        // among the graph's markers.
        QObject* made = c.Meta->newInstance(Q_ARG(QObject*, f.Graph));
        ASSERT_NE(made, nullptr);
        bool positionStored = false;
        // IsCaptionPositionStored must be true only for the horizontal and vertical markers; the
        // other two have false in their cases.
        ASSERT_TRUE(QMetaObject::invokeMethod(made, "IsCaptionPositionStored", Q_RETURN_ARG(bool, positionStored)));
        EXPECT_EQ(positionStored, c.CaptionPositionInCommon);
        EXPECT_TRUE(f.Graph->Markers().contains(qobject_cast<TRtMovable*>(made)));
    }
    // A label's dragging options default to all four (15).
    TRtLabelWithArrowMarker label;
    EXPECT_EQ(label.property("DraggingOptions").toInt(), 15);
    EXPECT_EQ(label.property("StartMovingKeys").toInt(), 8);
    // A new label starts with arrow deltas (50, -50), the starting values the drag tests rely on.
    EXPECT_EQ(label.ArrowDeltaX(), 50);
    EXPECT_EQ(label.ArrowDeltaY(), -50);
}

TEST(Marker, HoverShowsGripsAndCursors) {
    TViewGraph f;
    auto* label = f.Add<TRtLabelWithArrowMarker>(30, 30);
    label->Caption = "Peak";
    auto* h = f.Add<TRtHorizontalMarker>(0, 80);
    f.View.repaint();
    // The pointer is moved, and a buttonless move event is also sent straight to the view.
    auto hover = [&](QPointF at) {
        QTest::mouseMove(&f.View, at.toPoint());
        QMouseEvent move(QEvent::MouseMove, at, f.View.mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&f.View, &move);
    };
    struct TCase {
        QPointF At;
        bool LabelHovered;
        Qt::CursorShape Shape;
    };
    // The arrow end gives a cross cursor, the caption grip a diagonal resize cursor and the
    // caption body a move cursor, all with the label hovered. The horizontal marker's line gives a
    // vertical resize cursor, and an empty corner the plain arrow.
    const TCase cases[] = {
        {label->ArrowEndPoint(), true, Qt::CrossCursor},
        {label->CaptionGripRect().center(), true, Qt::SizeFDiagCursor},
        {label->CaptionBox().center(), true, Qt::SizeAllCursor},
        {QPointF(f.Graph->DrawingArea().center().x(), h->HotPoint().y()), false, Qt::SizeVerCursor},
        {QPointF(f.Graph->DrawingArea().right() - 5, f.Graph->DrawingArea().bottom() - 5), false, Qt::ArrowCursor},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Shape));
        hover(c.At);
        EXPECT_EQ(label->Hovered(), c.LabelHovered);
        EXPECT_EQ(f.View.cursor().shape(), c.Shape);
    }
    // The arrow-end grip is drawn while hovered: a white square with a black outline.
    hover(label->CaptionBox().center());
    const QImage shown = f.Render();
    const QRectF grip = label->ArrowEndGrip();
    // While hovered, the grip's centre is pure white and its corner has a dark pixel within one
    // pixel. Once the pointer leaves, that outline is gone.
    EXPECT_EQ(shown.pixel(grip.center().toPoint()), qRgb(255, 255, 255));
    EXPECT_TRUE(PixelNear(shown, grip.topLeft().toPoint(), 1, [](QRgb c) { return qGray(c) < 60; }));
    hover(QPointF(f.Graph->DrawingArea().right() - 5, f.Graph->DrawingArea().bottom() - 5));
    const QImage hidden = f.Render();
    EXPECT_FALSE(PixelNear(hidden, grip.topLeft().toPoint(), 1, [](QRgb c) { return qGray(c) < 60; }));
}

// Escape during a drag must restore every coordinate and delta and leave no undo entry and no
// zoom. Each case also checks that the earlier cases left nothing behind.
TEST(Marker, EscapeCancelsADrag) {
    TViewGraph f;
    auto* label = f.Add<TRtLabelWithArrowMarker>(30, 30);
    auto* v = f.Add<TRtVerticalMarker>(60, 0);
    TRtUndoStack* stack = f.Graph->UndoStack();
    struct TCase {
        QPointF From;
        QPointF By;
    };
    // The cases drag the vertical marker's body, the label's arrow end and the label's anchor.
    const TCase cases[] = {{v->BoundsRect().center(), {50, 0}},
                           {label->ArrowEndPoint(), {30, 30}},
                           {label->HotPoint(), {-20, 40}}};
    for (const TCase& c : cases) {
        const QPoint from = c.From.toPoint(), to = (c.From + c.By).toPoint();
        QTest::mousePress(&f.View, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(&f.View, to);
        // The checks are made mid-drag, so the escape has a real change to undo.
        EXPECT_TRUE(v->Dragging() || label->Dragging());
        EXPECT_TRUE(v->X() != 60 || label->ArrowDeltaX() != 50 || label->X() != 30);
        QTest::keyClick(&f.View, Qt::Key_Escape);
        QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::NoModifier, to);
        EXPECT_DOUBLE_EQ(v->X(), 60);
        EXPECT_DOUBLE_EQ(label->X(), 30);
        EXPECT_DOUBLE_EQ(label->Y(), 30);
        EXPECT_EQ(label->ArrowDeltaX(), 50);
        EXPECT_EQ(label->ArrowDeltaY(), -50);
        EXPECT_EQ(stack->UndoCount(), 0);
        EXPECT_FALSE(f.Graph->Zoomed());
    }
}

TEST(Marker, SnappedMarkersFollowInsertedAndDeletedPoints) {
    TLegendGraph f;
    TRtPointSeries* s = f.AddSeries("A", {{10, 10}, {20, 20}, {30, 30}, {40, 40}});
    f.Render();
    // Each crosshair is bound directly to a point index of s. A QPointer reveals when the marker
    // has been deleted.
    auto snapped = [&](int index) {
        auto* m = new TRtCrossHair(f.Graph);
        m->SetSnappedSeries(s);
        m->SnappedIdx = index;
        return QPointer<TRtCrossHair>(m);
    };
    QPointer<TRtCrossHair> at1 = snapped(1), at2 = snapped(2), at3 = snapped(3);
    // A point inserted before index 2 (into both vectors) moves the later ones once.
    s->XData()->Insert(2, 15);
    s->YData()->Insert(2, 15);
    EXPECT_EQ(at1->SnappedIdx, 1);
    EXPECT_EQ(at2->SnappedIdx, 3);
    EXPECT_EQ(at3->SnappedIdx, 4);
    // Deleting the point of one unsnaps it; with linked markers it is removed.
    s->XData()->Delete(3);
    s->YData()->Delete(3);
    EXPECT_EQ(at2->SnappedIdx, -1);
    EXPECT_EQ(at2->SnappedSeries(), nullptr);
    EXPECT_EQ(at3->SnappedIdx, 3);
    // Deleting with linked markers takes at1 out of the graph's markers at once. The object itself
    // is only gone after the deferred deletes are processed.
    s->XData()->Delete(1, true);
    s->YData()->Delete(1, true);
    EXPECT_FALSE(f.Graph->Markers().contains(at1.data()));
    EXPECT_EQ(at3->SnappedIdx, 2);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(at1.isNull());
    // Clearing with linked markers removes the rest of the snapped ones.
    s->XData()->Clear(true);
    s->YData()->Clear(true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(at3.isNull());
    EXPECT_FALSE(at2.isNull()); // not snapped any more
}

// A press and release without movement must call OnClick and must not report a move or leave an
// undo entry; a 10 pixel drag does both once.
TEST(Marker, AClickIsNoMoveButReportsTheClick) {
    TViewGraph f;
    auto* label = f.Add<TRtLabelWithArrowMarker>(30, 30);
    label->Caption = "Click me";
    f.View.repaint();
    int clicks = 0, moves = 0;
    label->OnClick = [&](TRtMovable*) { ++clicks; };
    label->OnMarkerMoved = [&](TRtMovable*) { ++moves; };
    QTest::mouseClick(&f.View, Qt::LeftButton, Qt::NoModifier, label->CaptionBox().center().toPoint());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(f.Graph->UndoStack()->UndoCount(), 0);
    f.Drag(label->CaptionBox().center(), label->CaptionBox().center() + QPointF(10, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(f.Graph->UndoStack()->UndoCount(), 1);
}

// A vertical marker at X 50 keeps its data position when the graph is resized. Its hot point and
// red line follow the axis pixel for 50 in each size.
TEST(Marker, KeepsItsDataPositionAndClipsLabelsToData) {
    TLegendGraph f;
    auto* v = new TRtVerticalMarker(f.Graph);
    v->SetXAxis(f.Graph->PrimaryXAxis);
    v->SetX(50);
    v->Line->Color = 0xFFFF0000;
    v->Line->Width = 3;
    auto red = [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 80 && qBlue(p) < 80; };
    for (QSize size : {QSize(600, 400), QSize(300, 500)}) {
        SCOPED_TRACE(size.width());
        f.Graph->SetSize(size);
        const QImage image = f.Render();
        const double x = f.Graph->PrimaryXAxis->NumberToWorld(50);
        EXPECT_DOUBLE_EQ(v->HotPoint().x(), x);
        EXPECT_TRUE(PixelNear(image, QPoint(static_cast<int>(x), static_cast<int>(f.Graph->DrawingArea().center().y())), 1, red));
    }
    // A label whose caption reaches beyond the data area: cut there with ClipToData.
    f.Graph->SetSize(QSize(600, 400));
    auto* label = new TRtLabelWithArrowMarker(f.Graph);
    label->SetXAxis(f.Graph->PrimaryXAxis);
    label->SetYAxis(f.Graph->PrimaryYAxis);
    label->SetX(80);
    label->SetY(80);
    label->Caption = "Far beyond the edge";
    // With a negative DX and, below, a negative DY, the arrow points up-left, so the caption lies
    // above and to the left of the anchor.
    label->SetArrowDeltaX(-60);
    label->CaptionBackColor = 0xFF0000FF;
    auto blue = [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 80 && qGreen(p) < 80; };
    f.Render();
    // The caption's lower edge a few pixels inside the data area's top.
    label->SetArrowDeltaY(static_cast<int>(std::lround(f.Graph->DrawingArea().top() + 6 - label->HotPoint().y())));
    for (bool clip : {false, true}) {
        SCOPED_TRACE(clip);
        label->ClipToData = clip;
        const QImage image = f.Render();
        const QRectF area = f.Graph->DrawingArea();
        const QRectF box = label->CaptionBox();
        // The box must start above the data area, and its left column must fall inside the area
        // horizontally, or the probes would test nothing.
        ASSERT_LT(box.top(), area.top());
        ASSERT_TRUE(area.contains(QPointF(box.left() + 3, area.center().y())));
        // The probes lie 2 pixels above and 2 pixels below the data area's top edge, in the same
        // column.
        const QPoint outside(static_cast<int>(box.left()) + 3, static_cast<int>(std::floor(area.top())) - 2);
        const QPoint inside(static_cast<int>(box.left()) + 3, static_cast<int>(std::ceil(area.top())) + 2);
        ASSERT_LT(outside.y(), box.bottom());
        EXPECT_EQ(blue(image.pixel(outside)), !clip);
        // Inside the area the caption stays blue whether clipped or not, unless the box ends above
        // the area.
        EXPECT_TRUE(box.bottom() < area.top() || blue(image.pixel(inside)));
    }
}
