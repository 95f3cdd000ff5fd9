/*
 * Builds the About tab: a label with the file version, a selectable label with the current data
 * folder, a link that opens a version check page in the browser, and a button to pick a new data
 * folder. The link goes to VersionCheckUrl. The button runs ResetDataLocationClick, which stores
 * the chosen folder as a setting, loads it back as the active data folder and refreshes the label
 * through ShowDataLocation.
 */
#include "tavlo/aboutpage.h"

#include <QDesktopServices>
#include <QDir>
#include <QFormLayout>
#include <QUrlQuery>
#include <QVBoxLayout>

#include "tavlo/folders.h"
#include "tavlo/settingsstore.h"
#include "tavlo/startup.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

TAboutPage::TAboutPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetAbout"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    const QString version = FileVersionText();
    // An empty version text is shown as "Unknown", and VersionCheckUrl then sends that label text
    // as it stands.
    FileVersion = new QLabel(version.isEmpty() ? QStringLiteral("Unknown") : version, this);
    FileVersion->setAccessibleName(QStringLiteral("File version:"));
    form->addRow(QStringLiteral("File version:"), FileVersion);
    DataLocation = new QLabel(this);
    DataLocation->setAccessibleName(QStringLiteral("Data save location:"));
    DataLocation->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QStringLiteral("Data save location:"), DataLocation);
    layout->addLayout(form);
    CheckForUpdates = new QLabel(QStringLiteral("<a href=\"check\">Click to check for updates</a>"), this);
    CheckForUpdates->setAccessibleName(QStringLiteral("Click to check for updates"));
    CheckForUpdates->setCursor(Qt::PointingHandCursor);
    layout->addWidget(CheckForUpdates);
    ResetDataLocation = MakeButton(QStringLiteral("Reset Data Location"), this);
    layout->addWidget(ResetDataLocation, 0, Qt::AlignLeft);
    layout->addStretch();

    connect(CheckForUpdates, &QLabel::linkActivated, this,
            [this] { QDesktopServices::openUrl(VersionCheckUrl()); });
    connect(ResetDataLocation, &QPushButton::clicked, this, &TAboutPage::ResetDataLocationClick);
    ShowDataLocation();
}

void TAboutPage::ShowDataLocation() { DataLocation->setText(DataFolder()); }

// Gives WebHost() + "/tavloversion.php?cur=<version label>&loc=<program folder>", with QUrlQuery
// encoding both values.
QUrl TAboutPage::VersionCheckUrl() const {
    QUrl url(WebHost() + QStringLiteral("/tavloversion.php"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("cur"), FileVersion->text());
    query.addQueryItem(QStringLiteral("loc"), ProgramFolder());
    url.setQuery(query);
    return url;
}

void TAboutPage::ResetDataLocationClick() {
    const QString programFolder = ProgramFolder();
    UserInteraction().ShowMessage(NoDataLocationMessage(programFolder));
    const QString title = QStringLiteral("Select a folder to save the data to");
    QString folder = UserInteraction().SelectFolder(title, programFolder);
    // Cancelling the first folder dialog does not abort: the program folder is used instead and
    // must still pass the write check below.
    if (folder.isEmpty())
        folder = programFolder;
    while (!IsFolderWritable(folder)) {
        UserInteraction().ShowMessage(NotWritableMessage(folder));
        const QString chosen = UserInteraction().SelectFolder(title, folder);
        if (chosen.isEmpty())
            return; // cancelled: the data folder stays as it was
        folder = chosen;
    }
    // The setting name depends on the program folder. The data folder is taken from ReadSetting
    // rather than from folder, so it matches the stored, cleaned path.
    const QString name = DataFolderSettingName(programFolder);
    WriteSetting(name, QDir::cleanPath(folder));
    SetDataFolder(ReadSetting(name));
    ShowDataLocation();
}
