#pragma once

#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

// "About": file version, data save location, the version check and "Reset Data Location".
class TAboutPage : public QWidget {
    Q_OBJECT
public:
    explicit TAboutPage(QWidget* parent = nullptr);

    QLabel* FileVersion;
    QLabel* DataLocation;
    QLabel* CheckForUpdates;
    QPushButton* ResetDataLocation;

    // The maker's version-check page for this version and program folder.
    QUrl VersionCheckUrl() const;
    // Asks for a new writable data folder and stores it; open measurements keep their paths.
    void ResetDataLocationClick();

private:
    void ShowDataLocation();
};
