/*
 * Lets the user pick a node's type from one radio button per record of NodeTypeRecords, and an
 * instrument from a list that ListDevices fills according to that type. Each button's object name
 * ends in the type's code, and that code is read back as the last two characters of the name.
 * Fetch loads a node: it clears every button, checks the node's type, and fills the list with the
 * record's FilterWhenShown, preselecting the node's instrument. A click calls ChooseType, which
 * refills the list with FilterWhenChosen and no selection, and then emits TypeChosen.
 * InstrumentLeft is emitted when the list's selection changes or when it loses focus.
 */
#include "tavlo/nodetypepage.h"

#include <QEvent>
#include <QGridLayout>
#include <QVBoxLayout>

#include "tavlo/devicetree.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/nodetypes.h"
#include "tavlo/widgethelpers.h"

TNodeTypePage::TNodeTypePage(const TDeviceTree& devices, QWidget* parent)
    : QWidget(parent), FDevices(devices) {
    setObjectName(QStringLiteral("TabSheetNodeType"));
    auto* layout = new QGridLayout(this);

    QGroupBox* types = MakeGroup(QStringLiteral("Node type"), this);
    auto* typesLayout = new QVBoxLayout(types);
    TypeGroup = new QButtonGroup(this);
    for (const TNodeType& type : NodeTypeRecords()) {
        auto* button = new QRadioButton(QString::fromUtf8(type.Caption), types);
        button->setObjectName(QStringLiteral("RadioButton") + QLatin1String(type.Code));
        button->setAccessibleName(button->text());
        button->setToolTip(QString::fromUtf8(type.Hint));
        // The filter catches Enter events so that hovering over a button shows its hint in the
        // Information memo.
        button->installEventFilter(this);
        TypeGroup->addButton(button);
        TypeButtons.append(button);
        typesLayout->addWidget(button);
        // Only user clicks reach this; TypeChosen is emitted after ChooseType so that listeners
        // find the instrument list already refilled.
        connect(button, &QRadioButton::clicked, this, [this, button] {
            const QString code = button->objectName().right(2);
            ChooseType(code);
            emit TypeChosen(code);
        });
    }
    // The hidden label holds the current code as text, including a code that matches no button
    // when Fetch loads one.
    TypeCode = new QLabel(types);
    TypeCode->setObjectName(QStringLiteral("LabelNodeType"));
    TypeCode->setVisible(false);
    typesLayout->addStretch();
    layout->addWidget(types, 0, 0, 2, 1);

    InstrumentGroup = MakeGroup(QStringLiteral("Instrument"), this);
    auto* instrumentLayout = new QVBoxLayout(InstrumentGroup);
    auto* listLabel = new QLabel(QStringLiteral("Instrument to use (selection shown as highlighted)"),
                                 InstrumentGroup);
    Instruments = new QListWidget(InstrumentGroup);
    Instruments->setAccessibleName(listLabel->text());
    listLabel->setBuddy(Instruments);
    Instruments->installEventFilter(this);
    instrumentLayout->addWidget(listLabel);
    instrumentLayout->addWidget(Instruments);
    layout->addWidget(InstrumentGroup, 0, 1);
    // Forwards every selection change as InstrumentLeft; focus leaving the list is also forwarded,
    // by eventFilter.
    connect(Instruments, &QListWidget::itemSelectionChanged, this, &TNodeTypePage::InstrumentLeft);

    auto* side = new QVBoxLayout;
    CreateDefaultGraph = MakeButton(QStringLiteral("Create default graph for selected node type"), this);
    side->addWidget(CreateDefaultGraph);
    ISGroup = MakeGroup(QStringLiteral("IS node info and reset"), this);
    auto* isLayout = new QVBoxLayout(ISGroup);
    auto* isInfo = new QLabel(QStringLiteral("A finished sweep is not measured again. Reset deletes the "
                                             "node's points and clears its series, so that the sweep "
                                             "runs once more."),
                              ISGroup);
    isInfo->setWordWrap(true);
    isLayout->addWidget(isInfo);
    ResetIS = MakeButton(QStringLiteral("Reset"), ISGroup);
    isLayout->addWidget(ResetIS);
    side->addWidget(ISGroup);
    auto* infoLabel = new QLabel(QStringLiteral("Information"), this);
    Information = MakeMemo(QStringLiteral("Information"), this);
    Information->setReadOnly(true);
    Information->setMaximumHeight(110);
    infoLabel->setBuddy(Information);
    side->addWidget(infoLabel);
    side->addWidget(Information);
    side->addStretch();
    layout->addLayout(side, 1, 1);
    layout->setColumnStretch(1, 1);
}

// Matches the last two characters of each button's name, so only two-character codes can be found;
// nullptr when no button matches.
QRadioButton* TNodeTypePage::TypeButton(const QString& code) const {
    for (QRadioButton* button : TypeButtons)
        if (button->objectName().right(2) == code)
            return button;
    return nullptr;
}

QString TNodeTypePage::SelectedInstrument() const {
    const QList<QListWidgetItem*> selected = Instruments->selectedItems();
    // Returns the first selected item only, and an empty string when nothing is selected.
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void TNodeTypePage::FillInstruments(const char* filter, const QString& selected) {
    // The blocker stops clearing and preselecting from emitting itemSelectionChanged, and with it
    // InstrumentLeft.
    const QSignalBlocker blocker(Instruments);
    Instruments->clear();
    // A null filter leaves the list empty.
    if (!filter)
        return;
    // ListDevices gives its lines separated by CR; empty parts are dropped.
    const QStringList lines = ListDevices(FDevices, QLatin1String(filter)).split(u'\r', Qt::SkipEmptyParts);
    for (const QString& line : lines) {
        auto* item = new QListWidgetItem(line, Instruments);
        // Only an exact text match is preselected; an empty selection never selects anything.
        if (!selected.isEmpty() && line == selected) {
            item->setSelected(true);
            Instruments->setCurrentItem(item);
        }
    }
}

void TNodeTypePage::ChooseType(const QString& code) {
    if (QRadioButton* button = TypeButton(code))
        button->setChecked(true);
    TypeCode->setText(code);
    // A newly chosen type starts with no instrument selected, so the list is filled without a
    // preselection.
    for (const TNodeType& type : NodeTypeRecords())
        if (code == QLatin1String(type.Code))
            FillInstruments(type.FilterWhenChosen, QString());
    // Action node types hide the default-graph button; the instrument group is shown or hidden
    // only by Fetch.
    CreateDefaultGraph->setVisible(!IsActionNodeType(code));
}

void TNodeTypePage::Fetch(const TMeasurementNode& node) {
    // An exclusive group does not let its checked button be unchecked, so exclusivity is turned
    // off while every button is cleared.
    TypeGroup->setExclusive(false);
    for (QRadioButton* button : TypeButtons)
        button->setChecked(false);
    TypeGroup->setExclusive(true);
    TypeCode->setText(node.NodeType);
    // Stays null when the node's type matches no record, so the instrument list ends up empty.
    const char* filter = nullptr;
    for (const TNodeType& type : NodeTypeRecords())
        if (node.NodeType == QLatin1String(type.Code)) {
            TypeButton(node.NodeType)->setChecked(true);
            filter = type.FilterWhenShown;
        }
    FillInstruments(filter, node.Instrument);
    CreateDefaultGraph->setVisible(!IsActionNodeType(node.NodeType));
    InstrumentGroup->setVisible(!IsActionNodeType(node.NodeType));
}

bool TNodeTypePage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter) {
        if (auto* button = qobject_cast<QRadioButton*>(watched))
            Information->setPlainText(button->toolTip());
    } else if (event->type() == QEvent::FocusOut && watched == Instruments) {
        emit InstrumentLeft();
    }
    // The event is not consumed here; it passes on to the base class.
    return QWidget::eventFilter(watched, event);
}
