#pragma once

#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

class TMeasurement;
class TTavloSession;

// "Measurement data": the measurement data table of the selected measurement in a fixed-pitch
// memo, rebuilt whenever the page is shown or shows another measurement.
class TMeasurementDataPage : public QWidget {
    Q_OBJECT
public:
    explicit TMeasurementDataPage(TTavloSession& session, QWidget* parent = nullptr);

    QPlainTextEdit* Memo;

    // The measurement to show (null: none); the table follows at once when the page is shown.
    void SetMeasurement(TMeasurement* measurement);
    TMeasurement* Measurement() const;
    // Rebuilds the table.
    void Refill();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPointer<TMeasurement> FMeasurement;
};
