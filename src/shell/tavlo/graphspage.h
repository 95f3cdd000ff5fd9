#pragma once

#include <QHash>
#include <QMenu>
#include <QPointF>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QWidget>

#include "tavlo/measurement.h"
#include "tavlo/rtgraph.h"

class QPlainTextEdit;
class QTreeWidgetItem;
class TAxisSettingsPage;
class TCurveSettingsPage;
class TRtFunctionSeries;
class TGraphPanel;
class TGraphSettingsPage;
class TMarkerSettingsPage;
class TRtLabelWithArrowMarker;
class TRtPointSeries;
class TGraphTree;
class TMeasurement;
class TRtGraph2D;
class TRtGraphView;
class TSerieSettingsPage;
class TTavloSession;

// For the window's pictures: while it lives, the first open measurement with nodes shows a
// graph of its first node's first value when no open measurement has a graph of its own. The
// graph and the series counter it took are removed again at the end.
class TSampleGraphScope {
public:
    explicit TSampleGraphScope(TTavloSession& session);
    ~TSampleGraphScope();
    TSampleGraphScope(const TSampleGraphScope&) = delete;
    TSampleGraphScope& operator=(const TSampleGraphScope&) = delete;

private:
    TTavloSession& FSession;
    QPointer<TMeasurement> FMeasurement;
    QPointer<TRtGraph2D> FGraph;
    int FSerieIDCounter = 0;
    bool FWasModified = false;
};

// The notice of a graph whose series show a node that is failing: "N2 'T oven' failing
// since 12:03:04 (3 failed readings): <cause>", one node after the other; empty when none.
QString GraphRunNotice(const TTavloSession& session, const TRtGraph2D& graph);

// "Graphs": the graphs of all open measurements side by side, the tree of their graphs, axes
// and series, and the settings of the selected one.
class TGraphsPage : public QWidget {
    Q_OBJECT
public:
    explicit TGraphsPage(TTavloSession& session, QWidget* parent = nullptr);
    ~TGraphsPage() override;

    TGraphPanel* Panel;
    QSplitter* Splitter;
    QWidget* SidePanel;
    TGraphTree* Tree;
    QTabWidget* Editor;
    TGraphSettingsPage* GraphSettings;
    TAxisSettingsPage* AxisSettings;
    TSerieSettingsPage* SerieSettings;
    TMarkerSettingsPage* MarkerSettings;
    TCurveSettingsPage* CurveSettings;
    QPushButton* AddGraphButton;
    QPushButton* DeleteGraphButton;
    QPushButton* AddAxisButton;
    QPushButton* DeleteAxisButton;
    QPushButton* AddSeriesButton;
    QPushButton* DeleteSeriesButton;
    QPushButton* HideAllButton;
    QPushButton* HideSettingsButton;
    // The graph popup menu, rebuilt on every right click; each item carries its graph.
    QMenu* PopupMenu;

    // Rebuilds the tree and the panel from the open measurements (grid layout, no selection).
    void UpdateTreeViewGraphs();
    // Selects the tree item of an object (graph, axis, series, measurement) as a click does.
    bool SelectObject(QObject* object);
    QObject* SelectedObject() const;
    // The first graph, axis, point series and curve of the tree, each with the name of its
    // settings page (screenshots).
    QList<QPair<QString, QObject*>> FirstOfEachKind() const;

    // The buttons.
    void AddGraphClick();
    void DeleteGraphClick();
    void AddAxisClick();
    void DeleteAxisClick();
    void AddSeriesClick();
    void DeleteSeriesClick();
    void HideAllClick();
    void HideSettingsClick();

    // A marker for the series at the graph's last click point, selected for editing.
    TRtLabelWithArrowMarker* AddMarkerFor(TRtPointSeries* series);
    // Shows the marker's settings (as a click on the marker does).
    void SelectMarker(TRtLabelWithArrowMarker* marker);
    void DeleteMarkerClick();

    // "Add fit or derived curve" for a point series: the dialog, then the new curve in the tree,
    // selected; null when cancelled.
    TRtFunctionSeries* AddCurveFor(TRtPointSeries* series);
    // Shows a new curve of a series in the tree and selects it.
    void ShowNewCurve(TRtFunctionSeries* curve);
    void DeleteCurveClick();

    // The popup menu of a graph (as a right click builds it).
    void BuildPopupMenu(TRtGraph2D* graph);
    // "Show serie variables": the statistics of the graph's series in the measurement's window.
    void ShowSerieVariables(TRtGraph2D* graph);
    // The series-variables window of a measurement, if it was opened.
    QWidget* SerieVariablesWindow(const TMeasurement* measurement) const;
    // The last point message of the Shift hover (series caption, X and Y value).
    QString HoverMessage() const { return FHoverMessage; }
    // The hover text of a point: series caption, then each axis caption (without its codes)
    // with the value in the axis' format or with 7 significant digits.
    static QString HoverText(const TRtSeriesPoint& point);
    // Resets the zoom of the graph with the focus, or of every graph shown.
    void ResetZoom();
    // Where the mouse last went down on the graph (graph pixels).
    QPointF LastClickPoint(const TRtGraph2D* graph) const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TreeSelect(QTreeWidgetItem* item);
    void HideTabs();
    void ShowTab(QWidget* page);
    // Rebuilds after a change elsewhere, keeping the selected object; without excluded.
    void Refresh(const TMeasurement* excluded = nullptr);
    QList<TMeasurement*> Measurements(const TMeasurement* excluded) const;
    void SetTreeText(QObject* object, const QString& text);
    // The measurement of a graph object holds changes its file lacks.
    void MarkModified(QObject* object);
    void WatchView(TRtGraphView* view);
    // Clicks on markers select them for editing.
    void AttachMarkers();
    // The views' notices of failing nodes follow the nodes' run states.
    void UpdateRunNotices();
    void GraphMouseDown(TRtGraphView* view, QMouseEvent* event);
    void GraphMouseMove(TRtGraphView* view, QMouseEvent* event);
    void GraphMouseUp(TRtGraphView* view, QMouseEvent* event);
    // A Shift press that selects its graph if released without moving.
    struct TSelectPress {
        QPointer<TRtGraphView> View;
        QPointF At;
    };
    TSelectPress FSelectPress;

    TTavloSession& FSession;
    QHash<const TRtGraph2D*, QPointF> FLastClick;
    QHash<const TMeasurement*, QPointer<QWidget>> FSerieVariables;
    QString FHoverMessage;
    bool FRebuilding = false;
};
