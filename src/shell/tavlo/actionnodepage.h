#pragma once

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QWidget>

class TDeviceTree;
class TMeasurementNode;
class TNumberEdit;

// "8. Action node settings": what an action node sets, and on which instrument.
class TActionNodePage : public QWidget {
    Q_OBJECT
public:
    TActionNodePage(const TDeviceTree& devices, QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    bool Check(QString& error) const;
    void Store(TMeasurementNode& node) const;
    // "Furnace", "GPIB", "Flow" or "COM".
    QString AUType() const;
    // Chooses a type: lists its targets and shows only its group.
    void ChooseType(int index);
    QString SelectedTarget() const;
    // Raises ".AF2" "Max" below 1 to 1 (a ramp rate of 0 heats at full power).
    void EnforceRampMinimum();

    QList<QRadioButton*> TypeButtons; // "Furnace", "GPIB instrument", "Mass flow controller", "Broadcast to COM"
    QButtonGroup* TypeGroup;
    QListWidget* Targets;
    QGroupBox* FurnaceGroup;
    QLineEdit* AF1;
    TNumberEdit* AF1Max;
    QLineEdit* AF2;
    TNumberEdit* AF2Max;
    QGroupBox* GPIBGroup;
    QLineEdit* AG[3];
    TNumberEdit* AGMax[3];
    QLineEdit* AGFormat[3];
    QPlainTextEdit* GPIBCode;
    QGroupBox* FlowGroup;
    QLineEdit* AM1;
    TNumberEdit* AM1Max;
    QGroupBox* BroadcastGroup;
    QLineEdit* ComPort;
    QLineEdit* BroadcastExpression;
    QLineEdit* NumberFormat;
    QPlainTextEdit* StaticBinary;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QList<TNumberEdit*> Numbers() const;
    const TDeviceTree& FDevices;
    int FType = -1;
};
