/*
 * Drives the 2D graph component end to end. It builds graphs whose series read two data vectors
 * and draw on axes, paints them with QPainter, and checks the pixels and each series' cached
 * screen points and indices. Behaviour covered: layout, screen-point reduction, symbol and line
 * rendering, zoom, regression fits and image export. TPlot is the common setup: it owns the graph,
 * attaches two vectors and a series to the primary axes, and each Paint makes a new white image
 * the size of the graph. Several tests toggle process-wide drawing switches, compare the pictures
 * painted with each setting, and set the switches back to true afterwards.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QMetaEnum>
#include <QPainter>
#include <QPicture>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <random>

#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtseriesdraw.h"
#include "tavlo/rtvector.h"

namespace {
// A graph with one series on its primary axes, painted into an image.
struct TPlot {
    // The graph is owned here. The vectors and the series are parented to it and are destroyed
    // with it, so X, Y and S are non-owning pointers.
    std::unique_ptr<TRtGraph2D> Graph = std::make_unique<TRtGraph2D>();
    TRtDoubleVector* X;
    TRtDoubleVector* Y;
    TRtLineSeries* S;
    QImage Image;

    // A caller may pass a series of a derived kind; it is reparented to the graph as well.
    // EnsurePrimaryAxes must run before the axes are assigned, since a new graph has no primary
    // axes (see the Defaults test).
    explicit TPlot(TRtLineSeries* series = nullptr, QSize size = QSize(400, 300)) {
        Graph->SetSize(size);
        Graph->EnsurePrimaryAxes();
        X = new TRtDoubleVector(Graph.get());
        Y = new TRtDoubleVector(Graph.get());
        S = series ? series : new TRtLineSeries;
        S->setParent(Graph.get());
        S->SetXData(X);
        S->SetYData(Y);
        S->XAxis = Graph->PrimaryXAxis;
        S->YAxis = Graph->PrimaryYAxis;
    }
    void Add(double x, double y) {
        X->Add(x);
        Y->Add(y);
    }
    // Returns a reference to the member image. A caller that keeps it sees the next Paint
    // overwrite it, which is why some tests call copy().
    QImage& Paint() {
        Image = QImage(Graph->Size(), QImage::Format_ARGB32);
        Image.fill(Qt::white);
        QPainter p(&Image);
        Graph->Paint(p);
        return Image;
    }
    // Floors each coordinate, so the point names the pixel that contains the exact position. For
    // example, 12.7 maps to 12 and -0.3 maps to -1, where truncation would give 0.
    QPoint Pixel(double x, double y) const {
        const QPointF p = S->ToPixel(x, y);
        return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
    }
};

// Coarse colour classes. They accept anti-aliased or compressed shades of a strong red or blue
// without needing exact values.
bool Reddish(QRgb c) { return qRed(c) > 150 && qGreen(c) < 120 && qBlue(c) < 120; }
bool Bluish(QRgb c) { return qBlue(c) > 150 && qRed(c) < 120 && qGreen(c) < 120; }

// Whether any pixel within r of p satisfies the test.
template <class F> bool Near(const QImage& img, QPoint p, int r, F test) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const QPoint q(p.x() + dx, p.y() + dy);
            if (img.rect().contains(q) && test(img.pixel(q)))
                return true;
        }
    return false;
}
} // namespace

TEST(Graph, Defaults) {
    TRtGraph2D g;
    // Before the first paint a graph has no primary axes and no polling.
    EXPECT_EQ(g.Size(), QSize(600, 400));
    EXPECT_EQ(qAlpha(g.BackColor), 0);
    EXPECT_EQ(g.SmoothingMode, TRtGraph2D::HighQuality);
    EXPECT_FALSE(g.CaptionVisible);
    EXPECT_FALSE(g.MajorGridHorizontal->Visible);
    EXPECT_EQ(g.MajorGridHorizontal->Color, 0xFF008000u);
    EXPECT_EQ(g.MinorGridVertical->Color, RtColors::Gray);
    EXPECT_FALSE(g.DataAreaFrame->Visible);
    EXPECT_TRUE(g.Zoom->Auto);
    EXPECT_EQ(g.Zoom->BufferType, TRtZoomSettings::AsStack);
    EXPECT_FALSE(g.Zoom->OptimizeSeries);
    EXPECT_TRUE(g.Zoom->BackOnClickBeside);
    EXPECT_TRUE(g.Zoom->ResetOnDoubleClickBeside);
    EXPECT_EQ(g.Zoom->ScrollSmallIncrement, TRtZoomSettings::MinorTick);
    EXPECT_EQ(g.Zoom->ScrollLargeIncrement, TRtZoomSettings::Page);
    EXPECT_EQ(g.PrimaryXAxis, nullptr);
    EXPECT_FALSE(g.PollingActive());
}

TEST(Graph, FirstPaintCreatesThePrimaryAxes) {
    TRtGraph2D g;
    g.SetSize(QSize(300, 200));
    QImage img(300, 200, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    // Painting with no axes makes the two primary axes, names and captions them, and starts
    // polling.
    g.Paint(p);
    p.end();
    ASSERT_NE(g.PrimaryXAxis, nullptr);
    ASSERT_NE(g.PrimaryYAxis, nullptr);
    EXPECT_EQ(g.PrimaryXAxis->objectName(), "XAxis1");
    EXPECT_EQ(g.PrimaryYAxis->objectName(), "YAxis1");
    EXPECT_EQ(g.PrimaryXAxis->Caption, "X-Axis");
    EXPECT_EQ(g.PrimaryYAxis->Caption, "Y-Axis");
    EXPECT_TRUE(g.PrimaryXAxis->Horizontal());
    EXPECT_FALSE(g.PrimaryYAxis->Horizontal());
    EXPECT_TRUE(g.PollingActive());
    // The axes are drawn: dark pixels along the bottom and left of the data area.
    const QRectF area = g.DrawingArea();
    EXPECT_GT(area.left(), 20);
    EXPECT_LT(area.bottom(), 180);
    const QRgb line = img.pixel(static_cast<int>(area.center().x()), static_cast<int>(area.bottom()));
    EXPECT_LT(qGray(line), 100);
    // Labels and captions below the X axis: some dark pixels under the ticks.
    int dark = 0;
    // Starts 12 pixels below the axis line so that tick marks do not count as label ink.
    for (int y = static_cast<int>(area.bottom()) + 12; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
            dark += qGray(img.pixel(x, y)) < 128;
    EXPECT_GT(dark, 20);
}

TEST(Graph, ChangesMarkTheGraphForCalculation) {
    TPlot plot;
    plot.Add(0, 0);
    plot.Add(1, 1);
    plot.Paint();
    EXPECT_FALSE(plot.Graph->NeedsCalculation());
    int repaints = 0;
    QObject::connect(plot.Graph.get(), &TRtGraph2D::RepaintRequested, [&] { ++repaints; });
    // Modified, a property change on an axis, on a series style or on the graph itself each mark
    // the graph for calculation and ask for a repaint. A Paint clears the mark.
    plot.Graph->Modified();
    EXPECT_TRUE(plot.Graph->NeedsCalculation());
    plot.Paint();
    EXPECT_FALSE(plot.Graph->NeedsCalculation());
    plot.Graph->PrimaryXAxis->setProperty("Twisted", true); // an axis property
    EXPECT_TRUE(plot.Graph->NeedsCalculation());
    plot.Paint();
    plot.S->Line->setProperty("Width", 4.0f); // a series style
    EXPECT_TRUE(plot.Graph->NeedsCalculation());
    plot.Paint();
    plot.Graph->setProperty("ZeroOrigin", true); // the graph's own
    EXPECT_TRUE(plot.Graph->NeedsCalculation());
    EXPECT_GE(repaints, 4);
    // While updating nothing is calculated.
    plot.Graph->BeginUpdate();
    plot.Add(2, 2);
    plot.Paint();
    EXPECT_EQ(plot.S->CountedPoints(), 2);
    plot.Graph->EndUpdate();
    plot.Paint();
    EXPECT_EQ(plot.S->CountedPoints(), 3);
}

TEST(Graph, AFreedAxisLeavesItsSeriesAndGraph) {
    TPlot plot;
    plot.Add(0, 0);
    plot.Add(1, 1);
    plot.Paint();
    // Both the series' and the graph's pointers to the axis read null once it is deleted. The next
    // Paint makes a new primary axis but does not attach it to the series, so the series has no
    // screen points.
    delete plot.Graph->PrimaryYAxis.data();
    EXPECT_EQ(plot.S->YAxis, nullptr);
    EXPECT_EQ(plot.Graph->PrimaryYAxis, nullptr);
    plot.Paint(); // a new primary Y axis; the series draws nothing without its own
    ASSERT_NE(plot.Graph->PrimaryYAxis, nullptr);
    EXPECT_TRUE(plot.S->ScreenPoints().empty());
}

TEST(Graph, LayoutWithTitleAndSeveralAxes) {
    TRtGraph2D g;
    g.SetSize(QSize(500, 400));
    g.EnsurePrimaryAxes();
    auto* second = new TRtAxis(&g);
    second->SetPosition(TRtAxis::Left);
    second->Caption = "Second";
    g.Caption = "Title";
    g.CaptionVisible = true;
    g.DistanceBorderAxisLeft = 3;
    QImage img(500, 400, QImage::Format_ARGB32);
    QPainter p(&img);
    g.Paint(p);
    p.end();
    const QRectF area = g.DrawingArea();
    TRtAxis* y = g.PrimaryYAxis;
    // The primary Y axis (first child) lies against the data area, the second further out.
    EXPECT_DOUBLE_EQ(y->LinePosition(), area.left());
    EXPECT_DOUBLE_EQ(second->LinePosition(), area.left() - y->Bounds.width());
    EXPECT_GE(second->Bounds.left(), 3 - 1e-9);
    EXPECT_NEAR(area.left(), 3 + y->Bounds.width() + second->Bounds.width(), 1.0);
    // The title takes room at the top.
    EXPECT_GT(area.top(), 10);
    // Horizontal axis length is the data area width.
    EXPECT_DOUBLE_EQ(g.PrimaryXAxis->Length(), area.width());
    EXPECT_DOUBLE_EQ(y->Length(), area.height());
}

TEST(Graph, ATitleWiderThanTheGraphStartsAtItsLeftEdge) {
    // A narrow graph shows the beginning of a long title exactly as a wide graph shows the
    // same title aligned left; its end is elided.
    auto paint = [](int width, TRtGraph2D::TCaptionAlignment align, int& band, bool& elided) {
        // The band is the rows above the data area less 10, which holds the title. Each alignment
        // on a 200-pixel graph is compared with a 1000-pixel graph aligned left.
        TPlot plot(nullptr, QSize(width, 150));
        plot.Graph->Caption = "A very long graph title that no small graph can show whole";
        plot.Graph->CaptionVisible = true;
        plot.Graph->CaptionAlignment = align;
        QImage img = plot.Paint();
        band = static_cast<int>(plot.Graph->DrawingArea().top()) - 10;
        elided = plot.Graph->TitleElided();
        return img;
    };
    int band = 0, wideBand = 0;
    bool elided = false, wideElided = true;
    const QImage wide = paint(1000, TRtGraph2D::CaptionLeft, wideBand, wideElided);
    EXPECT_FALSE(wideElided);
    for (auto align : {TRtGraph2D::CaptionLeft, TRtGraph2D::CaptionCenter, TRtGraph2D::CaptionRight}) {
        const QImage narrow = paint(200, align, band, elided);
        ASSERT_EQ(band, wideBand);
        EXPECT_TRUE(elided) << align;
        // Left of the ellipsis at the right end ("…" and the margin take less than 40 pixels).
        const int compareTo = narrow.width() - 40;
        int ink = 0, differing = 0;
        for (int y = 0; y < band; ++y)
            for (int x = 0; x < compareTo; ++x) {
                ink += qGray(narrow.pixel(x, y)) < 128;
                differing += narrow.pixel(x, y) != wide.pixel(x, y);
            }
        EXPECT_GT(ink, 50) << align;
        EXPECT_EQ(differing, 0) << align;
    }
}

TEST(Graph, SingleBorderFramesTheControlAndTakesFourPixelsAtTheBottom) {
    TPlot plot(nullptr, QSize(300, 200));
    plot.Add(0, 0);
    plot.Add(1, 1);
    plot.Paint();
    const QRectF plain = plot.Graph->DrawingArea();
    // Without a border the top edge stays white (full red channel).
    EXPECT_EQ(qRed(plot.Image.pixel(150, 0)), 255);
    plot.Graph->BorderStyle = TRtGraph2D::BorderSingle;
    plot.Graph->Modified();
    const QImage& framed = plot.Paint();
    const QRectF area = plot.Graph->DrawingArea();
    // The single border takes 4 pixels at the bottom only. Top and left stay, and all four edge
    // pixels become dark enough to drop the red channel below 200.
    EXPECT_DOUBLE_EQ(area.bottom(), plain.bottom() - 4);
    EXPECT_DOUBLE_EQ(area.top(), plain.top());
    EXPECT_DOUBLE_EQ(area.left(), plain.left());
    for (const QPoint& edge : {QPoint(150, 0), QPoint(150, 199), QPoint(0, 100), QPoint(299, 100)})
        EXPECT_LT(qRed(framed.pixel(edge)), 200) << edge.x() << "," << edge.y();
}

TEST(Graph, ZeroOriginCrossesTheAxesAtZero) {
    TPlot plot;
    plot.Add(-5, -4);
    plot.Add(5, 6);
    plot.Graph->ZeroOrigin = true;
    plot.Paint();
    TRtAxis* x = plot.Graph->PrimaryXAxis;
    TRtAxis* y = plot.Graph->PrimaryYAxis;
    // With ZeroOrigin each axis line lies at the other axis' world position of 0, and no label
    // carries the value 0.
    EXPECT_DOUBLE_EQ(y->LinePosition(), x->NumberToWorld(0));
    EXPECT_DOUBLE_EQ(x->LinePosition(), y->NumberToWorld(0));
    for (const TRtAxisLabel& l : x->Labels())
        EXPECT_NE(l.Value, 0);
    for (const TRtAxisLabel& l : y->Labels())
        EXPECT_NE(l.Value, 0);
    // The Y axis line is drawn through the middle of the data area.
    const int col = static_cast<int>(std::floor(y->LinePosition()));
    // Takes the column of the Y axis line at the row of Y = 3, which lies inside the data range
    // -4..6.
    EXPECT_LT(qGray(plot.Image.pixel(col, plot.Pixel(0, 3).y())), 200); // anti-aliased 1-pixel line
}

TEST(Graph, LineSeriesIsDrawnWhereItsValuesAre) {
    TPlot plot;
    plot.S->Line->Width = 3;
    plot.Add(0, 0);
    plot.Add(10, 10);
    QImage& img = plot.Paint();
    // Midpoint of the line is red, a point off the line is not.
    EXPECT_TRUE(Near(img, plot.Pixel(5, 5), 1, Reddish));
    EXPECT_FALSE(Near(img, plot.Pixel(8, 2), 2, Reddish));
    EXPECT_TRUE(Near(img, plot.Pixel(2, 2), 1, Reddish));
}

TEST(Graph, SymbolShapesAtPixels) {
    using S = TRtPointSymbolSettings;
    struct Case {
        S::TPointSymbol Symbol;
        bool CenterFilled;   // the centre shows the fill (else the border colour or background)
        // Pixel y grows downward, so negative y offsets point above the centre.
        QPointF Inside;      // offsets in units of the inner half size h, showing fill or border
        QPointF Outside;     // offsets that stay background
    };
    const Case cases[] = {
        {S::Circle, true, {0.5, 0.5}, {0.85, 0.85}},
        {S::Square, true, {0.8, 0.8}, {1.3, 0}},
        {S::Diamond, true, {0.45, 0.45}, {0.8, 0.8}},
        {S::Delta, true, {0, -0.9}, {0, 0.9}},
        {S::Nabla, true, {0, 0.9}, {0, -0.9}},
        {S::FiveStar, true, {0, -0.8}, {0.7, -0.7}},
        {S::Cross, false, {0.8, 0}, {0.6, 0.6}},
        {S::Ex, false, {0.6, 0.6}, {0.8, 0}},
        {S::Star, false, {0.5, 0.5}, {0.5, 0.9}},
        {S::Dot, false, {0, 0}, {0.5, 0}},
    };
    for (const Case& c : cases) {
        auto* series = new TRtPointSeries;
        TPlot plot(series);
        series->Line->Visible = false;
        series->PointSymbol->PointSymbol = c.Symbol;
        // Size 41 and border 3 are chosen so the inner half size h below is a whole 19 pixels.
        series->PointSymbol->Size = 41;
        series->PointSymbol->BorderLineWidth = 3;
        plot.Add(0, 0);
        plot.Add(10, 10);
        plot.Add(5, 5);
        QImage& img = plot.Paint();
        const QPointF center = series->ToPixel(5, 5);
        // h = (41 - 3) / 2 = 19. For a circle, offset (0.5, 0.5) samples about 9.5 pixels right
        // and down, inside. Offset (0.85, 0.85) lies about 1.2 h from the centre, outside the
        // circle but inside its bounding square, which separates a circle from a square.
        const double h = (41 - 3) / 2.0;
        auto at = [&](QPointF f) {
            return img.pixel(static_cast<int>(std::floor(center.x() + f.x() * h)),
                             static_cast<int>(std::floor(center.y() + f.y() * h)));
        };
        // Reads the name from the first enumerator of the settings class, for failure messages
        // only.
        const char* name = S::staticMetaObject.enumerator(0).valueToKey(c.Symbol);
        EXPECT_EQ(Bluish(at({0, 0})), c.CenterFilled) << name;
        EXPECT_LT(qGray(at(c.Inside)), 200) << name; // fill or border
        EXPECT_GT(qGray(at(c.Outside)), 240) << name;
    }
}

TEST(Graph, ManySymbolsLookTheSameOnEveryImageFormat) {
    // Many symbols are copied from one drawn symbol straight into premultiplied images, and
    // symbols wholly under opaque symbols drawn later are left out: a dense cloud (most symbols
    // hidden) and a sparse one must both match the painter's own drawing.
    for (const auto& [count, fill] : {std::pair{3000, 0xC00000FFu}, std::pair{40000, 0xFF0000FFu}}) {
        auto* series = new TRtPointSeries;
        TPlot plot(series, QSize(300, 200));
        series->Line->Visible = false;
        series->PointSymbol->Size = 7;
        series->PointSymbol->FillColor = fill;
        series->PointSymbol->BorderColor = 0xFF00A000u;
        // A fixed seed makes the cloud the same on every run.
        std::mt19937 rng(5);
        std::normal_distribution<double> v(0, 1);
        for (int i = 0; i < count; ++i)
            plot.Add(v(rng), v(rng));
        // The reference is painted by TPlot into ARGB32. Each other format is painted afresh,
        // converted back, and allowed 3 per channel of difference.
        const QImage reference = plot.Paint().convertToFormat(QImage::Format_ARGB32);
        for (QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32}) {
            QImage img(plot.Graph->Size(), format);
            img.fill(Qt::white);
            QPainter p(&img);
            plot.Graph->Paint(p);
            p.end();
            const QImage got = img.convertToFormat(QImage::Format_ARGB32);
            int differing = 0, symbolPixels = 0;
            for (int y = 0; y < got.height(); ++y)
                for (int x = 0; x < got.width(); ++x) {
                    const QRgb a = got.pixel(x, y), b = reference.pixel(x, y);
                    symbolPixels += qBlue(b) > 150 && qRed(b) < 100;
                    differing += std::abs(qRed(a) - qRed(b)) > 3 || std::abs(qGreen(a) - qGreen(b)) > 3 ||
                                 std::abs(qBlue(a) - qBlue(b)) > 3;
                }
            // More than 1000 fill-coloured pixels shows symbols were drawn, so matching pictures
            // are not two empty images.
            EXPECT_GT(symbolPixels, 1000) << count;
            EXPECT_EQ(differing, 0) << count << " points, format " << format;
        }
    }
}

TEST(Graph, LinesDoNotShowThroughHalfTransparentSymbols) {
    for (bool opaque : {true, false}) {
        auto* series = new TRtPointSeries;
        TPlot plot(series);
        series->Line->Width = 5;
        series->PointSymbol->Size = 25;
        series->PointSymbol->FillColor = opaque ? 0xFF0000FF : 0x800000FF;
        // Three points on one row, so the line passes straight through the centre of the middle
        // symbol.
        plot.Add(0, 5);
        plot.Add(5, 5);
        plot.Add(10, 5);
        QImage& img = plot.Paint();
        const QPoint c = plot.Pixel(5, 5);
        const QRgb centre = img.pixel(c);
        // Opaque: pure fill over the line. Half transparent: the fill over white (light blue,
        // red and green alike), not over the red line (no green).
        EXPECT_GT(qBlue(centre), 200) << opaque;
        if (opaque) {
            EXPECT_LT(qRed(centre), 30);
        } else {
            EXPECT_GT(qGreen(centre), 100);
            EXPECT_NEAR(qRed(centre), qGreen(centre), 10);
        }
        // Between the symbols the line is drawn.
        EXPECT_TRUE(Reddish(img.pixel(plot.Pixel(2.5, 5)))) << opaque;
    }
}

// Any count of half-transparent symbols keeps the line from showing through, on raster images
// (translated too) and on vector devices: no pixel shows the fill over the line.
TEST(Graph, NoCountOfHalfTransparentSymbolsLetsTheLineThrough) {
    // Matches the translucent fill blended over the red line: red and blue both high, green low.
    auto throughLine = [](QRgb c) { return qRed(c) > 120 && qBlue(c) > 120 && qGreen(c) < 90; };
    // Along a curve, and a grid of 80 x 70 symbols walked row by row, each alone on the line.
    for (int count : {3, 300, 5600}) {
        auto* series = new TRtPointSeries;
        const bool grid = count > 1000;
        TPlot plot(series, grid ? QSize(1800, 1500) : QSize(400, 300));
        series->Line->Width = 3;
        series->PointSymbol->Size = 12;
        series->PointSymbol->FillColor = 0x800000FF;
        for (int i = 0; i < count; ++i) {
            // Rows of 80 walked back and forth. i = 79 is row 0, column 79, and i = 80 is row 1,
            // column 79 again, so consecutive points are neighbours. 5600 points fill 70 rows.
            const int row = i / 80, column = row % 2 ? 79 - i % 80 : i % 80;
            if (grid)
                plot.Add(column, row);
            else
                plot.Add(i, std::sin(6.0 * i / count));
        }
        const QImage& img = plot.Paint();
        if (grid) {
            // Every grid point is kept, because no two lie within a pixel of each other on the
            // large image.
            EXPECT_EQ(series->ScreenPoints().size(), 5600u);
        }
        int through = 0, fill = 0, line = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QRgb c = img.pixel(x, y);
                through += throughLine(c);
                fill += qBlue(c) > 100 && qBlue(c) > qRed(c) + 50 && qBlue(c) > qGreen(c) + 50;
                line += Reddish(c);
            }
        EXPECT_EQ(through, 0) << count;
        EXPECT_GT(fill, 100) << count;
        if (count != 300) { // apart: the line shows between the symbols
            EXPECT_GT(line, 200);
        }

        // Painted at an offset into a larger image: the same picture, moved.
        QImage moved(img.width() + 40, img.height() + 30, QImage::Format_ARGB32);
        moved.fill(Qt::white);
        {
            QPainter p(&moved);
            // Offset (37, 21) into an image 40 by 30 larger, so the whole graph still fits.
            p.translate(37, 21);
            plot.Graph->Paint(p);
        }
        int differing = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                differing += moved.pixel(x + 37, y + 21) != img.pixel(x, y);
        EXPECT_EQ(differing, 0) << count;

        // A vector device, played back onto an image.
        QPicture picture;
        {
            // A QPicture records the painting and is played back onto a white image, so the vector
            // path is checked by pixels too.
            QPainter p(&picture);
            plot.Graph->Paint(p);
        }
        QImage played(img.size(), QImage::Format_ARGB32);
        played.fill(Qt::white);
        {
            QPainter p(&played);
            picture.play(&p);
        }
        int playedThrough = 0;
        for (int y = 0; y < played.height(); ++y)
            for (int x = 0; x < played.width(); ++x)
                playedThrough += throughLine(played.pixel(x, y));
        EXPECT_EQ(playedThrough, 0) << count << " points, vector device";
    }
}

TEST(Graph, ScreenPointsAreReducedPerPixelColumn) {
    TPlot plot(nullptr, QSize(300, 200));
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 1);
    for (int i = 0; i < 10000; ++i)
        plot.Add(i, noise(rng));
    plot.Paint();
    // One pixel column per unit of the X axis' length.
    const double columns = plot.Graph->PrimaryXAxis->Length();
    const auto& pts = plot.S->ScreenPoints();
    // Between 2 and 4 kept points per column, with 2 columns of slack, out of 10000 points. Every
    // point is still counted.
    EXPECT_LE(pts.size(), static_cast<size_t>(4 * (columns + 2)));
    EXPECT_GE(pts.size(), static_cast<size_t>(2 * columns));
    EXPECT_EQ(plot.S->CountedPoints(), 10000);
    // The extremes of the data are kept.
    double lowest = 1e9, highest = -1e9;
    for (int i = 0; i < 10000; ++i) {
        lowest = std::min(lowest, plot.Y->GetValue(i));
        highest = std::max(highest, plot.Y->GetValue(i));
    }
    double top = 1e9, bottom = -1e9;
    for (const QPointF& p : pts) {
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    // The smallest pixel y must be the pixel of the highest value and the largest the lowest,
    // since Y grows upward in data and downward in pixels.
    EXPECT_NEAR(top, plot.S->ToPixel(0, highest).y(), 1e-6);
    EXPECT_NEAR(bottom, plot.S->ToPixel(0, lowest).y(), 1e-6);
}

TEST(Graph, PointsDroppedLieWithinAPixelOfTheKeptPointBeforeThem) {
    // A noisy semicircle walked twice: the second round passes pixels of the first. A point is
    // left out only when it lies within 1 pixel of the point kept before it (of the run's first
    // point for a line), so a curve that comes back keeps its way and draws no chords, and a
    // symbol drawn later over earlier ones stays.
    for (bool symbols : {false, true}) {
        auto* series = symbols ? new TRtPointSeries : new TRtLineSeries;
        TPlot plot(series, QSize(300, 300));
        if (symbols)
            series->Line->Visible = false;
        std::mt19937 rng(3);
        std::normal_distribution<double> noise(0, 0.004);
        for (int round = 0; round < 2; ++round)
            for (int i = 0; i <= 2000; ++i) {
                const double a = M_PI * i / 2000;
                plot.Add(std::cos(a) + noise(rng), std::sin(a) + noise(rng));
            }
        plot.Paint();
        // The indices of kept data points, in ascending order. The first point is always kept.
        const auto& kept = series->ScreenIndices();
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.front(), 0);
        EXPECT_LT(kept.size(), 4002u) << symbols; // the reduction did reduce
        EXPECT_GT(kept.size(), 2u * 300) << symbols; // and both rounds are there
        int far = 0;
        // For each pair of kept points, every point dropped between them must lie less than 1
        // pixel from the earlier one in both x and y.
        for (size_t k = 0; k + 1 < kept.size(); ++k) {
            const QPointF from = series->ToPixel(plot.X->GetValue(kept[k]), plot.Y->GetValue(kept[k]));
            for (int i = kept[k] + 1; i < kept[k + 1]; ++i) {
                const QPointF p = series->ToPixel(plot.X->GetValue(i), plot.Y->GetValue(i));
                far += std::fabs(p.x() - from.x()) >= 1 || std::fabs(p.y() - from.y()) >= 1;
            }
        }
        EXPECT_EQ(far, 0) << symbols;
    }
}

TEST(Graph, NewValuesAreAppendedWithoutRecomputingOldOnes) {
    TPlot plot;
    plot.S->Line->Width = 2;
    for (int i = 0; i <= 50; ++i)
        plot.Add(i * 0.1, i % 7);
    plot.Paint();
    const std::vector<QPointF> before = plot.S->ScreenPoints();
    const std::vector<int> indices = plot.S->ScreenIndices();
    // X = 5.0 lies within the existing range 0..5.0, so the axes keep their range and only the new
    // point has to be placed.
    plot.Add(5.0, 3); // inside the present range: no new axis range
    plot.Paint();
    EXPECT_EQ(plot.S->CountedPoints(), 52);
    const auto& after = plot.S->ScreenPoints();
    ASSERT_GE(after.size(), before.size());
    // All but the open last column stay as they were.
    for (size_t k = 0; k + 4 < before.size(); ++k) {
        EXPECT_EQ(after[k], before[k]) << k;
        EXPECT_EQ(plot.S->ScreenIndices()[k], indices[k]);
    }
    // The new point, index 51, ends the kept list.
    EXPECT_EQ(plot.S->ScreenIndices().back(), 51);
    // Clearing a vector recomputes everything.
    plot.X->Clear();
    plot.Y->Clear();
    plot.Paint();
    EXPECT_TRUE(plot.S->ScreenPoints().empty());
}

TEST(Graph, ValueCountAndVisibleWindow) {
    TPlot plot;
    for (int i = 0; i < 10; ++i)
        plot.X->Add(i);
    for (int i = 0; i < 8; ++i)
        plot.Y->Add(i);
    plot.Paint();
    // X has 10 values and Y has 8. The series uses the shorter count, and the X axis covers only X
    // values paired with a Y.
    EXPECT_EQ(plot.S->Count(), 8);
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryXAxis->Stop, 7); // the range of the drawn points only
    // Zoomed into 100 ascending points: only the window and one point beyond each end.
    TPlot many;
    for (int i = 0; i < 100; ++i)
        many.Add(i, i);
    many.Paint();
    // The zoom shows X from 20 to 40. After Invalidate the kept indices run from 19 to 41, one
    // point beyond each end so the line reaches the edges.
    many.Graph->PrimaryXAxis->ZoomIn(40, 20);
    many.S->Invalidate();
    many.Paint();
    const auto& idx = many.S->ScreenIndices();
    ASSERT_FALSE(idx.empty());
    EXPECT_EQ(idx.front(), 19);
    EXPECT_EQ(idx.back(), 41);
}

TEST(Graph, OutliersAreNotDrawnUnlessVisible) {
    auto* series = new TRtPointSeries;
    TPlot plot(series);
    series->Line->Visible = false;
    plot.Add(0, 0);
    plot.Add(5, 100);
    plot.Add(10, 10);
    // Index 1, the point at Y = 100, is marked as an outlier. While hidden it does not widen the Y
    // axis, is not drawn, and FindPoint at its pixel returns -1.
    plot.Y->AddOutlier(1);
    plot.Paint();
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryYAxis->Stop, 10);
    EXPECT_EQ(series->ScreenPoints().size(), 2u);
    EXPECT_EQ(series->FindPoint(series->ToPixel(5, 100).x(), series->ToPixel(5, 100).y()), -1);
    series->OutliersVisible = true;
    // Both calls are needed: RangesModified lets the axis take in the outlier, and Invalidate
    // rebuilds the screen points.
    series->RangesModified();
    series->Invalidate();
    plot.Paint();
    EXPECT_GE(plot.Graph->PrimaryYAxis->Stop, 100);
    EXPECT_EQ(series->ScreenPoints().size(), 3u);
}

TEST(Graph, AreaIsFilledDownToTheBaseline) {
    TPlot plot;
    plot.S->Area->Visible = true;
    plot.S->Area->ForeColor = 0xFF00FF00;
    plot.Add(0, 10);
    plot.Add(10, 10);
    // The Y axis is fixed to 0..20 with the line at Y = 10. (5,5) lies in the filled area below
    // the line, and (5,15) lies in the empty part above it.
    plot.Graph->PrimaryYAxis->StartEnd = TRtAxis::Fixed;
    plot.Graph->PrimaryYAxis->Start = 0;
    plot.Graph->PrimaryYAxis->StopEnd = TRtAxis::Fixed;
    plot.Graph->PrimaryYAxis->Stop = 20;
    QImage& img = plot.Paint();
    const QRgb inside = img.pixel(plot.Pixel(5, 5));
    EXPECT_GT(qGreen(inside), 200);
    EXPECT_LT(qRed(inside), 50);
    EXPECT_GT(qGray(img.pixel(plot.Pixel(5, 15))), 240);
}

TEST(Graph, PenAndBrushEventsPerSegmentAndBands) {
    TPlot plot;
    plot.S->Line->Width = 4;
    for (int i = 0; i <= 10; ++i)
        plot.Add(i, 5);
    // Called for each segment with its index. From index 5 on, segments turn green, so the middle
    // of 7 to 8 is green while 2 to 3 stays red.
    plot.S->OnGetPen = [](TRtLineSeries*, int index, QPen& pen) {
        if (index >= 5)
            pen.setColor(QColor(0, 160, 0));
    };
    QImage& img = plot.Paint();
    EXPECT_TRUE(Reddish(img.pixel(plot.Pixel(2.5, 5))));
    const QRgb right = img.pixel(plot.Pixel(7.5, 5));
    EXPECT_GT(qGreen(right), 120);
    EXPECT_LT(qRed(right), 60);
    // A band between two series.
    auto* upper = new TRtLineSeries(plot.Graph.get());
    auto* ux = new TRtDoubleVector(plot.Graph.get());
    auto* uy = new TRtDoubleVector(plot.Graph.get());
    ux->AddRange({0, 10});
    uy->AddRange({9, 9});
    upper->SetXData(ux);
    upper->SetYData(uy);
    upper->XAxis = plot.Graph->PrimaryXAxis;
    upper->YAxis = plot.Graph->PrimaryYAxis;
    upper->Area->Visible = true;
    upper->Area->ForeColor = 0xFF0000FF;
    // The area of the upper series at Y = 9 fills down to the series at Y = 5, not to the
    // baseline, so Y = 7 is blue and Y = 2 stays white.
    upper->DrawBandTo = plot.S;
    // Clearing the pen handler brings back the default colour for the band picture.
    plot.S->OnGetPen = nullptr;
    plot.Graph->PrimaryYAxis->StartEnd = plot.Graph->PrimaryYAxis->StopEnd = TRtAxis::Fixed;
    plot.Graph->PrimaryYAxis->Start = 0;
    plot.Graph->PrimaryYAxis->Stop = 10;
    plot.Paint();
    EXPECT_TRUE(Bluish(plot.Image.pixel(plot.Pixel(5, 7))));          // between the two lines
    EXPECT_GT(qGray(plot.Image.pixel(plot.Pixel(5, 2))), 240);       // below the band
}

TEST(Graph, ErrorBarsReachTheirDeltas) {
    auto* series = new TRtPointWithErrorSeries;
    TPlot plot(series);
    series->Line->Visible = false;
    series->PointSymbol->Size = 3;
    series->ErrorIndicator->Width = 3;
    // Declared after plot, so it is destroyed before the graph. The series' pointers to it are
    // therefore cleared at the end of the test.
    TRtDoubleVector dy;
    plot.Add(0, 0);
    plot.Add(5, 5);
    plot.Add(10, 10);
    dy.AddRange({0, 3, 0});
    series->DeltaYPlus = &dy;
    series->DeltaYMinus = &dy;
    QImage& img = plot.Paint();
    // A delta of 3 at (5,5) gives a bar from Y = 2 to Y = 8: 7.5 and 2.5 lie on it, 9.5 does not.
    EXPECT_LT(qGray(img.pixel(plot.Pixel(5, 7.5))), 100);
    EXPECT_LT(qGray(img.pixel(plot.Pixel(5, 2.5))), 100);
    EXPECT_GT(qGray(img.pixel(plot.Pixel(5, 9.5))), 200);
    series->DeltaYPlus = nullptr;
    series->DeltaYMinus = nullptr;
}

TEST(Graph, LegendSampleAndItemHeight) {
    TRtPointSeries s;
    s.PointSymbol->Size = 9;
    s.PointSymbol->BorderLineWidth = 1;
    // Size 9 with border 1 gives an item height of 10.
    EXPECT_DOUBLE_EQ(s.GetItemHeight(), 10);
    QImage img(40, 20, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    s.DrawListItem(p, QRectF(0, 0, 40, 20));
    p.end();
    // The legend sample shows the line at the left and the symbol in the middle.
    EXPECT_TRUE(Reddish(img.pixel(3, 10)));  // the line sample
    EXPECT_TRUE(Bluish(img.pixel(20, 10)));  // the symbol in the middle
}

TEST(Graph, NearestAndFoundPoints) {
    auto* series = new TRtPointSeries;
    TPlot plot(series);
    plot.Add(0, 0);
    plot.Add(5, 5);
    plot.Add(10, 0);
    plot.Paint();
    const QPointF p = series->ToPixel(5, 5);
    // NearestPoint finds a point even 30 pixels away. FindPoint matches only within a small
    // radius: 2 pixels off is a hit, 30 is not.
    EXPECT_EQ(series->NearestPoint(p.x() + 30, p.y() + 30), 1);
    EXPECT_EQ(series->FindPoint(p.x() + 2, p.y() - 1), 1);
    EXPECT_EQ(series->FindPoint(p.x() + 30, p.y()), -1);
    const TRtSeriesPoint found = plot.Graph->FindSeriesPoint(p.x(), p.y());
    EXPECT_TRUE(found.Found);
    EXPECT_EQ(found.InSeries, series);
    EXPECT_EQ(found.Index, 1);
    EXPECT_DOUBLE_EQ(found.X, 5);
    EXPECT_DOUBLE_EQ(found.Y, 5);
}

TEST(Graph, RegressionLineEndPoints) {
    auto* series = new TRtPointSeries;
    TPlot plot(series);
    plot.Add(0, 1);
    plot.Add(1, 3);
    plot.Add(2, 5.5);
    // The regression is a child of the data series and takes that series' axes at the first paint.
    auto* r = new TRtLinearRegression(series);
    r->setObjectName(series->objectName() + "R");
    r->SetXData(plot.X);
    r->SetYData(plot.Y);
    r->Line->Color = 0xFF00FF00;
    r->Line->Width = 3;
    plot.Paint();
    EXPECT_EQ(r->XAxis, plot.Graph->PrimaryXAxis); // takes its series' axes
    // The line is drawn as just two screen points, at the first and last X.
    ASSERT_EQ(r->ScreenPoints().size(), 2u);
    // Least squares on (0,1), (1,3), (2,5.5): the means are 1 and 9.5/3 = 3.1667, Sxy = 4.5 and
    // Sxx = 2, so the slope is 2.25 and the offset is 3.1667 - 2.25 = 0.9167.
    EXPECT_NEAR(r->Slope, 2.25, 1e-12);
    EXPECT_NEAR(r->Offset, 0.916666666666667, 1e-12);
    const QPointF a = series->ToPixel(0, r->GetY(0)), b = series->ToPixel(2, r->GetY(2));
    EXPECT_NEAR(r->ScreenPoints()[0].x(), a.x(), 1e-9);
    EXPECT_NEAR(r->ScreenPoints()[0].y(), a.y(), 1e-9);
    EXPECT_NEAR(r->ScreenPoints()[1].x(), b.x(), 1e-9);
    EXPECT_NEAR(r->ScreenPoints()[1].y(), b.y(), 1e-9);
    // Drawn: green at its middle.
    const QPoint mid = plot.Pixel(1, r->GetY(1));
    EXPECT_TRUE(Near(plot.Image, mid, 1, [](QRgb c) { return qGreen(c) > 150 && qRed(c) < 100; }));
    // Found under the mouse: X from the mouse, Y from the line, index -1.
    series->Visible = false;
    // The data series is hidden so only the line can be hit. The 0.5 aims at the pixel centre. A
    // hit on a regression has no point index, and its Y comes from the line at the mouse X.
    const TRtSeriesPoint found = plot.Graph->FindSeriesPoint(mid.x() + 0.5, mid.y() + 0.5);
    EXPECT_TRUE(found.Found);
    EXPECT_EQ(found.InSeries, r);
    EXPECT_EQ(found.Index, -1);
    EXPECT_NEAR(found.Y, r->GetY(found.X), 1e-12);
    // Hidden: nothing drawn.
    r->Visible = false;
    plot.Paint();
    EXPECT_FALSE(Near(plot.Image, mid, 1, [](QRgb c) { return qGreen(c) > 150 && qRed(c) < 100; }));
}

TEST(Graph, RegressionYRangeAndClipYValues) {
    auto* series = new TRtPointSeries;
    TPlot plot(series);
    plot.Add(0, 0);
    plot.Add(10, 10);
    auto* r = new TRtLinearRegression(series);
    r->SetXData(plot.X);
    r->SetYData(plot.Y);
    r->AutoStart = false;
    r->CalculationStart = 0;
    r->CoupleCalculationAndDisplay = false;
    r->DisplayAutoStop = false;
    // With slope 1 and offset 0, drawing the line out to X = 30 reaches Y = 30 and widens the Y
    // axis. ClipYValues limits the axis back to the data range of 0..10.
    r->DisplayStop = 30; // the line reaches Y = 30
    plot.Paint();
    EXPECT_GE(plot.Graph->PrimaryYAxis->Stop, 30);
    r->ClipYValues = true;
    plot.Paint();
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryYAxis->Stop, 10);
}

TEST(Graph, RegressionOnLogAxes) {
    auto* series = new TRtPointSeries;
    TPlot plot(series);
    plot.Add(1, 10);
    plot.Add(10, 100);
    plot.Add(100, 1000);
    plot.Graph->PrimaryXAxis->Scaling = TRtAxis::Log;
    plot.Graph->PrimaryYAxis->Scaling = TRtAxis::Log;
    plot.Graph->PrimaryYAxis->LogToNormalScalingLevel = 5;
    QString message;
    auto saved = RtShowMessage;
    // The message hook is replaced to capture the warning, then restored before any assertion.
    RtShowMessage = [&](const QString& text) { message = text; };
    auto* r = new TRtLinearRegression(series);
    r->SetXData(plot.X);
    r->SetYData(plot.Y);
    plot.Paint();
    RtShowMessage = saved;
    EXPECT_EQ(message, "Log Y-Axis with regression and LogToNormalScalingLevel>0 not possible\rSetting to 0");
    EXPECT_EQ(plot.Graph->PrimaryYAxis->LogToNormalScalingLevel, 0);
    EXPECT_EQ(r->GetFormula(), "lg(Y)=a+b(lg(X))");
    // On log axes the fit is lg(Y) = a + b lg(X). Here lg(10) = 1 + 1 * lg(1), so a = 1 and b = 1,
    // and GetY(1000) = 10^(1 + 3) = 10000.
    EXPECT_NEAR(r->Slope, 1, 1e-12);
    EXPECT_NEAR(r->Offset, 1, 1e-12);
    EXPECT_NEAR(r->GetY(1000), 10000, 1e-6);
}

TEST(Graph, PolynomialAndMovingAverage) {
    TRtDoubleVector x, y;
    for (int i = -5; i <= 5; ++i) {
        x.Add(i);
        y.Add(2 - 3 * i + 0.5 * i * i);
    }
    TRtPolynomial p;
    // The data is an exact quadratic, so an order-2 fit reproduces it at any X.
    p.Order = 2;
    p.SetXData(&x);
    p.SetYData(&y);
    p.Calculate();
    for (double v : {-4.5, 0.0, 1.25, 5.0})
        EXPECT_NEAR(p.GetY(v), 2 - 3 * v + 0.5 * v * v, 1e-9) << v;
    TRtMovingAverage m;
    m.N = 3;
    TRtDoubleVector mx, my;
    mx.AddRange({0, 1, 2, 3, 4});
    my.AddRange({3, 6, 9, 3, 0});
    m.SetXData(&mx);
    m.SetYData(&my);
    // The window covers the point and the N - 1 before it. GetY(3.5) interpolates between
    // AverageY[3] = (6 + 9 + 3)/3 = 6 and AverageY[4] = 4, giving 5.
    m.Calculate();
    ASSERT_EQ(m.AverageY.size(), 5u);
    EXPECT_DOUBLE_EQ(m.AverageY[2], 6); // (3 + 6 + 9) / 3
    EXPECT_DOUBLE_EQ(m.AverageY[4], 4); // (9 + 3 + 0) / 3
    EXPECT_DOUBLE_EQ(m.GetY(3.5), 5);
    m.AveragingMethod = TRtMovingAverage::LinearWeighted;
    m.Calculate();
    // The newest point weighs N = 3 and the oldest 1: (27 + 12 + 3)/6 = 7.
    EXPECT_DOUBLE_EQ(m.AverageY[2], (9 * 3 + 6 * 2 + 3 * 1) / 6.0);
}

TEST(Graph, ZoomToWithOptimizeSeriesTakesThePointsInside) {
    auto* series = new TRtPointSeries;
    TPlot plot(series);
    for (int i = 0; i <= 10; ++i)
        plot.Add(i, i * i);
    plot.Paint();
    plot.Graph->Zoom->OptimizeSeries = true;
    for (TRtAxis* a : plot.Graph->Axes())
        a->EndRounding = TRtAxis::RndNothing;
    const QPointF p3 = series->ToPixel(3, 9), p4 = series->ToPixel(4, 16);
    // The corners are 3 pixels outside the points (3,9) and (4,16). OptimizeSeries shrinks the
    // range to exactly the points inside: X 3..4 and Y 9..16.
    plot.Graph->ZoomTo(p3 + QPointF(-3, 3), p4 + QPointF(3, -3));
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryXAxis->Start, 3);
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryXAxis->Stop, 4);
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryYAxis->Start, 9);
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryYAxis->Stop, 16);
    // Each zoom is a stage. ZoomBack and RedoZoom move through the stages, and ZoomReset empties
    // them and restores the full range.
    EXPECT_EQ(plot.Graph->ZoomStage(), 1);
    plot.Graph->ZoomBack();
    EXPECT_EQ(plot.Graph->ZoomStage(), 0);
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryXAxis->Stop, 10);
    plot.Graph->RedoZoom();
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryXAxis->Stop, 4);
    plot.Graph->ZoomReset();
    EXPECT_EQ(plot.Graph->ZoomBufferSize(), 0);
    EXPECT_DOUBLE_EQ(plot.Graph->PrimaryXAxis->Stop, 10);
}

TEST(Graph, CoupledGraphsShareTheXAxisAndStackInImages) {
    QObject owner;
    auto* top = new TRtGraph2D(&owner);
    auto* bottom = new TRtGraph2D(&owner);
    bottom->SetSize(QSize(300, 200));
    top->SetSize(QSize(300, 150));
    bottom->EnsurePrimaryAxes();
    // The top graph takes the bottom's X axis before EnsurePrimaryAxes, which then adds only a Y
    // axis. That makes the top graph the coupled one.
    top->PrimaryXAxis = bottom->PrimaryXAxis;
    top->EnsurePrimaryAxes();
    EXPECT_TRUE(top->IsCoupled());
    EXPECT_FALSE(bottom->IsCoupled());
    EXPECT_EQ(top->Family(), (QList<TRtGraph2D*>{bottom, top}));
    EXPECT_EQ(bottom->Family(), (QList<TRtGraph2D*>{bottom, top}));
    // Family lists the owner of the shared axis first, and the stacked image height is 200 + 150 =
    // 350.
    EXPECT_EQ(bottom->FamilyImageSize(), QSize(300, 350));
    const QImage img = bottom->AsTBitmap();
    EXPECT_EQ(img.size(), QSize(300, 350));
    // Zooming one graph zooms the shared axis; the other's Y axis keeps its range as a stage.
    bottom->PrimaryXAxis->EndRounding = TRtAxis::RndNothing;
    // Zooming the bottom graph changes the shared X axis, and the top graph's Y axis also records
    // a zoomed stage. A reset from either graph undoes both.
    bottom->ZoomTo(QPointF(bottom->DrawingArea().left() + 10, bottom->DrawingArea().top() + 10),
                   QPointF(bottom->DrawingArea().center()));
    EXPECT_TRUE(bottom->PrimaryXAxis->Zoomed());
    EXPECT_TRUE(top->PrimaryYAxis->Zoomed());
    top->ZoomReset();
    EXPECT_FALSE(bottom->PrimaryXAxis->Zoomed());
    EXPECT_FALSE(top->PrimaryYAxis->Zoomed());
}

TEST(GraphImage, ExportedFilesReadBack) {
    TPlot plot(nullptr, QSize(320, 240));
    plot.S->Line->Width = 6;
    plot.S->Line->Color = 0xFF0000FF;
    plot.Add(0, 5);
    plot.Add(10, 5);
    plot.Paint();
    const QPoint probe = plot.Pixel(5, 5);
    QTemporaryDir dir;
    struct Case {
        int Format;
        QByteArray Name;
    };
    const Case cases[] = {{TRtGraph2D::ImageBmp, "bmp"}, {TRtGraph2D::ImageJpeg, "jpeg"},
                          {TRtGraph2D::ImagePng, "png"}, {TRtGraph2D::ImageTiff, "tiff"}};
    for (const Case& c : cases) {
        if (!TRtGraph2D::CanWriteFormat(c.Format)) {
            // A missing writer is recorded as a failure, but the loop goes on to the other
            // formats.
            ADD_FAILURE() << "no writer for " << c.Name.constData();
            continue;
        }
        const QString file = dir.filePath("graph." + QString::fromLatin1(c.Name));
        ASSERT_TRUE(plot.Graph->SaveImage(file, c.Format)) << plot.Graph->LastError().toStdString();
        QImageReader reader(file);
        // The reader must detect the format from the file content, not only accept the extension.
        EXPECT_EQ(reader.format(), c.Name);
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << c.Name.constData();
        EXPECT_EQ(img.size(), QSize(320, 240));
        EXPECT_TRUE(Bluish(img.pixel(probe))) << c.Name.constData();
        EXPECT_GT(qGray(img.pixel(2, 2)), 240) << c.Name.constData(); // cleared to white
    }
    // Without transparency, cleared to the exchange colour.
    const QImage exchanged = plot.Graph->AsTBitmap(0xFF00FF00, true);
    EXPECT_EQ(exchanged.pixel(2, 2), 0xFF00FF00u);
    // SVG in place of the metafile.
    const QString svg = dir.filePath("graph.svg");
    ASSERT_TRUE(plot.Graph->SaveImage(svg, TRtGraph2D::ImageSvg));
    QFile f(svg);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("<svg"));
    EXPECT_TRUE(text.contains("polyline") || text.contains("path"));
    QImageReader svgReader(svg);
    // The size is checked only where an SVG image reader is available.
    if (svgReader.canRead()) {
        EXPECT_NEAR(svgReader.size().width(), 320, 1);
        EXPECT_NEAR(svgReader.size().height(), 240, 1);
    }
    // GIF: Qt reads but does not write it; the save fails with a message and leaves no file.
    if (!TRtGraph2D::CanWriteFormat(TRtGraph2D::ImageGif)) {
        const QString gif = dir.filePath("graph.gif");
        EXPECT_FALSE(plot.Graph->SaveImage(gif, TRtGraph2D::ImageGif));
        EXPECT_EQ(plot.Graph->LastError(), "This system cannot write GIF images");
        EXPECT_FALSE(QFile::exists(gif));
    }
    // An unwritable place is reported.
    EXPECT_FALSE(plot.Graph->SaveImage(dir.filePath("missing/graph.png"), TRtGraph2D::ImagePng));
    EXPECT_TRUE(plot.Graph->LastError().startsWith("Cannot write"));
}

TEST(GraphImage, PrintKeepsTheAspectRatio) {
    TPlot plot(nullptr, QSize(200, 100));
    plot.Graph->BackColor = 0xFF00FF00;
    plot.Add(0, 0);
    plot.Add(1, 1);
    QImage page(400, 400, QImage::Format_ARGB32);
    page.fill(Qt::white);
    // A 200 x 100 graph on a 400 x 400 page scales by 2 to 400 x 200 at the top. Row 195 is graph
    // background and row 205 is page.
    plot.Graph->PrintTo(&page, QRectF(0, 0, 400, 400));
    // Relatively wider image: fitted to the width, 400 x 200 at the top.
    EXPECT_EQ(page.pixel(5, 5), 0xFF00FF00u);
    EXPECT_EQ(page.pixel(5, 195), 0xFF00FF00u);
    EXPECT_EQ(page.pixel(5, 205), 0xFFFFFFFFu);
    // Taller rectangle side by side: fitted to the height and centred.
    QImage wide(800, 200, QImage::Format_ARGB32);
    wide.fill(Qt::white);
    // On an 800 x 200 page the height limits the scale to 2. The 400-pixel-wide graph is centred
    // from x = 200 to 600.
    plot.Graph->PrintTo(&wide, QRectF(0, 0, 800, 200));
    EXPECT_EQ(wide.pixel(190, 100), 0xFFFFFFFFu);
    EXPECT_EQ(wide.pixel(210, 100), 0xFF00FF00u);
    EXPECT_EQ(wide.pixel(590, 100), 0xFF00FF00u);
    EXPECT_EQ(wide.pixel(610, 100), 0xFFFFFFFFu);
}

TEST(Graph, AWideLineUnderDenseSymbolsIsDrawnThroughTheColumnExtremes) {
    // The program's default point series: a 4-pixel line under symbols of 8 pixels. Along
    // ascending X the points kept for the symbols lie many to a pixel column; drawing the line
    // only through the first, lowest, highest and last point of each column gives the picture
    // of the line through all of them.
    for (int points : {200, 30000, 300000}) {
        auto* series = new TRtPointSeries;
        TPlot plot(series, QSize(300, 200));
        // A random walk, so X ascends while Y wanders, and many points share a pixel column once
        // there are more than 300.
        plot.Graph->SmoothingMode = TRtGraph2D::HighQuality;
        series->Line->Width = 4;
        series->Line->Color = 0xFFC03020u;
        series->PointSymbol->Visible = true;
        series->PointSymbol->PointSymbol = TRtPointSymbolSettings::Circle;
        series->PointSymbol->Size = 8;
        series->PointSymbol->BorderLineWidth = 1;
        series->PointSymbol->FillColor = 0xFFFFFFFFu;
        series->PointSymbol->BorderColor = 0xFF000000u;
        std::mt19937 rng(2);
        std::normal_distribution<double> step(0, 1);
        double y = 0;
        for (int i = 0; i < points; ++i) {
            y += step(rng);
            plot.Add(i, y);
        }
        // copy() is needed because the next Paint overwrites the image this reference points to.
        const QImage reduced = plot.Paint().copy();
        // The switch is process-wide, so it is set back to true straight after the full drawing.
        RtSetLineThroughColumnExtremes(false);
        const QImage full = plot.Paint().copy();
        RtSetLineThroughColumnExtremes(true);
        int line = 0, differing = 0, maxDifference = 0;
        for (int yy = 0; yy < full.height(); ++yy)
            for (int x = 0; x < full.width(); ++x) {
                const QRgb a = reduced.pixel(x, yy), b = full.pixel(x, yy);
                line += qRed(b) > 150 && qGreen(b) < 100;
                const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                        std::abs(qBlue(a) - qBlue(b))});
                differing += d > 0;
                maxDifference = std::max(maxDifference, d);
            }
        // The line has to show so the exact comparison covers line pixels and not only symbols.
        EXPECT_GT(line, 50) << points; // the line shows between the symbols
        EXPECT_EQ(differing, 0) << points << " points, largest difference " << maxDifference;
    }
}

TEST(Graph, TheLineLeftOutUnderOpaqueSymbolsChangesNoPixel) {
    // Segments of the line that lie wholly under opaque symbol pixels are not stroked; the
    // picture equals the one with the whole line, pixel for pixel.
    enum TShape { Walk, Holes, Loop };
    struct TStyle {
        double Width;
        TRtSimpleLineSettings::TDashStyle Dash;
        TRtPointSymbolSettings::TPointSymbol Symbol;
        int Size, Border;
        TRtColor Fill;
    };
    const TStyle standard{4, TRtSimpleLineSettings::DashStyleSolid, TRtPointSymbolSettings::Circle, 8, 1, 0xFFFFFFFFu};
    const TStyle thin{1, TRtSimpleLineSettings::DashStyleSolid, TRtPointSymbolSettings::Circle, 8, 1, 0xFFFFFFFFu};
    const TStyle squares{3, TRtSimpleLineSettings::DashStyleSolid, TRtPointSymbolSettings::Square, 6, 0, 0xFF2060E0u};
    const TStyle wide{10, TRtSimpleLineSettings::DashStyleSolid, TRtPointSymbolSettings::Circle, 20, 2, 0xFFFFFF00u};
    // A fill with an alpha below FF. Such symbols do not hide the line, so nothing may be skipped
    // under them.
    const TStyle clear{4, TRtSimpleLineSettings::DashStyleSolid, TRtPointSymbolSettings::Diamond, 10, 1, 0x80FFFFFFu};
    const TStyle dashed{4, TRtSimpleLineSettings::DashStyleDash, TRtPointSymbolSettings::Circle, 8, 1, 0xFFFFFFFFu};
    struct TCase {
        int Points;
        TStyle Style;
        TShape Shape;
        bool Log, Zoomed;
        QImage::Format Format;
    };
    const QImage::Format plain = QImage::Format_ARGB32, premultiplied = QImage::Format_ARGB32_Premultiplied;
    const TCase cases[] = {
        {400, standard, Walk, false, false, plain},
        {20000, standard, Walk, false, false, plain},
        {200000, standard, Walk, false, false, premultiplied},
        {20000, thin, Walk, false, false, premultiplied},
        {200000, thin, Walk, false, false, plain},
        {20000, squares, Walk, false, false, plain},
        {20000, wide, Walk, false, false, premultiplied},
        {400, clear, Walk, false, false, plain},
        {200000, clear, Walk, false, false, premultiplied},
        {20000, dashed, Walk, false, false, plain},
        {20000, standard, Holes, false, false, premultiplied},
        {20000, thin, Holes, false, false, plain},
        {20000, standard, Walk, true, false, plain},
        {20000, thin, Walk, true, true, premultiplied},
        {200000, standard, Walk, false, true, premultiplied},
        {20000, wide, Walk, false, true, plain},
        {5000, standard, Loop, false, false, plain},
        {20000, thin, Loop, false, true, premultiplied},
    };
    for (const TCase& c : cases) {
        const std::string what = std::to_string(c.Points) + " points, width " + std::to_string(c.Style.Width) +
                                 ", shape " + std::to_string(c.Shape) + (c.Log ? ", log" : "") +
                                 (c.Zoomed ? ", zoomed" : "") + (c.Format == plain ? "" : ", premultiplied");
        auto* series = new TRtPointSeries;
        TPlot plot(series, QSize(300, 200));
        plot.Graph->SmoothingMode = TRtGraph2D::HighQuality;
        series->Line->Width = c.Style.Width;
        series->Line->DashStyle = c.Style.Dash;
        series->Line->Color = 0xFFC03020u;
        series->PointSymbol->Visible = true;
        series->PointSymbol->PointSymbol = c.Style.Symbol;
        series->PointSymbol->Size = c.Style.Size;
        series->PointSymbol->BorderLineWidth = c.Style.Border;
        series->PointSymbol->FillColor = c.Style.Fill;
        series->PointSymbol->BorderColor = 0xFF000000u;
        std::mt19937 rng(5);
        std::normal_distribution<double> step(0, 1);
        double y = 0;
        for (int i = 0; i < c.Points; ++i) {
            y += step(rng);
            if (c.Shape == Loop) {
                // Round and round: X turns back, and no pixel columns.
                const double a = 12 * M_PI * i / c.Points;
                // A spiral of radius 100 + y. X turns back each round, so no run of points shares
                // a pixel column.
                plot.Add(std::cos(a) * (100 + y), std::sin(a) * (100 + y));
            } else if (c.Shape == Holes && i % 997 < 40) {
                // Runs of 40 NaN values start every 997 points and break the line into pieces.
                plot.Add(i, std::numeric_limits<double>::quiet_NaN());
            } else {
                plot.Add(i, c.Log ? std::exp(y / 40) : y);
            }
        }
        if (c.Log)
            plot.Graph->PrimaryYAxis->Scaling = TRtAxis::Log;
        if (c.Zoomed) {
            // Part of the points and symbols beyond the drawing area on every side.
            plot.Paint();
            for (TRtAxis* a : {plot.Graph->PrimaryXAxis, plot.Graph->PrimaryYAxis}) {
                const double lo = a->Start, hi = a->Stop, q = (hi - lo) / 4;
                a->StartEnd = a->StopEnd = TRtAxis::Fixed;
                // Each end is moved in by a quarter of the range. On the log Y axis the move is a
                // factor: lo = 1 and hi = 16 become 2 and 8.
                a->Start = c.Log && a == plot.Graph->PrimaryYAxis ? lo * std::pow(hi / lo, 0.25) : lo + q;
                a->Stop = c.Log && a == plot.Graph->PrimaryYAxis ? hi / std::pow(hi / lo, 0.25) : hi - q;
            }
            plot.Paint(); // the axes settle their labels
        }
        // Sets both switches, paints into the case's image format, and sets both back to true
        // before returning the image converted to ARGB32.
        auto paint = [&](bool skip, bool columns) {
            RtSetSkipLineUnderSymbols(skip);
            RtSetLineThroughColumnExtremes(columns);
            QImage img(plot.Graph->Size(), c.Format);
            img.fill(Qt::white);
            QPainter p(&img);
            plot.Graph->Paint(p);
            p.end();
            RtSetSkipLineUnderSymbols(true);
            RtSetLineThroughColumnExtremes(true);
            return img.convertToFormat(QImage::Format_ARGB32);
        };
        for (bool columns : {true, false}) {
            // For each setting of the column switch, the picture with lines skipped under symbols
            // must equal the one with the whole line, exactly.
            const QImage left = paint(true, columns), whole = paint(false, columns);
            int line = 0, differing = 0;
            for (int yy = 0; yy < whole.height(); ++yy)
                for (int x = 0; x < whole.width(); ++x) {
                    line += Reddish(whole.pixel(x, yy));
                    differing += left.pixel(x, yy) != whole.pixel(x, yy);
                }
            EXPECT_GT(line, 20) << what; // the line shows between the symbols
            EXPECT_EQ(differing, 0) << what << (columns ? ", through the column extremes" : "");
        }
    }
}
