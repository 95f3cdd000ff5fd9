#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TDeviceTree;
class TMeasurementNode;

// "5. External switching": the switching instrument, its commands and the default sets.
class TExternalSwitchingPage : public QWidget {
    Q_OBJECT
public:
    TExternalSwitchingPage(const TDeviceTree& devices, QWidget* parent = nullptr);

    // Lists the switching instruments ("U-role" devices) of the device tree.
    void FillSwitches();
    // Selects the node's switch, shows its commands and lists the default sets.
    void Fetch(const TMeasurementNode& node);
    void Store(TMeasurementNode& node) const;
    // The sections of the default sets file, last first, selecting the node's set.
    void FillDefaultSets(const QString& selected);
    QString SelectedSwitch() const;
    QString SelectedDefaultSet() const;

    QListWidget* Switches;
    QPlainTextEdit* SwitchBefore;
    QPlainTextEdit* SwitchAfter;
    QGroupBox* DefaultsGroup;
    QListWidget* DefaultSets;
    QPushButton* ApplyDefaultSet;
    QPlainTextEdit* ExecutionOrder;

private:
    const TDeviceTree& FDevices;
};
