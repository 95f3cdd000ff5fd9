/*
 * Places a set of graph views inside one panel widget in one of three layouts. The layouts are a
 * near-square grid of all views, a focus layout with one large view and the others stacked in a
 * narrow left column, and a single square view with the others hidden. The pure layout functions
 * compute the rectangles. TGraphPanel keeps one view per graph and remembers the last mode and
 * focused graph so resizeEvent can apply the same layout again.
 */
#include "tavlo/graphpanel.h"

#include <cmath>

#include "rtgraphview.h"
#include "tavlo/rtgraph.h"

namespace {
int Round(double value) { return static_cast<int>(std::lround(value)); }
} // namespace

// The column count is the ceiling of sqrt(n). One row fewer is used when it still holds all n. For
// n = 5: c = 3, 3*2 = 6 >= 5 so r = 2. On a 400x300 panel with 5 px padding, w = round(380/3) =
// 127 and h = round(285/2) = 143. View 4 then sits at column 1, row 1, at (137, 153).
QList<QRect> GridLayoutRects(int n, const QSize& panel) {
    QList<QRect> rects;
    if (n <= 0)
        return rects;
    // A single view fills the panel with no padding.
    const int padding = n == 1 ? 0 : 5;
    const int c = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    const int r = c * (c - 1) >= n ? c - 1 : c;
    const int w = Round(static_cast<double>(panel.width() - (c + 1) * padding) / c);
    const int h = Round(static_cast<double>(panel.height() - (r + 1) * padding) / r);
    for (int i = 0; i < n; ++i) {
        const int column = i % c, row = i / c;
        rects.append(QRect(column * (w + padding) + padding, row * (h + padding) + padding, w, h));
    }
    return rects;
}

// With one view it fills the panel. Otherwise the focus view takes the right three quarters and
// the other n-1 views share the left quarter top to bottom. For n = 3 on 400x300: Focus is x 100,
// width 295, height 300. The others are 95 wide and round(295/2) = 148 high, at y 0 and 153.
TFocusLayout FocusLayoutRects(int n, const QSize& panel) {
    TFocusLayout layout;
    if (n <= 0)
        return layout;
    if (n == 1) {
        layout.Focus = QRect(QPoint(0, 0), panel);
        return layout;
    }
    const int padding = 5;
    const double W = panel.width(), H = panel.height();
    layout.Focus = QRect(Round(0.25 * W), 0, Round(0.75 * W - padding), panel.height());
    const int width = Round(0.25 * W - padding);
    const int height = Round((H - (n - 2) * padding) / (n - 1));
    for (int k = 0; k < n - 1; ++k)
        layout.Others.append(QRect(0, k * (height + padding), width, height));
    return layout;
}

// The square is the shorter panel side minus 20, with a 10 px margin. For example, 300x500 gives a
// 280x280 rect at (10,10).
QRect SquareLayoutRect(const QSize& panel) {
    const int side = std::min(panel.width(), panel.height()) - 20;
    return QRect(10, 10, side, side);
}

TGraphPanel::TGraphPanel(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Graph panel"));
    setMinimumSize(100, 100);
}

// Keeps the existing view of each graph still listed, creates and shows a view for each new graph
// (announced by ViewCreated), and deletes the views of graphs no longer listed. The entries end up
// in the order of graphs.
void TGraphPanel::SetGraphs(const QList<TRtGraph2D*>& graphs) {
    QList<TEntry> kept;
    for (TRtGraph2D* graph : graphs) {
        TRtGraphView* view = nullptr;
        for (qsizetype i = 0; i < FEntries.size(); ++i)
            if (FEntries[i].Graph == graph) {
                view = FEntries[i].View;
                // Removing the match from FEntries leaves only the views no longer wanted there
                // for the delete loop below.
                FEntries.removeAt(i);
                break;
            }
        if (!view) {
            view = new TRtGraphView(graph, this);
            view->setMouseTracking(true);
            view->show();
            emit ViewCreated(view);
        }
        kept.append({graph, view});
    }
    for (const TEntry& gone : FEntries)
        delete gone.View;
    FEntries = kept;
}

QList<TRtGraph2D*> TGraphPanel::Graphs() const {
    QList<TRtGraph2D*> graphs;
    for (const TEntry& e : FEntries)
        if (e.Graph)
            graphs.append(e.Graph);
    return graphs;
}

TRtGraphView* TGraphPanel::ViewOf(const TRtGraph2D* graph) const {
    for (const TEntry& e : FEntries)
        if (e.Graph == graph)
            return e.View;
    return nullptr;
}

QList<TRtGraphView*> TGraphPanel::Views() const {
    QList<TRtGraphView*> views;
    for (const TEntry& e : FEntries)
        views.append(e.View);
    return views;
}

// show() is needed because a square layout may have hidden the view.
void TGraphPanel::Place(TRtGraphView* view, const QRect& rect) {
    view->setGeometry(rect);
    view->show();
}

// Clears the focus so later resizes stay in grid mode.
void TGraphPanel::Arrange() {
    FMode = Grid;
    FFocus = nullptr;
    const QList<QRect> rects = GridLayoutRects(static_cast<int>(FEntries.size()), size());
    for (qsizetype i = 0; i < FEntries.size(); ++i)
        Place(FEntries[i].View, rects[i]);
}

// Without a graph, or with one that has no view here, this falls back to the grid.
void TGraphPanel::Arrange2(TRtGraph2D* graph) {
    if (!graph || !ViewOf(graph)) {
        Arrange();
        return;
    }
    FMode = Focus;
    FFocus = graph;
    const TFocusLayout layout = FocusLayoutRects(static_cast<int>(FEntries.size()), size());
    int k = 0;
    for (const TEntry& e : FEntries) {
        if (e.Graph == graph)
            Place(e.View, layout.Focus);
        else
            Place(e.View, layout.Others[k++]);
    }
}

// Only the chosen graph's view stays visible, centred in a square. An unknown graph leaves the
// layout as it is.
void TGraphPanel::Arrange3(TRtGraph2D* graph) {
    TRtGraphView* shown = ViewOf(graph);
    if (!shown)
        return;
    FMode = Square;
    FFocus = graph;
    for (const TEntry& e : FEntries)
        e.View->setVisible(e.View == shown);
    shown->setGeometry(SquareLayoutRect(size()));
}

// The layout of the last Arrange call is computed again for the new size.
void TGraphPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    switch (FMode) {
    case Grid: Arrange(); break;
    case Focus: Arrange2(FFocus); break;
    case Square:
        if (FFocus)
            Arrange3(FFocus);
        else
            Arrange();
        break;
    }
}
