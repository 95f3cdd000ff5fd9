/*
 * Draws a 2D chart and handles its interaction and export. TRtGraph2D keeps its settings objects,
 * and finds its series and axes among its QObject children on every call. A paint runs
 * EnsurePrimaryAxes and then Calculate, which computes function series, then Layout (axis ranges,
 * up to three LayoutPass runs, label measuring, zero origin, scroll bars), then screen points, and
 * then draws in a fixed order. FNeedsCalc, FDrawingArea and the FZooming/FPanning flags tie the
 * mouse, key, scroll and paint paths together. Graphs that share a primary X axis form a family,
 * and zoom, pan, image and print work applies to the whole family.
 */
#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"

#include <QFontMetricsF>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPainter>
#include <QPicture>
#include <QSvgGenerator>

#include <algorithm>
#include <cmath>

#include "tavlo/rtaxis.h"
#include "tavlo/rtfunctionseries.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtundo.h"
#include "tavlo/rtvector.h"

namespace {
// Reads the TRtColor as a packed ARGB value through QColor::fromRgba.
QColor Color(TRtColor c) { return QColor::fromRgba(c); }

// Maps the dash setting to a Qt pen style, and any other value gives a solid line. Flat caps stop
// dashes and line ends from reaching past their end points.
QPen GridPen(const TRtLineSettings* s) {
    Qt::PenStyle style = Qt::SolidLine;
    switch (s->DashStyle) {
    case TRtSimpleLineSettings::DashStyleDash: style = Qt::DashLine; break;
    case TRtSimpleLineSettings::DashStyleDot: style = Qt::DotLine; break;
    case TRtSimpleLineSettings::DashStyleDashDot: style = Qt::DashDotLine; break;
    case TRtSimpleLineSettings::DashStyleDashDotDot: style = Qt::DashDotDotLine; break;
    default: break;
    }
    QPen pen(Color(s->Color), s->Width, style);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}


// Returns the QImageWriter format name for a raster format constant, or null for any other value.
// SVG gets null because SaveImage writes it with QSvgGenerator instead.
const char* FormatName(int format) {
    switch (format) {
    case TRtGraph2D::ImageBmp: return "bmp";
    case TRtGraph2D::ImageJpeg: return "jpeg";
    case TRtGraph2D::ImagePng: return "png";
    case TRtGraph2D::ImageGif: return "gif";
    case TRtGraph2D::ImageTiff: return "tiff";
    default: return nullptr;
    }
}
} // namespace

// Every settings object is parented to the graph, so Qt deletes them together. The body only sets
// defaults and routes their Changed signals.
TRtGraph2D::TRtGraph2D(QObject* aOwner)
    : QObject(aOwner), BackgroundGradient(new TRtGradientSettings(this)), CaptionFont(new TRtFont(this)),
      DataAreaGradient(new TRtGradientSettings(this)), DataAreaFrame(new TRtLineSettings(this)),
      MajorGridHorizontal(new TRtLineSettings(this)), MinorGridHorizontal(new TRtLineSettings(this)),
      MajorGridVertical(new TRtLineSettings(this)), MinorGridVertical(new TRtLineSettings(this)),
      Zoom(new TRtZoomSettings(this)) {
    DataAreaFrame->Visible = false;
    DataAreaFrame->Color = RtColors::Black;
    for (TRtLineSettings* g : {MajorGridHorizontal, MajorGridVertical}) {
        g->Visible = false;
        g->Color = 0xFF008000; // green
    }
    for (TRtLineSettings* g : {MinorGridHorizontal, MinorGridVertical}) {
        g->Visible = false;
        g->Color = RtColors::Gray;
    }
    // Changes to gradients, line settings and the caption font all reach Modified. The graph's own
    // Changed signal has the same effect through the lambda below.
    for (QObject* o : std::initializer_list<QObject*>{BackgroundGradient, DataAreaGradient})
        connect(static_cast<TRtGradientSettings*>(o), &TRtGradientSettings::Changed, this, &TRtGraph2D::Modified);
    for (TRtLineSettings* l : {DataAreaFrame, MajorGridHorizontal, MinorGridHorizontal, MajorGridVertical,
                               MinorGridVertical})
        connect(l, &TRtLineSettings::Changed, this, &TRtGraph2D::Modified);
    connect(CaptionFont, &TRtFont::Changed, this, &TRtGraph2D::Modified);
    connect(this, &TRtGraph2D::Changed, this, [this] {
        FNeedsCalc = true;
        RequestRepaint();
    });
    // The poll timer is only configured here. EnsurePrimaryAxes starts it, so polling begins at
    // the first paint or export.
    FPollTimer.setInterval(50);
    connect(&FPollTimer, &QTimer::timeout, this, &TRtGraph2D::Poll);
    FUndoStack = new TRtUndoStack(this);
}

TRtGraph2D::~TRtGraph2D() {
    // Stopping the timer first keeps Poll from running while the graph is torn down. Series()
    // returns a snapshot list, so deleting through it does not disturb the loop.
    FPollTimer.stop();
    // Series go before the vectors they refer to.
    for (TRtSeries* series : Series())
        delete series;
}

// Collects direct children that cast to TRtSeries, in children order. Nothing is cached, so each
// call walks the children again.
QList<TRtSeries*> TRtGraph2D::Series() const {
    QList<TRtSeries*> list;
    for (QObject* child : children())
        if (auto* series = qobject_cast<TRtSeries*>(child))
            list.append(series);
    return list;
}

// Children order matters: LayoutPass stacks axes on each side in this order, with the first one
// placed innermost.
QList<TRtAxis*> TRtGraph2D::Axes() const {
    QList<TRtAxis*> list;
    for (QObject* child : children())
        if (auto* axis = qobject_cast<TRtAxis*>(child))
            list.append(axis);
    return list;
}

QList<TRtSeries*> TRtGraph2D::RelatedSeries() const {
    // The series of the graph and the series they own (their regression lines).
    QList<TRtSeries*> list;
    // Each top-level series is followed by the series it owns, so that is the order of ties in the
    // sort below.
    for (TRtSeries* s : Series()) {
        list.append(s);
        for (QObject* child : s->children())
            if (auto* owned = qobject_cast<TRtSeries*>(child))
                list.append(owned);
    }
    // stable_sort keeps the gathering order for equal Layer values. Calculate then renumbers
    // layers 0..n-1 from this order, so the order persists between calculations.
    std::stable_sort(list.begin(), list.end(), [](TRtSeries* a, TRtSeries* b) { return a->Layer < b->Layer; });
    return list;
}

bool TRtGraph2D::IsCoupled() const {
    // The graph counts as coupled when its primary X axis has another parent, meaning it borrows
    // an axis owned elsewhere.
    return PrimaryXAxis && PrimaryXAxis->parent() != this;
}

// The root is the graph that owns the shared X axis, or this graph when it is not coupled. The
// list is the root, then every sibling under the root's parent that uses the same X axis. Example:
// A owns XAxis1, and B and C under the same parent point PrimaryXAxis at it. Then A, B and C all
// return [A, B, C], with B and C in parent children order.
QList<TRtGraph2D*> TRtGraph2D::Family() const {
    const TRtGraph2D* root = this;
    if (IsCoupled())
        if (auto* owner = qobject_cast<TRtGraph2D*>(PrimaryXAxis->parent()))
            root = owner;
    QList<TRtGraph2D*> list{const_cast<TRtGraph2D*>(root)};
    // With no X axis or no parent there are no siblings to check, so the family is the root alone.
    if (root->PrimaryXAxis && root->parent())
        for (QObject* o : root->parent()->children())
            if (auto* g = qobject_cast<TRtGraph2D*>(o))
                if (g != root && g->PrimaryXAxis == root->PrimaryXAxis)
                    list.append(g);
    return list;
}

// Merges the axes of all family graphs without duplicates. The shared X axis is a child of the
// root only, so it is listed once.
QList<TRtAxis*> TRtGraph2D::FamilyAxes() const {
    QList<TRtAxis*> list;
    for (TRtGraph2D* g : Family())
        for (TRtAxis* a : g->Axes())
            if (!list.contains(a))
                list.append(a);
    return list;
}

void TRtGraph2D::SetSize(const QSize& size) {
    // An unchanged size is ignored, so repeated resize notifications do not force a relayout.
    if (size == FSize)
        return;
    FSize = size;
    FNeedsCalc = true;
    RequestRepaint();
}

// Repaint requests only go out as the RepaintRequested signal; the graph never paints on its own.
void TRtGraph2D::RequestRepaint() { emit RepaintRequested(); }

void TRtGraph2D::Modified() {
    // The next paint calculates axes, layout and points again.
    FNeedsCalc = true;
    RequestRepaint();
}

// Recomputes screen points only; ranges and layout stay as they are because FNeedsCalc is not set.
// During a pan, MouseMove already requests repaints for the whole family, so none is requested
// here.
void TRtGraph2D::SeriesModified() {
    for (TRtSeries* s : RelatedSeries())
        s->CalculatePoints();
    if (!FPanning)
        RequestRepaint();
}

void TRtGraph2D::EndUpdate() {
    // Only the outermost EndUpdate triggers a recalculation. An extra call at zero is ignored, so
    // the counter never goes negative.
    if (FUpdateCount > 0 && --FUpdateCount == 0) {
        FNeedsCalc = true;
        RequestRepaint();
    }
}

// Runs on every Calculate. Qt::UniqueConnection stops repeated calls from stacking connections, so
// axes and series added since the last run are connected exactly once.
void TRtGraph2D::ConnectChildren() {
    for (TRtAxis* a : Axes())
        connect(a, &TRtAxis::Changed, this, &TRtGraph2D::Modified, Qt::UniqueConnection);
    for (TRtSeries* s : RelatedSeries()) {
        if (auto* ls = qobject_cast<TRtLineSeries*>(s)) {
            connect(ls->Line, &TRtLineSettings::Changed, this, &TRtGraph2D::Modified, Qt::UniqueConnection);
            connect(ls->Area, &TRtAreaSettings::Changed, this, &TRtGraph2D::Modified, Qt::UniqueConnection);
        }
        if (auto* ps = qobject_cast<TRtPointSeries*>(s))
            connect(ps->PointSymbol, &TRtPointSymbolSettings::Changed, this, &TRtGraph2D::Modified,
                    Qt::UniqueConnection);
    }
}

void TRtGraph2D::EnsurePrimaryAxes() {
    // Appends 1, 2, 3… to the base until no object of that name exists among the descendants of
    // the parent (or of the graph when it has none) or of the graph itself. Example: if XAxis1 is
    // taken, the result is XAxis2.
    auto freeName = [this](const QString& base) {
        QObject* owner = parent() ? parent() : this;
        for (int i = 1;; ++i) {
            const QString name = base + QString::number(i);
            if (!owner->findChild<QObject*>(name) && !findChild<QObject*>(name))
                return name;
        }
    };
    if (!PrimaryXAxis) {
        // A new axis is a child of this graph, so Axes() finds it. It is stacked after any axes
        // created before it.
        auto* a = new TRtAxis(this);
        a->setObjectName(freeName(QStringLiteral("XAxis")));
        a->Caption = QStringLiteral("X-Axis");
        PrimaryXAxis = a;
    }
    if (!PrimaryYAxis) {
        auto* a = new TRtAxis(this);
        a->setObjectName(freeName(QStringLiteral("YAxis")));
        a->Caption = QStringLiteral("Y-Axis");
        a->SetPosition(TRtAxis::Left);
        PrimaryYAxis = a;
    }
    // The X axis lies horizontally, the Y axis vertically.
    if (!PrimaryXAxis->Horizontal())
        PrimaryXAxis->SetPosition(TRtAxis::Bottom);
    if (PrimaryYAxis->Horizontal())
        PrimaryYAxis->SetPosition(TRtAxis::Left);
    if (!FPollTimer.isActive())
        FPollTimer.start();
}

void TRtGraph2D::Poll() {
    // Skipped while updating or when a full calculation is pending, because the next paint covers
    // that case anyway.
    if (Updating() || FNeedsCalc)
        return;
    bool changed = false;
    // Catches data added to auto-updating visible line series without a signal. A series counts as
    // changed when PointsModified says so, or when the number of points already converted differs
    // from its count.
    for (TRtSeries* s : RelatedSeries()) {
        auto* ls = qobject_cast<TRtLineSeries*>(s);
        if (!ls || !ls->Visible || !ls->AutoUpdate)
            continue;
        if (ls->PointsModified() || ls->CountedPoints() != ls->Count())
            changed = true;
    }
    if (changed)
        RequestRepaint();
}

void TRtGraph2D::SetRenderHints(QPainter& painter, bool highQuality) const {
    // Shape antialiasing needs highQuality together with AntiAlias or HighQuality mode. Text
    // antialiasing depends only on the mode not being None. Example: AntiAlias with highQuality
    // gives antialiasing and text antialiasing on, and smooth pixmap transform off.
    const bool aa = highQuality && (SmoothingMode == AntiAlias || SmoothingMode == HighQuality);
    painter.setRenderHint(QPainter::Antialiasing, aa);
    painter.setRenderHint(QPainter::TextAntialiasing, SmoothingMode != None);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, aa && SmoothingMode == HighQuality);
}

// ---- calculation and layout ---------------------------------------------------------------

void TRtGraph2D::Calculate() {
    // A 1×1 scratch image supplies a painter, so text can be measured for layout outside a paint.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    Calculate(painter);
}

void TRtGraph2D::Calculate(QPainter& painter) {
    // Without both primary axes, or while updating, nothing runs and FNeedsCalc stays as it was.
    if (Updating() || !PrimaryXAxis || !PrimaryYAxis)
        return;
    ConnectChildren();
    // Layers 0..n-1 in their present order.
    QList<TRtSeries*> series = RelatedSeries();
    // Layers are renumbered from the sorted order, so gaps and ties in Layer values disappear.
    for (int i = 0; i < series.size(); ++i)
        series[i]->Layer = i;
    // Function series are evaluated before Layout so the axis ranges can take in their values.
    // Screen points are computed after Layout because they depend on the final axis lengths and
    // offsets.
    for (TRtSeries* s : series) {
        if (auto* f = qobject_cast<TRtFunctionSeries*>(s)) {
            // A calculation error in one function series is swallowed, so the other series and the
            // layout still run.
            try {
                if (f->Visible)
                    f->Calculate();
            } catch (const ERtCalculationError&) {
            }
        }
    }
    Layout(painter);
    for (TRtSeries* s : series)
        s->CalculatePoints();
    FNeedsCalc = false;
}

void TRtGraph2D::LayoutPass(QPainter& painter) {
    // Margins start at the border distances rounded up. Fixed space is then added for the single
    // border (4), a visible scroll bar, the caption with its spacing, and the legends.
    const double W = FSize.width(), H = FSize.height();
    double left = std::ceil(DistanceBorderAxisLeft), right = std::ceil(DistanceBorderAxisRight);
    double top = std::ceil(DistanceBorderAxisTop), bottom = std::ceil(DistanceBorderAxisBottom);
    if (BorderStyle == BorderSingle)
        bottom += 4;
    if (FHScroll)
        bottom += ScrollBarExtent;
    if (FVScroll)
        left += ScrollBarExtent;
    if (CaptionVisible && !Caption.isEmpty()) {
        FTitle.BaseFont = CaptionFont;
        FTitle.Text = Caption;
        FTitle.Measure(painter, this);
        top += std::ceil(FTitle.FHeight + CaptionDistanceBefore + CaptionDistanceAfter);
    }
    ReserveLegendSpace(painter, left, right, top, bottom);
    const double titleBottom = top;
    // Axis thickness per side, innermost first (children order).
    const QList<TRtAxis*> axes = Axes();
    // Hidden axes keep thickness 0 and add nothing to their side. The side array is indexed by
    // Position in the order given in the comment.
    std::vector<double> thickness(axes.size(), 0);
    double side[4] = {0, 0, 0, 0}; // bottom, left, top, right
    for (int i = static_cast<int>(axes.size()) - 1; i >= 0; --i) {
        TRtAxis* a = axes[i];
        if (!a->Visible)
            continue;
        // AutoSize axes report their own needed thickness. Other axes reuse their stored Bounds,
        // measured across the axis direction.
        thickness[i] = a->AutoSize ? a->NeededThickness(painter)
                                   : (a->Horizontal() ? a->Bounds.height() : a->Bounds.width());
        side[a->Position()] += thickness[i];
    }
    // Overhangs of labels and symbols push the data area inwards.
    double needL = 0, needR = 0, needT = 0, needB = 0;
    // Horizontal axes whose labels stick out past their ends widen the left and right margins. For
    // vertical axes, before and after affect top and bottom.
    for (TRtAxis* a : axes) {
        if (!a->Visible)
            continue;
        if (a->Horizontal()) {
            needL = std::max(needL, a->OverhangBefore());
            needR = std::max(needR, a->OverhangAfter());
        } else {
            needT = std::max(needT, a->OverhangBefore());
            needB = std::max(needB, a->OverhangAfter());
        }
    }
    // Each margin is kept to at least half the largest symbol extent of any visible line series.
    for (TRtSeries* s : RelatedSeries())
        if (auto* ls = qobject_cast<TRtLineSeries*>(s); ls && ls->Visible) {
            const double half = ls->SymbolExtent() / 2;
            needL = std::max(needL, half);
            needR = std::max(needR, half);
            needT = std::max(needT, half);
            needB = std::max(needB, half);
        }
    // Each margin is the larger of the border-plus-axes stack and the overhang; the two are not
    // added. Example: border 5 plus a 30-pixel left axis gives 35, and an overhang of 12 leaves it
    // at 35. Without that axis the margin becomes max(5, 12) = 12.
    double aL = left + side[TRtAxis::Left], aR = right + side[TRtAxis::Right];
    double aT = top + side[TRtAxis::Top], aB = bottom + side[TRtAxis::Bottom];
    aL = std::max(aL, std::ceil(needL));
    aR = std::max(aR, std::ceil(needR));
    // The top overhang is measured from below the caption and legend space.
    aT = std::max(aT, std::ceil(needT) + titleBottom - (CaptionVisible ? 0 : 0));
    aB = std::max(aB, std::ceil(needB));
    // The data area never shrinks below 40×40. Example: W=100, aL=50, aR=30 gives w=40, not 20,
    // and the area then reaches past the graph's edge.
    double w = std::max(40.0, W - aL - aR);
    double h = std::max(40.0, H - aT - aB);
    FDrawingArea = QRectF(aL, aT, w, h);
    // Axes stacked outward from the data area, innermost first.
    double off[4] = {0, 0, 0, 0};
    // Every axis, visible or not, gets a length and offset so it can still convert values. Only
    // visible axes are placed. off accumulates per side, so later axes stack outward. Example: two
    // left axes 30 and 20 thick. The first has its line at aL and bounds [aL-30, aL]. The second
    // has its line at aL-30 and bounds [aL-50, aL-30].
    for (int i = 0; i < axes.size(); ++i) {
        TRtAxis* a = axes[i];
        if (a->Horizontal())
            a->SetLengthAndOffset(w, aL);
        else
            a->SetLengthAndOffset(h, aT);
        if (!a->Visible)
            continue;
        const double t = thickness[i];
        const double o = off[a->Position()];
        switch (a->Position()) {
        // Bottom and right axes have bounds that start at their line; top and left bounds end at
        // it. Each band spans the whole graph along the axis.
        case TRtAxis::Bottom:
            a->SetLinePosition(aT + h + o);
            a->Bounds = QRectF(0, aT + h + o, W, t);
            break;
        case TRtAxis::Top:
            a->SetLinePosition(aT - o);
            a->Bounds = QRectF(0, aT - o - t, W, t);
            break;
        case TRtAxis::Left:
            a->SetLinePosition(aL - o);
            a->Bounds = QRectF(aL - o - t, 0, t, H);
            break;
        case TRtAxis::Right:
            a->SetLinePosition(aL + w + o);
            a->Bounds = QRectF(aL + w + o, 0, t, H);
            break;
        }
        off[a->Position()] += t;
    }
    // Title position.
    if (CaptionVisible && !Caption.isEmpty()) {
        FTitle.Y = CaptionDistanceBefore;
        FTitle.Angle = 0;
        switch (CaptionAlignment) {
        // Align 0, 1 and 2 anchor the title's left edge, centre or right edge at X.
        case CaptionLeft: FTitle.X = 0; FTitle.Align = 0; break;
        case CaptionRight: FTitle.X = W; FTitle.Align = 2; break;
        default: FTitle.X = W / 2; FTitle.Align = 1; break;
        }
        // A title wider than the graph starts at its left edge and ends in an ellipsis.
        FTitleElided = FTitle.FWidth > W;
        // Paint reads FTitleElided to clip the title and draw the ellipsis.
        if (FTitleElided) {
            FTitle.X = 0;
            FTitle.Align = 0;
        }
    }
    // Legends are placed last because their position uses the final data area.
    PlaceLegends();
}

void TRtGraph2D::Layout(QPainter& painter) {
    const QList<TRtAxis*> axes = Axes();
    // Ranges first (with the present lengths), then layout; a changed length recomputes the
    // parts and lays out again.
    for (TRtAxis* a : FamilyAxes())
        if (!a->IsSlaveAxis)
            a->GetNewRanges();
    for (TRtAxis* a : FamilyAxes())
        if (a->IsSlaveAxis)
            a->GetNewRanges();
    // Up to three passes, because axis lengths change ticks and labels, and labels change
    // thickness and therefore lengths. The loop stops once no own axis length moved more than half
    // a pixel. Zoomed or panning axes keep their range and only recompute ticks; the rest get new
    // ranges. After the third pass the layout stands as it is.
    for (int pass = 0; pass < 3; ++pass) {
        std::vector<double> lengths;
        // The lengths are recorded before the pass, so the first pass compares against the
        // previous Layout.
        for (TRtAxis* a : axes)
            lengths.push_back(a->Length());
        LayoutPass(painter);
        bool changed = false;
        for (int i = 0; i < axes.size(); ++i)
            if (std::fabs(axes[i]->Length() - lengths[static_cast<size_t>(i)]) > 0.5)
                changed = true;
        if (!changed)
            break;
        for (TRtAxis* a : axes) {
            if (a->Zoomed() || a->Panning)
                a->CalculateTicks();
            else
                a->GetNewRanges();
        }
    }
    // Labels are measured on the final layout. The zero origin may then move axis lines, and
    // OnCalculated callbacks come last so they see the finished state.
    for (TRtAxis* a : axes)
        a->MeasureLabels(painter);
    ApplyZeroOrigin();
    UpdateScrollBars();
    for (TRtAxis* a : axes)
        if (a->OnCalculated)
            a->OnCalculated(a);
}

// On a linear X range that strictly contains 0, the Y axis line moves to the X pixel of 0 and the
// X label at 0 is dropped. The same applies the other way round. Example: X from -5 to 10 puts the
// Y line at X's pixel for 0. An axis is only moved when this graph owns it, so a coupled graph
// never moves a borrowed X axis.
void TRtGraph2D::ApplyZeroOrigin() {
    if (!ZeroOrigin || !PrimaryXAxis || !PrimaryYAxis)
        return;
    TRtAxis* x = PrimaryXAxis;
    TRtAxis* y = PrimaryYAxis;
    const bool xSpans = x->Start < 0 && x->Stop > 0 && !x->DrawLogarithmic();
    const bool ySpans = y->Start < 0 && y->Stop > 0 && !y->DrawLogarithmic();
    if (xSpans && y->parent() == this) {
        y->SetLinePosition(x->NumberToWorld(0));
        x->DropLabelAt(0);
    }
    if (ySpans && x->parent() == this) {
        x->SetLinePosition(y->NumberToWorld(0));
        y->DropLabelAt(0);
    }
}

void TRtGraph2D::UpdateScrollBars() {
    // An axis counts as clipped when its scroll limits reach beyond the visible range by more than
    // a relative 1e-9 of the span. Example: a span of 10 gives a tolerance of 1e-8, which hides
    // rounding noise.
    auto clipped = [](const TRtAxis* a) {
        if (!a)
            return false;
        double low, high;
        a->ScrollLimits(low, high);
        const double eps = std::fabs(a->Stop - a->Start) * 1e-9;
        return low < a->Start - eps || high > a->Stop + eps;
    };
    const bool h = Zoom->HScrollbarVisible && clipped(PrimaryXAxis) && PrimaryXAxis->Zoomed();
    const bool v = Zoom->VScrollbarVisible && clipped(PrimaryYAxis) && PrimaryYAxis->Zoomed();
    // Showing or hiding a scroll bar changes the LayoutPass margins. The repaint request makes the
    // next paint lay out again with the new state.
    if (h != FHScroll || v != FVScroll) {
        FHScroll = h;
        FVScroll = v;
        FNeedsCalc = true;
        RequestRepaint();
    }
}

// ---- painting -----------------------------------------------------------------------------

void TRtGraph2D::PaintGrids(QPainter& painter) {
    // Lines are drawn at tick values. GridTicks marks each tick as major (true) or minor. Pass 0
    // draws the major ticks and pass 1 the minor ones, each with its own settings. Ticks up to
    // half a pixel outside the data area are still drawn, so edge lines are not lost to rounding.
    const QRectF& r = FDrawingArea;
    auto lines = [&](TRtAxis* axis, TRtLineSettings* major, TRtLineSettings* minor, bool vertical) {
        if (!axis)
            return;
        for (int pass = 0; pass < 2; ++pass) {
            TRtLineSettings* s = pass == 0 ? major : minor;
            if (!s->Visible)
                continue;
            painter.save();
            QPen pen = GridPen(s);
            // Dashed and dotted grid lines are drawn without antialiasing. save and restore keep
            // that change to this pass.
            if (pen.style() != Qt::SolidLine)
                painter.setRenderHint(QPainter::Antialiasing, false);
            painter.setPen(pen);
            const auto& ticks = axis->Ticks();
            const auto& grid = axis->GridTicks();
            for (size_t i = 0; i < ticks.size(); ++i) {
                if (grid[i] != (pass == 0))
                    continue;
                const double p = axis->NumberToWorld(ticks[i]);
                if (vertical) {
                    if (p >= r.left() - 0.5 && p <= r.right() + 0.5)
                        painter.drawLine(QPointF(p, r.top()), QPointF(p, r.bottom()));
                } else if (p >= r.top() - 0.5 && p <= r.bottom() + 0.5) {
                    painter.drawLine(QPointF(r.left(), p), QPointF(r.right(), p));
                }
            }
            painter.restore();
        }
    };
    // The vertical flag follows the axis's actual orientation, so either primary axis draws
    // vertical lines whenever it lies horizontally.
    lines(PrimaryXAxis, MajorGridVertical, MinorGridVertical, PrimaryXAxis && PrimaryXAxis->Horizontal());
    lines(PrimaryYAxis, MajorGridHorizontal, MinorGridHorizontal, PrimaryYAxis && PrimaryYAxis->Horizontal());
}

void TRtGraph2D::Paint(QPainter& painter) {
    // Axes are made sure to exist even when the paint then returns early because of an update.
    EnsurePrimaryAxes();
    if (Updating())
        return;
    painter.save();
    SetRenderHints(painter, true);
    // Ranges and layout are taken again on every paint; the screen points of unchanged series
    // are kept and new values appended.
    Calculate(painter);
    const QRectF client(0, 0, FSize.width(), FSize.height());
    // A fully transparent BackColor leaves the device untouched; a visible background gradient is
    // painted over it.
    if (qAlpha(BackColor) > 0)
        painter.fillRect(client, Color(BackColor));
    if (BackgroundGradient->Visible)
        painter.fillRect(client, RtBox::GradientBrush(BackgroundGradient, client));
    if (DataAreaGradient->Visible)
        painter.fillRect(FDrawingArea, RtBox::GradientBrush(DataAreaGradient, FDrawingArea));
    else if (DataAreaColor != BackColor && qAlpha(DataAreaColor) > 0)
        painter.fillRect(FDrawingArea, Color(DataAreaColor));
    if (CaptionVisible && !Caption.isEmpty()) {
        // The title is clipped to the graph width minus the ellipsis advance, then the ellipsis is
        // drawn at the clip edge on the title's baseline, using the title font and colour.
        // Example: width 300 and an ellipsis advance of 10 clip the title at 290 and draw the
        // ellipsis at x 290. The metrics use the painter's device so printer resolutions match.
        if (FTitleElided) {
            const QString ellipsis(QChar(0x2026));
            QFont font = FTitle.BaseFont ? FTitle.BaseFont->ToQFont() : painter.font();
            const QFontMetricsF metrics(font, painter.device());
            const double room = std::max(0.0, FSize.width() - metrics.horizontalAdvance(ellipsis));
            painter.save();
            painter.setClipRect(QRectF(0, 0, room, FSize.height()), Qt::IntersectClip);
            FTitle.Draw(painter);
            painter.restore();
            painter.save();
            painter.setFont(font);
            painter.setPen(FTitle.BaseFont ? QColor::fromRgba(FTitle.BaseFont->FillColor()) : Qt::black);
            painter.drawText(QPointF(room, FTitle.Y + metrics.ascent()), ellipsis);
            painter.restore();
        } else {
            FTitle.Draw(painter);
        }
    }
    PaintGrids(painter);
    const QList<TRtSeries*> series = RelatedSeries();
    painter.save();
    // IntersectClip keeps any clip the caller already set, such as a print rectangle.
    painter.setClipRect(FDrawingArea, Qt::IntersectClip);
    // Series lines are drawn before the frame and axes. Their symbols are drawn after the axes, so
    // symbols lie on top.
    for (TRtSeries* s : series)
        if (s->Visible)
            s->PaintGr(painter);
    painter.restore();
    if (DataAreaFrame->Visible && DataAreaFrame->Width > 0) {
        painter.save();
        QPen pen = GridPen(DataAreaFrame);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        // The rectangle grows by half the pen width, so the stroke lies just outside the data
        // area. Example: width 2 moves each edge out by 1, and the pen covers from the area edge
        // outward.
        const double o = DataAreaFrame->Width / 2;
        painter.drawRect(FDrawingArea.adjusted(-o, -o, o, o));
        painter.restore();
    }
    for (TRtAxis* a : Axes())
        if (a->Visible)
            a->PaintGr(painter);
    painter.save();
    painter.setClipRect(FDrawingArea, Qt::IntersectClip);
    for (TRtSeries* s : series)
        if (s->Visible)
            s->DrawSymbols(painter);
    painter.restore();
    PaintLegendsAndMarkers(painter);
    // The zoom rubber band appears only on screen. PaintFamily sets FPaintingImage so exports
    // leave it out.
    if (FZooming && !FPaintingImage) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(ZoomFrame());
    }
    if (BorderStyle == BorderSingle) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
        painter.setBrush(Qt::NoBrush);
        // Shrinking by 1 keeps the right and bottom edges of the one-pixel border inside the
        // client area.
        painter.drawRect(client.adjusted(0, 0, -1, -1));
    }
    painter.restore();
}

// ---- zoom ---------------------------------------------------------------------------------

bool TRtGraph2D::CanZoomBack() const {
    // Zoom history is read from the primary X axis. In stack mode, going back needs a stage above
    // 0 and redo needs one below the last; other buffer types only need more than one stored
    // stage.
    if (!PrimaryXAxis)
        return false;
    if (Zoom->BufferType == TRtZoomSettings::AsStack)
        return PrimaryXAxis->ZoomStage() > 0;
    return PrimaryXAxis->ZoomBufferSize() > 1;
}

bool TRtGraph2D::CanRedoZoom() const {
    if (!PrimaryXAxis)
        return false;
    if (Zoom->BufferType == TRtZoomSettings::AsStack)
        return PrimaryXAxis->ZoomStage() < PrimaryXAxis->ZoomBufferSize() - 1;
    return PrimaryXAxis->ZoomBufferSize() > 1;
}

int TRtGraph2D::ZoomStage() const { return PrimaryXAxis ? PrimaryXAxis->ZoomStage() : 0; }
int TRtGraph2D::ZoomBufferSize() const { return PrimaryXAxis ? PrimaryXAxis->ZoomBufferSize() : 0; }

bool TRtGraph2D::Zoomed() const {
    // The graph counts as zoomed if any axis in the family is zoomed.
    for (TRtAxis* a : FamilyAxes())
        if (a->Zoomed())
            return true;
    return false;
}

// Each family graph invalidates its line series, marks itself for full recalculation and asks for
// a repaint.
void TRtGraph2D::AfterZoom() {
    for (TRtGraph2D* g : Family()) {
        for (TRtSeries* s : g->RelatedSeries())
            if (auto* ls = qobject_cast<TRtLineSeries*>(s))
                ls->Invalidate();
        g->FNeedsCalc = true;
        g->RequestRepaint();
    }
}

void TRtGraph2D::ZoomTo(const QPointF& corner1, const QPointF& corner2) {
    if (!PrimaryXAxis || !PrimaryYAxis)
        return;
    // Normalizing lets a drag in any direction work. The rectangle is cut to the data area, and a
    // drag entirely outside it zooms nothing.
    const QRectF rect = QRectF(corner1, corner2).normalized().intersected(FDrawingArea);
    if (rect.isEmpty())
        return;
    const QList<TRtAxis*> own = Axes();
    // All ranges are taken before any axis changes.
    struct TNewRange {
        TRtAxis* Axis;
        double Low, High;
    };
    std::vector<TNewRange> ranges;
    for (TRtAxis* a : own) {
        double low, high;
        if (!Zoom->OptimizeSeries) {
            // Pixel edges are converted and sorted, because on vertical or twisted axes the top or
            // left pixel can map to the larger value.
            const double p1 = a->Horizontal() ? rect.left() : rect.top();
            const double p2 = a->Horizontal() ? rect.right() : rect.bottom();
            const double v1 = a->WorldToNumber(p1), v2 = a->WorldToNumber(p2);
            low = std::min(v1, v2);
            high = std::max(v1, v2);
        } else {
            // NaN start values make the first visible point inside the rectangle set both ends,
            // because comparisons with NaN are false. The range then fits tightly around the
            // points inside. Function series have no stored points and are skipped. Each series
            // gives its X or Y value depending on which of its axes is being zoomed.
            low = std::nan("");
            high = std::nan("");
            for (TRtLineSeries* s : a->RelatedSeries()) {
                if (qobject_cast<TRtFunctionSeries*>(s) || !s->XAxis || !s->YAxis)
                    continue;
                const bool isX = s->XAxis == a;
                for (int i = 0; i < s->Count(); ++i) {
                    if (!s->PointVisible(i))
                        continue;
                    const double x = s->TransformedX(i), y = s->TransformedY(i);
                    const QPointF p = s->ToPixel(x, y);
                    if (!rect.contains(p))
                        continue;
                    const double v = isX ? x : y;
                    if (!(low <= v))
                        low = v;
                    if (!(high >= v))
                        high = v;
                }
            }
            if (std::isnan(low))
                continue; // no point inside: the axis keeps its range
        }
        ranges.push_back({a, low, high});
    }
    for (const TNewRange& r : ranges)
        r.Axis->ZoomIn(r.High, r.Low);
    // Coupled graphs keep their ranges as a stage of their own.
    for (TRtGraph2D* g : Family())
        if (g != this)
            for (TRtAxis* a : g->Axes())
                if (!own.contains(a))
                    a->StoreStage();
    AfterZoom();
}

void TRtGraph2D::ZoomBack() {
    if (!CanZoomBack())
        return;
    for (TRtAxis* a : FamilyAxes())
        a->ZoomBack();
    AfterZoom();
}

void TRtGraph2D::RedoZoom() {
    if (!CanRedoZoom())
        return;
    for (TRtAxis* a : FamilyAxes())
        a->RedoZoom();
    AfterZoom();
}

void TRtGraph2D::ZoomToStage(int n) {
    // No bounds check on n is made here; each family axis gets the value as given.
    for (TRtAxis* a : FamilyAxes())
        a->ZoomToStage(n);
    AfterZoom();
}

void TRtGraph2D::ZoomReset() {
    for (TRtAxis* a : FamilyAxes())
        a->RangeModified();
    AfterZoom();
}

// ---- mouse --------------------------------------------------------------------------------

void TRtGraph2D::MouseDown(const QPointF& pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
    // Interactive objects get the press first; if one takes it, zooming and panning do nothing.
    // Zooming and panning need Zoom->Auto and an exact match of button and modifiers.
    if (ObjectsMouseDown(pos, button, modifiers))
        return;
    if (!Zoom->Auto || !PrimaryXAxis || !PrimaryYAxis)
        return;
    FDownPos = FMousePos = pos;
    FPanActive = false;
    if (button == Zoom->StartZoomButton && modifiers == Zoom->StartZoomModifiers) {
        FZooming = true;
        if (Zoom->OnBeginZoom)
            Zoom->OnBeginZoom();
        return;
    }
    // Panning only starts on a zoomed family. FPanStarts takes a snapshot of each family axis's
    // range and scroll limits for this drag.
    if (button == Zoom->StartPanningButton && modifiers == Zoom->StartPanningModifiers && Zoomed()) {
        FPanning = true;
        FPanStarts.clear();
        for (TRtAxis* a : FamilyAxes()) {
            TPanStart p{a, a->Start, a->Stop, 0, 0, a->DrawLogarithmic()};
            a->ScrollLimits(p.Low, p.High);
            // Log axes are stored in log10 so the pan moves evenly in screen space. A limit of
            // zero or below falls back to the current end, which blocks panning past that side.
            if (p.Log) {
                p.Start = std::log10(p.Start);
                p.Stop = std::log10(p.Stop);
                p.Low = p.Low > 0 ? std::log10(p.Low) : p.Start;
                p.High = p.High > 0 ? std::log10(p.High) : p.Stop;
            }
            FPanStarts.push_back(p);
        }
        if (Zoom->OnBeginPanning)
            Zoom->OnBeginPanning();
    }
}

void TRtGraph2D::MouseMove(const QPointF& pos) {
    if (ObjectsMouseMove(pos))
        return;
    FMousePos = pos;
    // During a zoom drag a move only repaints the rubber band.
    if (FZooming) {
        RequestRepaint();
        return;
    }
    if (!FPanning)
        return;
    const double dx = pos.x() - FDownPos.x();
    const double dy = pos.y() - FDownPos.y();
    if (!FPanActive && (dx == 0 || dy == 0))
        return;
    FPanActive = true;
    // Pixel movement becomes a value shift of span / length per pixel. Dragging right moves the
    // view to smaller values; dragging down moves it to larger ones; a twisted axis reverses this.
    // Example: span 10 over 200 px and a 20 px drag right gives shift -1, so 0..10 becomes -1..9.
    // An axis whose shifted range would leave its limits is skipped while the others still move. A
    // zero length falls back to 100.
    for (const TPanStart& p : FPanStarts) {
        TRtAxis* a = p.Axis;
        const double length = a->Length() > 0 ? a->Length() : 100;
        const double c = (p.Stop - p.Start) / length;
        double shift = a->Horizontal() ? -dx * c : dy * c;
        if (a->Twisted)
            shift = -shift;
        const double s = p.Start + shift, e = p.Stop + shift;
        const double eps = (p.Stop - p.Start) * 1e-9;
        if (s < p.Low - eps || e > p.High + eps)
            continue;
        // Panning stays set during the drag, so a layout keeps these ranges and only recomputes
        // ticks.
        a->Panning = true;
        a->Start = p.Log ? std::pow(10.0, s) : s;
        a->Stop = p.Log ? std::pow(10.0, e) : e;
        a->CalculateTicks();
    }
    // During a drag only screen points are recomputed for the family; AfterZoom runs once the
    // button is released.
    for (TRtGraph2D* g : Family()) {
        for (TRtSeries* s : g->RelatedSeries())
            s->CalculatePoints();
        g->RequestRepaint();
    }
}

void TRtGraph2D::MouseUp(const QPointF& pos, Qt::MouseButton) {
    if (ObjectsMouseUp(pos))
        return;
    FMousePos = pos;
    if (FZooming) {
        FZooming = false;
        const double dx = pos.x() - FDownPos.x();
        const double dy = pos.y() - FDownPos.y();
        const bool beside = !FDrawingArea.contains(FDownPos);
        // The checks run in this order. A drag toward the upper left that ends outside the area or
        // started beside it resets, when enabled. A click under 4 px that started beside the area
        // zooms back. A drag under 5 px on either axis is ignored. A drag toward the upper left
        // zooms back, when enabled. Anything else zooms. Example: down (100,100), up (150,102): dy
        // is 2, so no zoom.
        const bool backwards = dx < 0 && dy < 0;
        if (Zoom->ResetOnRightBottomLeftTopFrame && backwards &&
            (!FDrawingArea.contains(pos) || beside)) {
            ZoomReset();
        } else if (std::fabs(dx) < 4 && std::fabs(dy) < 4 && beside && Zoom->BackOnClickBeside && Zoomed()) {
            ZoomBack();
        } else if (std::fabs(dx) < 5 || std::fabs(dy) < 5) {
            RequestRepaint();
        } else if (Zoom->BackOnRightBottomLeftTopFrame && backwards) {
            ZoomBack();
        } else {
            ZoomTo(FDownPos, pos);
            if (Zoom->OnEndZoom)
                Zoom->OnEndZoom();
        }
        RequestRepaint();
        return;
    }
    // A stage is only stored if the view actually moved. AfterZoom then lays out the whole family
    // again.
    if (FPanning) {
        FPanning = false;
        for (const TPanStart& p : FPanStarts) {
            p.Axis->Panning = false;
            if (FPanActive)
                p.Axis->StoreStage();
            p.Axis->CalculateTicks();
        }
        FPanStarts.clear();
        if (Zoom->OnEndPanning)
            Zoom->OnEndPanning();
        AfterZoom();
    }
}

// Cancelling a pan puts back the ranges from the snapshot, converting log values back with 10^v,
// and lays out the family again.
void TRtGraph2D::CancelMouseDrag() {
    if (FZooming) {
        FZooming = false;
        RequestRepaint();
    }
    if (!FPanning)
        return;
    FPanning = false;
    for (const TPanStart& p : FPanStarts) {
        p.Axis->Start = p.Log ? std::pow(10.0, p.Start) : p.Start;
        p.Axis->Stop = p.Log ? std::pow(10.0, p.Stop) : p.Stop;
        p.Axis->Panning = false;
        p.Axis->CalculateTicks();
    }
    FPanStarts.clear();
    if (Zoom->OnEndPanning)
        Zoom->OnEndPanning();
    AfterZoom();
}

// Returns whether the key was handled. Arrow keys scroll only while that direction's scroll bar is
// visible; Ctrl picks the large step and Page keys always use it. Backspace zooms back,
// Shift+Backspace redoes a zoom, and Home resets only when zoomed.
bool TRtGraph2D::KeyPress(int key, Qt::KeyboardModifiers modifiers) {
    const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
    // Towards larger values: right and up on screen, unless the axis runs the other way.
    auto scroll = [&](bool horizontal, bool large, int towardsScreenEnd) {
        const TRtAxis* a = horizontal ? PrimaryXAxis : PrimaryYAxis;
        if (!a || !(horizontal ? FHScroll : FVScroll))
            return false;
        ScrollStep(horizontal, large, a->Twisted ? -towardsScreenEnd : towardsScreenEnd);
        return true;
    };
    switch (key) {
    case Qt::Key_Escape:
        if (CancelObjectDrag())
            return true;
        if (!FZooming && !FPanning)
            return false;
        CancelMouseDrag();
        return true;
    case Qt::Key_Left: return scroll(true, ctrl, -1);
    case Qt::Key_Right: return scroll(true, ctrl, 1);
    case Qt::Key_Up: return scroll(false, ctrl, 1);
    case Qt::Key_Down: return scroll(false, ctrl, -1);
    case Qt::Key_PageUp: return scroll(false, true, 1);
    case Qt::Key_PageDown: return scroll(false, true, -1);
    case Qt::Key_Backspace:
        if (modifiers.testFlag(Qt::ShiftModifier) ? !CanRedoZoom() : !CanZoomBack())
            return false;
        if (modifiers.testFlag(Qt::ShiftModifier))
            RedoZoom();
        else
            ZoomBack();
        return true;
    case Qt::Key_Home:
        if (!Zoomed())
            return false;
        ZoomReset();
        return true;
    default: return false;
    }
}

// A double click ends any zoom drag. Outside the data area it resets the zoom when enabled.
void TRtGraph2D::MouseDoubleClick(const QPointF& pos, Qt::MouseButton) {
    if (!Zoom->Auto)
        return;
    FZooming = false;
    if (!FDrawingArea.contains(pos) && Zoom->ResetOnDoubleClickBeside)
        ZoomReset();
}

// ---- scroll bars --------------------------------------------------------------------------

int TRtGraph2D::ScrollPosition(bool horizontal) const {
    // Maps the visible start within the scroll limits to 0..10000, using log10 on log axes. A
    // vertical axis that is not twisted, or a horizontal one that is, counts from the stop end
    // instead. Example: limits 0..100 and view 20..30 give 2000 on a plain horizontal axis, or
    // 10000-3000=7000 on a plain vertical one.
    const TRtAxis* a = horizontal ? PrimaryXAxis : PrimaryYAxis;
    if (!a)
        return 0;
    double low, high;
    a->ScrollLimits(low, high);
    const bool log = a->DrawLogarithmic();
    auto t = [log](double v) { return log ? std::log10(v) : v; };
    const double span = t(high) - t(low);
    // Empty, inverted or NaN limits give position 0.
    if (!(span > 0))
        return 0;
    int pos = static_cast<int>(std::lround((t(a->Start) - t(low)) / span * 10000));
    const bool reversed = !a->Horizontal() != a->Twisted;
    if (reversed)
        pos = 10000 - static_cast<int>(std::lround((t(a->Stop) - t(low)) / span * 10000));
    return std::clamp(pos, 0, 10000);
}

// Reverses ScrollPosition. Example: limits 0..100, width 10, a plain vertical axis and position
// 7000 give frac 0.7 and start 0+0.3×100-10 = 20. The clamp keeps the whole view inside the
// limits.
void TRtGraph2D::ScrollTo(bool horizontal, int position, bool dragging) {
    TRtAxis* a = horizontal ? PrimaryXAxis : PrimaryYAxis;
    if (!a)
        return;
    double low, high;
    a->ScrollLimits(low, high);
    const bool log = a->DrawLogarithmic();
    auto t = [log](double v) { return log ? std::log10(v) : v; };
    auto back = [log](double v) { return log ? std::pow(10.0, v) : v; };
    const double width = t(a->Stop) - t(a->Start);
    const double span = t(high) - t(low);
    const bool reversed = !a->Horizontal() != a->Twisted;
    double frac = position / 10000.0;
    double start = reversed ? t(low) + (1 - frac) * span - width : t(low) + frac * span;
    start = std::clamp(start, t(low), t(high) - width);
    double s = back(start);
    // After the drag, linear axes with end rounding get their start rounded. The shift is first
    // shrunk by 0.01% toward zero, and the rounded start is only used if the view still ends
    // within the high limit.
    if (!dragging && !log) {
        const double shift = s - a->Start;
        const double scaled = shift * (shift > 0 ? 0.9999 : 1.0001);
        const TRtAxis::TEndRounding r = a->EndRounding;
        if (r == TRtAxis::RndToMajorZoomToMinor || r == TRtAxis::RndToMajor || r == TRtAxis::RndToMinor) {
            const double rounded = a->RoundEnd(true, r == TRtAxis::RndToMajor, a->Start + scaled);
            if (rounded + (a->Stop - a->Start) <= high + 1e-12 * std::fabs(high))
                s = rounded;
        }
    }
    const double e = log ? back(t(s) + width) : s + (a->Stop - a->Start);
    a->Start = s;
    a->Stop = e;
    // Panning is set only around the tick calculation. The result is then stored as a zoom stage.
    a->Panning = true;
    a->CalculateTicks();
    a->Panning = false;
    a->StoreStage();
    AfterZoom();
}

void TRtGraph2D::ScrollStep(bool horizontal, bool large, int direction) {
    TRtAxis* a = horizontal ? PrimaryXAxis : PrimaryYAxis;
    if (!a)
        return;
    // The step is the visible span for Page, one tick increment for tick settings, or otherwise
    // one pixel's worth of units. On log axes it is measured in decades: the full span for Page,
    // and a tenth of it otherwise.
    const TRtZoomSettings::TScrollIncrement inc = large ? Zoom->ScrollLargeIncrement : Zoom->ScrollSmallIncrement;
    double step;
    switch (inc) {
    case TRtZoomSettings::Page: step = a->Stop - a->Start; break;
    case TRtZoomSettings::MajorTick: step = a->MajorIncrement(); break;
    case TRtZoomSettings::MinorTick: step = a->MinorIncrement(); break;
    default: step = std::fabs(a->UnitsPerPixel()); break;
    }
    if (a->DrawLogarithmic())
        step = (std::log10(a->Stop) - std::log10(a->Start)) * (inc == TRtZoomSettings::Page ? 1 : 0.1);
    double low, high;
    a->ScrollLimits(low, high);
    const double width = a->Stop - a->Start;
    double s = a->DrawLogarithmic() ? std::pow(10.0, std::log10(a->Start) + direction * step)
                                    : a->Start + direction * step;
    // The max stops the upper clamp bound from dropping below low when the view is wider than the
    // limits. Example: view 10..20, limits 0..100, Page, +1 gives 20..30. A log end keeps the old
    // stop/start ratio.
    s = std::clamp(s, low, std::max(low, high - width));
    const double e = a->DrawLogarithmic() ? s * (a->Stop / a->Start) : s + width;
    a->Start = s;
    a->Stop = e;
    a->CalculateTicks();
    a->StoreStage();
    AfterZoom();
}

// ---- points under the mouse ---------------------------------------------------------------

TRtSeriesPoint TRtGraph2D::FindSeriesPoint(double x, double y) const {
    // Searches from the top layer down, so the top-most series wins. A function series is
    // evaluated at the mouse position's value and hits within 3 pixels, with index -1. Other
    // series use FindPoint. With no hit, the default-constructed result is returned.
    TRtSeriesPoint result;
    const QList<TRtSeries*> series = RelatedSeries();
    for (auto it = series.rbegin(); it != series.rend(); ++it) {
        auto* s = qobject_cast<TRtLineSeries*>(*it);
        if (!s || !s->Visible || !s->XAxis || !s->YAxis)
            continue;
        if (auto* f = qobject_cast<TRtFunctionSeries*>(s)) {
            if (!FDrawingArea.contains(QPointF(x, y)))
                continue;
            const double vx = s->XAxis->WorldToNumber(s->XAxis->Horizontal() ? x : y);
            const double vy = f->GetY(vx);
            const QPointF p = s->ToPixel(vx, vy);
            if (std::isfinite(vy) && std::hypot(p.x() - x, p.y() - y) <= 3) {
                result = {true, s, -1, vx, vy};
                return result;
            }
            continue;
        }
        const int i = s->FindPoint(x, y);
        if (i >= 0) {
            result = {true, s, i, s->TransformedX(i), s->TransformedY(i)};
            return result;
        }
    }
    return result;
}

// ---- images -------------------------------------------------------------------------------

QSize TRtGraph2D::FamilyImageSize() const {
    // Family graphs stack vertically. Example: 400×200 and 300×150 give 400×350.
    int w = 0, h = 0;
    for (TRtGraph2D* g : Family()) {
        w = std::max(w, g->Width());
        h += g->Height();
    }
    return QSize(w, h);
}

void TRtGraph2D::PaintFamily(QPainter& painter) {
    QList<TRtGraph2D*> family = Family();
    // Child graphs first, the owning graph last.
    if (family.size() > 1)
        family.move(0, family.size() - 1);
    double y = 0;
    for (TRtGraph2D* g : family) {
        painter.save();
        painter.translate(0, y);
        // FPaintingImage is raised for each graph's paint so the zoom rubber band stays out of the
        // export.
        g->FPaintingImage = true;
        g->Paint(painter);
        g->FPaintingImage = false;
        painter.restore();
        y += g->Height();
    }
}

bool TRtGraph2D::CanWriteFormat(int format) {
    // SVG is always available; raster formats depend on the image writer plugins Qt has loaded.
    if (format == ImageSvg)
        return true;
    const char* name = FormatName(format);
    return name && QImageWriter::supportedImageFormats().contains(QByteArray(name));
}

QImage TRtGraph2D::AsTBitmap(TRtColor exchangeColor, bool removeTransparency) {
    EnsurePrimaryAxes();
    // removeTransparency gives an opaque image filled with exchangeColor, its alpha bits dropped.
    // Otherwise the image keeps alpha and is filled white.
    QImage image(FamilyImageSize(), removeTransparency ? QImage::Format_RGB32 : QImage::Format_ARGB32);
    image.fill(removeTransparency ? QColor::fromRgb(exchangeColor & 0xFFFFFF) : QColor(Qt::white));
    QPainter painter(&image);
    PaintFamily(painter);
    painter.end();
    return image;
}

QPicture TRtGraph2D::AsTMetafile() {
    EnsurePrimaryAxes();
    // QPicture records the painter commands so they can be replayed later.
    QPicture picture;
    QPainter painter(&picture);
    PaintFamily(painter);
    painter.end();
    return picture;
}

bool TRtGraph2D::SaveImage(QIODevice* device, int format, TRtColor exchangeColor, bool removeTransparency) {
    // FLastError is cleared first and set on every failure path.
    FLastError.clear();
    EnsurePrimaryAxes();
    if (format == ImageSvg) {
        QSvgGenerator generator;
        generator.setOutputDevice(device);
        generator.setSize(FamilyImageSize());
        generator.setResolution(90); // the SVG reader's pixels per inch: sizes read back as drawn
        // A view box equal to the image size makes one SVG unit equal one graph pixel.
        generator.setViewBox(QRect(QPoint(0, 0), FamilyImageSize()));
        generator.setTitle(Caption);
        QPainter painter;
        if (!painter.begin(&generator)) {
            FLastError = QStringLiteral("The SVG image could not be written");
            return false;
        }
        PaintFamily(painter);
        painter.end();
        return true;
    }
    const char* name = FormatName(format);
    if (!name) {
        FLastError = QStringLiteral("Unknown image format %1").arg(format);
        return false;
    }
    if (!CanWriteFormat(format)) {
        FLastError = QStringLiteral("This system cannot write %1 images").arg(QString::fromLatin1(name).toUpper());
        return false;
    }
    QImage image = AsTBitmap(exchangeColor, removeTransparency);
    QImageWriter writer(device, name);
    if (!writer.write(image)) {
        FLastError = writer.errorString();
        return false;
    }
    return true;
}

bool TRtGraph2D::SaveImage(const QString& fileName, int format, TRtColor exchangeColor, bool removeTransparency) {
    QFile file(fileName);
    // Truncate replaces any existing file. A failed save removes the partly written file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        FLastError = QStringLiteral("Cannot write %1: %2").arg(fileName, file.errorString());
        return false;
    }
    const bool ok = SaveImage(&file, format, exchangeColor, removeTransparency);
    file.close();
    if (!ok)
        file.remove();
    return ok;
}

void TRtGraph2D::CopyToClipboard() {
    // The bitmap uses AsTBitmap's default colour and transparency arguments.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setImage(AsTBitmap());
}

void TRtGraph2D::PrintTo(QPainter& painter, const QRectF& rect) {
    EnsurePrimaryAxes();
    const QSize size = FamilyImageSize();
    if (size.isEmpty() || rect.isEmpty())
        return;
    // Scales to fit while keeping the aspect ratio. A relatively wider image fits the width and
    // sits at the top left; otherwise it fits the height and is centred horizontally. Example:
    // 200×400 into 800×800 gives scale 2, width 400 and an x offset of 200.
    const double imageRatio = double(size.width()) / size.height();
    const double rectRatio = rect.width() / rect.height();
    double scale;
    QPointF origin = rect.topLeft();
    if (imageRatio > rectRatio) {
        scale = rect.width() / size.width();
    } else {
        scale = rect.height() / size.height();
        origin.rx() += (rect.width() - size.width() * scale) / 2;
    }
    painter.save();
    painter.translate(origin);
    painter.scale(scale, scale);
    PaintFamily(painter);
    painter.restore();
}

void TRtGraph2D::PrintTo(QPaintDevice* device, const QRectF& rect) {
    QPainter painter;
    // A device that cannot be opened only sets FLastError, because this overload returns nothing.
    if (!painter.begin(device)) {
        FLastError = QStringLiteral("The printer could not be opened");
        return;
    }
    PrintTo(painter, rect);
    painter.end();
}

QRectF TRtGraph2D::TitleRect() const {
    if (!CaptionVisible || Caption.isEmpty())
        return QRectF();
    // Empty when no title is shown; otherwise cut to the graph's area.
    return FTitle.BoundingRect().intersected(QRectF(QPointF(0, 0), QSizeF(FSize)));
}

QString TRtGraph2D::TitlePlainText() const {
    // PlainText wins when set, and carriage returns become spaces so the text fits on one line.
    QString text = FTitle.PlainText.isEmpty() ? Caption : FTitle.PlainText;
    return text.replace(u'\r', u' ');
}
