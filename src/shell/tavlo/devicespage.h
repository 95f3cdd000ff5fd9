#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTreeWidget>
#include <QWidget>

class TTavloSession;

// "Devices": the read-only device tree, search, validation, setup files, the info panel of
// the selected device and the log memo.
class TDevicesPage : public QWidget {
    Q_OBJECT
public:
    explicit TDevicesPage(TTavloSession& session, QWidget* parent = nullptr);

    QTreeWidget* Tree;
    QPushButton* Search;
    QPushButton* Validate;
    QPushButton* Save;
    QPushButton* Load;
    QCheckBox* Validated;
    QLabel* SetupID;
    QLabel* Info;
    QPlainTextEdit* Memo;

    // The buttons' operations. While a search or validation runs the window takes no other
    // command; a search offers "Stop search", which ends it at its next step.
    bool SearchDevices();
    // Unattended (--validate): information boxes go to the log and the status bar.
    bool ValidateDevices(bool unattended = false);
    void SaveSetup();
    void LoadSetup();
    // The window that is disabled while device work runs.
    void SetBlockedWindow(QWidget* window) { FWindow = window; }
    // The progress dialog of the running search or validation, or null.
    QProgressDialog* Progress() const { return FProgress; }

signals:
    void DeviceWorkStarted();
    void DeviceWorkFinished();

private:
    void RebuildTree();
    void ShowState();
    void ShowInfo();
    template <class F> bool RunDeviceWork(const QString& caption, bool stoppable, F work);

    TTavloSession& FSession;
    QWidget* FWindow = nullptr;
    QProgressDialog* FProgress = nullptr;
    int FShownCount = -1;
};
