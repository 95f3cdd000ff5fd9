#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollBar;
class QToolButton;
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
    // A notice over the graph: a red frame and a band at the top with the text (a node that
    // fails, data that went stale). Empty clears it.
    void SetNotice(const QString& text);
    QString Notice() const { return FNotice; }
    static QColor NoticeColor() { return QColor(200, 0, 0); }
    // Paints so far (for tests and diagnostics).
    int PaintCount() const { return FPaintCount; }
    QScrollBar* HorizontalScrollBar() const { return FHBar; }
    QScrollBar* VerticalScrollBar() const { return FVBar; }
    // "Reset zoom" in the corner of the scroll bars, shown while the graph is zoomed or panned.
    QToolButton* ResetZoomButton() const { return FResetZoom; }
    // The mouse and keys of the graph, as the tooltip lists them.
    static QString KeysHelp();
    // The tooltip at a point: the whole title over an elided one, else the keys.
    QString ToolTipAt(const QPointF& pos) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    void UpdateScrollBars();
    void ScrollBarAction(bool horizontal, int action);
    QPointer<TRtGraph2D> FGraph;
    QScrollBar* FHBar;
    QScrollBar* FVBar;
    QToolButton* FResetZoom;
    int FPaintCount = 0;
    QImage FBuffer; // what the graph painted, copied to the widget
    bool FSyncingBars = false;
    QString FNotice;
};
