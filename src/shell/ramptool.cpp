/*
 * Provides a tab for editing a ramp program as rows of time and target and for writing the
 * expressions built from it into a Flow or Furnace action node. Each grid cell keeps its typed
 * value in its UserRole data; Rows and SetRows move rows between the grid and vectors, and every
 * edit runs Rows, the change, SetRows, then RebuildExpressions. FExpressions keeps the last
 * successful build, which is what Set writes to the node. FNodes parallels the rows of SelectNode
 * and is rebuilt from session signals and when the tab is shown; Get parses a node's stored
 * program text back into rows.
 */
#include "tavlo/ramptool.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"
#include "tavlo/numformat.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

namespace {
// The three expression fields and both Max fields are read-only; eventFilter selects the whole
// text of the expression fields on click so it can be copied.
QLineEdit* MakeExpressionField(const QString& caption, QWidget* parent) {
    QLineEdit* edit = MakeEdit(caption, nullptr, parent);
    edit->setReadOnly(true);
    return edit;
}

// The label takes the field's parent, so it is deleted together with the page.
void AddRow(QFormLayout* form, const QString& caption, QWidget* field) {
    auto* label = new QLabel(caption, field->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
}

// The node number in a component name ("N5" gives 5); 0 when there is none.
int NodeNumberOf(const TMeasurementNode& node) {
    bool ok = false;
    const int number = node.objectName().mid(1).toInt(&ok);
    return ok ? number : 0;
}
} // namespace

TRampTool::TRampTool(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetRampTool"));
    setAccessibleName(QStringLiteral("Ramp tool"));
    auto* layout = new QHBoxLayout(this);

    // The program.
    auto* program = new QVBoxLayout;
    // Editing in place is off, so cells change only through Add, Delete and Get.
    Grid = new QTableWidget(0, 2, this);
    Grid->setAccessibleName(QStringLiteral("Ramp program"));
    Grid->setHorizontalHeaderLabels({QStringLiteral("Time value"), QStringLiteral("Process target")});
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    program->addWidget(Grid, 1);
    auto* entry = new QFormLayout;
    TimeValue = new QSpinBox(this);
    TimeValue->setAccessibleName(QStringLiteral("Time value"));
    // The range keeps times from being negative.
    TimeValue->setRange(0, 1000000000);
    AddRow(entry, QStringLiteral("Time value"), TimeValue);
    ProcessTarget = MakeEdit(QStringLiteral("Process target"), nullptr, this);
    ProcessTarget->setText(QStringLiteral("0"));
    AddRow(entry, QStringLiteral("Process target"), ProcessTarget);
    program->addLayout(entry);
    auto* rowButtons = new QHBoxLayout;
    Add = MakeButton(QStringLiteral("Add"), this);
    Delete = MakeButton(QStringLiteral("Delete"), this);
    rowButtons->addWidget(Add);
    rowButtons->addWidget(Delete);
    program->addLayout(rowButtons);
    layout->addLayout(program, 2);

    // Units and the value after the program.
    auto* settings = new QVBoxLayout;
    auto* settingsForm = new QFormLayout;
    TimeUnit = new QComboBox(this);
    TimeUnit->setAccessibleName(QStringLiteral("Time unit"));
    TimeUnit->addItems({QStringLiteral("Second"), QStringLiteral("Minute"), QStringLiteral("Hour"),
                        QStringLiteral("Day")});
    // RebuildExpressions casts the current index to TRampTimeUnit, so the items must follow the
    // enum's order.
    TimeUnit->setCurrentIndex(static_cast<int>(TRampTimeUnit::Minute));
    AddRow(settingsForm, QStringLiteral("Time unit"), TimeUnit);
    ProcessDwell = MakeEdit(QStringLiteral("Process dwell"), nullptr, this);
    ProcessDwell->setText(QStringLiteral("0"));
    AddRow(settingsForm, QStringLiteral("Process dwell"), ProcessDwell);
    settings->addLayout(settingsForm);
    auto* graphNote =
        new QLabel(QStringLiteral("Graph for ramp tool is disabled for this version of Tavlo"), this);
    graphNote->setWordWrap(true);
    settings->addWidget(graphNote);
    settings->addStretch();
    layout->addLayout(settings, 1);

    // The node and its expressions.
    auto* target = new QVBoxLayout;
    auto* nodeLabel = new QLabel(QStringLiteral("Select node"), this);
    SelectNode = new QListWidget(this);
    SelectNode->setAccessibleName(QStringLiteral("Select node"));
    nodeLabel->setBuddy(SelectNode);
    target->addWidget(nodeLabel);
    target->addWidget(SelectNode, 1);
    auto* nodeForm = new QFormLayout;
    NodeNumber = new QSpinBox(this);
    NodeNumber->setAccessibleName(QStringLiteral("Node number"));
    NodeNumber->setRange(1, 9999);
    AddRow(nodeForm, QStringLiteral("Node number"), NodeNumber);
    target->addLayout(nodeForm);
    auto* transfer = new QHBoxLayout;
    Set = MakeButton(QStringLiteral(">> Set >>"), this);
    Get = MakeButton(QStringLiteral("<< Get <<"), this);
    transfer->addWidget(Set);
    transfer->addWidget(Get);
    target->addLayout(transfer);
    auto* expressions = new QGridLayout;
    FlowExpression = MakeExpressionField(QStringLiteral(".AM1 (Flow)"), this);
    SetpointExpression = MakeExpressionField(QStringLiteral(".AF1 (Furnace)"), this);
    RateExpression = MakeExpressionField(QStringLiteral(".AF2 (Furnace)"), this);
    MaxValue = MakeExpressionField(QStringLiteral("Max process target"), this);
    MaxRate = MakeExpressionField(QStringLiteral("Max ramp rate"), this);
    // Limits each Max field to about the width of eight digits.
    for (QLineEdit* max : {MaxValue, MaxRate})
        max->setMaximumWidth(max->fontMetrics().horizontalAdvance(QStringLiteral("000000.0")) + 16);
    int row = 0;
    for (QLineEdit* field : {FlowExpression, SetpointExpression, RateExpression}) {
        auto* label = new QLabel(field->accessibleName(), this);
        label->setBuddy(field);
        expressions->addWidget(label, row, 0);
        expressions->addWidget(field, row, 1);
        field->installEventFilter(this);
        ++row;
    }
    // The two Max fields sit beside the setpoint row (row 1) and the rate row (row 2).
    expressions->addWidget(new QLabel(QStringLiteral("Max"), this), 1, 2);
    expressions->addWidget(MaxValue, 1, 3);
    expressions->addWidget(new QLabel(QStringLiteral("Max"), this), 2, 2);
    expressions->addWidget(MaxRate, 2, 3);
    expressions->setColumnStretch(1, 1);
    target->addLayout(expressions);
    auto* note = MakeMemo(QStringLiteral("Notes"), this);
    note->setReadOnly(true);
    note->setPlainText(QStringLiteral(
        "The furnace expressions (.AF1 and .AF2) assume that the furnace's ramp unit is "
        "\"minute\" and that its ramp rate resolution is in decidegrees: .AF2 is given in "
        "tenths of a degree per minute. The first Max is the largest process target of the "
        "program, the second the largest ramp rate; they become the node's safety limits."));
    note->setMaximumHeight(90);
    target->addWidget(note);
    layout->addLayout(target, 3);

    connect(Add, &QPushButton::clicked, this, &TRampTool::AddClick);
    connect(Delete, &QPushButton::clicked, this, &TRampTool::DeleteClick);
    connect(Set, &QPushButton::clicked, this, &TRampTool::SetClick);
    connect(Get, &QPushButton::clicked, this, &TRampTool::GetClick);
    // RefreshNodes blocks this list's signals, so rebuilding it does not call NodeChosen.
    connect(SelectNode, &QListWidget::currentRowChanged, this, [this] { NodeChosen(); });
    // Only a unit change announces a rate that rounds to zero; node number and dwell changes
    // rebuild silently.
    connect(TimeUnit, &QComboBox::currentIndexChanged, this, [this] { RebuildExpressions(true); });
    connect(NodeNumber, &QSpinBox::valueChanged, this, [this] { RebuildExpressions(); });
    // Rebuilds when editing finishes rather than on each keystroke, so a half-typed dwell does not
    // raise a message.
    connect(ProcessDwell, &QLineEdit::editingFinished, this, [this] { RebuildExpressions(); });
    connect(&session, &TTavloSession::MeasurementAdded, this, [this] { RefreshNodes(); });
    connect(&session, &TTavloSession::MeasurementChanged, this, [this] { RefreshNodes(); });
    // The closing measurement is passed in so that its nodes are skipped.
    connect(&session, &TTavloSession::MeasurementClosed, this,
            [this](TMeasurement* m) { RefreshNodes(m); });
    // Fills the fields from the empty program once at start.
    RebuildExpressions();
}

std::vector<TRampRow> TRampTool::Rows() const {
    std::vector<TRampRow> rows;
    // Reads the UserRole data rather than the shown text, so the values are not limited to what
    // FloatToStr displays.
    for (int r = 0; r < Grid->rowCount(); ++r)
        rows.push_back(TRampRow{Grid->item(r, 0)->data(Qt::UserRole).toInt(),
                                Grid->item(r, 1)->data(Qt::UserRole).toDouble()});
    return rows;
}

void TRampTool::SetRows(const std::vector<TRampRow>& rows) {
    Grid->setRowCount(0);
    for (const TRampRow& row : rows) {
        const int r = Grid->rowCount();
        Grid->insertRow(r);
        auto* time = new QTableWidgetItem(QString::number(row.Time));
        time->setData(Qt::UserRole, row.Time);
        auto* value = new QTableWidgetItem(FloatToStr(row.Value));
        value->setData(Qt::UserRole, row.Value);
        Grid->setItem(r, 0, time);
        Grid->setItem(r, 1, value);
    }
}

void TRampTool::RebuildExpressions(bool announce) {
    double dwell = 0;
    // An invalid dwell clears the three expression fields but leaves FExpressions and the Max
    // fields as last built.
    if (!ReadNumber(ProcessDwell, dwell)) {
        FlowExpression->clear();
        SetpointExpression->clear();
        RateExpression->clear();
        UserInteraction().ShowMessage(QStringLiteral("Process dwell \"") + ProcessDwell->text() +
                                      QStringLiteral("\" is not a number."));
        return;
    }
    FExpressions = BuildRampExpressions(Rows(), NodeNumber->value(),
                                        static_cast<TRampTimeUnit>(TimeUnit->currentIndex()), dwell);
    FlowExpression->setText(FExpressions.Flow);
    SetpointExpression->setText(FExpressions.FurnaceSetpoint);
    RateExpression->setText(FExpressions.FurnaceRate);
    MaxValue->setText(FloatToStr(FExpressions.MaxValue));
    MaxRate->setText(FloatToStr(FExpressions.MaxRate));
    // The message appears only when announce is set.
    if (announce && FExpressions.RateTooSmall)
        UserInteraction().ShowMessage(QStringLiteral(
            "Too small ramp rate in .AF2 (Furnace), lowest possible is 0.1 degrees per minute."));
}

void TRampTool::AddClick() {
    double value = 0;
    if (!ReadNumber(ProcessTarget, value)) {
        UserInteraction().ShowMessage(QStringLiteral("Process target \"") + ProcessTarget->text() +
                                      QStringLiteral("\" is not a number."));
        return;
    }
    std::vector<TRampRow> rows = Rows();
    const int time = TimeValue->value();
    // Rows are only ever appended, so checking against the last rows keeps them ordered by time;
    // with times 0 and 10, adding 5 is refused.
    if (const QString refusal = RampRowRefusal(rows, time); !refusal.isEmpty()) {
        UserInteraction().ShowMessage(refusal);
        return;
    }
    rows.push_back(TRampRow{time, value});
    SetRows(rows);
    RebuildExpressions(true);
}

void TRampTool::DeleteClick() {
    std::vector<TRampRow> rows = Rows();
    if (rows.empty())
        return;
    // The selected row, else the last one.
    const int current = Grid->selectionModel()->hasSelection() ? Grid->currentRow() : -1;
    const size_t index = current >= 0 ? static_cast<size_t>(current) : rows.size() - 1;
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(index));
    SetRows(rows);
    RebuildExpressions(true);
}

TMeasurementNode* TRampTool::ChosenNode() const {
    const int row = SelectNode->currentRow();
    // The list row indexes FNodes; -1 or a row past its end gives nullptr.
    return row >= 0 && row < static_cast<int>(FNodes.size()) ? FNodes[static_cast<size_t>(row)].data()
                                                               : nullptr;
}

void TRampTool::RefreshNodes(const TMeasurement* closing) {
    // The chosen node is remembered before clearing so it can be chosen again afterwards.
    TMeasurementNode* chosen = ChosenNode();
    // Blocks currentRowChanged so that clearing and reselecting do not reset NodeNumber.
    const QSignalBlocker blocker(SelectNode);
    SelectNode->clear();
    FNodes.clear();
    int chosenRow = -1;
    for (QObject* item : FSession.MeasurementsList->ItemsInOrder()) {
        auto* m = static_cast<TMeasurement*>(item);
        if (m == closing)
            continue;
        for (int i = 0; i < m->NodeCount(); ++i) {
            TMeasurementNode* node = m->Node(i);
            // Only action nodes whose AUType is Furnace or Flow are listed.
            if (!IsActionNodeType(node->NodeType) ||
                (node->AUType != QLatin1String("Furnace") && node->AUType != QLatin1String("Flow")))
                continue;
            if (node == chosen)
                chosenRow = SelectNode->count();
            SelectNode->addItem(m->Caption() + QStringLiteral(" - ") + node->Caption +
                                QStringLiteral(" (") + node->AUType + u')');
            // Appended in the same order as the list items, keeping FNodes aligned with the rows.
            FNodes.emplace_back(node);
        }
    }
    SelectNode->setCurrentRow(chosenRow);
}

void TRampTool::NodeChosen() {
    // Only a name that yields a positive number changes NodeNumber, and setValue then rebuilds the
    // expressions through valueChanged.
    if (TMeasurementNode* node = ChosenNode(); node && NodeNumberOf(*node) > 0)
        NodeNumber->setValue(NodeNumberOf(*node));
}

void TRampTool::SetClick() {
    TMeasurementNode* node = ChosenNode();
    if (!node) {
        UserInteraction().ShowMessage(QStringLiteral("No node selected."));
        return;
    }
    const QPointer<TMeasurementNode> guarded(node);
    // The name is copied before the message, which may outlast the node.
    const QString name = node->objectName();
    // A mismatch only warns; the expressions are still written with the typed number in their time
    // variable.
    if (NodeNumber->value() != NodeNumberOf(*node))
        UserInteraction().ShowMessage(
            QStringLiteral("Node number provided (") + QString::number(NodeNumber->value()) +
            QStringLiteral(") is different from the nodenumber these expressions are being applied "
                           "to. ($") +
            name + u')');
    // The node may have been closed while the message was shown.
    if (!guarded)
        return;
    // The program text is stored for either type so that Get can restore the rows later.
    node->AURampProgram = RampProgramText(Rows());
    // Flow gets the interpolated chain and the largest target; Furnace gets setpoint and rate with
    // both maxima.
    if (node->AUType == QLatin1String("Flow")) {
        node->AM1Expression = FExpressions.Flow;
        node->AM1Max = FExpressions.MaxValue;
    } else if (node->AUType == QLatin1String("Furnace")) {
        node->AF1Expression = FExpressions.FurnaceSetpoint;
        node->AF2Expression = FExpressions.FurnaceRate;
        node->AF1Max = FExpressions.MaxValue;
        node->AF2Max = FExpressions.MaxRate;
    }
    // The session's MeasurementChanged signal also reaches this tool and rebuilds its node list.
    FSession.NotifyMeasurementChanged(node->Measurement);
    UserInteraction().ShowMessage(QStringLiteral("Node ($") + name + QStringLiteral("), ") +
                                  node->Caption +
                                  QStringLiteral(" has been updated with this ramp and safety limits."));
}

void TRampTool::GetClick() {
    TMeasurementNode* node = ChosenNode();
    if (!node) {
        UserInteraction().ShowMessage(QStringLiteral("No node selected."));
        return;
    }
    QString error;
    const std::optional<std::vector<TRampRow>> rows = ParseRampProgram(node->AURampProgram, &error);
    // A parse failure shows the message and leaves the grid unchanged.
    if (!rows) {
        UserInteraction().ShowMessage(error);
        return;
    }
    // Stored rows are loaded as they are, without the RampRowRefusal checks that Add applies.
    SetRows(*rows);
    RebuildExpressions(true);
}

void TRampTool::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Non-spontaneous show events come from the application, such as switching to this tab, rather
    // than from the window system.
    if (!event->spontaneous())
        RefreshNodes();
}

bool TRampTool::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease)
        if (auto* edit = qobject_cast<QLineEdit*>(watched))
            edit->selectAll();
    return QWidget::eventFilter(watched, event);
}
