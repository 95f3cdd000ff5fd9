/*
 * Edits the external-switching settings of a measurement node: the switching instrument, the
 * commands sent before and after a measurement, and a default set to apply. Fetch fills the
 * instrument list from the device tree and restores the node's selection and command texts. It
 * then lists the default sets from an ini file under the data folder, with the node's set
 * preselected. Store writes back only the two command texts; the chosen instrument and default set
 * are read out through SelectedSwitch and SelectedDefaultSet. The execution-order box holds fixed
 * read-only text.
 */
#include "tavlo/externalswitchingpage.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include "tavlo/defaultsets.h"
#include "tavlo/devicetree.h"
#include "tavlo/folders.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/nodefields.h"
#include "tavlo/widgethelpers.h"

namespace {
// Selects every row whose text equals the given text and makes the last such row current; an empty
// text selects nothing. Selections already present are not cleared here, so a caller wanting a
// single choice clears first. Returns the same list for chaining.
QListWidget* SelectText(QListWidget* list, const QString& text) {
    for (int i = 0; i < list->count(); ++i)
        if (!text.isEmpty() && list->item(i)->text() == text) {
            list->item(i)->setSelected(true);
            list->setCurrentRow(i);
        }
    return list;
}

// Gives the text of the first item in selectedItems order, or an empty string when nothing is
// selected; with several selected rows only that first one counts.
QString Selected(const QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? QString() : items.first()->text();
}
} // namespace

TExternalSwitchingPage::TExternalSwitchingPage(const TDeviceTree& devices, QWidget* parent)
    : QWidget(parent), FDevices(devices) {
    setObjectName(QStringLiteral("TabSheetExternalSwitching"));
    auto* layout = new QGridLayout(this);
    // Puts a control in a column under a caption label. The label becomes the control's buddy, the
    // caption becomes its accessible name, and the control takes the stretch so it grows beneath
    // the label.
    auto titled = [this](const QString& caption, QWidget* control) {
        auto* column = new QVBoxLayout;
        auto* label = new QLabel(caption, this);
        label->setBuddy(control);
        control->setAccessibleName(caption);
        column->addWidget(label);
        column->addWidget(control, 1);
        return column;
    };
    Switches = new QListWidget(this);
    // The instrument list spans both columns of the top row, above the two command editors.
    layout->addLayout(titled(QStringLiteral("Select external switching instrument"), Switches), 0, 0, 1, 2);
    SwitchBefore = new QPlainTextEdit(this);
    // Without wrapping, each command stays on one visual line.
    SwitchBefore->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addLayout(titled(QStringLiteral("Switching commands before measurement"), SwitchBefore), 1, 0);
    SwitchAfter = new QPlainTextEdit(this);
    SwitchAfter->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addLayout(titled(QStringLiteral("Switching commands after measurement"), SwitchAfter), 1, 1);

    DefaultsGroup = MakeGroup(QStringLiteral("Apply defaults for external switching (also sample size)"), this);
    auto* defaultsLayout = new QVBoxLayout(DefaultsGroup);
    DefaultSets = new QListWidget(DefaultsGroup);
    DefaultSets->setAccessibleName(DefaultsGroup->title());
    defaultsLayout->addWidget(DefaultSets);
    ApplyDefaultSet = MakeButton(QStringLiteral("Apply"), DefaultsGroup);
    defaultsLayout->addWidget(ApplyDefaultSet);
    layout->addWidget(DefaultsGroup, 0, 2);

    ExecutionOrder = new QPlainTextEdit(this);
    ExecutionOrder->setReadOnly(true);
    ExecutionOrder->setPlainText(QStringLiteral(
        "1. Check if node is active\n2. External switching before measurements\n"
        "3. GPIB commands before measurement\n4. Measurement or action\n"
        "5. GPIB commands after measurement\n6. External switching after measurements"));
    layout->addLayout(titled(QStringLiteral("Execution order"), ExecutionOrder), 1, 2);
    layout->setRowStretch(1, 1);
}

void TExternalSwitchingPage::FillSwitches() {
    // Signals are blocked while the list is cleared and refilled, so connected slots see no
    // selection change from the rebuild; the blocker lifts when it leaves scope.
    const QSignalBlocker blocker(Switches);
    Switches->clear();
    // ListDevices separates entries with carriage returns; SkipEmptyParts drops the empty piece
    // that a trailing separator would leave, so no blank row appears.
    Switches->addItems(ListDevices(FDevices, QStringLiteral("U-role")).split(u'\r', Qt::SkipEmptyParts));
}

void TExternalSwitchingPage::FillDefaultSets(const QString& selected) {
    DefaultSets->clear();
    TDefaultSets sets(DataPath(QStringLiteral("Defaults/DefaultSets.ini")));
    sets.Load(); // an unreadable file lists nothing
    QStringList names = sets.Names();
    // Names are shown in the reverse of the order Names() returns them.
    std::reverse(names.begin(), names.end());
    DefaultSets->addItems(names);
    // Unlike FillSwitches, this does not block signals, so the clear and the reselection can reach
    // slots connected to DefaultSets.
    SelectText(DefaultSets, selected);
}

void TExternalSwitchingPage::Fetch(const TMeasurementNode& node) {
    FillSwitches();
    Switches->clearSelection();
    SelectText(Switches, node.Switch);
    SetMemoText(SwitchBefore, node.SwitchGPIBBeforePoint);
    SetMemoText(SwitchAfter, node.SwitchGPIBAfterPoint);
    // The node's stored default-set name is preselected only if that name is still among the
    // loaded sets.
    FillDefaultSets(node.Defaults);
}

// Only the command texts go back to the node; the selected instrument and default set are not
// written here.
void TExternalSwitchingPage::Store(TMeasurementNode& node) const {
    node.SwitchGPIBBeforePoint = MemoText(SwitchBefore);
    node.SwitchGPIBAfterPoint = MemoText(SwitchAfter);
}

QString TExternalSwitchingPage::SelectedSwitch() const { return Selected(Switches); }
QString TExternalSwitchingPage::SelectedDefaultSet() const { return Selected(DefaultSets); }
