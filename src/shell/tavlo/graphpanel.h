#pragma once

#include <QList>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include "tavlo/rtgraph.h"
class TRtGraphView;

// The places of the graphs in the panel.
// Grid: n graphs in ceil(sqrt(n)) columns, padding 5 (0 for a single graph).
QList<QRect> GridLayoutRects(int n, const QSize& panel);
// Focus: the focused graph in the right three quarters, the n - 1 others stacked at the left.
struct TFocusLayout {
    QRect Focus;
    QList<QRect> Others;
};
TFocusLayout FocusLayoutRects(int n, const QSize& panel);
// One graph as a square at 10, 10.
QRect SquareLayoutRect(const QSize& panel);

// The panel that shows the graphs of all open measurements side by side, one view per graph.
class TGraphPanel : public QWidget {
    Q_OBJECT
public:
    enum TMode { Grid, Focus, Square };

    explicit TGraphPanel(QWidget* parent = nullptr);

    // Shows these graphs in this order: views of graphs no longer listed go, new ones come.
    void SetGraphs(const QList<TRtGraph2D*>& graphs);
    QList<TRtGraph2D*> Graphs() const;
    TRtGraphView* ViewOf(const TRtGraph2D* graph) const;
    QList<TRtGraphView*> Views() const;

    // Grid layout of all graphs.
    void Arrange();
    // The graph large at the right, the others at the left (grid when graph is null).
    void Arrange2(TRtGraph2D* graph);
    // Only the graph, as a square.
    void Arrange3(TRtGraph2D* graph);
    TMode Mode() const { return FMode; }

signals:
    // A view was made for a graph (the page filters its mouse events).
    void ViewCreated(TRtGraphView* view);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Place(TRtGraphView* view, const QRect& rect);
    struct TEntry {
        QPointer<TRtGraph2D> Graph;
        TRtGraphView* View;
    };
    QList<TEntry> FEntries;
    TMode FMode = Grid;
    QPointer<TRtGraph2D> FFocus;
};
