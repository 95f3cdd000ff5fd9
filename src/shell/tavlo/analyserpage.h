#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

class TMeasurementNode;
class TNumberEdit;
class TRtIntegerEdit;

// "6. IC and IS node parameters": the impedance analyser's settings for single readings and
// sweeps.
class TAnalyserPage : public QWidget {
    Q_OBJECT
public:
    explicit TAnalyserPage(QWidget* parent = nullptr);

    void Fetch(const TMeasurementNode& node);
    bool Check(QString& error) const;
    void Store(TMeasurementNode& node) const;
    // The ratio between neighbouring frequencies of the sweep; 0 when it has none.
    static double SweepStep(double startHz, double endHz, int points);
    // Recomputes "Frequency step" from the fields.
    void UpdateStep();
    // The analyser's ranges: AC voltage and the three frequency fields; without an analyser the
    // fields take any non-negative value.
    // With clamp, values outside the new limits are brought into them; otherwise Check reports them.
    void SetLimits(double acMin, double acMax, double frequencyMin, double frequencyMax, bool clamp = true);
    void ClearLimits(bool clamp = true);

    TNumberEdit* ACVoltage;
    TNumberEdit* DCBias;
    TNumberEdit* BiasWait;
    TNumberEdit* StartHz;
    TNumberEdit* EndHz;
    TRtIntegerEdit* SweepPoints;
    QLineEdit* Step;
    TNumberEdit* Frequency;
    TNumberEdit* ResultsRatio;
    QLabel* Help;

private:
    QList<TNumberEdit*> Numbers() const;
};
