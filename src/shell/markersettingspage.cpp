/*
 * Settings page that edits one label-with-arrow marker: its caption, font size, arrow color with
 * alpha, arrow width from 0 to 50, and visibility. Fill loads a marker into the widgets and
 * enables the page only for a non-null marker; each widget change then runs UpdateMarker, which
 * writes every value back, reparses the caption, repositions the marker and marks its graph
 * modified. FFilling blocks that write-back while Fill is setting the widgets.
 */
#include "tavlo/markersettingspage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "rtcolorpickcombo.h"
#include "rtintegeredit.h"
#include "tavlo/rtgraph.h"
#include "tavlo/captiongroup.h"
#include "tavlo/widgethelpers.h"

TMarkerSettingsPage::TMarkerSettingsPage(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Marker settings"));
    auto* layout = new QVBoxLayout(this);
    const TCaptionGroup title =
        MakeCaptionGroup({QStringLiteral("Caption"), QStringLiteral("Caption"), false}, this);
    Caption = title.Caption;
    Script = title.Script;
    FontSize = title.FontSize;
    layout->addWidget(title.Group);

    QGroupBox* arrow = MakeGroup(QStringLiteral("Arrow"), this);
    auto* arrowLayout = new QGridLayout(arrow);
    Color = new TRtColorPickCombo(arrow);
    Color->setAccessibleName(QStringLiteral("Color"));
    Color->SetEnableAlpha(true);
    auto* colorLabel = new QLabel(QStringLiteral("Color"), arrow);
    colorLabel->setBuddy(Color);
    ArrowWidth = new TRtIntegerEdit(arrow);
    ArrowWidth->setAccessibleName(QStringLiteral("Width"));
    ArrowWidth->SetMinValue(0);
    ArrowWidth->SetMaxValue(50);
    auto* widthLabel = new QLabel(QStringLiteral("Width"), arrow);
    widthLabel->setBuddy(ArrowWidth);
    Visible = MakeCheckBox(QStringLiteral("Visible"), arrow);
    arrowLayout->addWidget(colorLabel, 0, 0);
    arrowLayout->addWidget(Color, 0, 1);
    arrowLayout->addWidget(widthLabel, 1, 0);
    arrowLayout->addWidget(ArrowWidth, 1, 1);
    arrowLayout->addWidget(Visible, 2, 0, 1, 2);
    layout->addWidget(arrow);
    DeleteMarker = MakeButton(QStringLiteral("Delete Marker"), this);
    layout->addWidget(DeleteMarker);
    layout->addStretch(1);

    // Every edit signal triggers a full write-back of all fields, not just the one that changed.
    connect(Caption, &TRtCaptionEdit::CaptionChanged, this, &TMarkerSettingsPage::UpdateMarker);
    connect(FontSize, &TRtIntegerEdit::OnValueChanged, this, &TMarkerSettingsPage::UpdateMarker);
    connect(ArrowWidth, &TRtIntegerEdit::OnValueChanged, this, &TMarkerSettingsPage::UpdateMarker);
    connect(Color, &TRtColorPickCombo::OnChanged, this, &TMarkerSettingsPage::UpdateMarker);
    connect(Visible, &QCheckBox::toggled, this, &TMarkerSettingsPage::UpdateMarker);
    // The font lambda returns null when no marker has been filled.
    ConnectScript(
        this, title, [this]() -> const TRtFont* { return FMarker ? FMarker->Font : nullptr; },
        [this] { UpdateMarker(); });
}

void TMarkerSettingsPage::Fill(TRtLabelWithArrowMarker* marker) {
    // Set before touching the widgets, since their setters can emit the signals connected to
    // UpdateMarker.
    FFilling = true;
    FMarker = marker;
    // A null marker disables the page but leaves the old widget values shown.
    setEnabled(marker != nullptr);
    if (marker) {
        Caption->SetCaption(marker->Caption);
        // lround rounds half away from zero, so a size of 10.5 shows as 11.
        FontSize->SetValue(static_cast<int>(std::lround(marker->Font->Size())));
        Color->SetActiveColor(marker->Line->Color);
        ArrowWidth->SetValue(static_cast<int>(std::lround(marker->Line->Width)));
        Visible->setChecked(marker->Arrow->Visible);
    }
    FFilling = false;
}

void TMarkerSettingsPage::UpdateMarker() {
    if (FFilling || !FMarker)
        return;
    TRtLabelWithArrowMarker& m = *FMarker;
    m.Caption = Caption->Caption();
    m.Font->SetSize(FontSize->Value());
    m.Line->Color = Color->ActiveColor();
    m.Line->Width = static_cast<float>(ArrowWidth->Value());
    m.Arrow->Visible = Visible->isChecked();
    // Runs after caption and font are assigned, so parsing and positioning see the new values.
    m.ParseCaption();
    m.UpdatePosition();
    // Without an owning graph the marker still changes but no modification is signalled.
    if (TRtGraph2D* graph = m.Graph())
        graph->Modified();
}
