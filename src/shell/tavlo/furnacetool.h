#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QWidget>

class TTavloSession;

// "Furnace tool": reads and writes the operational, PID and configuration registers of the
// Eurotherm controllers of the device tree. Values are whole numbers; what is written is
// rounded, halves to the even neighbour.
class TFurnaceTool : public QWidget {
    Q_OBJECT
public:
    explicit TFurnaceTool(TTavloSession& session, QWidget* parent = nullptr);

    QListWidget* Furnaces;
    // Operational.
    QLineEdit* Temperature;
    QLineEdit* TargetSetpoint;
    QLineEdit* CurrentSetpoint;
    QLineEdit* RampRate;
    QLineEdit* SetpointHighLimit;
    QPushButton* ReadOperational;
    QPushButton* WriteOperational;
    // PID.
    QLineEdit* ProportionalP;
    QLineEdit* IntegralI;
    QLineEdit* DerivateD;
    QPushButton* ReadPid;
    QPushButton* WritePid;
    // Configuration.
    QLineEdit* TimerType;
    QLineEdit* RampUnit;
    QPushButton* ReadConfiguration;
    QPushButton* WriteConfiguration;
    QLabel* Note;

    // The "Eurotherm" devices of the tree.
    void RefreshDevices();
    void ReadOperationalValues();
    void WriteOperationalValues();
    void ReadPidValues();
    void WritePidValues();
    void ReadConfigurationValues();
    void WriteConfigurationValues();

protected:
    // Showing the tool lists the furnaces and zeroes the operational fields.
    void showEvent(QShowEvent* event) override;

private:
    // The validated state and a chosen furnace; false after the message. action is "read" or
    // "write".
    bool CanTalk(const QString& action, QString& line);
    // The rounded whole numbers of the fields; false after a message naming the field.
    bool WholeNumbers(const QList<QLineEdit*>& fields, int low, int high, QList<int>& values);
    void Failed(const QString& what, const QByteArray& status);

    TTavloSession& FSession;
};
