#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TTavloSession;

// "Mass flow": reads and writes the mass-flow controllers of the device tree, Vögtlin
// controllers ("GSC") over Modbus and "ELFLOW" controllers over ProPar on their serial port
// or through the flow server, and reads the alarm bits of a GSC. An ELFLOW's "Target flow"
// is its setpoint item "P(9)": 0 ... 32000 for 0 ... 100 % of its range.
class TMassFlowTool : public QWidget {
    Q_OBJECT
public:
    explicit TMassFlowTool(TTavloSession& session, QWidget* parent = nullptr);

    QListWidget* Controllers;
    QLineEdit* SerialNumber;
    QLineEdit* MeasuredGas;
    QLineEdit* Unit;
    QLineEdit* Range;
    QLineEdit* Totalizer;
    QLineEdit* MeasuredFlow;
    QLineEdit* TargetFlow;
    QComboBox* ActiveGas;
    QPushButton* ReadValues;
    QPushButton* WriteValue;
    QPushButton* ReadAndClear;
    QPlainTextEdit* Alarms;

    // The "MassFlowController" devices of the tree.
    void RefreshDevices();
    void ReadControllerValues();
    void WriteControllerValue();
    // "Read and clear": the alarm bits of a GSC in the memo.
    void ReadAlarms();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Choosing a controller empties the fields.
    void ControllerChosen();
    // The chosen controller's line; false after the message.
    bool ChosenController(const QString& action, QString& line);
    void ReadGsc(const QString& port, int address);
    void ReadElflow(int channel);
    void ReadSerialElflow(const QString& port, int node);
    void WriteGsc(const QString& port, int address);
    void WriteElflow(int channel);
    void WriteSerialElflow(const QString& port, int node);

    TTavloSession& FSession;
};
