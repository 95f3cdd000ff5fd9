#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTreeWidget>

class TMeasurement;
class TRtAxis;
class TRtGraph2D;
class TRtFunctionSeries;
class TRtPointSeries;

// The tree of the Graphs page: measurements, their graphs, and each graph's axes, point
// series and the fits and derived curves added to them. Every item carries its object.
class TGraphTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TGraphTree(QWidget* parent = nullptr);

    // The texts of the items.
    static QString GraphText(const TRtGraph2D& graph);
    static QString AxisText(const TRtAxis& axis);
    static QString SerieText(const TRtPointSeries& series);
    // "Curve: " and the curve's caption with its references replaced, as plain text.
    static QString CurveText(const TRtFunctionSeries& curve);

    // Builds the tree, sorted and fully expanded.
    void Rebuild(const QList<TMeasurement*>& measurements);
    // The graphs in tree order.
    QList<TRtGraph2D*> GraphsInOrder() const;

    static QObject* ObjectOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* ItemOf(const QObject* object) const;
    // The measurement at the top of the item's branch.
    static TMeasurement* MeasurementOf(const QTreeWidgetItem* item);
    // The graph of a graph item or of an axis or series item below it.
    static TRtGraph2D* GraphOf(const QTreeWidgetItem* item);

    // Adds a child for an object below parent and keeps the order.
    QTreeWidgetItem* AddChild(QTreeWidgetItem* parent, QObject* object, const QString& text);
    QTreeWidgetItem* AddGraphItem(QTreeWidgetItem* measurementItem, TRtGraph2D* graph);
    // The first item below the top level whose text equals text (case-insensitive).
    QTreeWidgetItem* FindBelowTop(const QString& text) const;
    void SortAndExpand();
};
