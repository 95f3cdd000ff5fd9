#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TMeasurementNode;
class TNumberEdit;
class TRtIntegerEdit;

// "3. Instrument commands": the user's commands around a reading, the free GPIB reading and
// the $GPIB1 value.
class TInstrumentCommandsPage : public QWidget {
    Q_OBJECT
public:
    explicit TInstrumentCommandsPage(QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    // The number fields; false with the reason when one is wrong.
    bool Check(QString& error) const;
    void Store(TMeasurementNode& node) const;
    // Fills the fields for a Keithley 2401 sourcing current and reading voltage and current.
    void ApplyK2401Defaults();
    // "Example: " + a number formatted as $GPIB1 is with the two digit fields.
    void UpdateGPIB1Example();

    // The before commands that "K2401: M2-UDC" writes.
    static QString K2401BeforeCommands();
    static QString K2401AfterCommands();

    QPlainTextEdit* Before;
    QPushButton* RestoreBefore;
    QPlainTextEdit* During;
    QPlainTextEdit* After;
    QPushButton* RestoreAfter;
    QCheckBox* Readback;
    QLineEdit* Regexp;
    QLineEdit* GPIB1Expression;
    TNumberEdit* GPIB1Bound;
    TRtIntegerEdit* FractionalDigits;
    TRtIntegerEdit* PowerDigits;
    QLabel* GPIB1Example;
    QPushButton* K2401;
    QLabel* Help;
    QLabel* FreeHelp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
