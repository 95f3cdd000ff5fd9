#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>

#include "tavlo/measurementnode.h"

class QPlainTextEdit;
class QWidget;
class TActionNodePage;
class TActivityRulesPage;
class TAnalyserPage;
class TExternalSwitchingPage;
class TFurnaceControlPage;
class TGeometryPage;
class TInstrumentCommandsPage;
class TNodeTypePage;
class TSwitchingPage;
class TTavloSession;

// The nine node pages: shows a node (FetchNodeData), writes the edits back on Apply, and the
// pages' buttons that change the node at once. A change to a node always waits until no
// engine run exists, so a run never sees a node half changed.
class TNodeEditor : public QObject {
    Q_OBJECT
public:
    TNodeEditor(TTavloSession& session, QWidget* parent);

    // The pages in order, each in its scroll area (the tab widgets).
    QList<QWidget*> Pages() const { return FPages; }
    static const QStringList& PageCaptions();
    // Whether page index (0 for "1. Activity rules") is shown for the node.
    static bool PageVisible(int index, const TMeasurementNode& node);

    // Shows the node on all pages (null: nothing selected).
    void FetchNodeData(TMeasurementNode* node);
    TMeasurementNode* Node() const { return FNode; }

    // The number fields; false with a message naming the wrong one (nothing is changed).
    bool CheckFields();
    // The node part of Apply, after the caption: every page's fields, the default commands
    // and the warnings. Returns the warning to show, or empty.
    QString ApplyTo(TMeasurementNode& node);

    // Waits until no engine run exists; the window takes no command meanwhile.
    void WaitForRun();

    // The page operations that change the node at once.
    void TryStart();
    void TryStop();
    void RestoreDefault(QString TMeasurementNode::*commands, int list, QPlainTextEdit* memo);
    void ResetSweepNode();
    void ResetFurnaceCounter();
    void ApplyDefaultSet();
    void CreateDefaultGraph();
    // The selected analyser's AC voltage and frequency ranges become the fields' limits; with
    // clamp the fields' values are brought into them.
    void ApplyInstrumentLimits(bool clamp = true);

    TActivityRulesPage* ActivityRules;
    TNodeTypePage* NodeType;
    TInstrumentCommandsPage* Commands;
    TSwitchingPage* Switching;
    TExternalSwitchingPage* ExternalSwitching;
    TAnalyserPage* Analyser;
    TGeometryPage* Geometry;
    TActionNodePage* Action;
    TFurnaceControlPage* Furnace;

signals:
    // The node changed at once: the selection is to be shown again.
    void RefreshRequested();

private:
    TTavloSession& FSession;
    QWidget* FWindow;
    QPointer<TMeasurementNode> FNode;
    QList<QWidget*> FPages;
};
