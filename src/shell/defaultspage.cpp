/*
 * An editor page for the default sets in DefaultSets.ini under the data path: set names on the
 * left, the chosen set's fields on the right. Every operation opens a fresh TDefaultSets on the
 * file. Showing the page reloads the list of names, and choosing a name loads that set into the
 * fields. Apply validates the fields, writes them as a set and saves; Delete erases the set named
 * in the name field and saves. After a save the list is rebuilt and its top item made current,
 * which reloads that set into the fields.
 */
#include "tavlo/defaultspage.h"

#include <QDir>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include "tavlo/defaultsets.h"
#include "tavlo/folders.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

TDefaultsPage::TDefaultsPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetDefaults"));
    auto* layout = new QHBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    layout->addWidget(splitter);

    Sets = new QTreeWidget(splitter);
    Sets->setObjectName(QStringLiteral("TreeViewDefaults"));
    Sets->setAccessibleName(QStringLiteral("Default sets"));
    Sets->setHeaderHidden(true);
    Sets->setRootIsDecorated(false);
    splitter->addWidget(Sets);

    auto* right = new QWidget(splitter);
    auto* rightLayout = new QVBoxLayout(right);
    // Kept so AddGroup can append groups after the button row.
    FRightLayout = rightLayout;
    auto* form = new QFormLayout;
    QLabel* label = nullptr;
    SetName = MakeEdit(QStringLiteral("Set name"), &label, right);
    form->addRow(label, SetName);
    auto* folderRow = new QHBoxLayout;
    HomeFolder = new QLabel(right);
    HomeFolder->setAccessibleName(QStringLiteral("Home folder"));
    Dir = MakeButton(QStringLiteral("Dir"), right);
    folderRow->addWidget(HomeFolder, 1);
    folderRow->addWidget(Dir);
    form->addRow(QStringLiteral("Home folder"), folderRow);
    Details = MakeMemo(QStringLiteral("Details"), right);
    Details->setMaximumHeight(90);
    form->addRow(QStringLiteral("Details"), Details);
    rightLayout->addLayout(form);

    QGroupBox* geometry = MakeGroup(QStringLiteral("Sample geometry"), right);
    auto* geometryForm = new QFormLayout(geometry);
    CorrectForGeometry = MakeCheckBox(QStringLiteral("Correct impedance values for geometry"), geometry);
    geometryForm->addRow(CorrectForGeometry);
    Area = MakeEdit(QStringLiteral("Area"), &label, geometry);
    geometryForm->addRow(label, Area);
    Thickness = MakeEdit(QStringLiteral("Thickness"), &label, geometry);
    geometryForm->addRow(label, Thickness);
    Density = MakeEdit(QStringLiteral("Density"), &label, geometry);
    geometryForm->addRow(label, Density);
    rightLayout->addWidget(geometry);

    QGroupBox* switching = MakeGroup(QStringLiteral("GPIB to the switching instrument"), right);
    auto* switchingLayout = new QVBoxLayout(switching);
    switchingLayout->addWidget(new QLabel(QStringLiteral("Switching commands before measurement"), switching));
    SwitchingBefore = MakeMemo(QStringLiteral("Switching commands before measurement"), switching);
    switchingLayout->addWidget(SwitchingBefore);
    switchingLayout->addWidget(new QLabel(QStringLiteral("Switching commands after measurement"), switching));
    SwitchingAfter = MakeMemo(QStringLiteral("Switching commands after measurement"), switching);
    switchingLayout->addWidget(SwitchingAfter);
    rightLayout->addWidget(switching, 1);

    auto* buttons = new QHBoxLayout;
    ApplyChanges = MakeButton(QStringLiteral("Apply changes"), right);
    DeleteSet = MakeButton(QStringLiteral("Delete set"), right);
    Deselect = MakeButton(QStringLiteral("Deselect"), right);
    buttons->addWidget(ApplyChanges);
    buttons->addWidget(DeleteSet);
    buttons->addWidget(Deselect);
    buttons->addStretch();
    rightLayout->addLayout(buttons);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 3);

    // A null current item leaves the fields as they are.
    connect(Sets, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            ShowSet(item->text(0));
    });
    connect(Dir, &QPushButton::clicked, this, &TDefaultsPage::ChooseHomeFolder);
    connect(ApplyChanges, &QPushButton::clicked, this, &TDefaultsPage::ApplySet);
    connect(DeleteSet, &QPushButton::clicked, this, &TDefaultsPage::DeleteCurrentSet);
    // Clears only the selection; the current item and the fields are unchanged.
    connect(Deselect, &QPushButton::clicked, Sets, &QTreeWidget::clearSelection);
    ClearFields();
}

void TDefaultsPage::AddGroup(QWidget* group) { FRightLayout->addWidget(group); }

QString TDefaultsPage::Path() const { return DataPath(QStringLiteral("Defaults/DefaultSets.ini")); }

void TDefaultsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Reloads on every show, so changes to the file made while the page was hidden appear.
    UpdateDefaults();
}

void TDefaultsPage::UpdateDefaults() {
    // Blocking signals stops the clearing and inserting from firing currentItemChanged, and so
    // ShowSet, for each item.
    const QSignalBlocker blocker(Sets);
    Sets->clear();
    TDefaultSets sets(Path());
    sets.Load(); // errors are ignored: the list stays empty
    // Each section goes to the top, so the list shows the file's sets in reverse order.
    for (const QString& name : sets.Names())
        Sets->insertTopLevelItem(0, new QTreeWidgetItem(QStringList(name)));
}

void TDefaultsPage::ClearFields() {
    // The numeric edits are then reset to 1, the same value TDefaultSets reads for a missing
    // number.
    for (QLineEdit* e : {SetName, Area, Thickness, Density})
        e->clear();
    HomeFolder->clear();
    Details->clear();
    SwitchingBefore->clear();
    SwitchingAfter->clear();
    CorrectForGeometry->setChecked(false);
    Area->setText(NumberText(1));
    Thickness->setText(NumberText(1));
    Density->setText(NumberText(1));
}

void TDefaultsPage::ShowSet(const QString& name) {
    TDefaultSets sets(Path());
    TDefaultSet set;
    // A missing file, an unknown name or an unreadable number all clear every field.
    if (!sets.Load() || !sets.Read(name, set)) {
        ClearFields();
        return;
    }
    SetName->setText(set.Name);
    HomeFolder->setText(set.Directory);
    Details->setPlainText(set.Info);
    CorrectForGeometry->setChecked(set.CorrectForGeometry);
    Area->setText(NumberText(set.Area));
    Thickness->setText(NumberText(set.Thickness));
    Density->setText(NumberText(set.Density));
    SwitchingBefore->setPlainText(set.SwitchingBefore);
    SwitchingAfter->setPlainText(set.SwitchingAfter);
}

void TDefaultsPage::ChooseHomeFolder() {
    const QString folder = UserInteraction().SelectFolder(QStringLiteral("Home folder"), QDir::rootPath());
    if (!folder.isEmpty())
        HomeFolder->setText(folder);
}

bool TDefaultsPage::ApplySet() {
    TDefaultSet set;
    // Surrounding spaces are dropped; an existing name has its section overwritten.
    set.Name = SetName->text().trimmed();
    if (set.Name.isEmpty()) {
        UserInteraction().ShowMessage(QStringLiteral("A default set needs a name (\"Set name\")."));
        return false;
    }
    set.Directory = HomeFolder->text();
    set.Info = Details->toPlainText();
    set.CorrectForGeometry = CorrectForGeometry->isChecked();
    // Stops at the first edit that does not parse, before anything is written to the file.
    for (auto [edit, target] : {std::pair{Area, &set.Area}, std::pair{Thickness, &set.Thickness},
                                std::pair{Density, &set.Density}}) {
        if (!ReadNumber(edit, *target)) {
            UserInteraction().ShowMessage(QStringLiteral("'") + edit->text() +
                                          QStringLiteral("' is not a valid number for \"") +
                                          edit->accessibleName() +
                                          QStringLiteral("\". The set has not been changed."));
            return false;
        }
    }
    set.SwitchingBefore = SwitchingBefore->toPlainText();
    set.SwitchingAfter = SwitchingAfter->toPlainText();
    TDefaultSets sets(Path());
    // A failed load leaves an empty ini, so the saved file then holds only this set.
    sets.Load();
    sets.Write(set);
    if (!sets.Save()) {
        UserInteraction().ShowMessage(QStringLiteral("The file ") + Path() +
                                      QStringLiteral(" could not be written."));
        return false;
    }
    // After the rebuild the top item is the file's last section, which need not be the set just
    // written.
    UpdateDefaults();
    Sets->setFocus();
    // Signals are no longer blocked here, so this fires currentItemChanged and loads that set into
    // the fields.
    if (Sets->topLevelItemCount() > 0)
        Sets->setCurrentItem(Sets->topLevelItem(0));
    return true;
}

bool TDefaultsPage::DeleteCurrentSet() {
    TDefaultSets sets(Path());
    sets.Load();
    // Uses the name field rather than the selected list item. The file is saved even when no
    // section has that name.
    sets.Erase(SetName->text().trimmed());
    if (!sets.Save()) {
        UserInteraction().ShowMessage(QStringLiteral("The file ") + Path() +
                                      QStringLiteral(" could not be written."));
        return false;
    }
    UpdateDefaults();
    Sets->setFocus();
    if (Sets->topLevelItemCount() > 0)
        Sets->setCurrentItem(Sets->topLevelItem(0));
    else
        ClearFields();
    return true;
}
