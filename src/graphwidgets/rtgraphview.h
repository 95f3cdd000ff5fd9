#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

class QScrollBar;
#include "tavlo/rtgraph.h"

// Shows one graph: paints it, forwards mouse input to it (zoom, pan), shows its scroll bars
// and repaints when it asks to (a burst of requests costs one repaint).
class TRtGraphView : public QWidget {
    Q_OBJECT
public:
    explicit TRtGraphView(TRtGraph2D* graph = nullptr, QWidget* parent = nullptr);
    ~TRtGraphView() override;

    TRtGraph2D* Graph() const { return FGraph; }
    void SetGraph(TRtGraph2D* graph);
    // Paints so far (for tests and diagnostics).
    int PaintCount() const { return FPaintCount; }
    QScrollBar* HorizontalScrollBar() const { return FHBar; }
    QScrollBar* VerticalScrollBar() const { return FVBar; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void UpdateScrollBars();
    void ScrollBarAction(bool horizontal, int action);
    QPointer<TRtGraph2D> FGraph;
    QScrollBar* FHBar;
    QScrollBar* FVBar;
    int FPaintCount = 0;
    QImage FBuffer; // what the graph painted, copied to the widget
    bool FSyncingBars = false;
};
