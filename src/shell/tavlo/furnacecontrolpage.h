#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

class TMeasurementNode;
class TRtIntegerEdit;

// "9. Furnace Control": the temperature segment program of an ET node.
class TFurnaceControlPage : public QWidget {
    Q_OBJECT
public:
    explicit TFurnaceControlPage(QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    void Store(TMeasurementNode& node) const;
    // Appends "time setpoint ramp" as a new line of the program.
    void AddSegment();
    // Removes the program's last line, if any.
    void DeleteLastSegment();

    QPlainTextEdit* Program;
    TRtIntegerEdit* Time;
    TRtIntegerEdit* RampRate;
    TRtIntegerEdit* Setpoint;
    QPushButton* AddSegmentButton;
    QPushButton* DeleteSegmentButton;
    QLineEdit* ThisNodeFAM;
    QLineEdit* LastExecutedLine;
    QPushButton* ResetCounter;
    QLabel* Help;
};
