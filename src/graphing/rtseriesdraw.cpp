// Ranges, screen points and drawing of the line, point and error-bar series.
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>

#include <algorithm>
#include <cmath>
#include <limits>

#include "tavlo/rtaxis.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtseriesdraw.h"
#include "tavlo/rtvector.h"

namespace {
const double NaN = std::numeric_limits<double>::quiet_NaN();
// When on, a line through dense, ascending symbol points is stroked only through each pixel
// column's first, lowest, highest and last point.
bool GLineThroughColumnExtremes = true;
// When on, line segments that lie wholly under opaque symbol sprites are left out of the stroke.
bool GSkipLineUnderSymbols = true;

// Value -> pixel of one axis, without calls per point.
struct TMap {
    bool Log = false;
    bool Flip = false;
    double Start = 0, C = 1, Length = 0, Offset = 0, LogStart = 0;
    explicit TMap(const TRtAxis* a) {
        Log = a->DrawLogarithmic();
        // The pixel coordinate runs against the value on a vertical axis that is not twisted and
        // on a horizontal axis that is twisted.
        Flip = !a->Horizontal() != a->Twisted;
        Start = a->Start;
        // On a log axis, operator() divides differences of log10 values by this same C.
        C = a->UnitsPerPixel();
        Length = a->Length();
        Offset = a->Offset();
        // Used only on log axes, as the log10 reference for Start.
        LogStart = Log ? std::log10(a->Start) : 0;
    }
    // p = A + B v, limited to Low..High (linear axes).
    TRtLineSeries::TLinearMap Linear() const {
        // A gathers the constant terms of (v - Start) / C, flipped as Length minus that, plus
        // Offset; B is ±1/C. Example: Start 10, C 0.5, Offset 20, not flipped: A = 0, B = 2, so v
        // = 15 maps to 30. Flipped with Length 400: A = 440, B = -2, giving 410.
        const double b = Flip ? -1 / C : 1 / C;
        const double a = (Flip ? Length + Start / C : -Start / C) + Offset;
        // Low and High form the same ±100000-pixel band around Offset that operator() clamps to.
        return {a, b, Offset - 100000.0, Offset + 100000.0};
    }
    // On a log axis a non-positive value goes to -100 pixels before the flip. NaN fails the p >=
    // -100000 test and becomes -100000, so every result is finite.
    double operator()(double v) const {
        double p;
        if (Log)
            p = v > 0 ? (std::log10(v) - LogStart) / C : -100.0;
        else
            p = (v - Start) / C;
        if (Flip)
            p = Length - p;
        if (!(p >= -100000.0))
            p = -100000.0;
        else if (p > 100000.0)
            p = 100000.0;
        return p + Offset;
    }
};

// The colour is read as a QRgb that includes alpha.
QColor Color(TRtColor c) { return QColor::fromRgba(c); }

} // namespace

void RtSetLineThroughColumnExtremes(bool on) { GLineThroughColumnExtremes = on; }
void RtSetSkipLineUnderSymbols(bool on) { GSkipLineUnderSymbols = on; }

// Dash styles not listed here draw a solid line.
Qt::PenStyle RtDashPenStyle(TRtSimpleLineSettings::TDashStyle s) {
    switch (s) {
    case TRtSimpleLineSettings::DashStyleDash: return Qt::DashLine;
    case TRtSimpleLineSettings::DashStyleDot: return Qt::DotLine;
    case TRtSimpleLineSettings::DashStyleDashDot: return Qt::DashDotLine;
    case TRtSimpleLineSettings::DashStyleDashDotDot: return Qt::DashDotDotLine;
    default: return Qt::SolidLine;
    }
}

namespace {

// A visible gradient overrides AreaStyle. The linear gradient runs through the centre of bounds at
// LinearAngle degrees and is as long as the diagonal, so it spans the area at any angle. The
// radial gradient is centred at the fractional RadialCenterX and RadialCenterY, with half the
// longer side as its radius.
QBrush AreaBrush(const TRtAreaSettings* a, const QRectF& bounds) {
    if (a->Gradient->Visible) {
        const TRtGradientSettings* g = a->Gradient;
        QGradient grad;
        if (g->Style == TRtGradientSettings::Linear) {
            const double r = g->LinearAngle * M_PI / 180.0;
            const QPointF c = bounds.center();
            const double l = std::hypot(bounds.width(), bounds.height()) / 2;
            QLinearGradient lin(c - QPointF(std::cos(r) * l, std::sin(r) * l),
                                c + QPointF(std::cos(r) * l, std::sin(r) * l));
            lin.setColorAt(0, Color(g->FirstColor));
            // LinearCenter places the middle colour as a fraction of the gradient's length.
            lin.setColorAt(g->LinearCenter, Color(g->MiddleColor));
            lin.setColorAt(1, Color(g->LastColor));
            return QBrush(lin);
        }
        QRadialGradient rad(QPointF(bounds.left() + bounds.width() * g->RadialCenterX,
                                    bounds.top() + bounds.height() * g->RadialCenterY),
                            std::max(bounds.width(), bounds.height()) / 2);
        rad.setColorAt(0, Color(g->FirstColor));
        rad.setColorAt(0.5, Color(g->MiddleColor));
        rad.setColorAt(1, Color(g->LastColor));
        return QBrush(rad);
    }
    using S = TRtAreaSettings;
    Qt::BrushStyle style = Qt::SolidPattern;
    // Hatch variants (light, narrow, dark, dashed, wide) map to Qt patterns by direction only.
    // Percentages map to the Dense patterns, denser for higher percentages; Dense1 is the densest.
    switch (a->AreaStyle) {
    // Total fills solidly with the fore colour.
    case S::Total: return QBrush(Color(a->ForeColor));
    case S::Horizontal: case S::LightHorizontal: case S::NarrowHorizontal: case S::DarkHorizontal:
    case S::DashedHorizontal: style = Qt::HorPattern; break;
    case S::Vertical: case S::LightVertical: case S::NarrowVertical: case S::DarkVertical:
    case S::DashedVertical: style = Qt::VerPattern; break;
    case S::ForwardDiagonal: case S::LightDownwardDiagonal: case S::DarkDownwardDiagonal:
    case S::WideDownwardDiagonal: case S::DashedDownwardDiagonal: style = Qt::FDiagPattern; break;
    case S::BackwardDiagonal: case S::LightUpwardDiagonal: case S::DarkUpwardDiagonal:
    case S::WideUpwardDiagonal: case S::DashedUpwardDiagonal: style = Qt::BDiagPattern; break;
    case S::Cross: case S::SmallGrid: case S::DottedGrid: case S::Plaid: style = Qt::CrossPattern; break;
    case S::DiagonalCross: case S::OutlinedDiamond: case S::DottedDiamond: case S::Trellis:
        style = Qt::DiagCrossPattern; break;
    case S::Percent05: case S::Percent10: style = Qt::Dense7Pattern; break;
    case S::Percent20: case S::Percent25: style = Qt::Dense6Pattern; break;
    case S::Percent30: case S::Percent40: style = Qt::Dense5Pattern; break;
    case S::Percent50: style = Qt::Dense4Pattern; break;
    case S::Percent60: case S::Percent70: style = Qt::Dense3Pattern; break;
    case S::Percent75: case S::Percent80: style = Qt::Dense2Pattern; break;
    case S::Percent90: style = Qt::Dense1Pattern; break;
    // Any other style falls back to half density.
    default: style = Qt::Dense4Pattern; break;
    }
    return QBrush(Color(a->ForeColor), style);
}

// Blends a premultiplied sprite at each point (rounded to whole pixels). Straight into the
// image's memory when it is a premultiplied or RGB image painted with a whole-pixel translation,
// source-over and full opacity, and the sprite lies inside the clip rectangle; otherwise, and for
// sprites that touch the clip's edge, through the painter.
// The nearest whole pixel (halves upward) of a screen coordinate, which the series keeps
// within ±100000 pixels of its axes.
inline int Nearest(double v) { return static_cast<int>(v + 1000000.5) - 1000000; }

// A w x h rectangle at (x, y) lies wholly inside the clip.
inline bool Inside(const QRect& clip, int x, int y, int w, int h) {
    // QRect's right() and bottom() are inclusive, and x + w - 1 is the last column the sprite
    // covers.
    return x >= clip.left() && y >= clip.top() && x + w - 1 <= clip.right() && y + h - 1 <= clip.bottom();
}

// Which sprites still show: a sprite whose visible pixels all lie under opaque pixels of
// sprites drawn after it changes nothing. Walks from the last sprite back, keeping one bit per
// pixel that an opaque sprite pixel already covers. Sprites not wholly inside the clip always show.
template <class TOrigin>
std::vector<char> ShowingSprites(const QImage& sprite, const std::vector<QPointF>& points,
                                 const QRect& clip, TOrigin origin) {
    // Every entry starts as showing; a sprite is only marked hidden when the test proves it.
    std::vector<char> shows(points.size(), 1);
    const int w = sprite.width(), h = sprite.height();
    // A sprite wider than 64 pixels does not fit one 64-bit word per row, and an empty clip has no
    // bits, so in both cases everything shows.
    if (w > 64 || clip.isEmpty())
        return shows;
    std::vector<quint64> seen(h), opaque(h); // per sprite row: pixels with any alpha, fully opaque
    for (int row = 0; row < h; ++row) {
        // Pixels are read as 32-bit ARGB words with alpha in the top byte, as in the premultiplied
        // sprites made by SymbolSprite.
        const auto* src = reinterpret_cast<const quint32*>(sprite.constScanLine(row));
        for (int col = 0; col < w; ++col) {
            const quint32 a = src[col] >> 24;
            if (a)
                seen[row] |= quint64(1) << col;
            if (a == 255)
                opaque[row] |= quint64(1) << col;
        }
    }
    // Only rows top to bottom are tested and marked. For a wholly transparent sprite top ends at h
    // and the row loops never run, so that sprite counts as hidden.
    int top = 0, bottom = h - 1; // the sprite rows that hold pixels
    while (top < h && !seen[top])
        ++top;
    while (bottom > top && !seen[bottom])
        --bottom;
    // One more word than the clip's width needs, because a sprite shifted inside a word spills
    // into the next one. Example: a clip 100 wide gives 2 + 1 = 3 words per row.
    const int words = (clip.width() + 63) / 64 + 1;
    std::vector<quint64> covered(static_cast<size_t>(words) * clip.height(), 0);
    // Returns the word that holds device column x of device row y, counted from the clip's top
    // left.
    auto word = [&](int y, int x) -> quint64* {
        return covered.data() + static_cast<size_t>(y - clip.top()) * words + ((x - clip.left()) >> 6);
    };
    // Walks from the last sprite to the first, because later sprites are painted over earlier
    // ones; only sprites drawn after a sprite can hide it.
    for (size_t k = points.size(); k-- > 0;) {
        const QPoint o = origin(k);
        if (!Inside(clip, o.x(), o.y(), w, h))
            continue;
        // Sprite column col falls on bit shift + col, spread across q[0] and q[1].
        const int shift = (o.x() - clip.left()) & 63;
        bool hidden = true;
        for (int row = top; row <= bottom && hidden; ++row) {
            const quint64* q = word(o.y() + row, o.x());
            // Realigns the covered bits so that bit col lines up with sprite column col. The q[1]
            // term is skipped when shift is 0, because shifting a 64-bit value by 64 is undefined.
            const quint64 under = (q[0] >> shift) | (shift ? q[1] << (64 - shift) : 0);
            // Any pixel with alpha must lie on a covered bit, but only fully opaque pixels add
            // cover, because a translucent pixel lets what is under it show.
            hidden = (under & seen[row]) == seen[row];
        }
        if (hidden) {
            // A hidden sprite adds no cover, since its opaque pixels already lie on covered bits.
            shows[k] = 0;
            continue;
        }
        for (int row = top; row <= bottom; ++row) {
            quint64* q = word(o.y() + row, o.x());
            q[0] |= opaque[row] << shift;
            if (shift)
                q[1] |= opaque[row] >> (64 - shift);
        }
    }
    return shows;
}

// c is the sprite's centre, so each top left is the point minus c, rounded to whole pixels. The
// painter path and the direct path round the same way, so a sprite lands on the same pixels either
// way.
void BlitSprites(QPainter& painter, const QImage& sprite, const std::vector<QPointF>& points, double c) {
    auto viaPainter = [&](const QPointF& p) {
        painter.drawImage(QPointF(Nearest(p.x() - c), Nearest(p.y() - c)), sprite);
    };
    QImage* image = painter.device() && painter.device()->devType() == QInternal::Image
                        ? static_cast<QImage*>(painter.device())
                        : nullptr;
    const QTransform t = painter.deviceTransform();
    // Pixels are written by hand only when the hand blend below applies: an unshared premultiplied
    // or RGB32 image, a whole-pixel translation, source-over at opacity 1, and at most one clip
    // rectangle.
    const bool direct = image && image->isDetached() &&
                        (image->format() == QImage::Format_ARGB32_Premultiplied ||
                         image->format() == QImage::Format_RGB32) &&
                        t.type() <= QTransform::TxTranslate && t.dx() == std::round(t.dx()) &&
                        t.dy() == std::round(t.dy()) &&
                        painter.compositionMode() == QPainter::CompositionMode_SourceOver &&
                        painter.opacity() == 1.0 && (!painter.hasClipping() || painter.clipRegion().rectCount() == 1);
    if (!direct) {
        for (const QPointF& p : points)
            viaPainter(p);
        return;
    }
    const int dx = static_cast<int>(t.dx()), dy = static_cast<int>(t.dy());
    QRect clip = image->rect();
    // The single-rectangle test above makes the clip's bounding rectangle exact; it is moved into
    // device pixels.
    if (painter.hasClipping())
        clip &= painter.clipRegion().boundingRect().translated(dx, dy);
    const int w = sprite.width(), h = sprite.height();
    // After blending into an RGB32 target, the alpha byte is forced to 255.
    const bool opaqueTarget = image->format() == QImage::Format_RGB32;
    uchar* bits = image->bits();
    const qsizetype stride = image->bytesPerLine();
    const uchar* spriteBits = sprite.constBits();
    const qsizetype spriteStride = sprite.bytesPerLine();
    auto spriteRow = [&](int row) { return reinterpret_cast<const quint32*>(spriteBits + row * spriteStride); };
    auto origin = [&](const QPointF& p) { return QPoint(Nearest(p.x() - c) + dx, Nearest(p.y() - c) + dy); };
    // Only the sprite's rows and columns that hold pixels are copied.
    QRect used;
    // used is the bounding box of pixels with any alpha. A transparent sprite leaves it null,
    // whose top lies below its bottom, so no pixel is written.
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (spriteRow(row)[col] >> 24)
                used |= QRect(col, row, 1, 1);
    // The same origin lambda places sprites for the test and for the blit, so hidden sprites are
    // skipped at exactly the spots they would cover.
    const std::vector<char> shows = ShowingSprites(sprite, points, clip, [&](size_t k) { return origin(points[k]); });
    for (size_t k = 0; k < points.size(); ++k) {
        if (!shows[k])
            continue;
        const QPoint o = origin(points[k]);
        const int x0 = o.x(), y0 = o.y();
        // A sprite that reaches outside the clip goes through the painter, which clips it.
        if (!Inside(clip, x0, y0, w, h)) {
            viaPainter(points[k]);
            continue;
        }
        for (int row = used.top(); row <= used.bottom(); ++row) {
            const quint32* src = spriteRow(row);
            auto* dst = reinterpret_cast<quint32*>(bits + (y0 + row) * stride) + x0;
            for (int col = used.left(); col <= used.right(); ++col) {
                const quint32 s = src[col];
                const quint32 a = s >> 24;
                if (a == 0)
                    continue;
                // A fully opaque source pixel simply replaces the destination.
                if (a == 255) {
                    dst[col] = s;
                    continue;
                }
                // d * (255 - a) / 255 on two channel pairs at once, plus the source.
                const quint32 d = dst[col];
                const quint32 ia = 255 - a;
                // Red and blue sit in bytes 0 and 2, so one 32-bit multiply handles both without
                // overlap. (x + (x >> 8) + 128) >> 8 is division by 255, rounded. Example: a
                // channel of 200 with a = 128 (ia 127): 25400 → (25400 + 99 + 128) >> 8 = 100.
                quint32 rb = (d & 0x00FF00FF) * ia;
                rb = ((rb + ((rb >> 8) & 0x00FF00FF) + 0x00800080) >> 8) & 0x00FF00FF;
                quint32 ag = ((d >> 8) & 0x00FF00FF) * ia;
                // Alpha and green are worked out in place: the mask keeps the high byte of each
                // 16-bit half, which already holds the quotient in its final position.
                ag = (ag + ((ag >> 8) & 0x00FF00FF) + 0x00800080) & 0xFF00FF00;
                // For a premultiplied sprite each channel is at most a, and the scaled destination
                // is at most 255 - a, so the sum does not carry into the next channel.
                quint32 out = (rb | ag) + s;
                if (opaqueTarget)
                    out |= 0xFF000000;
                dst[col] = out;
            }
        }
    }
}

// The points of a polyline whose screen X never turns back, with per pixel column only the
// first, lowest, highest and last (in their order): the same stroke through far fewer points.
std::vector<QPointF> ColumnReduced(const std::vector<QPointF>& pts) {
    std::vector<QPointF> out;
    // Reserves at most 4096 entries, because the reduced output is usually much shorter than the
    // input.
    out.reserve(std::min<size_t>(pts.size(), 4096));
    size_t k = 0;
    while (k < pts.size()) {
        // Consecutive points with the same floor(x) form one column. Example: x 3.2, 3.5, 3.9, 4.1
        // with y 5, 1, 9, 2 keeps index 0 (first), 1 (lowest) and 2 (highest and last); index 3
        // starts the next column.
        const double column = std::floor(pts[k].x());
        size_t end = k + 1, low = k, high = k;
        while (end < pts.size() && std::floor(pts[end].x()) == column) {
            if (pts[end].y() < pts[low].y())
                low = end;
            if (pts[end].y() > pts[high].y())
                high = end;
            ++end;
        }
        const size_t last = end - 1;
        // The extremes go out in index order, so the stroke still follows the data's order; on
        // equal Y the earlier index wins.
        const size_t a = std::min(low, high), b = std::max(low, high);
        size_t taken = k;
        out.push_back(pts[k]);
        for (size_t i : {a, b, last})
            if (i > taken) { // ascending indices, each once
                out.push_back(pts[i]);
                taken = i;
            }
        k = end;
    }
    return out;
}

// The sprite of one symbol, drawn with the painter's hints; c is its centre.
QImage SymbolSprite(const TRtPointSymbolSettings* s, QPainter::RenderHints hints, double& c) {
    // A non-positive border width draws no border.
    const double w = s->BorderLineWidth;
    QPen pen(Color(s->BorderColor), w);
    if (w <= 0)
        pen = Qt::NoPen;
    // The side covers the size plus the border width, with 3 pixels to spare, and c puts the
    // centre in the middle. Example: Size 7, border 1 gives 8 + 3 = 11 and c = 5.5.
    const int side = static_cast<int>(std::ceil(s->Size + w)) + 3;
    c = side / 2.0;
    QImage sprite(side, side, QImage::Format_ARGB32_Premultiplied);
    sprite.fill(Qt::transparent);
    QPainter sp(&sprite);
    sp.setRenderHints(hints);
    sp.setPen(pen);
    sp.setBrush(QBrush(Color(s->FillColor)));
    TRtPointSeries::DrawSymbol(sp, s->PointSymbol, QPointF(c, c), s->Size, w);
    return sprite;
}

// The pixels one symbol covers, its border included, as an opaque sprite placed like the
// symbol's own sprite.
QImage SymbolMaskSprite(const TRtPointSymbolSettings* s, QPainter::RenderHints hints, double& c) {
    const double w = s->BorderLineWidth;
    // Same side and centre as SymbolSprite, so a mask placed at Nearest(p - c) lines up with the
    // sprite.
    const int side = static_cast<int>(std::ceil(s->Size + w)) + 3;
    c = side / 2.0;
    QImage mask(side, side, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    QPainter mp(&mask);
    mp.setRenderHints(hints);
    mp.setPen(Qt::NoPen);
    mp.setBrush(Qt::black);
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    // Passing Size + w gives AddSymbolPath a half size of Size / 2: the outer edge of the drawn
    // symbol, whose path lies at (Size - w) / 2 and whose border reaches w / 2 beyond it. Winding
    // fill counts overlapping subpaths once.
    TRtPointSeries::AddSymbolPath(path, s->PointSymbol, QPointF(c, c), s->Size + w, w);
    mp.drawPath(path);
    return mask;
}

// The device pixels of a clip rectangle that opaque sprite pixels will cover, one bit each.
// Pixels outside the rectangle count as covered: nothing drawn there shows.
class TCover {
public:
    // FBase lies 64 pixels left of the area, so a sprite starting up to 64 pixels left of it still
    // has a non-negative bit offset. The words per row cover the width plus those 64 bits, plus
    // the word a shifted sprite spills into. Example: width 100 gives 227 / 64 = 3, plus 1, so 4
    // words.
    TCover(const QRect& area) : FArea(area), FBase(area.left() - 64), FWords((area.width() + 127) / 64 + 1) {
        // A negative height gives no rows.
        FBits.assign(static_cast<size_t>(FWords) * std::max(0, area.height()), 0);
    }
    // Marks the opaque pixels of a sprite placed with its top left at o.
    void Add(const std::vector<quint64>& opaque, const QPoint& o) {
        // Sprites that start further left than FBase, or right of the area, are skipped. With
        // sprites at most 64 wide, as ShownSegments ensures, those pixels fall outside the area,
        // which counts as covered anyway.
        const int x = o.x() - FBase;
        if (x < 0 || o.x() > FArea.right())
            return;
        const int shift = x & 63;
        for (int row = 0; row < static_cast<int>(opaque.size()); ++row) {
            const int y = o.y() + row;
            // Rows outside the area are skipped, since Covered treats them as covered.
            if (!opaque[row] || y < FArea.top() || y > FArea.bottom())
                continue;
            quint64* q = Row(y) + (x >> 6);
            q[0] |= opaque[row] << shift;
            if (shift)
                q[1] |= opaque[row] >> (64 - shift);
        }
    }
    // Every pixel x0..x1 of row y is covered.
    bool Covered(int y, int x0, int x1) const {
        if (y < FArea.top() || y > FArea.bottom())
            return true;
        // Columns are clamped to the area. A span lying wholly left or right of it ends with x0 >
        // x1, so the loop does not run and the span passes.
        x0 = std::max(x0, FArea.left()) - FBase;
        x1 = std::min(x1, FArea.right()) - FBase;
        // Row is not const; here it is only read.
        const quint64* q = const_cast<TCover*>(this)->Row(y);
        for (int x = x0; x <= x1;) {
            const int bit = x & 63;
            // Tests up to the end of the current word at a time; n = 64 gets its own mask, because
            // shifting 1 by 64 is undefined. Example: x = 70, x1 = 200: bit 6, n = 58, so bits
            // 6..63 of word 1.
            const int n = std::min(64 - bit, x1 - x + 1);
            const quint64 mask = (n == 64 ? ~quint64(0) : ((quint64(1) << n) - 1)) << bit;
            if ((q[x >> 6] & mask) != mask)
                return false;
            x += n;
        }
        return true;
    }
    const QRect& Area() const { return FArea; }

private:
    quint64* Row(int y) { return FBits.data() + static_cast<size_t>(y - FArea.top()) * FWords; }
    QRect FArea;
    int FBase, FWords;
    std::vector<quint64> FBits;
};

// The X interval [lo, hi] on the line y = yc of the points within r of segment ab.
bool CapsuleRow(const QPointF& a, const QPointF& b, double r, double yc, double& lo, double& hi) {
    lo = std::numeric_limits<double>::infinity();
    hi = -lo;
    for (const QPointF& e : {a, b}) {
        // Each end disc of radius r cuts the line in a chord x ± sqrt(r² - dy²). Example: an end
        // at (10, 5) with r 2 and yc 6: dy 1, chord 10 ± 1.732.
        const double dy = yc - e.y(), q = r * r - dy * dy;
        if (q >= 0) {
            lo = std::min(lo, e.x() - std::sqrt(q));
            hi = std::max(hi, e.x() + std::sqrt(q));
        }
    }
    const double dx = b.x() - a.x(), dy = b.y() - a.y(), length = std::hypot(dx, dy);
    if (length > 0) {
        // Along the segment 0..length, across it -r..r: both linear in x.
        const double ux = dx / length, uy = dy / length, ry = yc - a.y();
        double x0 = -std::numeric_limits<double>::infinity(), x1 = -x0;
        auto limit = [&](double k, double c0, double low, double high) {
            if (k == 0) {
                if (c0 < low || c0 > high)
                    x0 = std::numeric_limits<double>::infinity();
                return;
            }
            double p = (low - c0) / k, q = (high - c0) / k;
            if (p > q)
                std::swap(p, q);
            x0 = std::max(x0, p);
            x1 = std::min(x1, q);
        };
        limit(ux, ry * uy, 0, length);
        limit(-uy, ry * ux, -r, r);
        // x0 > x1 means the line misses the capsule's rectangle part. The capsule is convex, so
        // the union with the disc chords is still one interval.
        if (x0 <= x1) {
            lo = std::min(lo, a.x() + x0);
            hi = std::max(hi, a.x() + x1);
        }
    }
    // False when the line misses the capsule entirely.
    return lo <= hi;
}

// Every pixel whose square comes within r of segment ab is covered.
bool SegmentCovered(const TCover& cover, const QPointF& a, const QPointF& b, double r) {
    const QRect& area = cover.Area();
    // Rows more than one pixel beyond the area are never examined, since Covered counts them as
    // covered.
    const double top = std::max(std::min(a.y(), b.y()) - r, area.top() - 1.0);
    const double bottom = std::min(std::max(a.y(), b.y()) + r, area.bottom() + 1.0);
    if (top > bottom)
        return true; // wholly above or below the area
    // NaN coordinates fail both comparisons, so such a segment counts as not covered and is drawn.
    if (!(top <= bottom))
        return false;
    for (int y = static_cast<int>(std::floor(top)); y <= static_cast<int>(std::floor(bottom)); ++y) {
        // The X extent of the stroke within the pixel row: at its edges, or at the ends' discs.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo, l, h;
        // The capsule is convex, so within a pixel row its widest extent lies on one of the row's
        // two edges, or at an end's disc when that end lies inside the row.
        for (double edge : {double(y), y + 1.0})
            if (CapsuleRow(a, b, r, edge, l, h)) {
                lo = std::min(lo, l);
                hi = std::max(hi, h);
            }
        for (const QPointF& e : {a, b})
            if (e.y() >= y && e.y() <= y + 1) {
                lo = std::min(lo, e.x() - r);
                hi = std::max(hi, e.x() + r);
            }
        // Clamping to one pixel beyond the area keeps lo and hi within int range for the casts
        // below.
        lo = std::max(lo, area.left() - 1.0);
        hi = std::min(hi, area.right() + 1.0);
        if (lo > hi)
            continue;
        // floor maps the span to the pixel columns whose squares it touches.
        if (!cover.Covered(y, static_cast<int>(std::floor(lo)), static_cast<int>(std::floor(hi))))
            return false;
    }
    return true;
}

// Image or pixmap devices whose world transform is at most a translation; a painter without a
// device gives type 0 and false.
bool RasterDevice(QPainter& painter) {
    const int t = painter.device() ? painter.device()->devType() : 0;
    return (t == QInternal::Image || t == QInternal::Pixmap) &&
           painter.transform().type() <= QTransform::TxTranslate;
}

// The parts of a series' line that still show once its symbols are drawn on top as sprites:
// segments whose every touched pixel lies under an opaque sprite pixel are left out. False
// when the symbols are not drawn as sprites, the pen is not plain and solid, or nothing is
// hidden; then the whole line is drawn.
bool ShownSegments(QPainter& painter, const TRtLineSeries* series, const QPen& pen,
                   const std::vector<QPointF>& line, QPainterPath& shown) {
    // More than 200 symbols and no per-point symbol callback: those are the cases in which
    // DrawSymbols draws every symbol as the same sprite, so the cover built below matches the
    // pixels actually drawn.
    const auto* ps = qobject_cast<const TRtPointSeries*>(series);
    if (!GSkipLineUnderSymbols || !ps || !ps->PointSymbol->Visible || ps->OnGetPointSymbol ||
        !RasterDevice(painter) || ps->ScreenPoints().size() <= 200 || line.size() < 2)
        return false;
    // The capsule test models a solid stroke of fixed width, in a plain colour, drawn source-over
    // at full opacity; any other pen or mode returns false.
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || pen.isCosmetic() ||
        pen.widthF() <= 0 || painter.opacity() != 1.0 ||
        painter.compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform t = painter.deviceTransform();
    // Requires the same whole-pixel translation that BlitSprites needs for its placement.
    if (t.type() > QTransform::TxTranslate || t.dx() != std::round(t.dx()) || t.dy() != std::round(t.dy()))
        return false;
    const int dx = static_cast<int>(t.dx()), dy = static_cast<int>(t.dy());
    // Beyond the clip nothing is drawn; a pixel more, as a fractional clip rectangle may
    // reach into the next pixel.
    QRect area(0, 0, painter.device()->width(), painter.device()->height());
    if (painter.hasClipping()) {
        const QRegion clip = painter.clipRegion();
        // A clip of several rectangles is not modelled.
        if (clip.rectCount() != 1)
            return false;
        area &= clip.boundingRect().translated(dx, dy).adjusted(-1, -1, 1, 1);
    }
    if (area.isEmpty())
        return false;
    double c;
    const QImage sprite = SymbolSprite(ps->PointSymbol, painter.renderHints(), c);
    // Sprites wider than 64 pixels do not fit the per-row bit words of TCover.
    if (sprite.width() > 64)
        return false;
    // Only fully opaque sprite pixels hide the line beneath them.
    std::vector<quint64> opaque(sprite.height(), 0);
    for (int row = 0; row < sprite.height(); ++row) {
        const auto* src = reinterpret_cast<const quint32*>(sprite.constScanLine(row));
        for (int col = 0; col < sprite.width(); ++col)
            if ((src[col] >> 24) == 255)
                opaque[row] |= quint64(1) << col;
    }
    TCover cover(area);
    // Each symbol is marked where BlitSprites will put it: the same Nearest(p - c) rounding plus
    // the device translation.
    for (const QPointF& p : ps->ScreenPoints())
        cover.Add(opaque, QPoint(Nearest(p.x() - c) + dx, Nearest(p.y() - c) + dy));
    // The stroke lies within half its width of the polyline (round joins, flat caps); a little
    // more for the flattening of the joins' arcs, and a pixel more for thin lines, which Qt
    // draws with its own line algorithm.
    const double reach = pen.widthF() / 2 + (pen.widthF() <= 1.5 ? 1.0 : 0.05);
    // Segments are tested in device pixels, while the path that is kept stays in the painter's
    // coordinates.
    const QPointF shift(dx, dy);
    // hidden records whether any segment was left out; open tells whether the last kept segment
    // ends where the next one starts. Example: with segment 1 hidden out of 0..2: moveTo p0,
    // lineTo p1, moveTo p2, lineTo p3.
    bool hidden = false, open = false;
    for (size_t k = 0; k + 1 < line.size(); ++k) {
        if (SegmentCovered(cover, line[k] + shift, line[k + 1] + shift, reach)) {
            hidden = true;
            open = false;
            continue;
        }
        if (!open)
            shown.moveTo(line[k]);
        shown.lineTo(line[k + 1]);
        open = true;
    }
    // False when nothing was hidden, so the caller strokes the whole polyline, joins included,
    // rather than the split path.
    return hidden;
}
} // namespace

// The base series draws no legend item.
void TRtSeries::DrawListItem(QPainter&, const QRectF&) {}

// ---- line series: ranges ------------------------------------------------------------------

void TRtLineSeries::VectorCleared(TRtCustomDoubleVector* vector) {
    Invalidate();
    RangesModified();
    TRtSeries::VectorCleared(vector);
}

bool TRtLineSeries::PointVisible(int i) const {
    const double x = TransformedX(i);
    const double y = TransformedY(i);
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    // A point shows when both transformed values are finite and, unless outliers are shown,
    // neither vector flags it as an outlier. The OutlierCount test skips the per-index lookup for
    // a vector that has no outliers.
    if (!OutliersVisible &&
        ((FXData->OutlierCount() && FXData->IsOutlier(i)) || (FYData->OutlierCount() && FYData->IsOutlier(i))))
        return false;
    return true;
}

double TRtLineSeries::SmallestPositive(bool x) const {
    double best = NaN;
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (!PointVisible(i))
            continue;
        const double v = x ? TransformedX(i) : TransformedY(i);
        // !(best <= v) holds while best is NaN, so the first positive value seeds it. The result
        // stays NaN when no visible value is positive.
        if (v > 0 && !(best <= v))
            best = v;
    }
    return best;
}

void TRtLineSeries::CalculateRanges() {
    // Ranges are marked valid and the count is recorded even when no range results, so GetRange
    // does not recompute until the count or the points change.
    FHasXRange = FHasYRange = false;
    FRangesValid = true;
    const int n = Count();
    FRangeCount = n;
    // With a missing vector or fewer than MinimumCount points, both ranges stay absent.
    if (!FXData || !FYData || n < MinimumCount())
        return;
    // Uses the vector's stored extremes. With a transformation, each extreme goes through it with
    // its own index, and the two are swapped if the transformation turns them round.
    auto fromStats = [&](TRtCustomDoubleVector* v, const TRtValueTransformation& t, double& lo, double& hi) {
        lo = OutliersVisible ? v->GetMinimumInclOutliers() : v->GetMinimum();
        hi = OutliersVisible ? v->GetMaximumInclOutliers() : v->GetMaximum();
        if (t) {
            lo = t(lo, OutliersVisible ? v->GetMinimumIndexInclOutliers() : v->GetMinimumIndex());
            hi = t(hi, OutliersVisible ? v->GetMaximumIndexInclOutliers() : v->GetMaximumIndex());
            if (lo > hi)
                std::swap(lo, hi);
        }
    };
    // Seeds through NaN as SmallestPositive does and looks only at visible points; if no point is
    // visible the values stay NaN and there is no range.
    auto pointwise = [&](bool x, double& lo, double& hi) {
        lo = hi = NaN;
        for (int i = 0; i < n; ++i) {
            if (!PointVisible(i))
                continue;
            const double v = x ? TransformedX(i) : TransformedY(i);
            if (!(lo <= v))
                lo = v;
            if (!(hi >= v))
                hi = v;
        }
    };
    // A point with a NaN in one vector is no point: its other value stays out of the range.
    const bool holes = HasInvalidPoints();
    // The per-point scan also runs when X is longer than Y, because the statistics of X would
    // include values past Count that pair with no Y.
    if (holes || FXData->Count() > FYData->Count())
        pointwise(true, FXLow, FXHigh);
    else
        fromStats(FXData, XValueTransformation, FXLow, FXHigh);
    if (holes || FYData->Count() > FXData->Count())
        pointwise(false, FYLow, FYHigh);
    else
        fromStats(FYData, YValueTransformation, FYLow, FYHigh);
    // On a log axis a non-positive minimum gives way to the smallest positive value.
    if (XAxis && XAxis->IsLogScaling() && !(FXLow > 0))
        if (const double v = SmallestPositive(true); v > 0)
            FXLow = v;
    if (YAxis && YAxis->IsLogScaling() && !(FYLow > 0))
        if (const double v = SmallestPositive(false); v > 0)
            FYLow = v;
    // A range exists only when both of its ends are finite.
    FHasXRange = std::isfinite(FXLow) && std::isfinite(FXHigh);
    FHasYRange = std::isfinite(FYLow) && std::isfinite(FYHigh);
}

void TRtLineSeries::Calculate() { CalculateRanges(); }

bool TRtLineSeries::GetRange(bool x, double& low, double& high) {
    // Recomputes when the ranges were invalidated, the paired count changed, or a vector reported
    // a change since the last point calculation.
    if (!FRangesValid || FRangeCount != Count() || FPointsModified)
        CalculateRanges();
    if (x) {
        low = FXLow;
        high = FXHigh;
        return FHasXRange;
    }
    low = FYLow;
    high = FYHigh;
    return FHasYRange;
}

// ---- line series: screen points -----------------------------------------------------------

TRtLineSeries::TAxisSignature TRtLineSeries::Signature(const TRtAxis* a) {
    // Gathers every axis property the pixel mapping depends on, so CalculatePoints can tell
    // whether its cached screen points still sit in the right place.
    TAxisSignature s;
    s.Start = a->Start;
    s.Stop = a->Stop;
    s.Length = a->Length();
    s.Offset = a->Offset();
    s.Log = a->DrawLogarithmic();
    s.Twisted = a->Twisted;
    s.Horizontal = a->Horizontal();
    return s;
}

void TRtLineSeries::ResetScreen() {
    // Drops the cache, including any open column or run, so the next CalculatePoints starts again
    // from index 0.
    FScreen.clear();
    FScreenIndex.clear();
    FCounted = 0;
    FOpenStart = 0;
    FColumnOpen = false;
    FRunOpen = false;
    FRunHasLast = false;
    FPastStop = false;
}

QPointF TRtLineSeries::ToPixel(double x, double y) const {
    const double px = XAxis->NumberToWorld(x);
    const double py = YAxis->NumberToWorld(y);
    // A vertical X axis swaps the pair, so the X value lands on the vertical pixel coordinate.
    return XAxis->Horizontal() ? QPointF(px, py) : QPointF(py, px);
}

namespace {
// Within 1 pixel of another point both horizontally and vertically.
bool WithinAPixel(const QPointF& a, const QPointF& b) {
    // Both differences must be strictly below 1; a NaN on either side makes the test false.
    return std::fabs(a.x() - b.x()) < 1 && std::fabs(a.y() - b.y()) < 1;
}
} // namespace

void TRtLineSeries::PlainSymbols(const double* rx, const double* ry, int from, int to,
                                 const TLinearMap& mx, const TLinearMap& my) {
    auto clampTo = [](double p, const TLinearMap& m) {
        return p < m.Low ? m.Low : (p > m.High ? m.High : p);
    };
    // A point stays unless it lies within 1 pixel of the previously kept one. Written without
    // branches on that test (random data would defeat prediction): every point is stored, the
    // count only moves on for a point kept.
    // The room is made a block at a time: the kept points are few, and a room for every
    // point would be filled in memory for nothing.
    size_t count = FScreen.size();
    // The last kept point carries over from earlier calls. For an empty list, the NaN pair makes
    // WithinAPixel false, so the first point is kept.
    QPointF kept = count ? FScreen[count - 1] : QPointF(NaN, NaN);
    const int block = 8192;
    for (int start = from; start <= to; start += block) {
        const int end = std::min(to, start + block - 1);
        // Room for the whole block is added past count and cut back after the block to the points
        // kept. Example: with 3 kept before and a block of 8192, the size grows to 8195 and then
        // shrinks.
        FScreen.resize(count + static_cast<size_t>(end - start + 1));
        FScreenIndex.resize(FScreen.size());
        for (int i = start; i <= end; ++i) {
            const double x = rx[i], y = ry[i];
            // Non-finite values are skipped without touching a slot.
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            const QPointF p(clampTo(mx.A + mx.B * x, mx), clampTo(my.A + my.B * y, my));
            const bool keep = !WithinAPixel(p, kept);
            // The point is written even when it is not kept; the next point overwrites the slot,
            // because count did not move.
            FScreen[count] = p;
            FScreenIndex[count] = i;
            kept = keep ? p : kept;
            count += keep;
        }
        FScreen.resize(count);
        FScreenIndex.resize(count);
    }
    // Every kept point is final, so EmitOpen has nothing to replace.
    FOpenStart = count;
}

void TRtLineSeries::EmitOpen() {
    // Points after FOpenStart stand for the open column or run. They are rebuilt each time from
    // the recorded first, extreme and last points, so a later call can replace them when more
    // points join the same column.
    FScreen.resize(FOpenStart);
    FScreenIndex.resize(FOpenStart);
    auto push = [this](const TOpenPoint& p) {
        // Skips an index equal to the last one pushed in this call; points before FOpenStart are
        // never compared.
        if (!FScreenIndex.empty() && FScreenIndex.back() == p.Index &&
            FScreen.size() > FOpenStart)
            return;
        FScreen.push_back(p.P);
        FScreenIndex.push_back(p.Index);
    };
    if (FColumnOpen) {
        push(FFirst);
        // After the first point come the extremes in index order, then the last, skipping indices
        // already sent. Example: first 10, minimum 12, maximum 11, last 14 gives 10, 11, 12, 14.
        const TOpenPoint& a = FMin.Index <= FMax.Index ? FMin : FMax;
        const TOpenPoint& b = FMin.Index <= FMax.Index ? FMax : FMin;
        if (a.Index != FFirst.Index)
            push(a);
        if (b.Index != FFirst.Index && b.Index != a.Index)
            push(b);
        if (FLast.Index != FFirst.Index && FLast.Index != a.Index && FLast.Index != b.Index)
            push(FLast);
    } else if (FRunOpen && FRunHasLast) {
        // An open run emits only its last point; its first was pushed when the run opened.
        push(FRunLast);
    }
}

void TRtLineSeries::TakePoint(const QPointF& p, int index) {
    // With symbols every place is needed, so a point is kept unless it lies within a pixel of the
    // last one kept; nothing stays open.
    if (FSymbolsAtCalc) {
        if (!FScreen.empty() && WithinAPixel(p, FScreen.back()))
            return;
        FScreen.push_back(p);
        FScreenIndex.push_back(index);
        FOpenStart = FScreen.size();
        return;
    }
    const bool horizontal = XAxis->Horizontal();
    // For ascending X, points are grouped by the pixel column along the X axis, whichever way the
    // axis runs on screen, with extremes tracked across it.
    if (FAscending) {
        const double along = horizontal ? p.x() : p.y();
        const double across = horizontal ? p.y() : p.x();
        const long column = static_cast<long>(std::floor(along));
        // The same column only updates the extremes and the last point; nothing is written until
        // the column closes. Strict comparisons keep the earlier point on a tie.
        if (FColumnOpen && column == FColumn) {
            const TOpenPoint op{p, index};
            const double minAcross = horizontal ? FMin.P.y() : FMin.P.x();
            const double maxAcross = horizontal ? FMax.P.y() : FMax.P.x();
            if (across < minAcross)
                FMin = op;
            if (across > maxAcross)
                FMax = op;
            FLast = op;
            return;
        }
        // A new column first flushes the open one, then moves FOpenStart past it, so those points
        // become final; EmitOpen writes the new column later.
        if (FColumnOpen) {
            EmitOpen();
            FOpenStart = FScreen.size();
        }
        FColumnOpen = true;
        FColumn = column;
        FFirst = FMin = FMax = FLast = TOpenPoint{p, index};
        return;
    }
    // Runs within one pixel of their first point collapse to their last point.
    if (FRunOpen && WithinAPixel(p, FRunFirst.P)) {
        FRunLast = TOpenPoint{p, index};
        FRunHasLast = true;
        return;
    }
    if (FRunOpen)
        EmitOpen();
    // Outside ascending X, a run's first point is pushed at once and made final; points that
    // follow within a pixel of it only update FRunLast.
    FScreen.push_back(p);
    FScreenIndex.push_back(index);
    FOpenStart = FScreen.size();
    FRunOpen = true;
    FRunFirst = TOpenPoint{p, index};
    FRunHasLast = false;
}

// The common case of a long measurement: plain values, X ascending on a horizontal linear
// axis, a line without symbols. Per pixel column the first, lowest, highest and last point;
// within a column only the raw Y values are compared.
void TRtLineSeries::PlainColumns(const double* rx, const double* ry, int from, int to,
                                 const TLinearMap& mx, const TLinearMap& my) {
    auto clampTo = [](double p, const TLinearMap& m) {
        return p < m.Low ? m.Low : (p > m.High ? m.High : p);
    };
    auto pixel = [&](int i) {
        return QPointF(clampTo(mx.A + mx.B * rx[i], mx), clampTo(my.A + my.B * ry[i], my));
    };
    // Takes over a column left open by an earlier call, recovering the raw extremes from FMin and
    // FMax, so appended data carries on the same column.
    bool open = FColumnOpen;
    long column = FColumn;
    int fi = FFirst.Index, li = FLast.Index;
    // Raw extremes of the column (the pixel extremes follow from the sign of my.B).
    int loi = -1, hii = -1;
    double lo = 0, hi = 0;
    if (open) {
        // With my.B < 0, larger values lie higher on screen, so the pixel maximum FMax holds the
        // raw minimum.
        loi = my.B < 0 ? FMax.Index : FMin.Index;
        hii = my.B < 0 ? FMin.Index : FMax.Index;
        lo = ry[loi];
        hi = ry[hii];
    }
    // Writes the local state back to the members, turning raw indices into pixel points, so that
    // EmitOpen and a later call see the same open column.
    auto store = [&] {
        FColumnOpen = open;
        FColumn = column;
        if (!open)
            return;
        FFirst = TOpenPoint{pixel(fi), fi};
        FLast = TOpenPoint{pixel(li), li};
        // Pixel minimum is the raw maximum when values grow upwards.
        const int pmin = my.B < 0 ? hii : loi;
        const int pmax = my.B < 0 ? loi : hii;
        FMin = TOpenPoint{pixel(pmin), pmin};
        FMax = TOpenPoint{pixel(pmax), pmax};
    };
    // Values below this X stay in the present column (a little inside the true edge).
    auto columnEnd = [&](long c) {
        // A non-positive B gives minus infinity, so no value takes the fast walk.
        if (!(mx.B > 0))
            return -std::numeric_limits<double>::infinity();
        // Solves A + B·x = column + 1 for x; the tiny relative and absolute margins keep rounding
        // from sending a value just past the edge through the fast walk. Example: A 0, B 2, column
        // 5 gives an edge at 3.
        const double edge = (static_cast<double>(c) + 1 - mx.A) / mx.B;
        return edge - std::fabs(edge) * 1e-12 - 1e-300;
    };
    // With no open column, the fast walk is off until a column opens.
    double xEnd = open ? columnEnd(column) : -std::numeric_limits<double>::infinity();
    int i = from;
    while (i <= to) {
        // Fast walk through the present column.
        while (i <= to && rx[i] < xEnd) {
            // rx[i] < xEnd is false for NaN, so a NaN X leaves the fast walk for the full checks
            // below; here only Y needs testing.
            const double y = ry[i];
            if (y == y && std::isfinite(y)) {
                if (y < lo) {
                    lo = y;
                    loi = i;
                } else if (y > hi) {
                    hi = y;
                    hii = i;
                }
                li = i;
            }
            ++i;
        }
        if (i > to)
            break;
        const double x = rx[i], y = ry[i];
        if (!std::isfinite(x) || !std::isfinite(y)) {
            ++i;
            continue;
        }
        const double px = clampTo(mx.A + mx.B * x, mx);
        // Truncation rounds toward zero, so a negative pixel moves down one to give the floor.
        // Example: px -2.5 → -2 → -3.
        long c = static_cast<long>(px);
        if (px < static_cast<double>(c))
            --c;
        if (open && c == column) {
            if (y < lo) {
                lo = y;
                loi = i;
            } else if (y > hi) {
                hi = y;
                hii = i;
            }
            li = i;
            ++i;
            continue;
        }
        // A new column flushes the open one through store and EmitOpen, then makes those points
        // final.
        if (open) {
            store();
            EmitOpen();
            FOpenStart = FScreen.size();
        }
        open = true;
        column = c;
        // The new column starts with this point as its first, last and both extremes.
        fi = li = loi = hii = i;
        lo = hi = y;
        // Clamped pixels share one column whatever the value: no fast walk there.
        xEnd = (px > mx.Low && px < mx.High) ? columnEnd(column) : -std::numeric_limits<double>::infinity();
        ++i;
    }
    // The last column stays open, for EmitOpen in CalculatePoints and for points appended later.
    store();
}

void TRtLineSeries::CalculatePoints() {
    // Without axes or both vectors the cache is dropped, and the next call redoes everything.
    if (!XAxis || !YAxis || !FXData || !FYData) {
        ResetScreen();
        FFullRecalc = true;
        return;
    }
    const TAxisSignature sx = Signature(XAxis), sy = Signature(YAxis);
    const bool symbols = SymbolsVisible();
    // Ascending order is trusted only for untransformed X. The flag is taken with or without
    // outliers, matching how the series shows them.
    const bool ascending = !XValueTransformation &&
        (OutliersVisible ? FXData->GetOnlyAscendingInclOutliers() : FXData->GetOnlyAscending());
    const int n = Count();
    // A change in either axis's mapping, a vector revision, fewer points than counted, a switch of
    // the symbols, or X ceasing to be ascending drops the cache. Otherwise the cached points stay,
    // and only indices from FCounted onward are processed.
    if (FFullRecalc || !(sx == FXSig) || !(sy == FYSig) || FXData->Revision() != FXRevision ||
        FYData->Revision() != FYRevision || n < FCounted || symbols != FSymbolsAtCalc ||
        (FAscending && !ascending)) {
        ResetScreen();
        FXSig = sx;
        FYSig = sy;
        FXRevision = FXData->Revision();
        FYRevision = FYData->Revision();
        FSymbolsAtCalc = symbols;
        FAscending = ascending;
        FFullRecalc = false;
    }
    FPointsModified = false;
    // No new points: the cached list already stands.
    if (n <= FCounted)
        return;
    int from = FCounted;
    int to = n - 1;
    const double* rx = FXData->RawData();
    const double* ry = FYData->RawData();
    // Reads the raw array when X has no transformation and raw data is present.
    auto xAt = [&](int i) { return rx && !XValueTransformation ? rx[i] : TransformedX(i); };
    // Visible window over ascending X: one point beyond each end.
    if (FAscending && n - from > 20 && !XAxis->Twisted) {
        // For more than 20 new points on an untwisted ascending X, binary searches limit the work
        // to the axis window plus one point on each side, so the line still reaches the edges.
        // Example: x = 0..99 with the axis at 10..20 gives from 9 and to 21.
        const double lo = std::min(XAxis->Start, XAxis->Stop);
        const double hi = std::max(XAxis->Start, XAxis->Stop);
        // The lower bound is searched only on a fresh start; appended calls continue from
        // FCounted.
        if (from == 0) {
            int a = 0, b = n; // first index with x >= lo
            while (a < b) {
                const int m = a + (b - a) / 2;
                if (xAt(m) < lo)
                    a = m + 1;
                else
                    b = m;
            }
            from = std::max(0, a - 1);
        }
        int a = from, b = n; // first index with x > hi
        while (a < b) {
            const int m = a + (b - a) / 2;
            if (xAt(m) <= hi)
                a = m + 1;
            else
                b = m;
        }
        to = std::min(n - 1, a);
    }
    const TMap mx(XAxis), my(YAxis);
    const bool horizontal = XAxis->Horizontal();
    // Raw arrays with no transformation on either side, and no outliers that need hiding.
    const bool plain = rx && ry && !XValueTransformation && !YValueTransformation &&
                       (OutliersVisible || (FXData->OutlierCount() == 0 && FYData->OutlierCount() == 0));
    // The linear fast paths serve only a horizontal X axis with no log scaling on either axis;
    // otherwise each point goes through TMap and TakePoint.
    if (!FPastStop && plain && FAscending && !FSymbolsAtCalc && horizontal && !mx.Log && !my.Log) {
        PlainColumns(rx, ry, from, to, mx.Linear(), my.Linear());
        // Once the window stops short of the data's end, FPastStop keeps later appended points
        // out, since they lie past the axis' stop. A change of the axes drops the cache and clears
        // the flag.
        if (to < n - 1)
            FPastStop = true;
    } else if (!FPastStop && plain && FSymbolsAtCalc && horizontal && !mx.Log && !my.Log) {
        PlainSymbols(rx, ry, from, to, mx.Linear(), my.Linear());
        if (FAscending && to < n - 1)
            FPastStop = true;
    } else if (!FPastStop) {
        for (int i = from; i <= to; ++i) {
            double x, y;
            // With plain data, being finite is all PointVisible would ask.
            if (plain) {
                x = rx[i];
                y = ry[i];
                if (!std::isfinite(x) || !std::isfinite(y))
                    continue;
            } else {
                if (!PointVisible(i))
                    continue;
                x = TransformedX(i);
                y = TransformedY(i);
            }
            const double px = mx(x), py = my(y);
            TakePoint(horizontal ? QPointF(px, py) : QPointF(py, px), i);
        }
        if (FAscending && to < n - 1)
            FPastStop = true;
    }
    // Flushes the open column or run, so the cached list is complete for drawing; the next call's
    // EmitOpen rebuilds that part.
    EmitOpen();
    FCounted = n;
}

// ---- line series: drawing -----------------------------------------------------------------

QPen TRtLineSeries::LinePen() const {
    QPen pen(Color(Line->Color), Line->Width, RtDashPenStyle(Line->DashStyle));
    // Flat caps and round joins match the capsule model that ShownSegments uses for what the
    // stroke covers.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    if (Line->Gradient->Visible) {
        QLinearGradient g(0, 0, 1, 0);
        // The gradient runs from left to right across the bounding box of each shape that is
        // drawn.
        g.setCoordinateMode(QGradient::ObjectBoundingMode);
        g.setColorAt(0, Color(Line->Gradient->FirstColor));
        g.setColorAt(0.5, Color(Line->Gradient->MiddleColor));
        g.setColorAt(1, Color(Line->Gradient->LastColor));
        pen.setBrush(QBrush(g));
    }
    return pen;
}

void TRtLineSeries::PaintGr(QPainter& painter) {
    // Reads FScreen as CalculatePoints last built it; nothing here rebuilds it.
    if (!Visible || !XAxis || !YAxis || Count() < MinimumCount())
        return;
    const std::vector<QPointF>& pts = FScreen;
    if (pts.size() < 2)
        return;
    painter.save();
    if (Area->Visible) {
        // Baseline: the Y axis start when positive, else value 0, less half a pixel.
        const double baseValue = YAxis->Start > 0 ? YAxis->Start : 0.0;
        const double base = YAxis->NumberToWorld(baseValue) - 0.5;
        const bool horizontal = XAxis->Horizontal();
        painter.setPen(Qt::NoPen);
        if (OnGetBrush) {
            // With a brush callback, each segment fills its own quad down to the baseline, with a
            // brush spanning the segment's box; FScreenIndex[k] gives the data index of the
            // segment's start.
            for (size_t k = 0; k + 1 < pts.size(); ++k) {
                QBrush brush = AreaBrush(Area, QRectF(pts[k], pts[k + 1]).normalized());
                OnGetBrush(this, FScreenIndex[k], brush);
                QPolygonF quad;
                if (horizontal)
                    quad << pts[k] << pts[k + 1] << QPointF(pts[k + 1].x(), base) << QPointF(pts[k].x(), base);
                else
                    quad << pts[k] << pts[k + 1] << QPointF(base, pts[k + 1].y()) << QPointF(base, pts[k].y());
                painter.setBrush(brush);
                painter.drawPolygon(quad);
            }
        } else {
            QPolygonF poly(pts.begin(), pts.end());
            // Banding closes the polygon back along the other series' points in reverse, so the
            // area lies between the two lines; a band to itself or to an empty series falls back
            // to the baseline.
            if (DrawBandTo && DrawBandTo != this && !DrawBandTo->FScreen.empty()) {
                for (auto it = DrawBandTo->FScreen.rbegin(); it != DrawBandTo->FScreen.rend(); ++it)
                    poly << *it;
            } else if (horizontal) {
                poly << QPointF(pts.back().x(), base) << QPointF(pts.front().x(), base);
            } else {
                poly << QPointF(base, pts.back().y()) << QPointF(base, pts.front().y());
            }
            painter.setBrush(AreaBrush(Area, poly.boundingRect()));
            painter.drawPolygon(poly);
        }
    }
    if (Line->Visible && Line->Width > 0) {
        QPen pen = LinePen();
        if (OnGetPen) {
            // Each segment gets its own pen, chosen by the data index of its start point.
            for (size_t k = 0; k + 1 < pts.size(); ++k) {
                QPen segment = pen;
                OnGetPen(this, FScreenIndex[k], segment);
                painter.setPen(segment);
                painter.drawLine(pts[k], pts[k + 1]);
            }
        } else {
            painter.setPen(pen);
            painter.setBrush(Qt::NoBrush);
            // Screen points kept for symbols are dense along ascending X; the line needs only
            // the extremes of each pixel column.
            std::vector<QPointF> reduced;
            // Only with symbols: without them, CalculatePoints has already reduced each column to
            // its extremes.
            if (GLineThroughColumnExtremes && FSymbolsAtCalc && FAscending && pts.size() > 64)
                reduced = ColumnReduced(pts);
            const std::vector<QPointF>& line = reduced.empty() ? pts : reduced;
            // Under opaque symbols only the parts of the line between them are stroked.
            QPainterPath shown;
            // If some segments lie wholly under opaque sprites, only the rest is stroked.
            if (ShownSegments(painter, this, pen, line, shown))
                painter.drawPath(shown);
            else
                painter.drawPolyline(line.data(), static_cast<int>(line.size()));
        }
    }
    painter.restore();
}

void TRtLineSeries::DrawListItem(QPainter& painter, const QRectF& rect) {
    painter.save();
    if (Area->Visible) {
        // The area fills the lower half of the legend box, and the line runs through its middle.
        const QRectF r(rect.left(), rect.center().y(), rect.width(), rect.height() / 2);
        painter.fillRect(r, AreaBrush(Area, r));
    }
    if (Line->Visible) {
        painter.setPen(LinePen());
        painter.drawLine(QPointF(rect.left(), rect.center().y()), QPointF(rect.right(), rect.center().y()));
    }
    painter.restore();
}

double TRtLineSeries::GetItemHeight() const {
    // The taller of the line width and a fixed 8 for a visible area.
    return std::max<double>(Line->Visible ? Line->Width : 0, Area->Visible ? 8 : 0);
}

int TRtLineSeries::NearestPoint(double x, double y) const {
    if (!XAxis || !YAxis || !FXData || !FYData)
        return -1;
    // Scans every visible point, not only the cached screen points, comparing squared pixel
    // distances. Ties keep the lower index; the result is -1 when nothing is visible.
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    const int n = Count();
    for (int i = 0; i < n; ++i) {
        if (!PointVisible(i))
            continue;
        const QPointF p = ToPixel(TransformedX(i), TransformedY(i));
        const double d = (p.x() - x) * (p.x() - x) + (p.y() - y) * (p.y() - y);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

int TRtLineSeries::NearestX(double x) const {
    if (!XAxis || !YAxis || !FXData || !FYData)
        return -1;
    int best = -1;
    double bestD = std::numeric_limits<double>::infinity();
    for (int i = 0; i < Count(); ++i) {
        if (!PointVisible(i))
            continue;
        const QPointF p = ToPixel(TransformedX(i), TransformedY(i));
        // Only the distance along the X axis's screen direction counts.
        const double d = std::fabs((XAxis->Horizontal() ? p.x() : p.y()) - x);
        if (d < bestD) {
            bestD = d;
            best = i;
        }
    }
    return best;
}

int TRtLineSeries::FindPoint(double x, double y) const {
    const int i = NearestPoint(x, y);
    if (i < 0)
        return -1;
    const QPointF p = ToPixel(TransformedX(i), TransformedY(i));
    // Accepts a hit within half the symbol extent or 3 pixels, whichever is larger. Example: a
    // point series with size 9 and border 1 reaches 5.
    const double reach = std::max(3.0, SymbolExtent() / 2);
    return std::hypot(p.x() - x, p.y() - y) <= reach ? i : -1;
}

// ---- point series -------------------------------------------------------------------------

double TRtPointSeries::SymbolExtent() const {
    // Zero when the symbols are hidden, so hit testing falls back to its minimum reach.
    return PointSymbol->Visible ? PointSymbol->Size + PointSymbol->BorderLineWidth : 0;
}

void TRtPointSeries::AddSymbolPath(QPainterPath& path, TRtPointSymbolSettings::TPointSymbol symbol,
                                   const QPointF& at, double size, double w) {
    using S = TRtPointSymbolSettings;
    // The path's half size sits inside the border width, so a border stroked centred on the path
    // ends at size / 2. Example: size 9, w 1 gives h = 4.
    const double h = (size - w) / 2;
    const double x = at.x(), y = at.y();
    // Unit-shape vertices are scaled by h about the centre, and each polygon is closed as a
    // subpath of its own.
    auto poly = [&](std::initializer_list<QPointF> pts) {
        QPolygonF p;
        for (const QPointF& q : pts)
            p << QPointF(x + q.x() * h, y + q.y() * h);
        p << p.front();
        path.addPolygon(p);
        path.closeSubpath();
    };
    switch (symbol) {
    case S::Dot:
        // A Dot is a w-sided square, whatever the size.
        path.addRect(QRectF(x - w / 2, y - w / 2, w, w));
        break;
    case S::Cross:
    case S::Ex:
    case S::Star: {
        QPainterPath lines;
        // The star's diagonals are shortened by 1/√2, so their ends lie on the same circle of
        // radius h as the cross arms.
        const double d = symbol == S::Star ? 0.7071 * h : h;
        if (symbol != S::Ex) {
            lines.moveTo(x - h, y);
            lines.lineTo(x + h, y);
            lines.moveTo(x, y - h);
            lines.lineTo(x, y + h);
        }
        if (symbol != S::Cross) {
            lines.moveTo(x - d, y - d);
            lines.lineTo(x + d, y + d);
            lines.moveTo(x - d, y + d);
            lines.lineTo(x + d, y - d);
        }
        // Line symbols are open subpaths; DrawSymbol strokes them rather than filling them.
        path.addPath(lines);
        break;
    }
    case S::FiveStar:
        poly({{0, -1.08}, {0.27, -0.3}, {1.0, -0.3}, {0.4, 0.12}, {0.64, 0.82}, {0, 0.4},
              {-0.64, 0.82}, {-0.4, 0.12}, {-1.0, -0.3}, {-0.27, -0.3}});
        break;
    case S::Circle:
        path.addEllipse(at, h, h);
        break;
    case S::Square:
        path.addRect(QRectF(x - h, y - h, 2 * h, 2 * h));
        break;
    case S::Diamond:
        poly({{0, -1}, {1, 0}, {0, 1}, {-1, 0}});
        break;
    case S::Delta:
        poly({{0, -2 * 0.58124}, {1.0076133, 0.58124}, {-1.0076133, 0.58124}});
        break;
    case S::Nabla:
        poly({{0, 2 * 0.58124}, {1.0076133, -0.58124}, {-1.0076133, -0.58124}});
        break;
    }
}

void TRtPointSeries::DrawSymbol(QPainter& painter, TRtPointSymbolSettings::TPointSymbol symbol,
                                const QPointF& at, double size, double w) {
    using S = TRtPointSymbolSettings;
    if (symbol == S::Dot) {
        // A Dot is a square of at least one pixel, filled in the pen colour; size and brush play
        // no part.
        const double side = std::max(1.0, w);
        painter.fillRect(QRectF(at.x() - side / 2, at.y() - side / 2, side, side), painter.pen().color());
        return;
    }
    QPainterPath path;
    AddSymbolPath(path, symbol, at, size, w);
    // Line symbols are only stroked; closed shapes are filled with the brush and outlined with the
    // pen.
    if (symbol == S::Cross || symbol == S::Ex || symbol == S::Star)
        painter.strokePath(path, painter.pen());
    else
        painter.drawPath(path);
}

void TRtPointSeries::PaintGr(QPainter& painter) {
    // Lines do not show through symbols whose fill is not opaque.
    using S = TRtPointSymbolSettings;
    const S::TPointSymbol symbol = PointSymbol->PointSymbol;
    // The cut is needed only when a visible line would show through a translucent fill. Line-only
    // symbols and per-point symbol callbacks are excluded, since the cut uses one fixed shape for
    // every point.
    const bool cut = PointSymbol->Visible && Line->Visible && FScreen.size() > 1 &&
                     qAlpha(PointSymbol->FillColor) < 255 && !OnGetPointSymbol &&
                     symbol != S::Cross && symbol != S::Ex && symbol != S::Star;
    if (!cut) {
        TRtLineSeries::PaintGr(painter);
        return;
    }
    // On raster devices the line goes through a layer from which the symbols are erased.
    if (RasterDevice(painter) && painter.compositionMode() == QPainter::CompositionMode_SourceOver) {
        PaintCutOnLayer(painter);
        return;
    }
    // Other devices (vector output): clip the symbols' pixels away.
    QRect outer = painter.hasClipping() ? painter.clipBoundingRect().toAlignedRect() : QRect();
    // Without a clip, the viewport bounds what is drawn.
    if (outer.isEmpty())
        outer = painter.viewport();
    const QRegion symbols = SymbolsRegion();
    painter.save();
    // Clips to a rectangle around everything, widened by 2 pixels, minus the symbols' region,
    // intersected with any existing clip.
    painter.setClipRegion(QRegion(outer.united(symbols.boundingRect()).adjusted(-2, -2, 2, 2)) - symbols,
                          painter.hasClipping() ? Qt::IntersectClip : Qt::ReplaceClip);
    TRtLineSeries::PaintGr(painter);
    painter.restore();
}

QRegion TRtPointSeries::SymbolsRegion() const {
    const double w = PointSymbol->BorderLineWidth;
    std::vector<QRegion> parts;
    parts.reserve(FScreen.size());
    for (const QPointF& p : FScreen) {
        QPainterPath path;
        // Size + w gives the outer outline, as in SymbolMaskSprite; toPolygon rounds the fill
        // polygon to whole pixels.
        AddSymbolPath(path, PointSymbol->PointSymbol, p, PointSymbol->Size + w, w);
        parts.emplace_back(path.toFillPolygon().toPolygon(), Qt::WindingFill);
    }
    // United pairwise, so that each step joins regions of about equal size.
    for (size_t step = 1; step < parts.size(); step *= 2)
        for (size_t k = 0; k + step < parts.size(); k += 2 * step)
            parts[k] += parts[k + step];
    // After the passes, the first part holds the union. Example: with 5 parts, step 1 joins 0+1
    // and 2+3, step 2 joins 0+2, and step 4 joins 0+4.
    return parts.empty() ? QRegion() : parts.front();
}

void TRtPointSeries::PaintCutOnLayer(QPainter& painter) {
    // The line (and area) is drawn into a transparent layer, the symbols' shapes are cleared
    // from it, and the layer is laid over the device: the cost follows pixels and symbols.
    const QTransform t = painter.deviceTransform();
    // The device translation places both the layer and the mask sprites.
    const QPointF shift(t.dx(), t.dy());
    QRect area(0, 0, painter.device()->width(), painter.device()->height());
    // The clip is taken in device pixels, with one pixel to spare on each side.
    if (painter.hasClipping())
        area &= t.mapRect(painter.clipBoundingRect()).toAlignedRect().adjusted(-1, -1, 1, 1);
    if (area.isEmpty())
        return;
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHints(painter.renderHints());
        // The layer painter works in the same device space, moved so that the area's top left
        // becomes the layer's origin.
        lp.setTransform(t * QTransform::fromTranslate(-area.left(), -area.top()));
        if (painter.hasClipping())
            lp.setClipPath(painter.clipPath());
        // The line's opacity is applied inside the layer; the layer is then laid down at full
        // opacity, so the opacity is not applied twice.
        lp.setOpacity(painter.opacity());
        TRtLineSeries::PaintGr(lp);
        // DestinationOut with opaque black removes the layer's pixels under each symbol shape.
        lp.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        lp.setOpacity(1.0);
        lp.setPen(Qt::NoPen);
        lp.setBrush(Qt::black);
        const double w = PointSymbol->BorderLineWidth;
        // Above 200 symbols DrawSymbols blits sprites, so the masks go to the same whole pixels,
        // making the cut match what the sprites cover.
        if (FScreen.size() > 200) {
            // Where the symbols are blitted as sprites: the same whole-pixel places.
            double c;
            const QImage mask = SymbolMaskSprite(PointSymbol, painter.renderHints(), c);
            // Mask positions are worked out directly in layer pixels, so no transform applies.
            lp.resetTransform();
            const QPointF to = shift - QPointF(area.topLeft());
            for (const QPointF& p : FScreen)
                lp.drawImage(QPointF(Nearest(p.x() - c) + to.x(), Nearest(p.y() - c) + to.y()), mask);
        } else {
            for (const QPointF& p : FScreen) {
                QPainterPath path;
                path.setFillRule(Qt::WindingFill);
                AddSymbolPath(path, PointSymbol->PointSymbol, p, PointSymbol->Size + w, w);
                lp.drawPath(path);
            }
        }
    }
    painter.save();
    painter.setOpacity(1.0);
    // Subtracting shift brings the layer's device origin back into the painter's coordinates.
    painter.drawImage(QPointF(area.topLeft()) - shift, layer);
    painter.restore();
}

void TRtPointSeries::DrawSymbols(QPainter& painter) {
    if (!Visible || !PointSymbol->Visible || !XAxis || !YAxis || FScreen.empty())
        return;
    painter.save();
    const double w = PointSymbol->BorderLineWidth;
    const double size = PointSymbol->Size;
    QPen pen(Color(PointSymbol->BorderColor), w);
    if (w <= 0)
        pen = Qt::NoPen;
    const QBrush brush(Color(PointSymbol->FillColor));
    // The sprite path needs the same symbol at every point, so it is taken only without a
    // per-point callback.
    if (!OnGetPointSymbol && RasterDevice(painter) && FScreen.size() > 200) {
        // Many equal symbols on a raster: draw one and copy it.
        double c;
        const QImage sprite = SymbolSprite(PointSymbol, painter.renderHints(), c);
        BlitSprites(painter, sprite, FScreen, c);
        painter.restore();
        return;
    }
    for (size_t k = 0; k < FScreen.size(); ++k) {
        if (OnGetPointSymbol) {
            // The callback starts from the defaults and may change the size, shape, visibility,
            // pen and brush; the border width comes from the pen it returns.
            TPointSymbolRec rec{PointSymbol->Size, PointSymbol->PointSymbol, true, pen, brush};
            OnGetPointSymbol(this, FScreenIndex[k], rec);
            if (!rec.Visible)
                continue;
            painter.setPen(rec.Pen);
            painter.setBrush(rec.Brush);
            DrawSymbol(painter, rec.Symbol, FScreen[k], rec.Size, rec.Pen.widthF());
            continue;
        }
        painter.setPen(pen);
        painter.setBrush(brush);
        DrawSymbol(painter, PointSymbol->PointSymbol, FScreen[k], size, w);
    }
    painter.restore();
}

void TRtPointSeries::DrawListItem(QPainter& painter, const QRectF& rect) {
    TRtLineSeries::DrawListItem(painter, rect);
    if (!PointSymbol->Visible)
        return;
    painter.save();
    const double w = PointSymbol->BorderLineWidth;
    // A non-positive border width means no outline.
    painter.setPen(w > 0 ? QPen(Color(PointSymbol->BorderColor), w) : QPen(Qt::NoPen));
    painter.setBrush(Color(PointSymbol->FillColor));
    DrawSymbol(painter, PointSymbol->PointSymbol, rect.center(), PointSymbol->Size, w);
    painter.restore();
}

double TRtPointSeries::GetItemHeight() const {
    // Tall enough for both the line or area sample and the symbol.
    return std::max(TRtLineSeries::GetItemHeight(), SymbolExtent());
}

int TRtPointSeries::FindPoint(double x, double y) const { return TRtLineSeries::FindPoint(x, y); }

// ---- error bars ---------------------------------------------------------------------------

TRtPointWithErrorSeries::TRtPointWithErrorSeries(QObject* aOwner)
    : TRtPointSeries(aOwner), ErrorIndicator(new TRtLineSettings(this)) {
    // Error bars default to black.
    ErrorIndicator->Color = RtColors::Black;
}

TRtPointWithErrorSeries::~TRtPointWithErrorSeries() {
    // Each error vector in use is detached when the series goes.
    for (TRtCustomDoubleVector* v : {DeltaXPlus, DeltaXMinus, DeltaYPlus, DeltaYMinus})
        if (v)
            v->DetachSeries(this);
}

void TRtPointWithErrorSeries::VectorDestroyed(TRtCustomDoubleVector* vector) {
    // Only the matching error-vector pointers are cleared; the base clears X and Y.
    for (TRtCustomDoubleVector** v : {&DeltaXPlus, &DeltaXMinus, &DeltaYPlus, &DeltaYMinus})
        if (*v == vector)
            *v = nullptr;
    TRtPointSeries::VectorDestroyed(vector);
}

double TRtPointWithErrorSeries::Delta(TRtCustomDoubleVector* vector, const TRtValueTransformation& t,
                                      int index) const {
    // A missing vector gives NaN, which draws no bar.
    if (!vector)
        return NaN;
    const double v = vector->GetValue(index);
    return t ? t(v, index) : v;
}

void TRtPointWithErrorSeries::PaintGr(QPainter& painter) {
    // The base series is painted first, so the bars lie on top of it.
    TRtPointSeries::PaintGr(painter);
    if (!Visible || !ErrorIndicator->Visible || !XAxis || !YAxis)
        return;
    painter.save();
    QPen pen(Color(ErrorIndicator->Color), ErrorIndicator->Width, RtDashPenStyle(ErrorIndicator->DashStyle));
    // Each cap reaches at least 2 pixels, or half the symbol size, to either side.
    const double cap = std::max(2.0, PointSymbol->Size / 2.0);
    // Bars are drawn only at cached screen points, so points merged away by CalculatePoints get
    // none.
    for (size_t k = 0; k < FScreenIndex.size(); ++k) {
        const int i = FScreenIndex[k];
        const double x = TransformedX(i), y = TransformedY(i);
        QPen p = pen;
        if (OnGetIndicatorsPen)
            OnGetIndicatorsPen(this, i, p);
        painter.setPen(p);
        // Plus deltas are added and minus deltas subtracted, so a positive DeltaYMinus reaches
        // below the value.
        const double yp = Delta(DeltaYPlus, DeltaYPlusValueTransformation, i);
        const double ym = Delta(DeltaYMinus, DeltaYMinusValueTransformation, i);
        const double xp = Delta(DeltaXPlus, DeltaXPlusValueTransformation, i);
        const double xm = Delta(DeltaXMinus, DeltaXMinusValueTransformation, i);
        const QPointF c = ToPixel(x, y);
        auto bar = [&](const QPointF& end, bool vertical) {
            painter.drawLine(c, end);
            if (vertical)
                painter.drawLine(QPointF(end.x() - cap, end.y()), QPointF(end.x() + cap, end.y()));
            else
                painter.drawLine(QPointF(end.x(), end.y() - cap), QPointF(end.x(), end.y() + cap));
        };
        // With a horizontal X axis, the Y bars are vertical with horizontal caps, and the X bars
        // the other way round.
        const bool yVertical = XAxis->Horizontal();
        if (std::isfinite(yp))
            bar(ToPixel(x, y + yp), yVertical);
        if (std::isfinite(ym))
            bar(ToPixel(x, y - ym), yVertical);
        if (std::isfinite(xp))
            bar(ToPixel(x + xp, y), !yVertical);
        if (std::isfinite(xm))
            bar(ToPixel(x - xm, y), !yVertical);
    }
    painter.restore();
}
