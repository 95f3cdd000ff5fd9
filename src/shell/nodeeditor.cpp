/*
 * Ties nine node settings pages to one node. FetchNodeData loads every page from the node,
 * CheckFields validates what was typed, and ApplyTo writes it back, filling default instrument
 * commands and padding missing points, then returns a warning if the node will not measure.
 * Buttons on the pages lead to the editor's actions: trial evaluation of the start and stop
 * expressions, restoring default commands, resetting a sweep node or the furnace counter, applying
 * a default set, and creating a default graph. Actions that change the node first call WaitForRun
 * and check FNode again afterwards. Changes are then announced through RefreshRequested or the
 * session's NotifyMeasurementChanged.
 */
#include "tavlo/nodeeditor.h"

#include <QScrollArea>

#include <cmath>
#include <limits>

#include "rtintegeredit.h"
#include "tavlo/actionnodepage.h"
#include "tavlo/activityrulespage.h"
#include "tavlo/analyserpage.h"
#include "tavlo/catalogue.h"
#include "tavlo/clock.h"
#include "tavlo/defaultsets.h"
#include "tavlo/device.h"
#include "tavlo/externalswitchingpage.h"
#include "tavlo/folders.h"
#include "tavlo/furnacecontrolpage.h"
#include "tavlo/geometrypage.h"
#include "tavlo/graphcreation.h"
#include "tavlo/instrumentcommandspage.h"
#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"
#include "tavlo/nodetypes.h"
#include "tavlo/nodetypepage.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"
#include "tavlo/session.h"
#include "tavlo/switchingpage.h"
#include "tavlo/userinteraction.h"
#include "tavlo/variables.h"
#include "tavlo/zhinst.h"

namespace {
const QString KNoNode = QStringLiteral("Can not apply, no node selected.");
const QString KTwoBreaks = QStringLiteral("\r\n\r\n");

// True when type equals one of the codes exactly, with case counted. An empty list gives false.
bool IsType(const QString& type, std::initializer_list<const char*> codes) {
    for (const char* code : codes)
        if (type == QLatin1String(code))
            return true;
    return false;
}

// Controllers and action nodes have no external switching defaults.
bool SwitchingDefaultsShown(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    // An unknown code shows the defaults group. Only a known controller type, or a type with
    // action kinds, hides it.
    return !(type && (type->Controller || !type->ActionKinds.isEmpty()));
}

// A number of the default sets file, "." or "," as decimal mark.
bool SetNumber(const TIniFile& ini, const QString& section, const char* key, double& target) {
    // A missing key or unparsable text leaves target unchanged and returns false. Both "1,5" and
    // "1.5" give 1.5, but "1,234.5" becomes "1.234.5" and is rejected.
    if (!ini.ValueExists(section, QLatin1String(key)))
        return false;
    QString text = ini.ReadString(section, QLatin1String(key)).trimmed();
    text.replace(u',', u'.');
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (ok)
        target = value;
    return ok;
}
} // namespace

const QStringList& TNodeEditor::PageCaptions() {
    // The order matches the page index used by PageVisible and the order in which the constructor
    // pairs pages with captions. The list is built once, on first use.
    static const QStringList captions{QStringLiteral("1. Activity rules"),
                                      QStringLiteral("2. Node type and instrument to use"),
                                      QStringLiteral("3. Instrument commands"),
                                      QStringLiteral("4. Switching"),
                                      QStringLiteral("5. External switching"),
                                      QStringLiteral("6. IC and IS node parameters"),
                                      QStringLiteral("7. Geometry (raw data manipulation)"),
                                      QStringLiteral("8. Action node settings"),
                                      QStringLiteral("9. Furnace Control")};
    return captions;
}

// Index 4 shows only for a "Switch" connection, index 5 only for types with an analyser page,
// index 7 only for action nodes, and index 8 only for types with a furnace page. An unknown type
// hides pages 5 and 8. The other indexes from 0 to 8 are always shown, and indexes outside that
// range never are.
bool TNodeEditor::PageVisible(int index, const TMeasurementNode& node) {
    const TNodeType* type = FindNodeType(node.NodeType);
    switch (index) {
    case 4:
        return node.Connection == QLatin1String("Switch");
    case 5:
        return type && type->AnalyserPage;
    case 7:
        return IsActionNodeType(node.NodeType);
    case 8:
        return type && type->FurnacePage;
    default:
        return index >= 0 && index < 9;
    }
}

TNodeEditor::TNodeEditor(TTavloSession& session, QWidget* parent)
    : QObject(parent), FSession(session), FWindow(parent) {
    ActivityRules = new TActivityRulesPage;
    NodeType = new TNodeTypePage(session.DeviceTree);
    Commands = new TInstrumentCommandsPage;
    Switching = new TSwitchingPage;
    ExternalSwitching = new TExternalSwitchingPage(session.DeviceTree);
    Analyser = new TAnalyserPage;
    Geometry = new TGeometryPage;
    Action = new TActionNodePage(session.DeviceTree);
    Furnace = new TFurnaceControlPage;
    // This order has to match PageCaptions, because page i is wrapped with caption i.
    const QList<QWidget*> pages{ActivityRules, NodeType, Commands, Switching, ExternalSwitching,
                                Analyser, Geometry, Action, Furnace};
    for (int i = 0; i < pages.size(); ++i)
        FPages.append(Scrolled(pages[i], PageCaptions()[i]));

    connect(ActivityRules->TryStart, &QPushButton::clicked, this, &TNodeEditor::TryStart);
    connect(ActivityRules->TryStop, &QPushButton::clicked, this, &TNodeEditor::TryStop);
    // Picking a type updates the defaults group at once, before anything is applied to the node.
    connect(NodeType, &TNodeTypePage::TypeChosen, this, [this](const QString& code) {
        ExternalSwitching->DefaultsGroup->setVisible(SwitchingDefaultsShown(code));
    });
    connect(NodeType, &TNodeTypePage::InstrumentLeft, this, [this] { ApplyInstrumentLimits(); });
    connect(NodeType->CreateDefaultGraph, &QPushButton::clicked, this, &TNodeEditor::CreateDefaultGraph);
    connect(NodeType->ResetIS, &QPushButton::clicked, this, &TNodeEditor::ResetSweepNode);
    // List 1 holds the commands run before a point and list 3 those run after it.
    connect(Commands->RestoreBefore, &QPushButton::clicked, this,
            [this] { RestoreDefault(&TMeasurementNode::GPIBBeforePoint, 1, Commands->Before); });
    connect(Commands->RestoreAfter, &QPushButton::clicked, this,
            [this] { RestoreDefault(&TMeasurementNode::GPIBAfterPoint, 3, Commands->After); });
    connect(ExternalSwitching->ApplyDefaultSet, &QPushButton::clicked, this, &TNodeEditor::ApplyDefaultSet);
    connect(Furnace->ResetCounter, &QPushButton::clicked, this, &TNodeEditor::ResetFurnaceCounter);
}

void TNodeEditor::FetchNodeData(TMeasurementNode* node) {
    // FNode is set even to null, so the actions then report that no node is selected. Nothing is
    // loaded in that case.
    FNode = node;
    if (!node)
        return;
    TMethodBracket bracket(TLogCategory::MainForm, QStringLiteral("FetchNodeData"));
    ActivityRules->Fetch(*node);
    NodeType->Fetch(*node);
    Commands->Fetch(*node);
    Switching->Fetch(*node);
    ExternalSwitching->Fetch(*node);
    ExternalSwitching->DefaultsGroup->setVisible(SwitchingDefaultsShown(node->NodeType));
    Analyser->Fetch(*node);
    Geometry->Fetch(*node);
    Action->Fetch(*node);
    Furnace->Fetch(*node);
    // Shown ticked for free GPIB nodes only, whatever is stored, until Apply.
    Commands->Readback->setChecked(IsFreeStyleNodeType(node->NodeType));
    // Runs after all pages are filled, so the analyser limits follow the instrument that the node
    // type page now shows.
    ApplyInstrumentLimits();
}

void TNodeEditor::ApplyInstrumentLimits(bool clamp) {
    const TDevice device = TDevice::FromLine(NodeType->SelectedInstrument());
    const TAnalyserLimits limits = GetAnalyserLimits(device.IDString);
    // Only an impedance spectrometer with a positive maximum frequency gets limits. For "mf-dev",
    // a connected MFIA object's own maximum frequency replaces the catalogue value.
    if (device.Role != QLatin1String("Imp.Spectrometer") || limits.FrequencyMax <= 0) {
        Analyser->ClearLimits(clamp);
        return;
    }
    double maxFrequency = limits.FrequencyMax;
    if (device.IDString == QLatin1String("mf-dev") && MFIAObject())
        maxFrequency = MFIAObject()->MaxFrequency();
    Analyser->SetLimits(limits.ACVoltageMin, limits.ACVoltageMax, limits.FrequencyMin, maxFrequency, clamp);
}

bool TNodeEditor::CheckFields() {
    // What the user typed is checked, not corrected.
    ApplyInstrumentLimits(false);
    QString error;
    // Pages are checked in this order and the check stops at the first failure. Its error goes
    // into a message, and no field of the node is written.
    if (Commands->Check(error) && Analyser->Check(error) && Geometry->Check(error) && Action->Check(error))
        return true;
    UserInteraction().ShowMessage(error + QStringLiteral(" Nothing has been changed."));
    return false;
}

QString TNodeEditor::ApplyTo(TMeasurementNode& node) {
    TMeasurement* m = node.Measurement;
    if (m)
        node.MeasurementName = m->Caption();
    // The type is stored first, because the padding, the default commands and the warnings below
    // all depend on it.
    node.NodeType = NodeType->NodeType();
    const QString type = node.NodeType;
    // An empty selection on the page keeps the stored instrument. The switch and connection below
    // follow the same rule.
    if (const QString instrument = NodeType->SelectedInstrument(); !instrument.isEmpty())
        node.Instrument = instrument;
    // A node joins the others at their point count; the missing readings are missing values.
    if (m && !type.isEmpty() && !IsSweepNodeType(type)) {
        // Only active nodes that are not sweep nodes set the target count. For example, if others
        // hold 10 and 7 points and this node holds 4, six points are appended with the current
        // time and NaN readings. A node that already holds 12 gets none.
        int count = 0;
        for (QObject* item : m->Nodes->Items()) {
            const auto* other = static_cast<const TMeasurementNode*>(item);
            if (other->Active && !IsSweepNodeType(other->NodeType))
                count = std::max(count, other->DataCount());
        }
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int i = node.DataCount(); i < count; ++i)
            node.AddData(Now(), nan, nan, nan);
    }
    node.Active = ActivityRules->NodeActive->isChecked();
    if (const QString sw = ExternalSwitching->SelectedSwitch(); !sw.isEmpty())
        node.Switch = sw;
    if (const QString connection = Switching->Connection(); !connection.isEmpty())
        node.Connection = connection;
    Analyser->Store(node);
    Geometry->Store(node);
    Commands->Store(node);
    ExternalSwitching->Store(node);
    const TDevice device = InstrumentData(node);
    // Before and after commands are filled only when they are blank and the type is not a
    // controller; an unknown type counts as a non-controller. The commands during a point (list 2)
    // are always replaced.
    if (const TNodeType* record = FindNodeType(type); !record || !record->Controller) {
        if (node.GPIBBeforePoint.trimmed().isEmpty())
            node.GPIBBeforePoint = DefaultCommands(device, type, 1);
        if (node.GPIBAfterPoint.trimmed().isEmpty())
            node.GPIBAfterPoint = DefaultCommands(device, type, 3);
    }
    node.GPIBDuring = DefaultCommands(device, type, 2);
    ActivityRules->Store(node);
    // Action nodes hide the instrument group. Their instrument is instead the target chosen on the
    // action page, when one is chosen.
    NodeType->InstrumentGroup->setVisible(!IsActionNodeType(type));
    if (IsActionNodeType(type))
        if (const QString target = Action->SelectedTarget(); !target.isEmpty())
            node.Instrument = target;
    Action->Store(node);
    Furnace->Store(node);

    QString warning;
    // The checks run in order, and a later one overwrites an earlier one. An active node with no
    // type and no instrument therefore gets "No instrument defined.", because an empty type is
    // neither TI nor AU. An empty string means no warning.
    if (type.isEmpty() && node.Active)
        warning = QStringLiteral("No node type defined.");
    if (type == QLatin1String("TI") && !node.Active)
        warning = QStringLiteral("Timer type node not marked active.");
    if (node.Instrument.isEmpty() && node.Active && !IsType(type, {"TI", "AU"}) &&
        node.AUType != QLatin1String("COM"))
        warning = QStringLiteral("No instrument defined.");
    if (warning.isEmpty())
        return warning;
    return warning + KTwoBreaks + QStringLiteral("As result, node will not measure.");
}

void TNodeEditor::WaitForRun() {
    // Returns at once when the engine is idle. Otherwise the timer is stopped and the whole window
    // disabled, so no new run starts and no input arrives while waiting. The timer is restarted
    // only if it was active before.
    if (!FSession.EngineRunning())
        return;
    QWidget* top = FWindow->window();
    const bool timerWasActive = FSession.TimerActive();
    FSession.StopTimer();
    top->setEnabled(false);
    UserInteraction().SetBusy(true);
    FSession.SetStatusText(QStringLiteral("Waiting for the measuring run to finish"));
    FSession.WaitForEngine();
    FSession.SetStatusText(QStringLiteral("Idle"));
    UserInteraction().SetBusy(false);
    top->setEnabled(true);
    if (timerWasActive)
        FSession.StartTimer();
}

void TNodeEditor::TryStart() {
    if (!FNode || !FNode->Measurement) {
        UserInteraction().ShowMessage(KNoNode);
        return;
    }
    const TMeasurement& m = *FNode->Measurement;
    // The expression is evaluated at the measurement's highest index outside sweep nodes. At index
    // 0 a notice comes first, and the evaluation still follows.
    const int index = m.MaxIndexNonIS();
    if (index == 0)
        UserInteraction().ShowMessage(QStringLiteral(
            "Special case: No data in the nodes, so all node references in the formula will return "
            "0 as their value."));
    const TEvaluationResult r = EvaluateExpressionAt(m, index, ActivityRules->Start->text());
    // With index 5, a successful result reads "Start expression (using index 5) results as: "
    // followed by the value.
    const QString head = QStringLiteral("Start expression (using index ") + QString::number(index);
    UserInteraction().ShowMessage(
        r.Success ? head + QStringLiteral(") results as: ") + FloatToStr(r.Value)
                  : head + QStringLiteral(") failed to evaluate with following feedback") + KTwoBreaks +
                        r.Message);
}

void TNodeEditor::TryStop() {
    if (!FNode || !FNode->Measurement) {
        UserInteraction().ShowMessage(KNoNode);
        return;
    }
    const TMeasurement& m = *FNode->Measurement;
    // Same evaluation as TryStart, without the notice for an index of 0.
    const TEvaluationResult r = EvaluateExpressionAt(m, m.MaxIndexNonIS(), ActivityRules->Stop->text());
    UserInteraction().ShowMessage(
        r.Success ? QStringLiteral("Stop expression results as: ") + FloatToStr(r.Value)
                  : QStringLiteral("Stop expression failed to evaluate with following feedback") +
                        KTwoBreaks + r.Message + KTwoBreaks +
                        QStringLiteral("This may also occur due to no data available for replacing "
                                       "the variable(s)."));
}

// The default commands of the node's instrument and type (list 1 before, 3 after the point).
void TNodeEditor::RestoreDefault(QString TMeasurementNode::*commands, int list, QPlainTextEdit* memo) {
    // commands selects which command field of the node is replaced, and memo is the editor that
    // shows it.
    if (!FNode) {
        UserInteraction().ShowMessage(KNoNode);
        return;
    }
    WaitForRun();
    // The node is checked again after waiting, because FNode can change while the wait runs.
    if (!FNode)
        return;
    FNode->*commands = DefaultCommands(InstrumentData(*FNode), FNode->NodeType, list);
    // Shown at once, so that a following Apply keeps it.
    SetMemoText(memo, FNode->*commands);
}

void TNodeEditor::ResetSweepNode() {
    if (!FNode) {
        UserInteraction().ShowMessage(KNoNode);
        return;
    }
    if (!IsSweepNodeType(FNode->NodeType)) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, selected node is not of type IS"));
        return;
    }
    const QString caption = FNode->Caption;
    // The user confirms before waiting for a run. Declining leaves both node and series untouched.
    if (!UserInteraction().AskYesNoTitled(
            QStringLiteral("Reset node '") + caption + u'\'',
            QStringLiteral("Resetting the node will delete all the data and set the node ready to be "
                           "re-measured. All series with data from this node will be cleared of data "
                           "also, and redrawn accordingly.") +
                KTwoBreaks + QStringLiteral("Are you sure you want to reset the node '") + caption +
                QStringLiteral("' and the series?")))
        return;
    WaitForRun();
    if (!FNode || !FNode->Measurement)
        return;
    TMeasurement& m = *FNode->Measurement;
    FNode->SweepFinished = false;
    FNode->ClearData();
    // A series is cleared when its X or Y expression mentions "$" followed by the node's object
    // name, ignoring case. Only point series among the children of each graph are examined.
    const QString variable = u'$' + FNode->objectName();
    for (QObject* graph : m.Graphs->Items())
        for (QObject* child : graph->children()) {
            auto* series = qobject_cast<TRtPointSeries*>(child);
            if (!series || (!series->XExpression().contains(variable, Qt::CaseInsensitive) &&
                            !series->YExpression().contains(variable, Qt::CaseInsensitive)))
                continue;
            if (series->XData())
                series->XData()->Clear();
            if (series->YData())
                series->YData()->Clear();
            // After clearing, each affected series has its regression updated, so no fit of the
            // deleted data remains.
            m.UpdateRegression(series->Regression(), *series);
        }
    FSession.NotifyMeasurementChanged(&m);
    emit RefreshRequested();
}

void TNodeEditor::ResetFurnaceCounter() {
    // Confirmation comes before the node check, so the question is asked even when no node is
    // selected.
    if (!UserInteraction().AskYesNoTitled(
            QStringLiteral("Reset the .FAM counter?"),
            QStringLiteral("Resetting the .FAM (First Active Minutes ago) to -1 (=never) may have "
                           "adverse effect on any and all expression logic relying on the .FAM of this "
                           "node.") +
                KTwoBreaks +
                QStringLiteral("This will also reset the \"Last executed line\" to 0, which has no "
                               "consequences outside this node") +
                KTwoBreaks +
                QStringLiteral("The purpose of this reset is to be able to re-use existing segment "
                               "programs of old measurement- and template files.")))
        return;
    if (!FNode) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, no node selected"));
        return;
    }
    WaitForRun();
    if (!FNode)
        return;
    // A FAM of -1 is the value the message calls never.
    FNode->FAM = -1;
    FNode->SegmentLine = -1;
    emit RefreshRequested();
}

void TNodeEditor::ApplyDefaultSet() {
    if (!FNode) {
        UserInteraction().ShowMessage(KNoNode);
        return;
    }
    // The default set name is read before waiting and is stored on the node even when empty. An
    // empty name reads no file.
    const QString name = ExternalSwitching->SelectedDefaultSet();
    WaitForRun();
    if (!FNode)
        return;
    TMeasurementNode& node = *FNode;
    node.Defaults = name;
    if (!name.isEmpty()) {
        UserInteraction().ShowMessage(
            QStringLiteral("Sample and Switching commands overwritten from selected default set"));
        TDefaultSets sets(DataPath(QStringLiteral("Defaults/DefaultSets.ini")));
        sets.Load();
        const TIniFile& ini = sets.Ini();
        // Each value is applied only when its key is present in the set. Absent keys, and numbers
        // SetNumber rejects, leave the node's current value.
        if (ini.ValueExists(name, QStringLiteral("Correct for Geometry")))
            node.SampleCorrect = ini.ReadBool(name, QStringLiteral("Correct for Geometry"), node.SampleCorrect);
        SetNumber(ini, name, "Sample Area", node.SampleArea);
        SetNumber(ini, name, "Sample Thickness", node.SampeThickness);
        SetNumber(ini, name, "Sample Density", node.SampleDensity);
        if (ini.ValueExists(name, QStringLiteral("Switching Before")))
            node.SwitchGPIBBeforePoint =
                TDefaultSets::FromStored(ini.ReadString(name, QStringLiteral("Switching Before")));
        if (ini.ValueExists(name, QStringLiteral("Switching After")))
            node.SwitchGPIBAfterPoint =
                TDefaultSets::FromStored(ini.ReadString(name, QStringLiteral("Switching After")));
    }
    emit RefreshRequested();
}

void TNodeEditor::CreateDefaultGraph() {
    // A default graph needs a node in a measurement, with a type that is not an action type. Each
    // refusal is reported, and nothing is created.
    if (!FNode || !FNode->Measurement) {
        UserInteraction().ShowMessage(KNoNode);
        return;
    }
    TMeasurementNode& node = *FNode;
    if (node.NodeType.isEmpty()) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, selected node has no type."));
        return;
    }
    if (IsActionNodeType(node.NodeType)) {
        UserInteraction().ShowMessage(QStringLiteral("For action node type there is no default graph type."));
        return;
    }
    TMeasurement& m = *node.Measurement;
    // The measurement is then announced as changed, so that views showing it are updated.
    AddDefaultGraph(m, node);
    FSession.NotifyMeasurementChanged(&m);
    FSession.SetStatusText(QStringLiteral("Default graph created for selected node"));
}
