#pragma once

#include <QColor>

#include <QMenu>
#include <QPointer>
#include <QTreeWidget>

class TMeasurement;
class TMeasurementNode;
class TTavloSession;

// The open measurements and their nodes, sorted by caption. Follows the session's signals.
class TMeasurementTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TMeasurementTree(TTavloSession& session, QWidget* parent = nullptr);

    // The selected measurement (also when one of its nodes is selected), or null.
    TMeasurement* SelectedMeasurement() const;
    // The selected node, or null.
    TMeasurementNode* SelectedNode() const;
    QTreeWidgetItem* ItemOf(const TMeasurement* measurement) const;
    QTreeWidgetItem* ItemOf(const TMeasurementNode* node) const;
    void Select(TMeasurement* measurement);
    void Select(TMeasurementNode* node);
    // Rebuilds the items of a measurement (caption, nodes), keeping the selection.
    void Refresh(TMeasurement* measurement);
    // Marks the failing nodes of a measurement, and the measurement when one fails: red text
    // and a tool tip with since when and why; the others get their last point as tool tip.
    void ShowRunState(TMeasurement* measurement);
    static QColor FailingColor() { return QColor(200, 0, 0); }
    // Expands the selected measurement and collapses all others.
    void CloseNodes();
    // A measurement's text: its caption, with " *" while it has changes its file lacks.
    static QString ItemText(const TMeasurement& measurement);
    // The popup menu offered on a node ("Clone highlighted node"), or null.
    QMenu* NodeMenu() const { return FNodeMenu; }

signals:
    void SelectionChanged();
    void CloneRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    void Add(TMeasurement* measurement);
    void Remove(TMeasurement* measurement);
    void ShowNodeMenu(const QPoint& at);

    TTavloSession& FSession;
    QPointer<QMenu> FNodeMenu;
};
