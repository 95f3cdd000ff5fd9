/*
 * Edits a node's impedance analyser settings: AC voltage, DC bias and its wait time, sweep start
 * and end frequencies, sweep points, a single frequency and the MFIA results ratio. A read-only
 * field shows the geometric sweep step worked out from start, end and points. SetLimits applies
 * bounds to the AC voltage and the three frequency fields, and ClearLimits resets them to
 * 0..KHuge. Fetch, Check and Store move values between the page and a node. The results ratio is
 * shown as the node's MFIARR plus one.
 */
#include "tavlo/analyserpage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "rtintegeredit.h"
#include "tavlo/measurementnode.h"
#include "tavlo/nodefields.h"
#include "tavlo/numformat.h"
#include "tavlo/widgethelpers.h"

namespace {
const char* const KHelp =
    "<p><b>AC voltage</b>: the Hioki 3522-50 applies it as Vrms (found by trial); the manuals of the "
    "HP 4192A and the Solartron 1260 do not say whether it is rms or peak; the Novocontrol Alpha "
    "applies Vrms.</p>"
    "<p><b>DC bias</b>: the Hioki 3522-50 needs an external source for it; the HP 4192A does not "
    "support it; the Novocontrol Alpha needs the IAC command above &plusmn;4 V; the Solartron 1260 "
    "can apply it. The program limits neither bias nor current. The bias wait time is the pause "
    "between applying the bias and measuring.</p>"
    "<p>An IS sweep divides the frequency range into its points geometrically: every frequency is "
    "the one before times the frequency step. All analysers are used in volts mode.</p>"
    "<p><b>MFIA</b>: several readings are taken and one is accepted once two of them differ by "
    "less than the <b>Results ratio</b> (1.5 allows 50 % difference, 1.001 allows 0.1 %). The "
    "test is made on the real and on the imaginary part; one of them passing is enough.</p>";

// Used as the open upper bound for limits.
const double KHuge = std::numeric_limits<double>::max();
} // namespace

TAnalyserPage::TAnalyserPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("TabSheetAnalyser"));
    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    QLabel* label = nullptr;
    // Creates a labelled number edit with a default value and adds it as a form row. label is
    // filled by MakeNumberEdit.
    auto number = [&](const char* caption, double value) {
        TNumberEdit* edit = MakeNumberEdit(QLatin1String(caption), &label, this);
        edit->SetValue(value);
        form->addRow(label, edit);
        return edit;
    };
    ACVoltage = number("AC voltage", 0.1);
    DCBias = number("DC Bias (V)", 0);
    BiasWait = number("Bias wait time (s)", 0);
    // Keeps the wait time non-negative.
    BiasWait->SetLimits(0, KHuge);
    StartHz = number("Frequency start (Hz)", 1000000);
    EndHz = number("Frequency end (Hz)", 1);
    // Point counts are limited to 2..1000, so SweepStep never sees fewer than 2 from this field.
    SweepPoints = MakeIntegerEdit(QStringLiteral("Sweep points"), 2, 1000, &label, this);
    SweepPoints->SetValue(10);
    form->addRow(label, SweepPoints);
    Step = MakeEdit(QStringLiteral("Frequency step"), &label, this);
    Step->setReadOnly(true);
    form->addRow(label, Step);
    Frequency = number("Frequency (Hz)", 10000);
    left->addLayout(form);

    QGroupBox* mfia = MakeGroup(QStringLiteral("MFIA integration"), this);
    auto* mfiaForm = new QFormLayout(mfia);
    mfiaForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    ResultsRatio = MakeNumberEdit(QStringLiteral("Results ratio"), &label, mfia);
    // The ratio cannot go below 1. The default 1.001 allows 0.1 % difference between readings.
    ResultsRatio->SetLimits(1, KHuge);
    ResultsRatio->SetValue(1.001);
    mfiaForm->addRow(label, ResultsRatio);
    left->addWidget(mfia);
    left->addStretch();
    layout->addLayout(left, 2);
    Step->setMinimumWidth(160);
    Help = MakeHelpText(QStringLiteral("IC and IS node parameters help"), QLatin1String(KHelp), this);
    Help->setAlignment(Qt::AlignTop);
    layout->addWidget(Help, 3);
    // Starts with frequency and AC voltage bounds of 0 to KHuge until SetLimits narrows them.
    ClearLimits();

    connect(EndHz, &QLineEdit::textChanged, this, &TAnalyserPage::UpdateStep);
    connect(SweepPoints, &TRtIntegerEdit::OnValueChanged, this, &TAnalyserPage::UpdateStep);
    // Shows the step for the default values: 1 MHz to 1 Hz over 10 points.
    UpdateStep();
}

QList<TNumberEdit*> TAnalyserPage::Numbers() const {
    return {ACVoltage, DCBias, BiasWait, StartHz, EndHz, Frequency, ResultsRatio};
}

// Returns (end/start)^(1/(points-1)). For example, 1000000 Hz to 1 Hz over 10 points gives
// (1e-6)^(1/9), about 0.2154, so each frequency is the one before times 0.2154. A zero frequency
// or fewer than two points gives 0, meaning no step.
double TAnalyserPage::SweepStep(double startHz, double endHz, int points) {
    if (startHz == 0 || endHz == 0 || points <= 1)
        return 0;
    return std::pow(endHz / startHz, 1.0 / (points - 1));
}

void TAnalyserPage::UpdateStep() {
    double start = 0;
    double end = 0;
    // An unreadable start or end clears the field. A zero step leaves the field's previous text as
    // it was.
    if (!StartHz->Read(start) || !EndHz->Read(end)) {
        Step->clear();
        return;
    }
    const double step = SweepStep(start, end, SweepPoints->Value());
    if (step != 0)
        Step->setText(FloatToStr(step));
}

void TAnalyserPage::SetLimits(double acMin, double acMax, double frequencyMin, double frequencyMax,
                              bool clamp) {
    // clamp is passed on unchanged. One frequency range applies to start, end and the single
    // frequency alike.
    ACVoltage->SetLimits(acMin, acMax, clamp);
    for (TNumberEdit* edit : {StartHz, EndHz, Frequency})
        edit->SetLimits(frequencyMin, frequencyMax, clamp);
}

void TAnalyserPage::ClearLimits(bool clamp) { SetLimits(0, KHuge, 0, KHuge, clamp); }

void TAnalyserPage::Fetch(const TMeasurementNode& node) {
    ACVoltage->SetValue(node.ACVoltage);
    DCBias->SetValue(node.DCBias);
    BiasWait->SetValue(node.DCBiasWait);
    StartHz->SetValue(node.SweepStartHz);
    EndHz->SetValue(node.SweepEndHz);
    SweepPoints->SetValue(node.SweepPoints);
    // A zero frequency in the node is shown as 10000 Hz.
    Frequency->SetValue(node.Frequency == 0 ? 10000 : node.Frequency);
    // The node stores the ratio minus one, so a stored 0.001 is shown as 1.001. Store subtracts
    // the one again.
    ResultsRatio->SetValue(node.MFIARR + 1);
    UpdateStep();
}

bool TAnalyserPage::Check(QString& error) const {
    double value = 0;
    for (TNumberEdit* edit : Numbers())
        if (!edit->Read(value, &error))
            return false;
    return true;
}

void TAnalyserPage::Store(TMeasurementNode& node) const {
    ACVoltage->Read(node.ACVoltage);
    DCBias->Read(node.DCBias);
    BiasWait->Read(node.DCBiasWait);
    StartHz->Read(node.SweepStartHz);
    EndHz->Read(node.SweepEndHz);
    node.SweepPoints = SweepPoints->Value();
    // The node's step is overwritten only when it is non-zero, so a zero start or end keeps the
    // earlier SweepStep.
    if (const double step = SweepStep(node.SweepStartHz, node.SweepEndHz, node.SweepPoints); step != 0)
        node.SweepStep = step;
    Frequency->Read(node.Frequency);
    double ratio = 0;
    // MFIARR is written only when the ratio field reads as a number.
    if (ResultsRatio->Read(ratio))
        node.MFIARR = ratio - 1;
}
