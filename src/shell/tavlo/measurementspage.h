#pragma once

#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QWidget>

#include "tavlo/measurementdatapage.h"
#include "tavlo/nodedatapage.h"

class TMeasurement;
class TMeasurementNode;
class TMeasurementSettingsPage;
class TMeasurementTree;
class TNodeEditor;
class TTavloSession;

// The warning of Apply for an active measurement whose nodes (skip left out) will not
// measure, naming each with its reason; empty when there is none.
QString WillNotMeasureWarning(const TMeasurement& m, const TMeasurementNode* skip);

// "Measurements": the measurement tree, the details area with its pages and the node buttons.

class TMeasurementsPage : public QWidget {
    Q_OBJECT
public:
    explicit TMeasurementsPage(TTavloSession& session, QWidget* parent = nullptr);

    TMeasurementTree* Tree;
    QLineEdit* MeasurementCaption;
    QLineEdit* NodeCaption;
    QLineEdit* NodeVariable;
    QTabWidget* Details;
    TMeasurementSettingsPage* Settings;
    TMeasurementDataPage* MeasurementData;
    TNodeDataPage* NodeData;
    QList<QWidget*> NodePages; // "1. Activity rules" .. "9. Furnace Control"
    TNodeEditor* NodeEditor;
    QPushButton* AddNode;
    QPushButton* DeleteNode;
    QPushButton* Apply;

    TMeasurement* SelectedMeasurement() const;
    TMeasurementNode* SelectedNode() const;

    // The buttons' operations.
    void AddNewNode();
    void CloneSelectedNode();
    void DeleteSelectedNode();
    void ApplyChanges();
    void UpdateToCurrent();
    void ResetSelected();
    void SaveSelectedAsTemplate();
    // Shows the selection (TreeViewMeasurementsChange).
    void SelectionChanged();
    void HideNode();
    void ShowNode(TMeasurementNode* node);

private:
    void SetMeasurementTabsVisible(bool visible);
    TTavloSession& FSession;
};
