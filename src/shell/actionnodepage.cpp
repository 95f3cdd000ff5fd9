/*
 * Edits the action part of a measurement node. The user picks one of four action types (furnace,
 * GPIB instrument, mass flow controller, COM broadcast), a target device taken from the device
 * tree, and that type's expressions and maxima. ChooseType shows the matching group and refills
 * the target list. Fetch loads a node, Check validates the six Max fields, and Store writes
 * everything except the target back. Type index 0..3 is used at once as button id, index into
 * KTypes and KTypeCaptions, and index into the device filters in ChooseType, so these must stay in
 * the same order.
 */
#include "tavlo/actionnodepage.h"

#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tavlo/devicetree.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/nodefields.h"
#include "tavlo/nodetypes.h"
#include "tavlo/widgethelpers.h"

namespace {
// These strings are what node.AUType holds, and Fetch matches them to find the type index.
const char* const KTypes[] = {"Furnace", "GPIB", "Flow", "COM"};
const char* const KTypeCaptions[] = {"Furnace", "GPIB instrument", "Mass flow controller",
                                     "Broadcast to COM"};

const char* const KFurnaceHelp =
    ".AF1 (setpoint) and .AF2 (ramp rate) are rounded to whole numbers and sent to the furnace only "
    "when one of them changes. \"Max\" caps each value. A ramp rate of 0 lets the furnace heat as "
    "fast as it can. Setpoint and ramp rate are in the units configured in the controller.";
const char* const KGPIBHelp =
    "The three expressions are evaluated, formatted by their format rules (see the number format "
    "tool) and put in place of $AG1, $AG2 and $AG3 in the GPIB code, which is sent to the chosen "
    "instrument every time the node runs. \"Max\" caps each value.";
const char* const KFlowHelp =
    "The expression's value, capped by \"Max\", is sent to the mass flow controller as its new "
    "setpoint.";
const char* const KBroadcastHelp =
    "The expression's value, formatted by the number format, is sent to the COM port; the static "
    "binary text is sent as it stands.";
} // namespace

TActionNodePage::TActionNodePage(const TDeviceTree& devices, QWidget* parent)
    : QWidget(parent), FDevices(devices) {
    setObjectName(QStringLiteral("TabSheetActionNode"));
    auto* layout = new QGridLayout(this);

    QGroupBox* type = MakeGroup(QStringLiteral("Type"), this);
    auto* typeLayout = new QVBoxLayout(type);
    TypeGroup = new QButtonGroup(this);
    // Button ids 0..3 equal the array index, and idClicked passes that id straight to ChooseType.
    for (int i = 0; i < 4; ++i) {
        auto* button = new QRadioButton(QLatin1String(KTypeCaptions[i]), type);
        button->setAccessibleName(button->text());
        TypeGroup->addButton(button, i);
        TypeButtons.append(button);
        typeLayout->addWidget(button);
    }
    layout->addWidget(type, 0, 0);
    connect(TypeGroup, &QButtonGroup::idClicked, this, &TActionNodePage::ChooseType);

    auto* targetColumn = new QVBoxLayout;
    auto* targetLabel = new QLabel(QStringLiteral("Target instrument"), this);
    Targets = new QListWidget(this);
    Targets->setAccessibleName(targetLabel->text());
    targetLabel->setBuddy(Targets);
    targetColumn->addWidget(targetLabel);
    targetColumn->addWidget(Targets);
    layout->addLayout(targetColumn, 0, 1);

    QLabel* label = nullptr;
    // Adds one row with an expression edit and a Max number edit, stretched 3 to 1. MakeEdit
    // returns its caption label through the shared label variable, which the row then uses. The
    // Max edit's accessible name is, for example, ".AF1 Max".
    auto expressionRow = [&](QFormLayout* form, const QString& caption, QLineEdit** edit,
                             TNumberEdit** max, QWidget* parent) {
        *edit = MakeEdit(caption, &label, parent);
        auto* row = new QHBoxLayout;
        row->addWidget(*edit, 3);
        auto* maxLabel = new QLabel(QStringLiteral("Max"), parent);
        *max = MakeNumberEdit(caption + QStringLiteral(" Max"), nullptr, parent);
        maxLabel->setBuddy(*max);
        row->addWidget(maxLabel);
        row->addWidget(*max, 1);
        form->addRow(label, row);
    };
    auto help = [](const char* text, QWidget* parent) {
        auto* l = new QLabel(QLatin1String(text), parent);
        l->setWordWrap(true);
        return l;
    };

    FurnaceGroup = MakeGroup(QStringLiteral("Furnace expressions"), this);
    auto* furnaceForm = new QFormLayout(FurnaceGroup);
    furnaceForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    expressionRow(furnaceForm, QStringLiteral(".AF1"), &AF1, &AF1Max, FurnaceGroup);
    expressionRow(furnaceForm, QStringLiteral(".AF2"), &AF2, &AF2Max, FurnaceGroup);
    furnaceForm->addRow(help(KFurnaceHelp, FurnaceGroup));
    // The focus-out filter and editingFinished both call EnforceRampMinimum, so the minimum is
    // applied however editing of AF2Max ends. Running it twice changes nothing more.
    AF2Max->installEventFilter(this);
    connect(AF2Max, &QLineEdit::editingFinished, this, &TActionNodePage::EnforceRampMinimum);

    GPIBGroup = MakeGroup(QStringLiteral("GPIB expressions"), this);
    auto* gpibForm = new QFormLayout(GPIBGroup);
    gpibForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    // Builds rows .AG1 to .AG3. Each has its own format edit, starting at "0.#", whose accessible
    // description tells the three identical "Format rules" labels apart.
    for (int i = 0; i < 3; ++i) {
        expressionRow(gpibForm, QStringLiteral(".AG%1").arg(i + 1), &AG[i], &AGMax[i], GPIBGroup);
        AGFormat[i] = MakeEdit(QStringLiteral("Format rules"), &label, GPIBGroup);
        AGFormat[i]->setAccessibleDescription(QStringLiteral(".AG%1").arg(i + 1));
        AGFormat[i]->setText(QStringLiteral("0.#"));
        gpibForm->addRow(label, AGFormat[i]);
    }
    GPIBCode = MakeMemo(QStringLiteral("GPIB code"), GPIBGroup);
    // Example text only; Fetch replaces it with the node's code.
    GPIBCode->setPlainText(QStringLiteral("// For example:\n// Voltage=$AG1"));
    gpibForm->addRow(QStringLiteral("GPIB code"), GPIBCode);
    gpibForm->addRow(help(KGPIBHelp, GPIBGroup));

    FlowGroup = MakeGroup(QStringLiteral("Flow controller expression"), this);
    auto* flowForm = new QFormLayout(FlowGroup);
    flowForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    expressionRow(flowForm, QStringLiteral(".AM1"), &AM1, &AM1Max, FlowGroup);
    flowForm->addRow(help(KFlowHelp, FlowGroup));

    BroadcastGroup = MakeGroup(QStringLiteral("Broadcast to COM"), this);
    auto* broadcastForm = new QFormLayout(BroadcastGroup);
    broadcastForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    ComPort = MakeEdit(QStringLiteral("Com port name"), &label, BroadcastGroup);
    broadcastForm->addRow(label, ComPort);
    BroadcastExpression = MakeEdit(QStringLiteral("Broadcast expression"), &label, BroadcastGroup);
    broadcastForm->addRow(label, BroadcastExpression);
    NumberFormat = MakeEdit(QStringLiteral("Number format"), &label, BroadcastGroup);
    broadcastForm->addRow(label, NumberFormat);
    StaticBinary = MakeMemo(QStringLiteral("Static binary"), BroadcastGroup);
    StaticBinary->setPlainText(QStringLiteral("// Comment line is ignored"));
    broadcastForm->addRow(QStringLiteral("Static binary"), StaticBinary);
    broadcastForm->addRow(help(KBroadcastHelp, BroadcastGroup));

    auto* groups = new QVBoxLayout;
    // All four groups share column 2, spanning both grid rows. ChooseType keeps exactly one of
    // them visible.
    for (QGroupBox* group : {FurnaceGroup, GPIBGroup, FlowGroup, BroadcastGroup})
        groups->addWidget(group);
    groups->addStretch();
    layout->addLayout(groups, 0, 2, 2, 1);
    layout->setColumnStretch(2, 1);
    layout->setRowStretch(1, 1);
    // Starting on type 0 sets FType, fills the furnace targets and shows only the furnace group.
    ChooseType(0);
}

bool TActionNodePage::eventFilter(QObject* watched, QEvent* event) {
    // Only reacts to the event; it returns the base result, so the focus change is still handled
    // normally.
    if (watched == AF2Max && event->type() == QEvent::FocusOut)
        EnforceRampMinimum();
    return QWidget::eventFilter(watched, event);
}

// A readable value below 1, such as 0 or 0.5, is raised to 1. Text that does not read as a number
// is left alone.
void TActionNodePage::EnforceRampMinimum() {
    double value = 0;
    if (AF2Max->Read(value) && value < 1)
        AF2Max->SetValue(1);
}

void TActionNodePage::ChooseType(int index) {
    // Indexes outside 0..3 are ignored, leaving the page as it is. Checking the button here keeps
    // the radio buttons right when Fetch calls this directly.
    if (index < 0 || index > 3)
        return;
    FType = index;
    TypeButtons[index]->setChecked(true);
    // Device filters per type, in the same order as KTypes. The GPIB type lists devices of four
    // kinds, and both the flow and the COM types list mass flow controllers.
    static const QStringList filters[] = {{QStringLiteral("Eurotherm")},
                                          {QStringLiteral("Imp.Spectrometer"), QStringLiteral("PotGal"),
                                           QStringLiteral("Multimeter"), QStringLiteral("U-role")},
                                          {QStringLiteral("MassFlowController")},
                                          {QStringLiteral("MassFlowController")}};
    // Clearing drops any earlier selection. ListDevices returns names separated by '\r', and empty
    // pieces are skipped. Several filters add their lists one after another.
    Targets->clear();
    for (const QString& filter : filters[index])
        Targets->addItems(ListDevices(FDevices, filter).split(u'\r', Qt::SkipEmptyParts));
    FurnaceGroup->setVisible(index == 0);
    GPIBGroup->setVisible(index == 1);
    FlowGroup->setVisible(index == 2);
    BroadcastGroup->setVisible(index == 3);
}

QString TActionNodePage::AUType() const { return FType < 0 ? QString() : QLatin1String(KTypes[FType]); }

QString TActionNodePage::SelectedTarget() const {
    const QList<QListWidgetItem*> items = Targets->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}

void TActionNodePage::Fetch(const TMeasurementNode& node) {
    // An AUType that matches none of KTypes keeps the current type, for example after an unknown
    // stored value. Only if FType is still negative does it fall back to 0.
    int type = FType;
    for (int i = 0; i < 4; ++i)
        if (node.AUType == QLatin1String(KTypes[i]))
            type = i;
    ChooseType(type < 0 ? 0 : type);
    // The stored instrument is reselected only for action node types. If that name is no longer in
    // the refreshed list, nothing is selected.
    if (IsActionNodeType(node.NodeType))
        for (int i = 0; i < Targets->count(); ++i)
            if (Targets->item(i)->text() == node.Instrument) {
                Targets->item(i)->setSelected(true);
                Targets->setCurrentRow(i);
            }
    AF1->setText(node.AF1Expression);
    AF2->setText(node.AF2Expression);
    AF1Max->SetValue(node.AF1Max);
    AF2Max->SetValue(node.AF2Max);
    // Pointer arrays let the three AG expressions, maxima and formats be copied in one loop, where
    // index i pairs node field AGi+1 with AG[i].
    const QString* expressions[] = {&node.AG1Expression, &node.AG2Expression, &node.AG3Expression};
    const double maxima[] = {node.AG1Max, node.AG2Max, node.AG3Max};
    const QString* formats[] = {&node.AG1Format, &node.AG2Format, &node.AG3Format};
    for (int i = 0; i < 3; ++i) {
        AG[i]->setText(*expressions[i]);
        AGMax[i]->SetValue(maxima[i]);
        AGFormat[i]->setText(*formats[i]);
    }
    SetMemoText(GPIBCode, node.AGGPIBCode);
    AM1->setText(node.AM1Expression);
    AM1Max->SetValue(node.AM1Max);
    ComPort->setText(node.AUCOM);
    BroadcastExpression->setText(node.AUCOMExpression);
    NumberFormat->setText(node.AUCOMNumberFormat);
    SetMemoText(StaticBinary, node.AUCOMBinary);
}

// The six Max edits, in the order Check reads them.
QList<TNumberEdit*> TActionNodePage::Numbers() const {
    return {AF1Max, AF2Max, AGMax[0], AGMax[1], AGMax[2], AM1Max};
}

bool TActionNodePage::Check(QString& error) const {
    double value = 0;
    // Stops at the first unreadable field, with the message filled in by Read.
    for (TNumberEdit* edit : Numbers())
        if (!edit->Read(value, &error))
            return false;
    return true;
}

// Read's results are ignored here, so invalid Max text should be caught by Check before this is
// called. The selected target is not written here; SelectedTarget gives it.
void TActionNodePage::Store(TMeasurementNode& node) const {
    node.AUType = AUType();
    node.AF1Expression = AF1->text();
    node.AF2Expression = AF2->text();
    AF1Max->Read(node.AF1Max);
    AF2Max->Read(node.AF2Max);
    QString* expressions[] = {&node.AG1Expression, &node.AG2Expression, &node.AG3Expression};
    double* maxima[] = {&node.AG1Max, &node.AG2Max, &node.AG3Max};
    QString* formats[] = {&node.AG1Format, &node.AG2Format, &node.AG3Format};
    for (int i = 0; i < 3; ++i) {
        *expressions[i] = AG[i]->text();
        AGMax[i]->Read(*maxima[i]);
        *formats[i] = AGFormat[i]->text();
    }
    node.AGGPIBCode = MemoText(GPIBCode);
    node.AM1Expression = AM1->text();
    AM1Max->Read(node.AM1Max);
    node.AUCOM = ComPort->text();
    node.AUCOMExpression = BroadcastExpression->text();
    node.AUCOMNumberFormat = NumberFormat->text();
    node.AUCOMBinary = MemoText(StaticBinary);
}
