#include "rtgraphview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include "tavlo/rtgraph.h"

TRtGraphView::TRtGraphView(TRtGraph2D* graph, QWidget* parent)
    : QWidget(parent), FHBar(new QScrollBar(Qt::Horizontal, this)), FVBar(new QScrollBar(Qt::Vertical, this)) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // Hovering shows the grips of markers.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Graph"));
    resize(600, 400);
    for (QScrollBar* bar : {FHBar, FVBar}) {
        bar->setRange(0, 10000);
        bar->setSingleStep(100);
        bar->setPageStep(1000);
        bar->hide();
    }
    connect(FHBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(true, action); });
    connect(FVBar, &QScrollBar::actionTriggered, this, [this](int action) { ScrollBarAction(false, action); });
    connect(FHBar, &QScrollBar::sliderReleased, this, [this] {
        if (FGraph)
            FGraph->ScrollTo(true, FHBar->value(), false);
    });
    connect(FVBar, &QScrollBar::sliderReleased, this, [this] {
        if (FGraph)
            FGraph->ScrollTo(false, FVBar->value(), false);
    });
    SetGraph(graph);
}

TRtGraphView::~TRtGraphView() = default;

void TRtGraphView::SetGraph(TRtGraph2D* graph) {
    if (FGraph)
        disconnect(FGraph, nullptr, this, nullptr);
    FGraph = graph;
    if (FGraph) {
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
    FBuffer.fill(Qt::transparent);
    {
        QPainter painter(&FBuffer);
        FGraph->Paint(painter);
    }
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), FBuffer);
    painter.end();
    UpdateScrollBars();
}

void TRtGraphView::keyPressEvent(QKeyEvent* event) {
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
    const int e = TRtGraph2D::ScrollBarExtent;
    FSyncingBars = true;
    const bool h = FGraph->HScrollBarNeeded(), v = FGraph->VScrollBarNeeded();
    FHBar->setGeometry(v ? e : 0, height() - e, width() - (v ? e : 0), e);
    FVBar->setGeometry(0, 0, e, height() - (h ? e : 0));
    FHBar->setVisible(h);
    FVBar->setVisible(v);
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
    case QAbstractSlider::SliderMove: FGraph->ScrollTo(horizontal, bar->sliderPosition(), true); break;
    default: break;
    }
}

void TRtGraphView::mousePressEvent(QMouseEvent* event) {
    if (!FGraph)
        return;
    FGraph->MouseDown(event->position(), event->button(), event->modifiers());
    if (FGraph->PanDragging())
        setCursor(FGraph->Zoom->PanningCursor);
    update();
}

void TRtGraphView::mouseMoveEvent(QMouseEvent* event) {
    if (!FGraph)
        return;
    FGraph->MouseMove(event->position());
    // Over a marker or a floating legend the pointer shows what a press would drag.
    Qt::CursorShape shape;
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
    unsetCursor();
    update();
}

void TRtGraphView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (FGraph)
        FGraph->MouseDoubleClick(event->position(), event->button());
    update();
}
