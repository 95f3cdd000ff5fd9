#pragma once

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QWidget>

#include "tavlo/datadeletion.h"

class TMeasurement;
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
    // "Undo delete": brings back the last deletion; false when there was none or it could not
    // be undone (after the message).
    bool UndoDelete();
    bool CanUndoDelete() const { return !FUndo.Empty(); }
    // What the last deletion removed ("rows 3 to 8 of ..."), empty when nothing can be undone.
    QString UndoText() const { return FUndo.Description; }

signals:
    // Points of the node's measurement were deleted.
    void DataDeleted(TMeasurementNode* node);
    // A deletion was undone: the measurement's points are back.
    void DeletionUndone(TMeasurement* measurement);
    void UndoAvailable(bool available);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TTavloSession& FSession;
    QPointer<TMeasurementNode> FNode;
    TDeletionUndo FUndo;
};
