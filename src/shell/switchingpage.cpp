/*
 * Builds the switching page: three exclusive radio buttons above a help text. Fetch checks the
 * button for a node's connection text and Connection turns the checked button back into text.
 * "Manual" and "Switch" round-trip, while any other text, empty included, comes back as "Direct".
 */
#include "tavlo/switchingpage.h"

#include <QVBoxLayout>

#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"

namespace {
const char* const KHelp =
    "<p><b>No switching or Internal switching</b>: the sample is wired straight to the instrument. "
    "Choose this also for instruments that switch internally with a switch board of their "
    "own.</p>"
    "<p><b>Manual switching</b>: before the node runs, the program pauses and asks you to change "
    "the cables; it goes on once you confirm.</p>"
    "<p><b>External switching</b>: a separate switching instrument connects the sample; its "
    "commands are set on page 5.</p>"
    "<p>Any switching adds one step before and one step after the node.</p>";

QRadioButton* Radio(const QString& caption, QWidget* parent) {
    auto* button = new QRadioButton(caption, parent);
    // The caption doubles as the accessible name, so assistive technology reads the same words.
    button->setAccessibleName(caption);
    return button;
}
} // namespace

TSwitchingPage::TSwitchingPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetSwitching"));
    auto* layout = new QVBoxLayout(this);
    Direct = Radio(QStringLiteral("No switching or Internal switching"), this);
    Manual = Radio(QStringLiteral("Manual switching"), this);
    External = Radio(QStringLiteral("External switching"), this);
    Group = new QButtonGroup(this);
    // The group makes the three buttons exclusive; the layout shows them in this order above the
    // help.
    for (QRadioButton* button : {Direct, Manual, External}) {
        Group->addButton(button);
        layout->addWidget(button);
    }
    Help = MakeHelpText(QStringLiteral("Switching help"), QLatin1String(KHelp), this);
    layout->addWidget(Help);
    layout->addStretch();
}

void TSwitchingPage::Fetch(const TMeasurementNode& node) {
    // An exclusive group will not let its checked button be unchecked, so exclusivity is dropped
    // while every button is cleared.
    Group->setExclusive(false);
    for (QAbstractButton* button : Group->buttons())
        button->setChecked(false);
    Group->setExclusive(true);
    // A node without a connection runs without switching, and is shown so.
    if (node.Connection == QLatin1String("Manual"))
        Manual->setChecked(true);
    else if (node.Connection == QLatin1String("Switch"))
        External->setChecked(true);
    else
        Direct->setChecked(true);
}

QString TSwitchingPage::Connection() const {
    if (Direct->isChecked())
        return QStringLiteral("Direct");
    if (Manual->isChecked())
        return QStringLiteral("Manual");
    if (External->isChecked())
        return QStringLiteral("Switch");
    // Empty only while no button is checked, as before the first Fetch.
    return QString();
}
