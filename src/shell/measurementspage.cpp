/*
 * Puts the measurement tree next to a tab set holding three fixed detail pages and the node
 * editor's own pages. The tree's selection drives the page: SelectionChanged shows and fills the
 * measurement tabs when a measurement is selected and the node tabs when a node is. Buttons add,
 * clone, delete and apply, and each change that is made ends with the session's
 * NotifyMeasurementChanged, which the data page and this page's settings refresh both listen to.
 * Apply writes the settings and, for a node, the editor's fields, only after the editor has waited
 * for any run in progress.
 */
#include "tavlo/measurementspage.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include "tavlo/log.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementdatapage.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementsettingspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/nodedatapage.h"
#include "tavlo/nodeeditor.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

// Node pages are added after the three fixed tabs, in the order of TNodeEditor::PageCaptions, so
// page i gets caption i. The page starts with nothing shown: node tabs hidden and measurement tabs
// hidden.
TMeasurementsPage::TMeasurementsPage(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetMeasurements"));
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    Tree = new TMeasurementTree(session, splitter);
    splitter->addWidget(Tree);

    auto* details = new QWidget(splitter);
    auto* detailsLayout = new QVBoxLayout(details);
    auto* captions = new QFormLayout;
    QLabel* label = nullptr;
    MeasurementCaption = MakeEdit(QStringLiteral("Measurement caption"), &label, details);
    captions->addRow(label, MeasurementCaption);
    NodeCaption = MakeEdit(QStringLiteral("Node caption"), &label, details);
    captions->addRow(label, NodeCaption);
    NodeVariable = MakeEdit(QStringLiteral("Node variable"), &label, details);
    NodeVariable->setReadOnly(true);
    captions->addRow(label, NodeVariable);
    detailsLayout->addLayout(captions);

    Details = new QTabWidget(details);
    Details->setObjectName(QStringLiteral("PageControlMeasurement"));
    Details->setAccessibleName(QStringLiteral("Measurement details"));
    Settings = new TMeasurementSettingsPage(session, Details);
    Details->addTab(Settings, QStringLiteral("Measurement settings"));
    MeasurementData = new TMeasurementDataPage(session, Details);
    Details->addTab(MeasurementData, QStringLiteral("Measurement data"));
    NodeData = new TNodeDataPage(session, Details);
    Details->addTab(NodeData, QStringLiteral("Node data"));
    // Deleting or restoring node data is announced for the node's measurement, so the pages
    // showing that measurement follow.
    connect(NodeData, &TNodeDataPage::DataDeleted, this, [this](TMeasurementNode* node) {
        FSession.NotifyMeasurementChanged(node->Measurement);
    });
    connect(NodeData, &TNodeDataPage::DeletionUndone, this,
            [this](TMeasurement* m) { FSession.NotifyMeasurementChanged(m); });
    NodeEditor = new TNodeEditor(session, this);
    // The page list is kept so the hide and show steps can loop over the node tabs.
    NodePages = NodeEditor->Pages();
    for (int i = 0; i < NodePages.size(); ++i)
        Details->addTab(NodePages[i], TNodeEditor::PageCaptions()[i]);
    detailsLayout->addWidget(Details, 1);

    auto* buttons = new QHBoxLayout;
    AddNode = MakeButton(QStringLiteral("Add new node"), details);
    DeleteNode = MakeButton(QStringLiteral("Delete node"), details);
    Apply = MakeButton(QStringLiteral("Apply changes to measurement or node"), details);
    buttons->addWidget(AddNode);
    buttons->addWidget(DeleteNode);
    buttons->addStretch();
    buttons->addWidget(Apply);
    detailsLayout->addLayout(buttons);
    splitter->addWidget(details);
    splitter->setStretchFactor(1, 3);
    // Starting widths in pixels; the details side gets stretch factor 3.
    splitter->setSizes({340, 860});

    connect(Tree, &TMeasurementTree::SelectionChanged, this, &TMeasurementsPage::SelectionChanged);
    connect(Tree, &TMeasurementTree::CloneRequested, this, &TMeasurementsPage::CloneSelectedNode);
    connect(AddNode, &QPushButton::clicked, this, &TMeasurementsPage::AddNewNode);
    connect(DeleteNode, &QPushButton::clicked, this, &TMeasurementsPage::DeleteSelectedNode);
    connect(Apply, &QPushButton::clicked, this, &TMeasurementsPage::ApplyChanges);
    connect(NodeEditor, &TNodeEditor::RefreshRequested, this, &TMeasurementsPage::SelectionChanged);
    // The settings page's tool buttons act on whatever measurement is selected in the tree here.
    connect(Settings->UpdateToCurrent, &QPushButton::clicked, this, &TMeasurementsPage::UpdateToCurrent);
    connect(Settings->ResetMeasurement, &QPushButton::clicked, this, &TMeasurementsPage::ResetSelected);
    connect(Settings->SaveAsTemplate, &QPushButton::clicked, this,
            &TMeasurementsPage::SaveSelectedAsTemplate);
    // A change to the selected measurement, from anywhere, refetches its settings and replaces any
    // unapplied edits in those fields.
    connect(&session, &TTavloSession::MeasurementChanged, this, [this](TMeasurement* m) {
        if (m == SelectedMeasurement())
            Settings->Fetch(m);
    });

    Details->setCurrentIndex(0);
    HideNode();
    SetMeasurementTabsVisible(false);
}

TMeasurement* TMeasurementsPage::SelectedMeasurement() const { return Tree->SelectedMeasurement(); }
TMeasurementNode* TMeasurementsPage::SelectedNode() const { return Tree->SelectedNode(); }

// The measurement caption edit is enabled only together with the measurement tabs.
void TMeasurementsPage::SetMeasurementTabsVisible(bool visible) {
    Details->setTabVisible(Details->indexOf(Settings), visible);
    Details->setTabVisible(Details->indexOf(MeasurementData), visible);
    MeasurementCaption->setEnabled(visible);
}

// Hides the node data tab and every node editor page and clears the node fields;
// FetchNodeData(nullptr) leaves the editor with no node.
void TMeasurementsPage::HideNode() {
    Details->setTabVisible(Details->indexOf(NodeData), false);
    for (QWidget* page : NodePages)
        Details->setTabVisible(Details->indexOf(page), false);
    NodeCaption->clear();
    NodeCaption->setEnabled(false);
    NodeVariable->clear();
    NodeEditor->FetchNodeData(nullptr);
}

// If a measurement tab was current, the first node page is made current before those tabs are
// hidden, so the current tab is never a hidden one. Each editor page is shown only when
// PageVisible allows it for this node. The variable field shows the object name with a leading
// '$', for example "$N3".
void TMeasurementsPage::ShowNode(TMeasurementNode* node) {
    NodeEditor->FetchNodeData(node);
    if (Details->currentWidget() == Settings || Details->currentWidget() == MeasurementData)
        Details->setCurrentWidget(NodePages.first());
    Details->setTabVisible(Details->indexOf(Settings), false);
    Details->setTabVisible(Details->indexOf(MeasurementData), false);
    Details->setTabVisible(Details->indexOf(NodeData), true);
    for (int i = 0; i < NodePages.size(); ++i)
        Details->setTabVisible(Details->indexOf(NodePages[i]), TNodeEditor::PageVisible(i, *node));
    NodeCaption->setEnabled(true);
    NodeCaption->setText(node->Caption);
    NodeVariable->setText(u'$' + node->objectName());
}

void TMeasurementsPage::SelectionChanged() {
    // Updates stay off until the end so that the hide and show steps in between are not drawn one
    // by one.
    setUpdatesEnabled(false);
    TMeasurement* m = SelectedMeasurement();
    TMeasurementNode* node = SelectedNode();
    // Hiding the node pages moves the current page; another node gets the same page again.
    QWidget* nodePage = Details->currentWidget();
    HideNode();
    SetMeasurementTabsVisible(m != nullptr);
    // The data page is given the measurement even when a node is selected; while hidden, it only
    // stores it.
    MeasurementData->SetMeasurement(m);
    NodeData->SetNode(node);
    MeasurementCaption->setText(m ? m->Caption() : QString());
    Settings->Fetch(m);
    // This is a case-insensitive substring test on the whole location, so any path containing
    // "autosave" is cleared. The settings are then fetched again to show the empty file label.
    if (m && m->FileLocation.contains(QLatin1String("AUTOSAVE"), Qt::CaseInsensitive)) {
        UserInteraction().ShowMessage(
            QStringLiteral("This measurement file location contains word \"autosave\" suggesting "
                           "that it was opened from the autosave folder. The file location will now "
                           "be automatically erased to avoid conflicts with autosave functionality. "
                           "Please manually save this measurement to another location."));
        m->FileLocation.clear();
        Settings->Fetch(m);
    }
    if (node) {
        ShowNode(node);
        // The earlier node page is restored only if it is a node tab that is still visible for the
        // new node; otherwise ShowNode's choice stands.
        if ((nodePage == NodeData || NodePages.contains(nodePage)) &&
            Details->isTabVisible(Details->indexOf(nodePage)))
            Details->setCurrentWidget(nodePage);
    } else if (m && Details->currentIndex() > Details->indexOf(MeasurementData))
        Details->setCurrentWidget(Settings);
    Tree->CloseNodes();
    setUpdatesEnabled(true);
}

void TMeasurementsPage::AddNewNode() {
    TMeasurement* m = SelectedMeasurement();
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("Can not add, no measurement selected"));
        return;
    }
    // The leading :: calls the free function in measurementops rather than this member.
    TMeasurementNode* node = ::AddNewNode(*m);
    FSession.NotifyMeasurementChanged(m);
    Tree->Select(node);
}

// Triggered by the tree's clone request; with no node selected it returns without a message.
void TMeasurementsPage::CloneSelectedNode() {
    TMeasurementNode* source = SelectedNode();
    if (!source)
        return;
    TMeasurementNode* node = ::CloneNode(*source);
    FSession.NotifyMeasurementChanged(node->Measurement);
    Tree->Select(node);
}

void TMeasurementsPage::DeleteSelectedNode() {
    TMeasurementNode* node = SelectedNode();
    if (!node) {
        UserInteraction().ShowMessage(QStringLiteral("No node selected, can not delete."));
        return;
    }
    if (!UserInteraction().AskYesNoTitled(
            QStringLiteral("Delete node confirmation"),
            QStringLiteral("Are you sure you want to delete the selected node? This will also "
                           "delete all measured data for this node.")))
        return;
    // The measurement is selected before the delete, so the tree's selection never points at the
    // freed node, and it is selected again once the change has been announced.
    TMeasurement* m = node->Measurement;
    Tree->Select(m);
    // A run holding a copy of the node finds its origin gone when results return.
    delete node;
    FSession.NotifyMeasurementChanged(m);
    Tree->Select(m);
}

namespace {
// Why the nodes of an active measurement will not measure, one line each ("Node 'R' is not
// marked active."); empty when every node measures or the measurement is not active.
QStringList NodesThatWillNotMeasure(const TMeasurement& m, const TMeasurementNode* skip) {
    QStringList lines;
    if (!m.Active)
        return lines;
    // Each node gives at most one line, for the first rule it breaks, tested in this order: not
    // active, no node type, no instrument. The instrument rule does not apply to node types TI and
    // AU or to AUType COM. Nodes are visited in the list's own order, and skip leaves one node
    // out.
    for (QObject* item : m.Nodes->ItemsInOrder()) {
        const auto* node = static_cast<const TMeasurementNode*>(item);
        if (node == skip)
            continue;
        const QString name = QStringLiteral("Node '") + node->Caption + QStringLiteral("' ");
        if (!node->Active)
            lines << name + QStringLiteral("is not marked active.");
        else if (node->NodeType.isEmpty())
            lines << name + QStringLiteral("has no node type defined.");
        else if (node->Instrument.isEmpty() && node->NodeType != QLatin1String("TI") &&
                 node->NodeType != QLatin1String("AU") && node->AUType != QLatin1String("COM"))
            lines << name + QStringLiteral("has no instrument defined.");
    }
    return lines;
}
} // namespace

// Wraps the lines in a heading and a footer with CRLF breaks, or returns an empty string when
// there is nothing to report.
QString WillNotMeasureWarning(const TMeasurement& m, const TMeasurementNode* skip) {
    const QStringList lines = NodesThatWillNotMeasure(m, skip);
    if (lines.isEmpty())
        return {};
    return QStringLiteral("Measurement '") + m.Caption() + QStringLiteral("' is active, but:\r\n") +
           lines.join(QStringLiteral("\r\n")) +
           QStringLiteral("\r\n\r\nAs result, these nodes will not measure.");
}

// The steps run in order: a template is refused; for a node, the editor fields are checked and any
// run in progress is awaited before anything is written. Because that wait can take time, the
// selection and the measurement's open state are checked again, and Apply returns silently if
// either has changed.
void TMeasurementsPage::ApplyChanges() {
    TMeasurement* m = SelectedMeasurement();
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, no measurement or node selected"));
        return;
    }
    if (m->Template) {
        UserInteraction().ShowMessage(
            QStringLiteral("This measurement has been made a template. It cannot be changed or "
                           "measured with. To start new measurement based on this template you must "
                           "first save it with a new name."));
        return;
    }
    TMeasurementNode* node = SelectedNode();
    if (node) {
        // A node is never changed under a run: Apply waits for the run in progress.
        if (!NodeEditor->CheckFields())
            return;
        NodeEditor->WaitForRun();
        if (SelectedNode() != node || !FSession.IsOpen(m))
            return;
    }
    // The settings apply all-or-nothing; a bad number stops here, before the captions or the node
    // are changed.
    if (!Settings->ApplyTo(*m))
        return;
    // A blank caption is ignored, so neither caption can be set to empty text.
    if (!MeasurementCaption->text().trimmed().isEmpty())
        m->SetCaption(MeasurementCaption->text());
    if (node) {
        if (!NodeCaption->text().trimmed().isEmpty())
            node->Caption = NodeCaption->text();
        QString warning = NodeEditor->ApplyTo(*node);
        // The other nodes of an active measurement that will not measure, and this one when
        // its own warning did not already say so.
        const QString others = WillNotMeasureWarning(*m, warning.isEmpty() ? nullptr : node);
        // When the node's own warning is not empty, the node is skipped in this scan, so each
        // problem is reported only once.
        if (!others.isEmpty())
            warning += (warning.isEmpty() ? QString() : QStringLiteral("\r\n\r\n")) + others;
        if (!warning.isEmpty())
            UserInteraction().ShowMessage(warning);
        // Warns when an active measurement has no file location.
        if (m->Active && m->FileLocation.isEmpty())
            UserInteraction().ShowMessage(m->Caption() + QStringLiteral(
                                              " has not been saved to disk, and will not be autosaved."));
    }
    // With only the measurement selected, every node is checked.
    if (!node)
        if (const QString warning = WillNotMeasureWarning(*m, nullptr); !warning.isEmpty())
            UserInteraction().ShowMessage(warning);
    FSession.NotifyMeasurementChanged(m);
    // Selects the node again and refills the pages so they show what was stored.
    if (node) {
        Tree->Select(node);
        SelectionChanged();
    }
}

// The user confirms first, and only then is the selection checked. The measurement takes the
// session's current device setup and is made inactive. Nodes with TCP/IP addresses are then
// pointed out, because their addresses are not changed here.
void TMeasurementsPage::UpdateToCurrent() {
    const QString question = QStringList{
        QStringLiteral("Assigning a new device ID to a measurement may stop your measurement from "
                       "working, but it may also be required in order to make your measurement work."),
        QStringLiteral("In case the devices setup have changed only due to new instruments being "
                       "added, the measurement can be assigned the new Device ID and will work just "
                       "as before."),
        QStringLiteral("In case devices were removed or reconfigured, you need to go through all "
                       "nodes and reconfigure those nodes in the measurement that refer to the "
                       "absent or changed instruments. This also applies in case you are opening a "
                       "template measurement and want to make it work with your instrument setup."),
        QStringLiteral("The new Device ID for the measurement will be the one currently validated "
                       "in the program, and the measurement will be made inactive."),
        QStringLiteral("There is no permanent harm in answering yes, just as long as you do not "
                       "save and overwrite any old saved measurements.")}
                                 .join(QStringLiteral("\r\n\r\n"));
    if (!UserInteraction().AskYesNoTitled(QStringLiteral("Assign a new Device ID to this measurement?"),
                                          question))
        return;
    TMeasurement* m = SelectedMeasurement();
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, no measurement or node selected"));
        return;
    }
    TMethodBracket bracket(TLogCategory::MainForm, QStringLiteral("Editing measurement devices info"));
    m->SetDeviceSetup(FSession.DeviceSetupID());
    m->Active = false;
    FSession.NotifyMeasurementChanged(m);
    LogTo(TLogCategory::MainForm, QStringLiteral("Checking for IP addresses/Ports to be upgraded"));
    if (MeasurementHasTcpIpDevices(*m))
        UserInteraction().ShowMessage(QStringLiteral(
            "One or more devices using TCPIP were found. Currently it is not possible for the "
            "software to assign the new IP addresses. It needs to be done manually for each node, "
            "in the Node tab 2., select the correct instrument and click apply, this will update "
            "the IP address and port for that node. Repeat for all nodes with TCPIP devices. "
            "Consider saving the measurement."));
}

// After confirmation, the selected measurement loses its data and graph points and becomes
// inactive; nothing is saved here.
void TMeasurementsPage::ResetSelected() {
    if (!UserInteraction().AskYesNoTitled(
            QStringLiteral("Reset selected measurement?"),
            QStringLiteral("Reseting a measurement will delete all data, clear all graphs and reset "
                           "all nodes to \"unperformed state\".") +
                QStringLiteral("\r\n\r\n") +
                QStringLiteral("Also note that the measurement (when active) will autosave. This "
                               "will be over the original file, so it is recommended to save this "
                               "measurement (with a different name) after \"reset\" but before "
                               "activating the measurement in order to ensure previous data "
                               "survives.")))
        return;
    TMeasurement* m = SelectedMeasurement();
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, no measurement selected"));
        return;
    }
    // The run in progress may hold copies of its nodes: results return to cleared nodes.
    ResetMeasurement(m);
    FSession.NotifyMeasurementChanged(m);
}

// After confirmation, SaveAsTemplate resets the measurement and saves it to the templates folder
// under its caption. The reset comes first, so the data is cleared even if the save fails.
void TMeasurementsPage::SaveSelectedAsTemplate() {
    if (!UserInteraction().AskYesNoTitled(
            QStringLiteral("Save as measurement template?"),
            QStringLiteral("Saving this measurement as a template will delete all existing data "
                           "(even if you later press cancel in the save-dialog). The measurement "
                           "name will determine the file name.")))
        return;
    TMeasurement* m = SelectedMeasurement();
    if (!m) {
        UserInteraction().ShowMessage(QStringLiteral("Can not apply, no measurement or node selected"));
        return;
    }
    SaveAsTemplate(*m);
    FSession.NotifyMeasurementChanged(m);
}
