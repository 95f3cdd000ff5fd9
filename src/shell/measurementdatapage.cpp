/*
 * Shows the text that MakeMeasurementData builds for one measurement, in a read-only, unwrapped,
 * fixed-pitch memo. The text is rebuilt only while the page is visible. SetMeasurement, and the
 * session's MeasurementChanged signal for that same measurement, refill the memo at once when it
 * is shown. Otherwise showEvent refills it when the page next appears.
 */
#include "tavlo/measurementdatapage.h"

#include <QFontDatabase>
#include <QShowEvent>
#include <QVBoxLayout>

#include "tavlo/datapages.h"
#include "tavlo/measurement.h"
#include "tavlo/session.h"
#include "tavlo/widgethelpers.h"

TMeasurementDataPage::TMeasurementDataPage(TTavloSession& session, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetMeasurementData"));
    setAccessibleName(QStringLiteral("Measurement data"));
    auto* layout = new QVBoxLayout(this);
    Memo = MakeMemo(QStringLiteral("Measurement data"), this);
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo->setFont(FixedPitchFont());
    layout->addWidget(Memo);
    connect(&session, &TTavloSession::MeasurementChanged, this, [this](TMeasurement* m) {
        if (m == FMeasurement && isVisible())
            Refill();
    });
}

void TMeasurementDataPage::SetMeasurement(TMeasurement* measurement) {
    FMeasurement = measurement;
    if (isVisible())
        Refill();
}

TMeasurement* TMeasurementDataPage::Measurement() const { return FMeasurement; }

void TMeasurementDataPage::Refill() {
    // A null measurement leaves the memo empty.
    if (!FMeasurement) {
        Memo->clear();
        return;
    }
    Memo->setPlainText(MakeMeasurementData(*FMeasurement).join(u'\n'));
}

void TMeasurementDataPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Not when the window merely comes back from being minimised.
    if (!event->spontaneous())
        Refill();
}
