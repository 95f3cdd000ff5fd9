/*
 * Tests the layout, item list, placement, painting, mouse dragging and undo of TRtLegend on graphs
 * built by TLegendGraph. Geometry runs Layout and collects, for each item, the sample rectangle
 * and caption anchor in the legend's own coordinates, so layout tests compare these numbers
 * directly, mostly as differences against a base layout. Painting tests render the whole graph to
 * an image and sample pixels in the legend's box, on its edges or near its captions. Drag tests
 * use TViewLegend, a shown 600 by 400 view with a floating legend at (50, 40), and check Left, Top
 * and the graph's undo stack after each gesture.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <cmath>

#include "legendfixture.h"
#include "rtgraphview.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtundo.h"

namespace {
// The legend's geometry after a layout.
struct TGeometry {
    // Width and Height are the legend's outer size; Samples and Anchors hold one entry per item,
    // in the order of Items().
    int Width = 0, Height = 0;
    std::vector<QRectF> Samples;
    std::vector<QPointF> Anchors;
};

// Layout must run first, because the sizes and item rectangles read below come from it.
TGeometry Geometry(TRtLegend* legend) {
    legend->Layout();
    TGeometry g{legend->Width(), legend->Height(), {}, {}};
    for (int i = 0; i < legend->Items().size(); ++i) {
        g.Samples.push_back(legend->ItemSampleRect(i));
        g.Anchors.push_back(legend->ItemCaptionAnchor(i));
    }
    return g;
}

// A floating legend over n series that all read "Item" (equal caption widths).
struct TLegendFixture : TLegendGraph {
    // The legend floats, so its layout is not tied to a docked place.
    TRtLegend* Legend;
    // Equal captions give every item the same caption width, so one capW holds for every column.
    explicit TLegendFixture(int n) {
        for (int i = 0; i < n; ++i)
            AddSeries("Item");
        Legend = new TRtLegend(Graph);
        Legend->setObjectName("L");
        Legend->SetPosition(TRtLegend::FreeFloating);
    }
};
} // namespace

TEST(Legend, ByColumnDistances) {
    TLegendFixture f(3);
    f.Legend->ItemsOrder = TRtLegend::ByColumn;
    const TGeometry base = Geometry(f.Legend);
    ASSERT_EQ(base.Samples.size(), 3u);
    // B is the border distance, and S is the sample width of 80 plus the 4 pixel distance to the
    // caption, as the checks below confirm.
    const double B = 8, S = 80 + 4;
    // The step between caption anchors, less the 3 pixel line distance, is the height of one line.
    const double lineH = base.Anchors[1].y() - base.Anchors[0].y() - 3;
    // The width minus both borders and the sample part leaves the caption width.
    const double capW = base.Width - 2 * B - S;
    EXPECT_GT(capW, 10);
    EXPECT_GE(lineH, f.Legend->EffectiveItemHeight());
    for (int i = 0; i < 3; ++i) {
        EXPECT_DOUBLE_EQ(base.Samples[i].left(), B);
        EXPECT_DOUBLE_EQ(base.Samples[i].width(), 80);
        EXPECT_DOUBLE_EQ(base.Anchors[i].x(), B + S);
        // Sample centred on its line.
        EXPECT_NEAR(base.Samples[i].center().y(), base.Anchors[i].y(), 1e-9);
    }
    // Three lines and two gaps of 3 pixels between the borders; with a lineH of 20 this would be
    // 16 + 60 + 6 = 82.
    EXPECT_NEAR(base.Height, 2 * B + 3 * lineH + 2 * 3, 1);

    // Each case changes one distance on a fresh legend and gives the expected change in width,
    // height, first sample left, first anchor x and line step.
    struct TCase {
        const char* Name;
        std::function<void(TRtLegend*)> Change;
        double DWidth, DHeight, DSampleLeft, DAnchorX, DLineStep;
    };
    // The border counts on both sides, so +5 adds 10 to width and height; +2 between lines adds 4
    // over the two gaps of three lines; the column distance changes nothing with a single column.
    const TCase cases[] = {
        {"DistanceToBorder +5", [](TRtLegend* l) { l->DistanceToBorder += 5; }, 10, 10, 5, 5, 0},
        {"ItemWidth +20", [](TRtLegend* l) { l->ItemWidth += 20; }, 20, 0, 0, 20, 0},
        {"DistanceItemCaption +6", [](TRtLegend* l) { l->DistanceItemCaption += 6; }, 6, 0, 0, 6, 0},
        {"DistanceBetweenLines +2", [](TRtLegend* l) { l->DistanceBetweenLines += 2; }, 0, 4, 0, 0, 2},
        {"DistanceBetweenColumns (one column)", [](TRtLegend* l) { l->DistanceBetweenColumns += 30; }, 0, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh fixture for each case keeps the changes from adding up.
        TLegendFixture g(3);
        g.Legend->ItemsOrder = TRtLegend::ByColumn;
        c.Change(g.Legend);
        const TGeometry r = Geometry(g.Legend);
        EXPECT_EQ(r.Width - base.Width, c.DWidth);
        EXPECT_EQ(r.Height - base.Height, c.DHeight);
        EXPECT_DOUBLE_EQ(r.Samples[0].left() - base.Samples[0].left(), c.DSampleLeft);
        EXPECT_DOUBLE_EQ(r.Anchors[0].x() - base.Anchors[0].x(), c.DAnchorX);
        EXPECT_DOUBLE_EQ((r.Anchors[1].y() - r.Anchors[0].y()) - (base.Anchors[1].y() - base.Anchors[0].y()),
                         c.DLineStep);
    }

    // Two columns of two: the second column starts right of the first caption.
    TLegendFixture two(4);
    two.Legend->ItemsOrder = TRtLegend::ByColumn;
    // Four items by column in two columns: items 0 and 1 fill the first column and 2 and 3 the
    // second, on the same lines.
    two.Legend->Columns = 2;
    const TGeometry c2 = Geometry(two.Legend);
    EXPECT_DOUBLE_EQ(c2.Anchors[0].y(), c2.Anchors[2].y());
    EXPECT_DOUBLE_EQ(c2.Anchors[1].y(), c2.Anchors[3].y());
    EXPECT_GT(c2.Anchors[1].y(), c2.Anchors[0].y());
    // The second column starts after one full item width capW + S and the 10 pixel column
    // distance.
    EXPECT_DOUBLE_EQ(c2.Samples[2].left(), B + capW + S + 10);
    EXPECT_DOUBLE_EQ(c2.Samples[0].left(), B);
    // The box holds both columns and the distance between them.
    EXPECT_EQ(c2.Width, 2 * B + 2 * (capW + S) + 10);
    // Two lines with one 3 pixel gap between them.
    EXPECT_NEAR(c2.Height, 2 * B + 2 * lineH + 3, 1);
}

TEST(Legend, ByRowRowsAndCentring) {
    // RowOfItem gives the expected row of each of the five items for the Rows value.
    struct TCase {
        int Rows;
        std::vector<int> RowOfItem;
    };
    const TCase cases[] = {
        {2, {0, 0, 1, 1, 2}}, // rows of 2, 2 and 1
        {5, {0, 1, 2, 3, 4}}, // one item per row
        {1, {0, 0, 0, 0, 0}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Rows);
        TLegendFixture f(5);
        f.Legend->ItemsOrder = TRtLegend::ByRow;
        f.Legend->Rows = c.Rows;
        const TGeometry g = Geometry(f.Legend);
        ASSERT_EQ(g.Anchors.size(), 5u);
        for (int i = 1; i < 5; ++i) {
            // Items in the same row share a caption line, and a new row lies lower.
            if (c.RowOfItem[i] == c.RowOfItem[i - 1]) {
                EXPECT_DOUBLE_EQ(g.Anchors[i].y(), g.Anchors[i - 1].y());
                // Along the row: caption width + sample + caption distance + column distance.
                EXPECT_GT(g.Samples[i].left(), g.Samples[i - 1].left() + 84 + 10);
            } else {
                EXPECT_GT(g.Anchors[i].y(), g.Anchors[i - 1].y());
            }
        }
    }
    // Rows of 2, 2, 1: the last row is centred in the box.
    TLegendFixture f(5);
    f.Legend->ItemsOrder = TRtLegend::ByRow;
    f.Legend->Rows = 2;
    const TGeometry g = Geometry(f.Legend);
    // Step between neighbours in a row; the lone last item sits half a step right of the first,
    // which centres it.
    const double step = g.Samples[1].left() - g.Samples[0].left(); // capW + S + column distance
    EXPECT_DOUBLE_EQ(g.Samples[0].left(), 8);
    EXPECT_DOUBLE_EQ(g.Samples[4].left(), 8 + step / 2);
    // The box spans two items and one column distance; two steps hold two column distances, so 10
    // is taken off.
    EXPECT_DOUBLE_EQ(g.Width, 2 * 8 + 2 * step - 10);
}

TEST(Legend, ItemsOrderMergedAndExcluded) {
    TLegendGraph f;
    TRtPointSeries* a = f.AddSeries("A");
    TRtPointSeries* b = f.AddSeries("B");
    TRtPointSeries* c = f.AddSeries("C");
    TRtPointSeries* d = f.AddSeries("D");
    TRtPointSeries* e = f.AddSeries("E");
    auto* legend = new TRtLegend(f.Graph);
    // C first by its path, then the others in order.
    legend->ItemsOrderList = {"G.S3", "G.S5"};
    e->IncludeInLegend = false; // listed, but excluded
    b->MergeLegendItemWith = a; // drawn in A's item
    d->Visible = false;
    legend->Layout();
    // E is excluded, B is drawn in A's item and D is hidden, which leaves C and then A.
    EXPECT_EQ(legend->Items(), (QList<TRtSeries*>{c, a}));
    // A hidden series that a visible one merges into keeps its item.
    a->Visible = false;
    legend->Layout();
    EXPECT_EQ(legend->Items(), (QList<TRtSeries*>{c, a}));
    b->Visible = false;
    legend->Layout();
    // Once B is hidden too, A's item has no visible series and drops out.
    EXPECT_EQ(legend->Items(), (QList<TRtSeries*>{c}));
    // The item height follows the largest symbol.
    c->PointSymbol->Size = 30;
    legend->Layout();
    // A 30 pixel symbol gives an item height of 31; a larger ItemHeight of 40 is then used
    // instead.
    EXPECT_DOUBLE_EQ(legend->EffectiveItemHeight(), 31);
    EXPECT_DOUBLE_EQ(legend->ItemSampleRect(0).height(), 31);
    legend->ItemHeight = 40;
    legend->Layout();
    EXPECT_DOUBLE_EQ(legend->EffectiveItemHeight(), 40);
    // The caption event replaces the caption.
    legend->OnGetLegendItemCaption = [](TRtCustomLegend*, TRtSeries* s, QString& caption) { caption = s->objectName(); };
    legend->Layout();
    EXPECT_EQ(legend->ItemCaption(0), "S3");
}

TEST(Legend, MergedItemDrawsBothSeries) {
    TLegendGraph f;
    // A is opaque red and B opaque green, both with symbols off and a 3 pixel line, so the sample
    // shows only lines.
    TRtPointSeries* a = f.AddSeries("A", {}, 0xFFFF0000);
    TRtPointSeries* b = f.AddSeries("B", {}, 0xFF00C000);
    for (TRtPointSeries* s : {a, b}) {
        s->PointSymbol->Visible = false;
        s->Line->Width = 3;
    }
    b->MergeLegendItemWith = a;
    auto* legend = new TRtLegend(f.Graph);
    legend->SetPosition(TRtLegend::FreeFloating);
    legend->SetLeft(100);
    legend->SetTop(100);
    const QImage image = f.Render();
    ASSERT_EQ(legend->Items().size(), 1);
    // The sample rectangle is in legend coordinates, and the legend's place (100, 100) moves it
    // into image coordinates.
    const QRectF sample = legend->ItemSampleRect(0).translated(100, 100);
    const QPoint mid = sample.center().toPoint();
    // Both are drawn across the same sample: the later one (B) on top.
    EXPECT_TRUE(PixelNear(image, mid, 1, [](QRgb c) { return qGreen(c) > 150 && qRed(c) < 100; }));
    b->MergeLegendItemWith = nullptr;
    // Unmerged and hidden, B leaves A's sample red.
    b->Visible = false;
    const QImage only = f.Render();
    EXPECT_TRUE(PixelNear(only, mid, 1, [](QRgb c) { return qRed(c) > 200 && qGreen(c) < 100; }));
}

TEST(Legend, PositionsSetOrderAndPlace) {
    using P = TRtLegend;
    // Side is the graph edge the legend must touch, and Along says where its centre or top is
    // expected along that edge.
    struct TCase {
        P::TPosition Position;
        P::TItemsOrder Order;
        int Side; // 0 bottom, 1 left, 2 top, 3 right
        int Along; // 0 centre of graph, 1 centre of axis, 2 top of axis
    };
    const TCase cases[] = {
        {P::BottomCenterOfGraph, P::ByRow, 0, 0},  {P::BottomCenterOfAxis, P::ByRow, 0, 1},
        {P::LeftCenterOfGraph, P::ByColumn, 1, 0}, {P::LeftCenterOfAxis, P::ByColumn, 1, 1},
        {P::LeftTopOfAxis, P::ByColumn, 1, 2},     {P::TopCenterOfGraph, P::ByRow, 2, 0},
        {P::TopCenterOfAxis, P::ByRow, 2, 1},      {P::RightCenterOfGraph, P::ByColumn, 3, 0},
        {P::RightCenterOfAxis, P::ByColumn, 3, 1}, {P::RightTopOfAxis, P::ByColumn, 3, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Position));
        TLegendGraph f;
        f.AddSeries("First", {{10, 10}, {90, 90}});
        f.AddSeries("Second", {{10, 90}, {90, 10}});
        auto* legend = new TRtLegend(f.Graph);
        legend->SetPosition(P::FreeFloating);
        // Starting from the opposite order shows that SetPosition itself sets the expected order.
        legend->ItemsOrder = c.Order == P::ByRow ? P::ByColumn : P::ByRow;
        legend->SetPosition(c.Position);
        EXPECT_EQ(legend->ItemsOrder, c.Order);
        // Rendering lays out the graph so that BoundsRect and DrawingArea are current.
        f.Render();
        const QRect r = legend->BoundsRect();
        const QRectF area = f.Graph->DrawingArea();
        const int W = f.Graph->Width(), H = f.Graph->Height();
        switch (c.Side) {
        case 0:
            // On each side the legend touches the graph's edge and lies wholly outside the drawing
            // area.
            EXPECT_EQ(r.top() + r.height(), H);
            EXPECT_LE(area.bottom(), r.top());
            break;
        case 1:
            EXPECT_EQ(r.left(), 0);
            EXPECT_LE(r.left() + r.width(), area.left());
            break;
        case 2:
            EXPECT_EQ(r.top(), 0);
            EXPECT_LE(r.top() + r.height(), area.top());
            break;
        default:
            EXPECT_EQ(r.left() + r.width(), W);
            EXPECT_GE(r.left(), area.right());
            break;
        }
        // The centre along the edge; for example, a bottom legend 200 wide at left 150 has its
        // centre at 250, compared with half the graph, the area's centre, or the area's top.
        const bool horizontal = c.Side == 0 || c.Side == 2;
        const double centre = horizontal ? r.left() + r.width() / 2.0 : r.top() + r.height() / 2.0;
        if (c.Along == 0)
            EXPECT_NEAR(centre, (horizontal ? W : H) / 2.0, 1);
        else if (c.Along == 1)
            EXPECT_NEAR(centre, horizontal ? area.center().x() : area.center().y(), 1);
        else
            EXPECT_NEAR(r.top(), area.top(), 1);
    }
    // Floating keeps the order it has, and the data area keeps its size.
    TLegendGraph f;
    f.AddSeries("First");
    f.Render();
    const QRectF before = f.Graph->DrawingArea();
    auto* legend = new TRtLegend(f.Graph);
    legend->SetPosition(P::FreeFloating);
    legend->ItemsOrder = P::ByRow;
    legend->SetPosition(P::FreeFloating);
    EXPECT_EQ(legend->ItemsOrder, P::ByRow);
    f.Render();
    // A floating legend lies over the graph and leaves the drawing area at the size it had without
    // a legend.
    EXPECT_EQ(f.Graph->DrawingArea(), before);
}

TEST(Legend, TitleWiderThanItemsShiftsThem) {
    for (auto align : {TRtLegend::CaptionLeft, TRtLegend::CaptionCenter, TRtLegend::CaptionRight}) {
        SCOPED_TRACE(static_cast<int>(align));
        // A legend without a title gives the item positions to compare against.
        TLegendFixture plain(1);
        const TGeometry items = Geometry(plain.Legend);
        TLegendFixture f(1);
        f.Legend->Caption = "A rather long legend title";
        f.Legend->CaptionVisible = true;
        f.Legend->CaptionAlignment = align;
        f.Legend->CaptionDistanceBefore = 2;
        const TGeometry g = Geometry(f.Legend);
        // The extra width the title adds; items shift by all of it for right alignment, by half
        // for centre and not at all for left.
        const double diff = g.Width - items.Width;
        ASSERT_GT(diff, 0);
        const double shift = align == TRtLegend::CaptionRight ? diff : align == TRtLegend::CaptionCenter ? diff / 2 : 0;
        // A tolerance of 0.51 allows for half-pixel rounding of the centred shift.
        EXPECT_NEAR(g.Samples[0].left(), items.Samples[0].left() + shift, 0.51);
        EXPECT_GT(g.Anchors[0].y(), items.Anchors[0].y());
        const QPointF t = f.Legend->TitleAnchor();
        // The title's top sits at the border distance of 8 plus CaptionDistanceBefore of 2.
        EXPECT_DOUBLE_EQ(t.y(), 8 + 2);
        EXPECT_DOUBLE_EQ(t.x(), align == TRtLegend::CaptionLeft ? 8 : align == TRtLegend::CaptionRight ? g.Width - 8 : g.Width / 2.0);
    }
}

TEST(Legend, BoxPixelsFrameAndShadow) {
    struct TCase {
        TRtColor Back;
        bool ShadowExpected;
    };
    // An opaque yellow back, where a shadow is expected, and a translucent one with alpha 0x64,
    // where none is.
    for (const TCase c : {TCase{0xFFFFFF00, true}, TCase{0x64FFFF00, false}}) {
        SCOPED_TRACE(c.ShadowExpected);
        TLegendGraph f;
        f.AddSeries("Item");
        auto* legend = new TRtLegend(f.Graph);
        legend->SetPosition(TRtLegend::FreeFloating);
        legend->SetLeft(200);
        legend->SetTop(150);
        legend->BackColor = c.Back;
        legend->Frame->Color = 0xFF0000FF;
        legend->Frame->Width = 2;
        legend->DropShadow = true;
        const QImage image = f.Render();
        const QRectF box = legend->BoxRect().translated(200, 150);
        // The shadow makes the legend 5 pixels wider and 4 taller than its box.
        EXPECT_EQ(legend->Width() - box.width(), c.ShadowExpected ? 5 : 0);
        EXPECT_EQ(legend->Height() - box.height(), c.ShadowExpected ? 4 : 0);
        // Inside: the back colour over white; on the edge: the frame.
        const QRgb inside = image.pixel(QPoint(static_cast<int>(box.left()) + 4, static_cast<int>(box.center().y())));
        EXPECT_GT(qRed(inside), 240);
        EXPECT_GT(qGreen(inside), 240);
        // Over white, the translucent back with alpha 100 of 255 leaves blue near 255 × 155 / 255
        // = 155, below 170.
        EXPECT_LT(qBlue(inside), c.ShadowExpected ? 10 : 170);
        const QRgb edge = image.pixel(QPoint(static_cast<int>(box.left()), static_cast<int>(box.center().y())));
        EXPECT_GT(qBlue(edge), 200);
        EXPECT_LT(qRed(edge), 60);
        // Below the box's lower right: the shadow, or white without it.
        const QRgb below = image.pixel(QPoint(static_cast<int>(box.right()) + 1, static_cast<int>(box.bottom()) + 2));
        if (c.ShadowExpected)
            EXPECT_LT(qRed(below), 200);
        else
            EXPECT_EQ(below, qRgb(255, 255, 255));
    }
    // Rounded corners leave the corner pixel of the box unpainted.
    TLegendGraph f;
    f.AddSeries("Item");
    auto* legend = new TRtLegend(f.Graph);
    legend->SetPosition(TRtLegend::FreeFloating);
    legend->SetLeft(200);
    legend->SetTop(150);
    legend->BackColor = 0xFFFF0000;
    legend->Frame->Visible = false;
    // With 12 pixel rounding the corner pixel (200, 150) stays white, while (206, 156), 6 pixels
    // in, is red.
    legend->CornerRounding = 12;
    const QImage image = f.Render();
    EXPECT_EQ(image.pixel(200, 150), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(206, 156), qRgb(255, 0, 0));
}

namespace {
// A shown 600 by 400 view with one series and a floating legend at (50, 40), for mouse tests on
// the legend.
struct TViewLegend : TLegendGraph {
    TRtGraphView View{Graph};
    TRtLegend* Legend;
    TViewLegend() {
        AddSeries("Item", {{10, 10}, {90, 90}});
        Legend = new TRtLegend(Graph);
        Legend->setObjectName("L");
        Legend->SetPosition(TRtLegend::FreeFloating);
        Legend->SetLeft(50);
        Legend->SetTop(40);
        View.resize(600, 400);
        View.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&View));
        View.repaint();
    }
    void Drag(QPoint from, QPoint to, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QTest::mousePress(&View, Qt::LeftButton, mods, from);
        QTest::mouseMove(&View, (from + to) / 2);
        QTest::mouseMove(&View, to);
        QTest::mouseRelease(&View, Qt::LeftButton, mods, to);
        View.repaint();
    }
};
} // namespace

TEST(Legend, FreeFloatingDragAndUndo) {
    TViewLegend f;
    TRtUndoStack* stack = f.Graph->UndoStack();
    const QPoint inside(f.Legend->Left() + 10, f.Legend->Top() + 10);
    // The press lands 10 pixels inside the legend, and the drag moves it by (100, 60) to (150,
    // 100).
    f.Drag(inside, inside + QPoint(100, 60));
    EXPECT_EQ(f.Legend->Left(), 150);
    EXPECT_EQ(f.Legend->Top(), 100);
    EXPECT_FALSE(f.Graph->Zoomed()); // the press went to the legend, not to zooming
    ASSERT_EQ(stack->UndoList(), QStringList{"Legend position"});
    // Beyond the graph: the box stays on it.
    f.Drag(QPoint(160, 110), QPoint(900, 900));
    EXPECT_EQ(f.Legend->Left() + f.Legend->Width(), 600);
    EXPECT_EQ(f.Legend->Top() + f.Legend->Height(), 400);
    EXPECT_EQ(stack->UndoCount(), 2);
    // Undo(1) brings the legend back to its first place (50, 40).
    ASSERT_TRUE(stack->Undo(1));
    EXPECT_EQ(f.Legend->Left(), 50);
    EXPECT_EQ(f.Legend->Top(), 40);
    // Another shift state does not move it.
    const QPoint again(60, 50);
    // With Control held, the drag does not move the legend.
    f.Drag(again, again + QPoint(80, 80), Qt::ControlModifier);
    EXPECT_EQ(f.Legend->Left(), 50);
    // A docked legend is not dragged.
    f.Legend->SetPosition(TRtLegend::BottomCenterOfGraph);
    f.View.repaint();
    const QPoint docked(f.Legend->Left() + 5, f.Legend->Top() + 5);
    const QRect before = f.Legend->BoundsRect();
    // The drag starts on the docked legend, yet its bounds stay as they were.
    f.Drag(docked, docked + QPoint(-100, -100));
    EXPECT_EQ(f.Legend->BoundsRect(), before);
}

TEST(Legend, AFloatingBoxStaysOnAGraphTooSmallForItsPlace) {
    TViewLegend f;
    TRtUndoStack* stack = f.Graph->UndoStack();
    // Cleared so that only the gestures below count.
    stack->Clear();
    // At (560, 380) the box would reach past the 600 by 400 graph.
    f.Legend->SetLeft(560);
    f.Legend->SetTop(380);
    f.View.repaint();
    const int w = f.Legend->Width(), h = f.Legend->Height();
    ASSERT_GT(w, 20);
    // Shown against the right and bottom edges; the stored place is kept.
    EXPECT_EQ(f.Legend->ShownPosition(), QPoint(600 - w, 400 - h));
    EXPECT_EQ(f.Legend->Left(), 560);
    // A click on the shown box changes nothing and leaves no undo entry.
    const QPoint shown = f.Legend->ShownPosition() + QPoint(5, 5);
    f.Drag(shown, shown);
    EXPECT_EQ(f.Legend->Left(), 560);
    EXPECT_EQ(f.Legend->Top(), 380);
    EXPECT_EQ(stack->UndoCount(), 0);
    // A drag moves the box from where it shows.
    f.Drag(shown, shown + QPoint(-100, -50));
    EXPECT_EQ(f.Legend->Left(), 600 - w - 100);
    EXPECT_EQ(f.Legend->Top(), 400 - h - 50);
    ASSERT_TRUE(stack->Undo());
    EXPECT_EQ(f.Legend->Left(), 560);
    // A graph large enough shows the box at its stored place again.
    f.View.resize(800, 600);
    f.View.repaint();
    EXPECT_EQ(f.Legend->ShownPosition(), QPoint(560, 380));
}

TEST(Legend, LeavingFreeFloatingIsOneUndoGroup) {
    TLegendGraph f;
    f.AddSeries("Item");
    auto* legend = new TRtLegend(f.Graph);
    legend->setObjectName("L");
    legend->SetPosition(TRtLegend::FreeFloating);
    legend->ItemsOrder = TRtLegend::ByColumn;
    legend->SetLeft(77);
    legend->SetTop(33);
    TRtUndoStack* stack = f.Graph->UndoStack();
    // Cleared so that the single entry checked below comes from SetPosition.
    stack->Clear();
    // Docking switches the order to ByRow and, once rendered, changes the place; all of it is one
    // undo entry.
    legend->SetPosition(TRtLegend::TopCenterOfAxis);
    EXPECT_EQ(legend->ItemsOrder, TRtLegend::ByRow);
    f.Render();
    EXPECT_NE(legend->Left(), 77);
    ASSERT_EQ(stack->UndoList(), QStringList{"Legend position"});
    // Undo restores the floating position, the order and the place together.
    ASSERT_TRUE(stack->Undo());
    EXPECT_EQ(legend->Position(), TRtLegend::FreeFloating);
    EXPECT_EQ(legend->ItemsOrder, TRtLegend::ByColumn);
    EXPECT_EQ(legend->Left(), 77);
    EXPECT_EQ(legend->Top(), 33);
    // Redo docks it again.
    ASSERT_TRUE(stack->Redo());
    EXPECT_EQ(legend->Position(), TRtLegend::TopCenterOfAxis);
    EXPECT_EQ(legend->ItemsOrder, TRtLegend::ByRow);
    // Moving between docked positions records nothing.
    legend->SetPosition(TRtLegend::LeftTopOfAxis);
    EXPECT_EQ(stack->UndoCount(), 1);
}

TEST(Legend, PropertiesInKeyOrder) {
    // The stored properties of a legend, in the order of its keys.
    const QStringList expected = {"Parent", "Visible", "Graph", "Position", "Top", "Left", "AutoSize", "Width",
                                  "Height", "Hint", "ParentShowHint", "ShowHint", "ItemHeight", "ItemWidth",
                                  "ForeColor", "BackColor", "DropShadow", "LegendCaptionColorFrom", "ItemsOrder",
                                  "Rows", "Columns", "ItemsOrderList", "Font", "Frame", "CornerRounding",
                                  "DistanceItemCaption", "DistanceBetweenLines", "DistanceBetweenColumns",
                                  "DistanceToBorder", "Caption", "CaptionVisible", "CaptionAlignment", "CaptionColor",
                                  "CaptionDistanceBefore", "CaptionDistanceAfter", "CaptionFont",
                                  "BackgroundGradient"};
    const QMetaObject& mo = TRtLegend::staticMetaObject;
    QStringList stored;
    // Starting at propertyOffset skips the base classes' properties, so only TRtLegend's own are
    // listed, in declaration order.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        if (mo.property(i).isStored())
            stored.append(mo.property(i).name());
    EXPECT_EQ(stored, expected);
    // Created by class name with the graph as owner, it lists that graph.
    TLegendGraph f;
    // newInstance calls a constructor that takes the owner and returns null if none matches.
    QObject* made = mo.newInstance(Q_ARG(QObject*, f.Graph));
    ASSERT_NE(made, nullptr);
    auto* legend = qobject_cast<TRtLegend*>(made);
    EXPECT_EQ(legend->Graph(), f.Graph);
    EXPECT_EQ(legend->ParentGraph(), f.Graph);
    // The new legend is listed by its graph, and deleting it removes it from RelatedLegends.
    EXPECT_TRUE(f.Graph->RelatedLegends().contains(legend));
    delete legend;
    EXPECT_TRUE(f.Graph->RelatedLegends().isEmpty());
}

TEST(Legend, EscapeCancelsADrag) {
    TViewLegend f;
    const QPoint from(f.Legend->Left() + 10, f.Legend->Top() + 10);
    QTest::mousePress(&f.View, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(&f.View, from + QPoint(70, 70));
    // While the button is held the legend follows the mouse: 50 + 70 = 120.
    EXPECT_EQ(f.Legend->Left(), 120);
    QTest::keyClick(&f.View, Qt::Key_Escape);
    // Escape before the release puts the legend back at (50, 40), with no undo entry and no zoom.
    QTest::mouseRelease(&f.View, Qt::LeftButton, Qt::NoModifier, from + QPoint(70, 70));
    EXPECT_EQ(f.Legend->Left(), 50);
    EXPECT_EQ(f.Legend->Top(), 40);
    EXPECT_EQ(f.Graph->UndoStack()->UndoCount(), 0);
    EXPECT_FALSE(f.Graph->Zoomed());
}

TEST(Legend, AClickRecordsNothing) {
    TViewLegend f;
    // A press and release at one place inside the legend.
    QTest::mouseClick(&f.View, Qt::LeftButton, Qt::NoModifier, QPoint(f.Legend->Left() + 5, f.Legend->Top() + 5));
    EXPECT_EQ(f.Graph->UndoStack()->UndoCount(), 0);
    EXPECT_EQ(f.Legend->Left(), 50);
    EXPECT_FALSE(f.Legend->Dragging());
    // No drag is left open, either on the legend or on the graph.
    EXPECT_EQ(f.Graph->DraggedObject(), nullptr);
}

TEST(Legend, BevelsAndCaptionColours) {
    struct TCase {
        // Each case sets exactly one of Raised and Lowered; LightTop tells which edge should be
        // lighter.
        bool Raised, Lowered;
        bool LightTop; // light top edge, dark bottom edge
    };
    for (const TCase c : {TCase{true, false, true}, TCase{false, true, false}}) {
        SCOPED_TRACE(c.Raised);
        TLegendGraph f;
        f.AddSeries("Item");
        auto* legend = new TRtLegend(f.Graph);
        legend->SetPosition(TRtLegend::FreeFloating);
        legend->SetLeft(100);
        legend->SetTop(100);
        legend->BackColor = 0xFFC0C0C0;
        legend->Frame->Visible = false;
        legend->BorderRaised = c.Raised;
        legend->BorderLowered = c.Lowered;
        const QImage image = f.Render();
        const int midX = 100 + legend->Width() / 2;
        // The top and bottom rows of the legend at its horizontal centre; their gray values must
        // differ by more than 60, in the expected direction.
        const QRgb top = image.pixel(midX, 100), bottom = image.pixel(midX, 100 + legend->Height() - 1);
        EXPECT_EQ(qGray(top) > qGray(bottom), c.LightTop);
        EXPECT_GT(std::abs(qGray(top) - qGray(bottom)), 60);
    }
    // Captions in the legend colour, or in their series' line colour.
    for (int from : {0, 1}) {
        SCOPED_TRACE(from);
        TLegendGraph f;
        // A wide green caption at font size 14 gives enough coloured pixels to count.
        f.AddSeries("MMMMMMMM", {}, 0xFF00C000);
        auto* legend = new TRtLegend(f.Graph);
        legend->SetPosition(TRtLegend::FreeFloating);
        legend->SetLeft(100);
        legend->SetTop(100);
        legend->SetForeColor(0xFF0000FF);
        legend->Font->SetSize(14);
        // 0 takes the caption colour from the legend's ForeColor (blue) and 1 from the series'
        // colour (green).
        legend->LegendCaptionColorFrom = from;
        const QImage image = f.Render();
        const QPointF anchor = legend->ItemCaptionAnchor(0) + QPointF(100, 100);
        int blue = 0, green = 0;
        // Scans from the caption anchor to the legend's right edge, 6 pixels above and below the
        // anchor line.
        for (int x = static_cast<int>(anchor.x()); x < 100 + legend->Width(); ++x)
            for (int y = static_cast<int>(anchor.y()) - 6; y <= static_cast<int>(anchor.y()) + 6; ++y) {
                const QRgb p = image.pixel(x, y);
                blue += qBlue(p) > 150 && qRed(p) < 100 && qGreen(p) < 100;
                green += qGreen(p) > 120 && qRed(p) < 100 && qBlue(p) < 100;
            }
        // Pixels of the expected colour must show, and none of the other colour.
        EXPECT_GT(from == 0 ? blue : green, 10);
        EXPECT_EQ(from == 0 ? green : blue, 0);
    }
}
