/*
 * Edits one graph axis through radio buttons, check boxes and line edits. Fill copies an axis into
 * the controls while FFilling holds back their handlers. After that, every user change calls
 * UpdateAxis, which writes the whole page back into the axis, marks the axis and its graph
 * modified and emits the new tree text. Range fields show plain numbers, or dates under DateTime
 * scaling; AxisDateTimeText writes those dates and ReadAxisDateTime reads them, both counting days
 * from KDayZero with the time of day as a fraction.
 */
#include "tavlo/axissettingspage.h"

#include <QButtonGroup>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "rtintegeredit.h"
#include "tavlo/graphtree.h"
#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/captiongroup.h"
#include "tavlo/widgethelpers.h"

namespace {
// Day zero of axis date values: 0.0 is midnight at the start of this date.
const QDate KDayZero(1899, 12, 30);
const QString KDateTimeFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

QRadioButton* Radio(const QString& caption, QWidget* parent, QButtonGroup* group) {
    auto* button = new QRadioButton(caption, parent);
    button->setAccessibleName(caption);
    // The group makes its buttons mutually exclusive, so turning one on also turns another off.
    group->addButton(button);
    return button;
}

// UpdateAxis applies this to both axis fonts every time, so any other name, style or fill colour
// is replaced.
void SetPlainBlackArial(TRtFont& font) {
    font.SetName(QStringLiteral("Arial"));
    font.SetStyle({});
    font.SetFillColor(RtColors::Black);
}
} // namespace

// Splits days into whole days after KDayZero and a fraction rounded to milliseconds. For example,
// 1.5 gives 1899-12-31 12:00:00 and -0.25 gives 1899-12-29 18:00:00. Infinite and NaN values are
// shown as numbers.
QString AxisDateTimeText(double days) {
    if (!std::isfinite(days))
        return FloatToStr(days);
    const double whole = std::floor(days);
    const qint64 ms = std::llround((days - whole) * 86400000.0);
    const QDateTime t(KDayZero.addDays(static_cast<qint64>(whole)), QTime(0, 0));
    return t.addMSecs(ms).toString(KDateTimeFormat);
}

// Accepts the full format or a date alone, which is taken as midnight; for example, "1900-01-01"
// gives 2.0. On failure it returns false and leaves days unchanged.
bool ReadAxisDateTime(const QString& text, double& days) {
    const QString trimmed = text.trimmed();
    QDateTime t = QDateTime::fromString(trimmed, KDateTimeFormat);
    if (!t.isValid())
        t = QDateTime(QDate::fromString(trimmed, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    if (!t.isValid())
        return false;
    days = static_cast<double>(KDayZero.daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
    return true;
}

TAxisSettingsPage::TAxisSettingsPage(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Axis settings"));
    auto* layout = new QVBoxLayout(this);

    QGroupBox* position = MakeGroup(QStringLiteral("Position"), this);
    auto* positionLayout = new QHBoxLayout(position);
    auto* positions = new QButtonGroup(this);
    // Fill picks the button by indexing this Bottom, Left, Top, Right order with axis->Position(),
    // so the order must stay as it is.
    PositionBottom = Radio(QStringLiteral("Bottom"), position, positions);
    PositionLeft = Radio(QStringLiteral("Left"), position, positions);
    PositionTop = Radio(QStringLiteral("Top"), position, positions);
    PositionRight = Radio(QStringLiteral("Right"), position, positions);
    for (QRadioButton* b : {PositionBottom, PositionLeft, PositionTop, PositionRight})
        positionLayout->addWidget(b);
    layout->addWidget(position);

    QGroupBox* range = MakeGroup(QStringLiteral("Range"), this);
    auto* rangeLayout = new QGridLayout(range);
    Autorange = MakeCheckBox(QStringLiteral("Autorange"), range);
    QLabel* minLabel = nullptr;
    QLabel* maxLabel = nullptr;
    Min = MakeEdit(QStringLiteral("Min"), &minLabel, range);
    Max = MakeEdit(QStringLiteral("Max"), &maxLabel, range);
    Reversed = MakeCheckBox(QStringLiteral("Reversed"), range);
    rangeLayout->addWidget(Autorange, 0, 0);
    rangeLayout->addWidget(Reversed, 0, 1);
    rangeLayout->addWidget(minLabel, 1, 0);
    rangeLayout->addWidget(Min, 1, 1);
    rangeLayout->addWidget(maxLabel, 2, 0);
    rangeLayout->addWidget(Max, 2, 1);
    layout->addWidget(range);

    const TCaptionGroup title = MakeCaptionGroup({QStringLiteral("Title"), QStringLiteral("Title")}, this);
    TitleVisible = title.Visible;
    Caption = title.Caption;
    Script = title.Script;
    FontSize = title.FontSize;
    layout->addWidget(title.Group);

    QGroupBox* scaling = MakeGroup(QStringLiteral("Scaling"), this);
    auto* scalingLayout = new QHBoxLayout(scaling);
    auto* scalings = new QButtonGroup(this);
    ScalingNormal = Radio(QStringLiteral("Normal"), scaling, scalings);
    ScalingLog = Radio(QStringLiteral("Log"), scaling, scalings);
    ScalingLogEE = Radio(QStringLiteral("LogEE"), scaling, scalings);
    ScalingDateTime = Radio(QStringLiteral("DateTime"), scaling, scalings);
    for (QRadioButton* b : {ScalingNormal, ScalingLog, ScalingLogEE, ScalingDateTime})
        scalingLayout->addWidget(b);
    layout->addWidget(scaling);

    QGroupBox* density = MakeGroup(QStringLiteral("Scale density"), this);
    auto* densityLayout = new QHBoxLayout(density);
    QLabel* ratioLabel = nullptr;
    Ratio = MakeEdit(QStringLiteral("Ratio"), &ratioLabel, density);
    densityLayout->addWidget(ratioLabel);
    densityLayout->addWidget(Ratio);
    layout->addWidget(density);
    layout->addStretch(1);

    // buttonToggled also fires for the button being turned off; only the one turned on updates, so
    // each switch updates once.
    connect(positions, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on)
            UpdateAxis();
    });
    connect(scalings, &QButtonGroup::buttonToggled, this, [this](QAbstractButton*, bool on) {
        if (on)
            UpdateAxis();
    });
    for (QCheckBox* box : {Autorange, Reversed, TitleVisible})
        connect(box, &QCheckBox::toggled, this, &TAxisSettingsPage::UpdateAxis);
    // textEdited fires only for typing, not for setText, so Fill and ShowRange do not reach
    // UpdateAxis through it.
    for (QLineEdit* edit : {Min, Max, Ratio})
        connect(edit, &QLineEdit::textEdited, this, &TAxisSettingsPage::UpdateAxis);
    connect(FontSize, &TRtIntegerEdit::OnValueChanged, this, &TAxisSettingsPage::UpdateAxis);
    connect(Caption, &TRtCaptionEdit::CaptionChanged, this, &TAxisSettingsPage::UpdateAxis);
    // The script dialog gets the caption font of the current axis, or null when no axis is shown.
    ConnectScript(
        this, title, [this]() -> const TRtFont* { return FAxis ? FAxis->CaptionFont : nullptr; },
        [this] { UpdateAxis(); });
}

void TAxisSettingsPage::MarkField(QLineEdit* edit, bool valid, const QString& expected) {
    // A bad field is only coloured and given a tooltip; UpdateAxis keeps the axis's old value for
    // it.
    edit->setStyleSheet(valid ? QString() : QStringLiteral("QLineEdit { background: #ffc8c8; }"));
    edit->setToolTip(valid ? QString() : QStringLiteral("Not ") + expected + QStringLiteral("; the value is kept"));
}

void TAxisSettingsPage::ShowRange() {
    // Set here so that ReadRangeField parses the fields in the same form they were filled in.
    FRangeAsDateTime = FAxis && FAxis->Scaling == TRtAxis::DateTime;
    auto text = [this](double v) { return FRangeAsDateTime ? AxisDateTimeText(v) : NumberText(v); };
    Min->setText(FAxis ? text(FAxis->Start) : QString());
    Max->setText(FAxis ? text(FAxis->Stop) : QString());
    MarkField(Min, true, {});
    MarkField(Max, true, {});
    // The fields are disabled under Autorange, because their values are not used then.
    Min->setEnabled(!Autorange->isChecked());
    Max->setEnabled(!Autorange->isChecked());
}

void TAxisSettingsPage::Fill(TRtAxis* axis) {
    // Holds back UpdateAxis while the controls are set; otherwise each setter would write a
    // half-filled page back into the axis.
    FFilling = true;
    FAxis = axis;
    // With no axis, the page is disabled and its controls keep what they last showed.
    setEnabled(axis != nullptr);
    if (axis) {
        QRadioButton* positions[] = {PositionBottom, PositionLeft, PositionTop, PositionRight};
        positions[axis->Position()]->setChecked(true);
        // Only StopEnd is tested here; UpdateAxis always sets both ends together.
        Autorange->setChecked(axis->StopEnd == TRtAxis::AutoRange);
        Reversed->setChecked(axis->Twisted);
        TitleVisible->setChecked(axis->CaptionVisible);
        Caption->SetCaption(axis->Caption);
        FontSize->SetValue(static_cast<int>(std::lround(axis->CaptionFont->Size())));
        switch (axis->Scaling) {
        case TRtAxis::Log: ScalingLog->setChecked(true); break;
        case TRtAxis::LogEE: ScalingLogEE->setChecked(true); break;
        case TRtAxis::DateTime: ScalingDateTime->setChecked(true); break;
        default: ScalingNormal->setChecked(true); break;
        }
        Ratio->setText(NumberText(axis->LabelDistanceFactor));
        MarkField(Ratio, true, {});
        ShowRange();
    }
    FFilling = false;
}

bool TAxisSettingsPage::ReadRangeField(QLineEdit* edit, double& value) {
    const bool ok = FRangeAsDateTime ? ReadAxisDateTime(edit->text(), value) : ReadNumber(edit, value);
    MarkField(edit, ok, FRangeAsDateTime ? QStringLiteral("a date-time (yyyy-mm-dd hh:mm:ss)")
                                         : QStringLiteral("a number"));
    return ok;
}

void TAxisSettingsPage::UpdateAxis() {
    // Does nothing while filling or when there is no axis.
    if (FFilling || !FAxis)
        return;
    TRtAxis& a = *FAxis;
    if (PositionBottom->isChecked())
        a.SetPosition(TRtAxis::Bottom);
    else if (PositionLeft->isChecked())
        a.SetPosition(TRtAxis::Left);
    else if (PositionTop->isChecked())
        a.SetPosition(TRtAxis::Top);
    else if (PositionRight->isChecked())
        a.SetPosition(TRtAxis::Right);
    if (Autorange->isChecked()) {
        a.StartEnd = a.StopEnd = TRtAxis::AutoRange;
    } else {
        // Each field that does not parse keeps its old end. For example, Min "abc" with Max "10"
        // leaves Start unchanged, sets Stop to 10 and fixes both ends.
        double start = a.Start, stop = a.Stop;
        const bool startOk = ReadRangeField(Min, start);
        const bool stopOk = ReadRangeField(Max, stop);
        if (startOk)
            a.Start = start;
        if (stopOk)
            a.Stop = stop;
        a.StartEnd = a.StopEnd = TRtAxis::Fixed;
    }
    Min->setEnabled(!Autorange->isChecked());
    Max->setEnabled(!Autorange->isChecked());
    a.Twisted = Reversed->isChecked();
    a.CaptionVisible = TitleVisible->isChecked();
    a.Caption = Caption->Caption();
    a.CaptionFont->SetSize(FontSize->Value());
    // The range above was read in the form of the old scaling; before lets the change be detected
    // below.
    const TRtAxis::TScaling before = a.Scaling;
    if (ScalingNormal->isChecked())
        a.Scaling = TRtAxis::Normal;
    else if (ScalingLog->isChecked())
        a.Scaling = TRtAxis::Log;
    else if (ScalingLogEE->isChecked())
        a.Scaling = TRtAxis::LogEE;
    else if (ScalingDateTime->isChecked())
        a.Scaling = TRtAxis::DateTime;
    double ratio = 0;
    // A ratio of zero or less is rejected, like text that does not parse.
    const bool ratioOk = ReadNumber(Ratio, ratio) && ratio > 0;
    MarkField(Ratio, ratioOk, QStringLiteral("a positive number"));
    if (ratioOk)
        a.LabelDistanceFactor = static_cast<float>(ratio);
    // Value distance and tick length are reset to 0 on every update.
    a.DistanceValuesAxis = 0;
    a.TickLength = 0;
    SetPlainBlackArial(*a.CaptionFont);
    SetPlainBlackArial(*a.Font);
    // Only a change to or from DateTime changes the text form; for example, Start 1.5 becomes
    // "1899-12-31 12:00:00" after a switch to DateTime.
    if (a.Scaling != before && (before == TRtAxis::DateTime || a.Scaling == TRtAxis::DateTime)) {
        // The range fields change their form with the scaling.
        FFilling = true;
        ShowRange();
        FFilling = false;
    }
    // The axis and its graph are marked modified first, and then the tree label is refreshed from
    // the new values.
    a.Modified();
    if (TRtGraph2D* graph = a.Graph())
        graph->Modified();
    emit TreeTextChanged(&a, TGraphTree::AxisText(a));
}
