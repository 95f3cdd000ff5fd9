#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QRadioButton>
#include <QWidget>

class TMeasurementNode;

// "4. Switching": how the sample is connected to the instrument.
class TSwitchingPage : public QWidget {
    Q_OBJECT
public:
    explicit TSwitchingPage(QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    // "Direct", "Manual" or "Switch"; empty when none is chosen.
    QString Connection() const;

    QRadioButton* Direct;
    QRadioButton* Manual;
    QRadioButton* External;
    QButtonGroup* Group;
    QLabel* Help;
};
