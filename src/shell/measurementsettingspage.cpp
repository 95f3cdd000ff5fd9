/*
 * Shows and edits a measurement's settings: device setup, active flag, speed limits, sample
 * geometry and file location. Fetch copies a measurement into the widgets, and ApplyTo writes the
 * numbers and the active flag back. The page holds no measurement of its own, so the caller says
 * which one each call refers to. The required device setup and the validation flag come from the
 * session, and they are refreshed on each DevicesChanged signal and on every Fetch. The three tool
 * buttons are public members; this page connects none of them, so whoever owns the page has to
 * wire them.
 */
#include "tavlo/measurementsettingspage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include "tavlo/measurement.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"
#include "tavlo/widgethelpers.h"

TMeasurementSettingsPage::TMeasurementSettingsPage(TTavloSession& session, QWidget* parent)
    : QWidget(parent), FSession(session) {
    setObjectName(QStringLiteral("TabSheetMeasurementSettings"));
    auto* layout = new QVBoxLayout(this);

    QGroupBox* validity = MakeGroup(QStringLiteral("Measurement validity"), this);
    auto* validityForm = new QFormLayout(validity);
    QLabel* label = nullptr;
    AssignedDeviceSetup = MakeEdit(QStringLiteral("Assigned device setup"), &label, validity);
    // Shown only: ApplyTo never writes this field back.
    AssignedDeviceSetup->setReadOnly(true);
    validityForm->addRow(label, AssignedDeviceSetup);
    RequiredDeviceSetup = new QLabel(validity);
    RequiredDeviceSetup->setAccessibleName(QStringLiteral("Required device setup"));
    validityForm->addRow(QStringLiteral("Required device setup"), RequiredDeviceSetup);
    MeasurementActive = MakeCheckBox(QStringLiteral("Measurement is active"), validity);
    validityForm->addRow(MeasurementActive);
    DevicesValidated = MakeCheckBox(QStringLiteral("Devices are validated"), validity);
    // Disabled because it mirrors the session's validation state and is never read back.
    DevicesValidated->setEnabled(false);
    validityForm->addRow(DevicesValidated);
    UpdateToCurrent = MakeButton(QStringLiteral("Update to current"), validity);
    validityForm->addRow(UpdateToCurrent);
    layout->addWidget(validity);

    QGroupBox* speed = MakeGroup(QStringLiteral("Measurement speed"), this);
    auto* speedForm = new QFormLayout(speed);
    FrequencyLimit = MakeEdit(QStringLiteral("Frequency limit (min)"), &label, speed);
    speedForm->addRow(label, FrequencyLimit);
    ImpTimeout = MakeEdit(QStringLiteral("Imp. spectrometer timeout (s)"), &label, speed);
    speedForm->addRow(label, ImpTimeout);
    MultiTimeout = MakeEdit(QStringLiteral("Multimeter timeout (s)"), &label, speed);
    speedForm->addRow(label, MultiTimeout);
    layout->addWidget(speed);

    QGroupBox* geometry = MakeGroup(QStringLiteral("Sample geometry"), this);
    auto* geometryForm = new QFormLayout(geometry);
    SampleArea = MakeEdit(QStringLiteral("Area"), &label, geometry);
    geometryForm->addRow(label, SampleArea);
    SampleThickness = MakeEdit(QStringLiteral("Thickness"), &label, geometry);
    geometryForm->addRow(label, SampleThickness);
    SampleDensity = MakeEdit(QStringLiteral("Density"), &label, geometry);
    geometryForm->addRow(label, SampleDensity);
    layout->addWidget(geometry);

    QGroupBox* info = MakeGroup(
        QStringLiteral("Information (measurements without file location will not get autosaved)"), this);
    auto* infoForm = new QFormLayout(info);
    FileLabel = new QLabel(info);
    FileLabel->setAccessibleName(QStringLiteral("File:"));
    FileLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    FileLabel->setWordWrap(true);
    infoForm->addRow(QStringLiteral("File:"), FileLabel);
    layout->addWidget(info);

    QGroupBox* tools = MakeGroup(QStringLiteral("Tools"), this);
    auto* toolsLayout = new QHBoxLayout(tools);
    ResetMeasurement = MakeButton(QStringLiteral("Reset the measurement"), tools);
    SaveAsTemplate = MakeButton(QStringLiteral("Save as template"), tools);
    toolsLayout->addWidget(ResetMeasurement);
    toolsLayout->addWidget(SaveAsTemplate);
    toolsLayout->addStretch();
    layout->addWidget(tools);
    layout->addStretch();

    connect(&session, &TTavloSession::DevicesChanged, this, &TMeasurementSettingsPage::ShowDevices);
    ShowDevices();
}

void TMeasurementSettingsPage::ShowDevices() {
    // The required setup is the session's current one, shown next to the measurement's assigned
    // setup for comparison.
    RequiredDeviceSetup->setText(FSession.DeviceSetupID());
    DevicesValidated->setChecked(FSession.DevicesValidated());
}

void TMeasurementSettingsPage::Fetch(const TMeasurement* m) {
    ShowDevices();
    // With no measurement, every edit and the file label are emptied and the active box is
    // unchecked; the box's enabled state is left as it was.
    if (!m) {
        for (QLineEdit* edit : {AssignedDeviceSetup, FrequencyLimit, ImpTimeout, MultiTimeout,
                                SampleArea, SampleThickness, SampleDensity})
            edit->clear();
        MeasurementActive->setChecked(false);
        FileLabel->clear();
        return;
    }
    AssignedDeviceSetup->setText(m->DeviceSetup());
    // A template is shown, and kept, inactive.
    MeasurementActive->setChecked(m->Active && !m->Template);
    MeasurementActive->setEnabled(!m->Template);
    FrequencyLimit->setText(NumberText(m->FrequencyLimit));
    ImpTimeout->setText(NumberText(m->ImpTimeout));
    MultiTimeout->setText(NumberText(m->MultiTimeout));
    SampleArea->setText(NumberText(m->SampleArea));
    SampleThickness->setText(NumberText(m->SampleThickness));
    SampleDensity->setText(NumberText(m->SampleDensity));
    FileLabel->setText(m->FileLocation);
}

// All-or-nothing: the six numbers are parsed into a local array first, and the measurement is
// touched only after every field has parsed. A bad field leaves the measurement exactly as it was,
// and the message names that field and its text.
bool TMeasurementSettingsPage::ApplyTo(TMeasurement& m) const {
    struct TField {
        QLineEdit* Edit;
        double* Target;
        const char* Caption;
    };
    double values[6];
    const TField fields[] = {{FrequencyLimit, &values[0], "Frequency limit (min)"},
                             {ImpTimeout, &values[1], "Imp. spectrometer timeout (s)"},
                             {MultiTimeout, &values[2], "Multimeter timeout (s)"},
                             {SampleArea, &values[3], "Area"},
                             {SampleThickness, &values[4], "Thickness"},
                             {SampleDensity, &values[5], "Density"}};
    // Fields are checked top to bottom, so the first bad one is the one reported.
    for (const TField& f : fields) {
        if (!ReadNumber(f.Edit, *f.Target)) {
            UserInteraction().ShowMessage(QStringLiteral("'") + f.Edit->text() +
                                          QStringLiteral("' is not a valid number for \"") +
                                          QLatin1String(f.Caption) +
                                          QStringLiteral("\". Nothing has been changed."));
            return false;
        }
    }
    // A template never becomes active, whatever the box shows.
    m.Active = MeasurementActive->isChecked() && !m.Template;
    m.FrequencyLimit = values[0];
    m.ImpTimeout = values[1];
    m.MultiTimeout = values[2];
    m.SampleArea = values[3];
    m.SampleThickness = values[4];
    // A density of 0 is stored as 1, so entering 0 gives 1 on the next Fetch.
    m.SampleDensity = values[5] == 0 ? 1 : values[5];
    return true;
}
