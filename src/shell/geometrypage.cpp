/*
 * Edits a measurement node's sample-geometry correction and offers a test calculation. When the
 * correction is ticked, values are multiplied by area, divided by thickness and divided by the
 * square of density, as the help panel describes. Corrected holds that formula, and Calculate
 * applies it to the Test input. Fetch and Store copy the check box and the three numbers between
 * the page and the node. Check reports the first geometry field that does not parse.
 */
#include "tavlo/geometrypage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"
#include "tavlo/numformat.h"
#include "tavlo/widgethelpers.h"

namespace {
const char* const KHelp =
    "<p>With <b>Apply correction</b> ticked, the values of IC and IS nodes (and of GPIB instrument "
    "nodes) are corrected before they are stored as the node's raw data:</p>"
    "<p>&nbsp;&nbsp;new value = old value &times; area &divide; thickness &divide; density&sup2;</p>"
    "<p>Area and thickness must be in matching units (cm&sup2; and cm, say). Density is the "
    "fraction of full density (0.99 for 99 %); 0 or 1 leaves it out.</p>"
    "<p>Example: a sample of 99 % density, area 2 cm&sup2; and thickness 1 cm measured at 5 ohm "
    "gives 5 &times; 2 &divide; 1 &divide; (0.99 &times; 0.99) = 10.203 ohm cm.</p>"
    "<p><b>The correction cannot be undone</b>: the stored values are corrected ones, so do not "
    "change these values in the middle of a measurement.</p>";
} // namespace

TGeometryPage::TGeometryPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetGeometry"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    ApplyCorrection = MakeCheckBox(QStringLiteral("Apply correction"), this);
    left->addWidget(ApplyCorrection);
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLabel* label = nullptr;
    // Each pair holds the address of a member pointer and its caption, so one loop creates, limits
    // to 0..1000, zeroes and adds all three edits.
    for (auto [edit, caption] : {std::pair{&Area, "Area"}, std::pair{&Thickness, "Thickness or distance"},
                                 std::pair{&Density, "Density"}}) {
        *edit = MakeNumberEdit(QLatin1String(caption), &label, this);
        (*edit)->SetLimits(0, 1000);
        (*edit)->SetValue(0);
        form->addRow(label, *edit);
    }
    left->addLayout(form);

    QGroupBox* test = MakeGroup(QStringLiteral("Test"), this);
    auto* testForm = new QFormLayout(test);
    testForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    InputValue = MakeNumberEdit(QStringLiteral("Input value"), &label, test);
    // The test input starts at 1, so pressing Calculate at once shows the bare factor: area over
    // thickness over density squared.
    InputValue->SetValue(1);
    testForm->addRow(label, InputValue);
    CalculateButton = MakeButton(QStringLiteral("Calculate"), test);
    testForm->addRow(CalculateButton);
    Result = MakeEdit(QStringLiteral("Corrected for geometry"), &label, test);
    Result->setReadOnly(true);
    testForm->addRow(label, Result);
    testForm->addRow(new QLabel(
        QStringLiteral("Result = Measured aka. Input value * Area / Thickness / Density^2"), test));
    left->addWidget(test);
    left->addStretch();
    layout->addLayout(left);
    Help = MakeHelpText(QStringLiteral("Geometry help"), QLatin1String(KHelp), this);
    Help->setAlignment(Qt::AlignTop);
    layout->addWidget(Help, 1);
    connect(CalculateButton, &QPushButton::clicked, this, &TGeometryPage::Calculate);
}

// A density of 0 is treated as 1, i.e. left out. With value 5, area 2, thickness 1 and density
// 0.99, the result is 5 * 2 / 1 / 0.9801 = 10.203. A thickness of 0 is not caught here; Calculate
// rejects it before calling.
double TGeometryPage::Corrected(double value, double area, double thickness, double density) {
    const double d = density == 0 ? 1 : density;
    return value * area / thickness / (d * d);
}

void TGeometryPage::Calculate() {
    double value = 0, area = 0, thickness = 0, density = 0;
    QString error;
    // The reads short-circuit, so the error shown comes from the first edit that fails and later
    // edits are not read.
    if (!InputValue->Read(value, &error) || !Area->Read(area, &error) ||
        !Thickness->Read(thickness, &error) || !Density->Read(density, &error)) {
        Result->setText(error);
        return;
    }
    // Zero thickness would divide by zero in Corrected, so it is reported instead of computed.
    if (thickness == 0) {
        Result->setText(QStringLiteral("Thickness or distance is 0: no result."));
        return;
    }
    Result->setText(FloatToStr(Corrected(value, area, thickness, density)));
}

void TGeometryPage::Fetch(const TMeasurementNode& node) {
    ApplyCorrection->setChecked(node.SampleCorrect);
    Area->SetValue(node.SampleArea);
    Thickness->SetValue(node.SampeThickness);
    Density->SetValue(node.SampleDensity);
}

// Reads the three geometry edits into one scratch value only to learn whether they parse; the test
// input is not checked.
bool TGeometryPage::Check(QString& error) const {
    double value = 0;
    return Area->Read(value, &error) && Thickness->Read(value, &error) && Density->Read(value, &error);
}

void TGeometryPage::Store(TMeasurementNode& node) const {
    node.SampleCorrect = ApplyCorrection->isChecked();
    // Read results are not checked here, so Check is where a bad entry gets reported.
    Area->Read(node.SampleArea);
    Thickness->Read(node.SampeThickness);
    Density->Read(node.SampleDensity);
    // A density of 0 is stored as 1, matching how Corrected treats 0.
    if (node.SampleDensity == 0)
        node.SampleDensity = 1;
}
