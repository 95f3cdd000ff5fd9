#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

class TMeasurement;
class TTavloSession;

// "Measurement settings": validity, speed, file and the tools of one measurement.
class TMeasurementSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TMeasurementSettingsPage(TTavloSession& session, QWidget* parent = nullptr);

    // FetchMeasurementData: shows the measurement (null clears the page).
    void Fetch(const TMeasurement* measurement);
    // Writes the controls to the measurement; false with a message when a number is wrong.
    bool ApplyTo(TMeasurement& measurement) const;

    QLineEdit* AssignedDeviceSetup;
    QLabel* RequiredDeviceSetup;
    QCheckBox* MeasurementActive;
    QCheckBox* DevicesValidated;
    QPushButton* UpdateToCurrent;
    QLineEdit* FrequencyLimit;
    QLineEdit* ImpTimeout;
    QLineEdit* MultiTimeout;
    QLineEdit* SampleArea;
    QLineEdit* SampleThickness;
    QLineEdit* SampleDensity;
    QLabel* FileLabel;
    QPushButton* ResetMeasurement;
    QPushButton* SaveAsTemplate;

private:
    void ShowDevices();
    TTavloSession& FSession;
};
