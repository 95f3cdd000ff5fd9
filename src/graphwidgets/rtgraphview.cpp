/*
 * Shows a TRtGraph2D and passes its size, mouse, key and scroll-bar input on to it. SetGraph links
 * the graph's RepaintRequested to update(). Each paint draws the graph into an offscreen image,
 * copies it to the widget, then brings the scroll bars, the reset button and any auto-placed
 * legends in line with the graph. Scroll bars work in both directions: UpdateScrollBars writes the
 * graph's positions into them with FSyncingBars set, and ScrollBarAction turns user actions into
 * graph scroll calls, ignoring any that arrive while syncing.
 */
#include "rtgraphview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolButton>
#include <QToolTip>

#include "tavlo/rtgraph.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtlegendplace.h"

#include <algorithm>

TRtGraphView::TRtGraphView(TRtGraph2D* graph, QWidget* parent)
    : QWidget(parent), FHBar(new QScrollBar(Qt::Horizontal, this)), FVBar(new QScrollBar(Qt::Vertical, this)),
      FResetZoom(new QToolButton(this)) {
    // The widget does not promise to cover every pixel: the buffer starts transparent, so whatever
    // lies behind the graph shows through.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Hovering shows the grips of markers.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Graph"));
    resize(600, 400);
    // Both bars use a fixed 0..10000 scale. Values from ScrollPosition and values handed to
    // ScrollTo are on that scale. Both bars stay hidden until UpdateScrollBars finds them needed.
    for (QScrollBar* bar : {FHBar, FVBar}) {
        bar->setRange(0, 10000);
        bar->setSingleStep(100);
        bar->setPageStep(1000);
        bar->hide();
    }
    FResetZoom->setObjectName(QStringLiteral("ResetZoom"));
    FResetZoom->setText(QString(QChar(0x2302))); // a house: back home
    FResetZoom->setAccessibleName(QStringLiteral("Reset zoom"));
    FResetZoom->setToolTip(QStringLiteral("Reset zoom (Home)\n\n") + KeysHelp());
    FResetZoom->setAutoRaise(true);
    FResetZoom->setFocusPolicy(Qt::NoFocus);
    FResetZoom->hide();
    // FGraph is a QPointer and becomes null if the graph is destroyed, which is why every handler
    // checks it.
    connect(FResetZoom, &QToolButton::clicked, this, [this] {
        if (FGraph)
            FGraph->ZoomReset();
        update();
    });
    // actionTriggered reports only user actions on a bar; ScrollBarAction maps each one to a graph
    // scroll.
    connect(FHBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(true, action); });
    connect(FVBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(false, action); });
    // While dragging, SliderMove calls ScrollTo with true; the release sends the final value once
    // more with false.
    connect(FHBar, &QScrollBar::sliderReleased, this, [this] {
        if (FGraph)
            FGraph->ScrollTo(true, FHBar->value(), false);
    });
    connect(FVBar, &QScrollBar::sliderReleased, this, [this] {
        if (FGraph)
            FGraph->ScrollTo(false, FVBar->value(), false);
    });
    // Called last so that the bars and the button exist before anything paints.
    SetGraph(graph);
}

TRtGraphView::~TRtGraphView() = default;

void TRtGraphView::SetGraph(TRtGraph2D* graph) {
    // Drops every connection from the old graph, so its repaint requests no longer repaint this
    // view.
    if (FGraph)
        disconnect(FGraph, nullptr, this, nullptr);
    FGraph = graph;
    if (FGraph) {
        // resizeEvent covers only later resizes, so the graph is given the current size here.
        FGraph->SetSize(size());
        // update() coalesces a burst of requests into one paint.
        connect(FGraph, &TRtGraph2D::RepaintRequested, this, qOverload<>(&QWidget::update));
    }
    update();
}

void TRtGraphView::paintEvent(QPaintEvent*) {
    if (!FGraph)
        return;
    ++FPaintCount;
    // The graph paints into an image that is then copied: on an image many equal symbols are
    // copied from one drawn symbol rather than drawn one by one.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (FBuffer.size() != pixels || FBuffer.devicePixelRatio() != ratio) {
        FBuffer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        FBuffer.setDevicePixelRatio(ratio);
    }
    // The image is reused between paints, so the previous frame must be cleared first.
    FBuffer.fill(Qt::transparent);
    {
        // The inner scope closes this painter before the image is copied, so the graph's drawing
        // is complete by then.
        QPainter painter(&FBuffer);
        FGraph->Paint(painter);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), FBuffer);
    if (!FNotice.isEmpty()) {
        // Seen at a glance: a frame around the graph and the text on a band at its top.
        const QColor color = NoticeColor();
        painter.setPen(QPen(color, 4));
        painter.setBrush(Qt::NoBrush);
        // Insetting by 2 (half the 4-pixel pen) keeps the whole frame inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(2, 2, -2, -2));
        const QFontMetrics metrics(font());
        // The band is the font height plus 6. The text is inset 6 on each side, so the elided
        // width is the band width less 12, never below 0 on a very narrow widget.
        const QRect band(0, 0, width(), metrics.height() + 6);
        painter.fillRect(band, color);
        painter.setPen(Qt::white);
        painter.drawText(band.adjusted(6, 0, -6, 0), Qt::AlignVCenter | Qt::AlignLeft,
                         metrics.elidedText(FNotice, Qt::ElideRight, std::max(0, band.width() - 12)));
    }
    // The widget painter ends here, before the bars and legends are moved.
    painter.end();
    // Refreshing on every paint keeps the bars and the reset button matched to the zoom state just
    // painted.
    UpdateScrollBars();
    // A legend the program placed moves off new points (the move asks for another paint).
    UpdateAutoPlacedLegends(*FGraph);
}

QString TRtGraphView::KeysHelp() {
    return QStringLiteral("Drag: zoom to the frame\n"
                          "Shift+drag: move the graph with the pointer\n"
                          "Shift+click: select the graph; hold Shift to read point values\n"
                          "Click beside the data area or Backspace: zoom back\n"
                          "Shift+Backspace: zoom forward again\n"
                          "Home or the corner button: reset zoom\n"
                          "Arrows, Page Up, Page Down: scroll\n"
                          "Escape: cancel a drag\n"
                          "Right click: graph menu");
}

QString TRtGraphView::ToolTipAt(const QPointF& pos) const {
    // There are three cases. Over an elided title, the tooltip is the full title alone. Elsewhere
    // with an elided title, it is the title followed by the keys. Otherwise it is the keys only.
    if (FGraph && FGraph->TitleElided() && FGraph->TitleRect().contains(pos))
        return FGraph->TitlePlainText();
    if (FGraph && FGraph->TitleElided())
        return FGraph->TitlePlainText() + QStringLiteral("\n\n") + KeysHelp();
    return KeysHelp();
}

bool TRtGraphView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // Point values take the tooltip while Shift is held.
        if (QGuiApplication::keyboardModifiers() & Qt::ShiftModifier)
            return true;
        QToolTip::showText(help->globalPos(), ToolTipAt(help->pos()), this);
        return true;
    }
    return QWidget::event(event);
}

void TRtGraphView::SetNotice(const QString& text) {
    // Setting the same text again returns early and causes no repaint.
    if (text == FNotice)
        return;
    FNotice = text;
    setToolTip(text);
    update();
}

void TRtGraphView::keyPressEvent(QKeyEvent* event) {
    // Keys the graph handles are accepted here; the rest go to QWidget, which leaves them for the
    // parent.
    if (FGraph && FGraph->KeyPress(event->key(), event->modifiers())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TRtGraphView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (FGraph)
        FGraph->SetSize(size());
    UpdateScrollBars();
}

void TRtGraphView::UpdateScrollBars() {
    if (!FGraph)
        return;
    // With extent e, the horizontal bar runs along the bottom from x = e when the corner is in
    // use, and the vertical bar runs down the left edge, stopping e above the bottom.
    const int e = TRtGraph2D::ScrollBarExtent;
    // The flag makes ScrollBarAction ignore anything raised while the bars are being set from the
    // graph.
    FSyncingBars = true;
    const bool h = FGraph->HScrollBarNeeded(), v = FGraph->VScrollBarNeeded();
    // The corner between the bars (the bottom left corner) holds the reset button while the
    // graph is zoomed or panned.
    const bool corner = h || v || FGraph->Zoomed();
    FHBar->setGeometry(corner ? e : 0, height() - e, width() - (corner ? e : 0), e);
    FVBar->setGeometry(0, 0, e, height() - (corner ? e : 0));
    FHBar->setVisible(h);
    FVBar->setVisible(v);
    FResetZoom->setGeometry(0, height() - e, e, e);
    FResetZoom->setVisible(corner);
    // A bar whose slider the user is holding is left alone, so syncing does not pull the slider
    // out from under the pointer.
    if (h && !FHBar->isSliderDown())
        FHBar->setValue(FGraph->ScrollPosition(true));
    if (v && !FVBar->isSliderDown())
        FVBar->setValue(FGraph->ScrollPosition(false));
    FSyncingBars = false;
}

void TRtGraphView::ScrollBarAction(bool horizontal, int action) {
    if (!FGraph || FSyncingBars)
        return;
    QScrollBar* bar = horizontal ? FHBar : FVBar;
    // Vertical bars run top-down, the values of a normal vertical axis bottom-up.
    const int sign = horizontal ? 1 : -1;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd: FGraph->ScrollStep(horizontal, false, sign); break;
    case QAbstractSlider::SliderSingleStepSub: FGraph->ScrollStep(horizontal, false, -sign); break;
    case QAbstractSlider::SliderPageStepAdd: FGraph->ScrollStep(horizontal, true, sign); break;
    case QAbstractSlider::SliderPageStepSub: FGraph->ScrollStep(horizontal, true, -sign); break;
    // sliderPosition is the live position during a drag, even when value has not yet caught up.
    case QAbstractSlider::SliderMove: FGraph->ScrollTo(horizontal, bar->sliderPosition(), true); break;
    default: break;
    }
}

void TRtGraphView::mousePressEvent(QMouseEvent* event) {
    if (!FGraph)
        return;
    // The graph handles the press first; the cursor and legend checks below read the state it
    // leaves behind.
    FGraph->MouseDown(event->position(), event->button(), event->modifiers());
    if (FGraph->PanDragging())
        setCursor(FGraph->Zoom->PanningCursor);
    // A legend the user takes stays where it is put.
    if (auto* legend = qobject_cast<TRtLegend*>(FGraph->DraggedObject()))
        SetLegendAutoPlaced(*legend, false);
    update();
}

void TRtGraphView::mouseMoveEvent(QMouseEvent* event) {
    if (!FGraph)
        return;
    FGraph->MouseMove(event->position());
    // Over a marker or a floating legend the pointer shows what a press would drag.
    Qt::CursorShape shape;
    // The cursor follows hover only when no button is held, so a cursor set at press (panning)
    // lasts through the drag.
    if (event->buttons() == Qt::NoButton) {
        if (FGraph->ObjectCursorAt(event->position(), shape))
            setCursor(shape);
        else
            unsetCursor();
    }
}

void TRtGraphView::mouseReleaseEvent(QMouseEvent* event) {
    if (!FGraph)
        return;
    FGraph->MouseUp(event->position(), event->button());
    // Any drag cursor from the press or hover is dropped when the button is released.
    unsetCursor();
    update();
}

void TRtGraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (FGraph)
        FGraph->MouseDoubleClick(event->position(), event->button());
    update();
}
