#pragma once

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

class TMeasurementNode;
class TTavloSession;

// "Node data": the node data table of the selected node in a fixed-pitch memo (newest point
// first), "Save raw data", and "Delete points" with the range that a selection of rows in the
// memo fills in.
class TNodeDataPage : public QWidget {
    Q_OBJECT
public:
    explicit TNodeDataPage(TTavloSession& session, QWidget* parent = nullptr);

    QPlainTextEdit* Memo;
    QPushButton* SaveRawData;
    QSpinBox* FromIndex;
    QSpinBox* ToIndex;
    QCheckBox* KeepEvery2nd;
    QPushButton* DeleteData;

    // The node to show (null when a measurement or nothing is selected); the table follows at
    // once when the page is shown.
    void SetNode(TMeasurementNode* node);
    TMeasurementNode* Node() const;
    // Rebuilds the table.
    void Refill();

    // The buttons' operations.
    void SaveRawDataClick();
    void DeleteDataClick();
    // The memo's selection as "From index" and "To index".
    void SelectionToRange();

signals:
    // Points of the node's measurement were deleted.
    void DataDeleted(TMeasurementNode* node);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTavloSession& FSession;
    QPointer<TMeasurementNode> FNode;
};
