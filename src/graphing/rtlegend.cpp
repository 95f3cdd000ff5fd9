/*
 * Lays out and draws legend boxes. RtBox paints a box that can be rounded, shadowed,
 * gradient-filled, framed or bevelled. TRtCustomLegend picks its items from a graph's series and
 * measures their captions. Its Layout arranges the items by column or by row and leaves the sample
 * rects and caption anchors that PaintGr draws, so Layout must run before painting. TRtLegend adds
 * a parent graph that draws it, a graph it registers with, docked or free-floating positions, and
 * mouse dragging with undo records. RtLegendLayout reserves the margins, places the docked legends
 * and paints every legend on a graph.
 */
#include "tavlo/rtlegend.h"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "tavlo/rtundo.h"

namespace {
QColor Color(TRtColor c) { return QColor::fromRgba(c); }

// The full path is compared case-insensitively. An entry with no dot is also matched against the
// object name; an empty name never matches.
bool SameSeries(const TRtSeries* s, const QString& entry) {
    const QString path = RtUndoPaths::PathOf(s);
    if (!path.isEmpty() && path.compare(entry, Qt::CaseInsensitive) == 0)
        return true;
    // An entry without owners names the series itself.
    return !entry.contains(u'.') && !s->objectName().isEmpty() &&
           s->objectName().compare(entry, Qt::CaseInsensitive) == 0;
}
} // namespace

// ---- boxes --------------------------------------------------------------------------------

QBrush RtBox::GradientBrush(const TRtGradientSettings* g, const QRectF& r) {
    // The linear gradient runs through the box centre along LinearAngle, reaching half the
    // diagonal each way. On a 200×100 box that is about 111.8 px from the centre. The middle stop
    // is clamped into [0,1]. The radial gradient is centred at fractional coordinates with half
    // the larger side as its radius.
    if (g->Style == TRtGradientSettings::Linear) {
        const double a = g->LinearAngle * M_PI / 180.0;
        const double l = std::hypot(r.width(), r.height()) / 2;
        const QPointF d(std::cos(a) * l, std::sin(a) * l);
        QLinearGradient lin(r.center() - d, r.center() + d);
        lin.setColorAt(0, Color(g->FirstColor));
        lin.setColorAt(std::clamp<double>(g->LinearCenter, 0, 1), Color(g->MiddleColor));
        lin.setColorAt(1, Color(g->LastColor));
        return QBrush(lin);
    }
    const QPointF c(r.left() + r.width() * g->RadialCenterX, r.top() + r.height() * g->RadialCenterY);
    QRadialGradient rad(c, std::max(r.width(), r.height()) / 2);
    rad.setColorAt(0, Color(g->FirstColor));
    rad.setColorAt(0.5, Color(g->MiddleColor));
    rad.setColorAt(1, Color(g->LastColor));
    return QBrush(rad);
}

bool RtBox::ShadowDrawn(TRtColor backColor, const TRtGradientSettings* gradient, bool shadow) {
    // A shadow is drawn only when requested and when the back is nearly opaque (alpha at least
    // 200) or a visible gradient fills it.
    return shadow && (qAlpha(backColor) >= 200 || (gradient && gradient->Visible));
}

void RtBox::Draw(QPainter& painter, const QRectF& box, const TStyle& style) {
    if (box.width() <= 0 || box.height() <= 0)
        return;
    // The radius is clamped to half the shorter side, so a 40×20 box rounds with radius at most
    // 10.
    const double radius = std::clamp(style.Radius, 0.0, std::min(box.width(), box.height()) / 2);
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(box, radius, radius);
    else
        path.addRect(box);
    painter.save();
    if (ShadowDrawn(style.BackColor, style.Gradient, style.Shadow)) {
        // A soft shadow: layers that shrink towards the shadow's middle.
        for (int k = 0; k < 3; ++k) {
            QPainterPath layer;
            // Three fills offset 4 px right and 5 px down, each shrunk by one more pixel per side,
            // overlap so the middle gets the darkest.
            const QRectF r = box.translated(4, 5).adjusted(k, k, -k, -k);
            if (radius > 0)
                layer.addRoundedRect(r, radius, radius);
            else
                layer.addRect(r);
            painter.fillPath(layer, QColor(0, 0, 0, 40));
        }
    }
    // A visible gradient takes precedence over the back colour, and a fully transparent back
    // colour is not filled at all.
    if (style.Gradient && style.Gradient->Visible)
        painter.fillPath(path, GradientBrush(style.Gradient, box));
    else if (qAlpha(style.BackColor) > 0)
        painter.fillPath(path, Color(style.BackColor));
    // A visible frame with positive width is drawn instead of the bevel; the bevel appears only
    // when no frame is drawn.
    const bool frame = style.Frame && style.Frame->Visible && style.Frame->Width > 0;
    if (frame) {
        QPen pen(Color(style.Frame->Color), style.Frame->Width, RtDashPenStyle(style.Frame->DashStyle));
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    } else if (style.Raised || style.Lowered) {
        // A 1.5 pixel bevel: light top and left, dark bottom and right (swapped when lowered).
        const QColor light(255, 255, 255), dark(128, 128, 128);
        const double w = 1.5, h = w / 2;
        // The box is inset by half the pen width so the bevel lines stay inside it.
        const QRectF r = box.adjusted(h, h, -h, -h);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(style.Raised ? light : dark, w, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(r.bottomLeft(), r.topLeft());
        painter.drawLine(r.topLeft(), r.topRight());
        painter.setPen(QPen(style.Raised ? dark : light, w, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(r.topRight(), r.bottomRight());
        painter.drawLine(r.bottomRight(), r.bottomLeft());
    }
    painter.restore();
}

// ---- custom legend ------------------------------------------------------------------------

TRtCustomLegend::TRtCustomLegend(QObject* owner)
    : QObject(owner), BackgroundGradient(new TRtGradientSettings(this)), Frame(new TRtLineSettings(this)),
      Font(new TRtFont(this)), CaptionFont(new TRtFont(this)) {
    Frame->Color = 0xFF646464; // window frame
    Font->SetName(QStringLiteral("Arial"));
    Font->SetSize(9);
    CaptionFont->SetName(QStringLiteral("Arial"));
    CaptionFont->SetSize(11);
    CaptionFont->SetStyle(TRtFontStyle::Bold);
    CaptionFont->SetFillColor(RtColors::Black); // control text
    // Each child setting's Changed is forwarded as the legend's own Changed.
    connect(BackgroundGradient, &TRtGradientSettings::Changed, this, &TRtCustomLegend::Changed);
    connect(Frame, &TRtLineSettings::Changed, this, &TRtCustomLegend::Changed);
    connect(Font, &TRtFont::Changed, this, &TRtCustomLegend::Changed);
    connect(CaptionFont, &TRtFont::Changed, this, &TRtCustomLegend::Changed);
}

TRtCustomLegend::~TRtCustomLegend() = default;

// The position and size setters emit Changed only when the value differs. Width and height store
// negative values as 0.
void TRtCustomLegend::SetLeft(int value) {
    if (value != FLeft) {
        FLeft = value;
        emit Changed();
    }
}

void TRtCustomLegend::SetTop(int value) {
    if (value != FTop) {
        FTop = value;
        emit Changed();
    }
}

void TRtCustomLegend::SetWidth(int value) {
    if (value != FWidth) {
        FWidth = std::max(0, value);
        emit Changed();
    }
}

void TRtCustomLegend::SetHeight(int value) {
    if (value != FHeight) {
        FHeight = std::max(0, value);
        emit Changed();
    }
}

bool TRtCustomLegend::ShadowDrawn() const { return RtBox::ShadowDrawn(BackColor, BackgroundGradient, DropShadow); }

QRectF TRtCustomLegend::BoxRect() const {
    const bool shadow = ShadowDrawn();
    // The shadow takes 5 px of width and 4 px of height, the same amounts Layout adds under
    // AutoSize. Example: FWidth 100 with a shadow gives a 95 px wide box.
    return QRectF(0, 0, std::max(0, FWidth - (shadow ? 5 : 0)), std::max(0, FHeight - (shadow ? 4 : 0)));
}

QPointF TRtCustomLegend::ItemCaptionAnchor(int i) const {
    // i must be below the number of items from the last Layout; at() throws for anything larger.
    const TRtRichCaptionRec& rec = FCaptions.at(static_cast<size_t>(i));
    return QPointF(rec.X, rec.Y);
}

void TRtCustomLegend::RebuildItems() {
    FItems.clear();
    FCaptions.clear();
    FItemFonts.clear();
    FSamples.clear();
    TRtGraph2D* graph = ListedGraph();
    if (!graph)
        return;
    // When the graph is not coupled, the series of every graph in its family are candidates too.
    QList<TRtSeries*> all = graph->RelatedSeries();
    if (!graph->IsCoupled())
        for (TRtGraph2D* child : graph->Family())
            if (child != graph)
                all.append(child->RelatedSeries());
    // Each ItemsOrderList entry, in order, takes the first not-yet-listed matching series included
    // in the legend. This pass does not check Visible.
    for (const QString& entry : ItemsOrderList)
        for (TRtSeries* s : all)
            if (s->IncludeInLegend && !FItems.contains(s) && SameSeries(s, entry)) {
                FItems.append(s);
                break;
            }
    // Collects the series that some visible series merges into, so those targets stay listed even
    // when hidden.
    QSet<TRtSeries*> mergeTargets;
    for (TRtSeries* s : all)
        if (s->Visible && s->MergeLegendItemWith)
            mergeTargets.insert(s->MergeLegendItemWith);
    // The remaining series follow in graph order. Invisible ones are listed only as merge targets.
    for (TRtSeries* s : all) {
        if (!s->IncludeInLegend || FItems.contains(s))
            continue;
        // A series merged into another shares that series' item.
        if (s->MergeLegendItemWith && all.contains(s->MergeLegendItemWith))
            continue;
        if (s->Visible || mergeTargets.contains(s))
            FItems.append(s);
    }
    for (TRtSeries* s : FItems) {
        TRtRichCaptionRec rec;
        rec.BaseFont = Font;
        // With colour mode 1, a line series gets a copy of Font in its line colour. FItemFonts
        // owns the copy because the caption record keeps only a raw pointer.
        if (LegendCaptionColorFrom == 1)
            if (auto* ls = qobject_cast<TRtLineSeries*>(s)) {
                auto font = std::make_unique<TRtFont>();
                font->Assign(*Font);
                font->SetFillColor(ls->Line->Color);
                rec.BaseFont = font.get();
                FItemFonts.push_back(std::move(font));
            }
        QString caption = s->Caption;
        // The callback may rewrite the caption before it is stored.
        if (OnGetLegendItemCaption)
            OnGetLegendItemCaption(this, s, caption);
        rec.Text = caption;
        rec.Align = RtText::MiddleLeft;
        rec.Angle = 0;
        FCaptions.push_back(std::move(rec));
    }
}

void TRtCustomLegend::Layout() {
    // Without a painter, the text is measured against a 1×1 image.
    QImage scratch(1, 1, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&scratch);
    Layout(painter);
}

void TRtCustomLegend::Layout(QPainter& painter) {
    RebuildItems();
    const double B = DistanceToBorder;
    const double S = ItemWidth + DistanceItemCaption;
    const int n = static_cast<int>(FItems.size());
    // The item height is the largest of ItemHeight, the font's line height and each series' own
    // item height. Each line is then as tall as its caption or the item height, whichever is
    // larger.
    FItemHeight = std::max<double>(ItemHeight, std::ceil(QFontMetricsF(Font->ToQFont(), painter.device()).height()));
    for (TRtSeries* s : FItems)
        FItemHeight = std::max(FItemHeight, std::ceil(s->GetItemHeight()));
    std::vector<double> lineH(static_cast<size_t>(n)), capW(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        TRtRichCaptionRec& rec = FCaptions[static_cast<size_t>(i)];
        // An item's references are resolved with its series' own variables first.
        rec.Measure(painter, FItems[i]);
        capW[static_cast<size_t>(i)] = std::ceil(rec.FWidth);
        lineH[static_cast<size_t>(i)] = std::max(std::ceil(rec.FHeight), FItemHeight);
    }
    const bool title = CaptionVisible && !Caption.isEmpty();
    double titleH = 0, titleW = 0;
    if (title) {
        FTitle.BaseFont = CaptionFont;
        FTitle.Text = Caption;
        FTitle.Angle = 0;
        FTitle.Measure(painter, this);
        titleW = std::ceil(FTitle.FWidth);
        // The title's height includes its spacing before and after.
        titleH = std::ceil(FTitle.FHeight + CaptionDistanceBefore + CaptionDistanceAfter);
    }
    const double y0 = B + titleH;
    FSamples.assign(static_cast<size_t>(n), QRectF());
    std::vector<QPointF> anchors(static_cast<size_t>(n));
    double itemsW = 0, itemsH = 0;
    auto place = [&](int i, double x, double y, double h) {
        const size_t k = static_cast<size_t>(i);
        // The sample is vertically centred in its line, and the caption anchor sits S to the right
        // of the sample's left edge, at the line's middle.
        FSamples[k] = QRectF(x, y + (h - FItemHeight) / 2, ItemWidth, FItemHeight);
        anchors[k] = QPointF(x + S, y + h / 2);
    };
    if (ItemsOrder == ByColumn) {
        double total = 0;
        for (double h : lineH)
            total += h;
        // A column ends once its summed line heights reach total/Columns; line gaps do not count.
        // Example: five 20 px lines and Columns 2 give a target of 50, so 60 px is reached after
        // three items, giving columns of three and two.
        const double target = total / std::max(1, Columns);
        double x = B, y = y0, acc = 0, widest = 0;
        for (int i = 0; i < n; ++i) {
            const size_t k = static_cast<size_t>(i);
            if (acc > 0 && acc >= target - 1e-9) {
                // The next column, right of the widest caption of this one.
                itemsW += widest + S + DistanceBetweenColumns;
                x += widest + S + DistanceBetweenColumns;
                y = y0;
                acc = 0;
                widest = 0;
            }
            place(i, x, y, lineH[k]);
            itemsH = std::max(itemsH, y + lineH[k] - y0);
            y += lineH[k] + DistanceBetweenLines;
            acc += lineH[k];
            widest = std::max(widest, capW[k]);
        }
        if (n > 0)
            itemsW += widest + S;
    } else {
        // Integer division with a minimum of 1: Rows 2 with 5 items gives 2 per row and three
        // rows.
        int perRow = Rows > 0 ? n / Rows : n;
        if (perRow < 1)
            perRow = 1;
        double y = y0;
        std::vector<std::pair<int, double>> rows; // first item, row width
        for (int first = 0; first < n; first += perRow) {
            const int last = std::min(n, first + perRow);
            double rowH = 0, x = 0;
            for (int i = first; i < last; ++i)
                rowH = std::max(rowH, lineH[static_cast<size_t>(i)]);
            for (int i = first; i < last; ++i) {
                place(i, x, y, rowH);
                x += capW[static_cast<size_t>(i)] + S + DistanceBetweenColumns;
            }
            // Removes the gap added after the last item of the row.
            const double rowW = x - DistanceBetweenColumns;
            rows.emplace_back(first, rowW);
            itemsW = std::max(itemsW, rowW);
            itemsH = y + rowH - y0;
            y += rowH + DistanceBetweenLines;
        }
        // Each row centred in the box.
        for (size_t r = 0; r < rows.size(); ++r) {
            const int first = rows[r].first;
            const int last = std::min(n, first + perRow);
            // Rows are built from x=0, so this shift adds the border and centres each row within
            // the widest one.
            const double shift = B + (itemsW - rows[r].second) / 2;
            for (int i = first; i < last; ++i) {
                FSamples[static_cast<size_t>(i)].translate(shift, 0);
                anchors[static_cast<size_t>(i)].rx() += shift;
            }
        }
    }
    double width = 2 * B + itemsW;
    const double height = y0 + itemsH + B;
    // A title wider than the items widens the box and shifts the items by CaptionAlignment: the
    // full difference for right, half for centre, none for left.
    if (title && 2 * B + titleW > width) {
        const double diff = 2 * B + titleW - width;
        width = 2 * B + titleW;
        const double shift = CaptionAlignment == CaptionRight ? diff : CaptionAlignment == CaptionCenter ? diff / 2 : 0;
        for (int i = 0; i < n; ++i) {
            FSamples[static_cast<size_t>(i)].translate(shift, 0);
            anchors[static_cast<size_t>(i)].rx() += shift;
        }
    }
    for (int i = 0; i < n; ++i) {
        FCaptions[static_cast<size_t>(i)].X = anchors[static_cast<size_t>(i)].x();
        FCaptions[static_cast<size_t>(i)].Y = anchors[static_cast<size_t>(i)].y();
    }
    // Only AutoSize stores the measured size, plus the shadow allowance. Otherwise the set size
    // stays as it is.
    if (AutoSize) {
        const bool shadow = ShadowDrawn();
        FWidth = static_cast<int>(std::ceil(width)) + (shadow ? 5 : 0);
        FHeight = static_cast<int>(std::ceil(height)) + (shadow ? 4 : 0);
    }
    if (title) {
        FTitle.Y = B + CaptionDistanceBefore;
        switch (CaptionAlignment) {
        case CaptionLeft: FTitle.X = B; FTitle.Align = RtText::TopLeft; break;
        // The title is aligned using BoxRect, so it follows the stored size after AutoSize has
        // been applied.
        case CaptionRight: FTitle.X = BoxRect().width() - B; FTitle.Align = RtText::TopRight; break;
        default: FTitle.X = BoxRect().width() / 2; FTitle.Align = RtText::TopCenter; break;
        }
    }
}

// Uses the items, samples and anchors from the last Layout. Each sample is clipped to its rect. A
// custom draw callback replaces the default drawing, including any merged series. The caption is
// drawn after restore, so it is not clipped.
void TRtCustomLegend::PaintGr(QPainter& painter) {
    painter.save();
    RtBox::TStyle style;
    style.BackColor = BackColor;
    style.Gradient = BackgroundGradient;
    style.Frame = Frame;
    style.Radius = CornerRounding;
    style.Raised = BorderRaised;
    style.Lowered = BorderLowered;
    style.Shadow = DropShadow;
    RtBox::Draw(painter, BoxRect(), style);
    if (CaptionVisible && !Caption.isEmpty())
        FTitle.Draw(painter);
    TRtGraph2D* graph = ListedGraph();
    QList<TRtSeries*> all;
    if (graph) {
        all = graph->RelatedSeries();
        if (!graph->IsCoupled())
            for (TRtGraph2D* child : graph->Family())
                if (child != graph)
                    all.append(child->RelatedSeries());
    }
    for (int i = 0; i < FItems.size(); ++i) {
        TRtSeries* s = FItems[i];
        const QRectF sample = FSamples[static_cast<size_t>(i)];
        painter.save();
        painter.setClipRect(sample, Qt::IntersectClip);
        if (OnDrawLegendItem) {
            OnDrawLegendItem(this, s, painter, sample);
        } else {
            s->DrawListItem(painter, sample);
            // Visible series merged into this item are drawn over the same sample.
            for (TRtSeries* m : all)
                if (m != s && m->MergeLegendItemWith == s && m->Visible)
                    m->DrawListItem(painter, sample);
        }
        painter.restore();
        FCaptions[static_cast<size_t>(i)].Draw(painter);
    }
    painter.restore();
}

// ---- legend -------------------------------------------------------------------------------

TRtLegend::TRtLegend(QObject* owner) : TRtCustomLegend(owner) {
    // Every Changed leads to Repaint. A graph owner becomes both the parent that draws the legend
    // and the graph it registers with.
    connect(this, &TRtCustomLegend::Changed, this, &TRtLegend::Repaint);
    if (auto* graph = qobject_cast<TRtGraph2D*>(owner)) {
        FParent = graph;
        SetGraph(graph);
    }
}

TRtLegend::~TRtLegend() {
    // Unregisters the legend so the graph keeps no entry for it.
    if (FGraph)
        FGraph->RemoveRelatedLegend(this);
}

void TRtLegend::Repaint() {
    if (FParent)
        FParent->Modified();
    // Notifies the registered graph only when it is not the parent, so one graph is never notified
    // twice.
    if (FGraph && FGraph != FParent)
        FGraph->Modified();
}

void TRtLegend::SetParentGraph(TRtGraph2D* graph) {
    if (FParent == graph)
        return;
    // The old parent is notified so it lays out again without this legend.
    if (FParent)
        FParent->Modified();
    FParent = graph;
    Repaint();
}

void TRtLegend::SetVisible(bool value) {
    if (Visible != value) {
        Visible = value;
        emit Changed();
    }
}

void TRtLegend::SetGraph(TRtGraph2D* graph) {
    if (FGraph == graph)
        return;
    if (FGraph) {
        FGraph->RemoveRelatedLegend(this);
        FGraph->Modified();
    }
    FGraph = graph;
    if (FGraph)
        FGraph->AddRelatedLegend(this);
    Repaint();
}

// Maps a docked position to its side index for RtLegendLayout::Reserve: 0 bottom, 1 left, 2 top, 3
// right. Any other position gives -1.
int TRtLegend::Side() const {
    switch (FPosition) {
    case BottomCenterOfGraph:
    case BottomCenterOfAxis: return 0;
    case LeftCenterOfGraph:
    case LeftCenterOfAxis:
    case LeftTopOfAxis: return 1;
    case TopCenterOfGraph:
    case TopCenterOfAxis: return 2;
    case RightCenterOfGraph:
    case RightCenterOfAxis:
    case RightTopOfAxis: return 3;
    default: return -1;
    }
}

void TRtLegend::SetPosition(TPosition value) {
    if (value == FPosition)
        return;
    TRtUndoStack* stack = FParent ? FParent->UndoStack() : nullptr;
    // When leaving FreeFloating, the floating place, items order and position are recorded as one
    // undo group, unless the stack is restoring.
    if (FPosition == FreeFloating && stack && !stack->Restoring()) {
        const QString comment = QStringLiteral("Legend position");
        stack->StartGroup(comment);
        for (const char* name : {"Left", "Top", "ItemsOrder", "Position"})
            stack->PushProperty(this, comment, QString::fromLatin1(name));
        stack->StopGroup();
    }
    FPosition = value;
    // Positions at the top or bottom force ByRow, the side positions force ByColumn, and
    // FreeFloating keeps the current order.
    switch (value) {
    case BottomCenterOfGraph:
    case BottomCenterOfAxis:
    case TopCenterOfGraph:
    case TopCenterOfAxis: ItemsOrder = ByRow; break;
    case FreeFloating: break;
    default: ItemsOrder = ByColumn; break;
    }
    emit Changed();
}

QPoint TRtLegend::ShownPosition() const {
    if (FPosition != FreeFloating || !FParent)
        return {FLeft, FTop};
    // A free-floating box is kept inside its parent. Example: a 400 px wide parent, a 100 px wide
    // legend and Left 350 give x 300. A legend wider than the parent shows at 0.
    return {std::clamp(FLeft, 0, std::max(0, FParent->Width() - FWidth)),
            std::clamp(FTop, 0, std::max(0, FParent->Height() - FHeight))};
}

bool TRtLegend::MouseDown(const QPointF& pos, TRtShiftState state) {
    // Accepts only a visible, free-floating legend, pressed with exactly
    // StartFreeFloatingMovingKeys and inside its shown box.
    if (!Visible || FPosition != FreeFloating || state != StartFreeFloatingMovingKeys ||
        !BoxRect().translated(ShownPosition()).contains(pos))
        return false;
    // The undo record is pushed before the drag starts; MouseUp or CancelDrag drop it again if
    // nothing moved.
    if (TRtUndoStack* stack = FParent ? FParent->UndoStack() : nullptr) {
        const QString comment = QStringLiteral("Legend position");
        stack->StartGroup(comment);
        stack->PushProperty(this, comment, QStringLiteral("Left"));
        stack->PushProperty(this, comment, QStringLiteral("Top"));
        stack->StopGroup();
    }
    FDragging = true;
    FDragStart = pos;
    // The drag starts from the clamped shown place, while FDragStored keeps the stored values for
    // restoring.
    FDragOrigin = ShownPosition();
    FDragStored = QPoint(FLeft, FTop);
    if (OnStartFreeFloating)
        OnStartFreeFloating(this);
    return true;
}

void TRtLegend::MouseMove(const QPointF& pos) {
    if (!FDragging)
        return;
    // The rounded pointer offset is added to the origin. Only a repaint is requested during the
    // drag; Changed waits for the release.
    int left = FDragOrigin.x() + static_cast<int>(std::lround(pos.x() - FDragStart.x()));
    int top = FDragOrigin.y() + static_cast<int>(std::lround(pos.y() - FDragStart.y()));
    // The box stays on the graph where it fits.
    if (FParent) {
        left = std::clamp(left, 0, std::max(0, FParent->Width() - FWidth));
        top = std::clamp(top, 0, std::max(0, FParent->Height() - FHeight));
    }
    FLeft = left;
    FTop = top;
    if (FParent)
        emit FParent->RepaintRequested();
}

void TRtLegend::MouseUp(const QPointF& pos) {
    if (!FDragging)
        return;
    MouseMove(pos);
    FDragging = false;
    // Compares the release with the press point exactly, so even one pixel of movement keeps the
    // clamped place.
    if (pos == FDragStart) {
        // A click changes nothing, not even a place the graph is too small for.
        FLeft = FDragStored.x();
        FTop = FDragStored.y();
    }
    // An unchanged position leaves nothing to undo, so the record is discarded.
    if (QPoint(FLeft, FTop) == FDragStored)
        DropPositionRecord();
    emit Changed();
}

void TRtLegend::DropPositionRecord() {
    // Discards the newest record only when the first entry of UndoList is the legend-position
    // comment, so unrelated records are not removed.
    if (TRtUndoStack* stack = FParent ? FParent->UndoStack() : nullptr;
        stack && !stack->UndoList().isEmpty() && stack->UndoList().first() == QStringLiteral("Legend position"))
        stack->DiscardNewest();
}

void TRtLegend::CancelDrag() {
    if (!FDragging)
        return;
    FDragging = false;
    // Restores the stored values, not the shown ones, then drops the record pushed by MouseDown.
    FLeft = FDragStored.x();
    FTop = FDragStored.y();
    DropPositionRecord();
    emit Changed();
}

// ---- the graph's legends ------------------------------------------------------------------

namespace {
// Children whose parent graph is this graph come first, then related legends with that parent
// which are not already listed.
QList<TRtLegend*> LegendsOn(TRtGraph2D& graph) {
    QList<TRtLegend*> list;
    for (QObject* child : graph.children())
        if (auto* l = qobject_cast<TRtLegend*>(child); l && l->ParentGraph() == &graph)
            list.append(l);
    for (TRtLegend* l : graph.RelatedLegends())
        if (l->ParentGraph() == &graph && !list.contains(l))
            list.append(l);
    return list;
}
} // namespace

// Lays out each visible docked legend and widens its side's margin by the largest legend extent
// there. SideOffset keeps the margin from before this pass, so legends on the same side share one
// offset. Example: bottom 10 with bottom legends 30 and 20 high gives both an offset of 10, and
// bottom becomes 40.
void RtLegendLayout::Reserve(TRtGraph2D& graph, QPainter& painter, double& left, double& right, double& top,
                             double& bottom) {
    double side[4] = {0, 0, 0, 0};
    for (TRtLegend* l : LegendsOn(graph)) {
        if (!l->Visible || l->IsFreeFloating())
            continue;
        l->Layout(painter);
        const int s = l->Side();
        const double extent = s == 0 || s == 2 ? l->Height() : l->Width();
        l->SideOffset = s == 0 ? bottom : s == 1 ? left : s == 2 ? top : right;
        side[s] = std::max(side[s], extent);
    }
    bottom += side[0];
    left += side[1];
    top += side[2];
    right += side[3];
}

void RtLegendLayout::Place(TRtGraph2D& graph, const QRectF& area) {
    const double W = graph.Width(), H = graph.Height();
    for (TRtLegend* l : LegendsOn(graph)) {
        if (!l->Visible || l->IsFreeFloating())
            continue;
        const double w = l->Width(), h = l->Height();
        double x = 0, y = 0;
        switch (l->Position()) {
        // The "Graph" positions centre on the whole widget, while the "Axis" positions centre on,
        // or align to the top of, the drawing area.
        case TRtLegend::BottomCenterOfGraph: x = (W - w) / 2; y = H - l->SideOffset - h; break;
        case TRtLegend::BottomCenterOfAxis: x = area.center().x() - w / 2; y = H - l->SideOffset - h; break;
        case TRtLegend::TopCenterOfGraph: x = (W - w) / 2; y = l->SideOffset; break;
        case TRtLegend::TopCenterOfAxis: x = area.center().x() - w / 2; y = l->SideOffset; break;
        case TRtLegend::LeftCenterOfGraph: x = l->SideOffset; y = (H - h) / 2; break;
        case TRtLegend::LeftCenterOfAxis: x = l->SideOffset; y = area.center().y() - h / 2; break;
        case TRtLegend::LeftTopOfAxis: x = l->SideOffset; y = area.top(); break;
        case TRtLegend::RightCenterOfGraph: x = W - l->SideOffset - w; y = (H - h) / 2; break;
        case TRtLegend::RightCenterOfAxis: x = W - l->SideOffset - w; y = area.center().y() - h / 2; break;
        case TRtLegend::RightTopOfAxis: x = W - l->SideOffset - w; y = area.top(); break;
        default: break;
        }
        // Set directly: placing is part of the layout, not a change of the legend.
        l->blockSignals(true);
        l->SetLeft(static_cast<int>(std::lround(x)));
        l->SetTop(static_cast<int>(std::lround(y)));
        l->blockSignals(false);
    }
}

void RtLegendLayout::PaintAll(TRtGraph2D& graph, QPainter& painter) {
    for (TRtLegend* l : LegendsOn(graph)) {
        if (!l->Visible)
            continue;
        // Free-floating legends are laid out here because Reserve skips them. Docked ones keep the
        // layout made in Reserve.
        if (l->IsFreeFloating())
            l->Layout(painter);
        painter.save();
        // PaintGr draws relative to the box origin, so the painter is moved to the shown position.
        painter.translate(l->ShownPosition());
        l->PaintGr(painter);
        painter.restore();
    }
}
