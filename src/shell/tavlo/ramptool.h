#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QWidget>

#include <vector>

#include "tavlo/rampprogram.h"

class TMeasurement;
class TMeasurementNode;
class TTavloSession;

// "Ramp tool": a time program of set points, written as the set-point expressions of a furnace
// or flow action node.
class TRampTool : public QWidget {
    Q_OBJECT
public:
    explicit TRampTool(TTavloSession& session, QWidget* parent = nullptr);

    QTableWidget* Grid; // "Time value", "Process target"
    QSpinBox* TimeValue;
    QLineEdit* ProcessTarget;
    QPushButton* Add;
    QPushButton* Delete;
    QComboBox* TimeUnit;
    QLineEdit* ProcessDwell;
    QListWidget* SelectNode;
    QSpinBox* NodeNumber;
    QLineEdit* FlowExpression;     // .AM1
    QLineEdit* SetpointExpression; // .AF1
    QLineEdit* RateExpression;     // .AF2
    QLineEdit* MaxValue;
    QLineEdit* MaxRate;
    QPushButton* Set;
    QPushButton* Get;

    // The buttons' operations.
    void AddClick();
    void DeleteClick();
    void SetClick();
    void GetClick();
    // Refills "Select node" with the furnace and flow action nodes of the open measurements,
    // keeping the chosen node; closing is the measurement about to be closed.
    void RefreshNodes(const TMeasurement* closing = nullptr);
    // The node of the chosen line, or null.
    TMeasurementNode* ChosenNode() const;

    std::vector<TRampRow> Rows() const;
    void SetRows(const std::vector<TRampRow>& rows);
    // Rebuilds the three expressions and the maxima from the grid; with announce, a ramp too
    // slow for the furnace is reported.
    void RebuildExpressions(bool announce = false);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void NodeChosen();

    TTavloSession& FSession;
    std::vector<QPointer<TMeasurementNode>> FNodes; // one per line of SelectNode
    TRampExpressions FExpressions;
};
