#include "tavlo/graphsettingspage.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <cmath>

#include "captioneditfrm.h"
#include "rtintegeredit.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphtree.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtgraph.h"
#include "tavlo/widgethelpers.h"

TGraphSettingsPage::TGraphSettingsPage(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Graph settings"));
    auto* layout = new QVBoxLayout(this);

    QGroupBox* title = MakeGroup(QStringLiteral("Title"), this);
    auto* titleLayout = new QGridLayout(title);
    TitleVisible = MakeCheckBox(QStringLiteral("Visible"), title);
    Caption = new TRtCaptionEdit(title);
    Caption->setFixedHeight(48);
    Caption->setAccessibleName(QStringLiteral("Title"));
    Script = MakeButton(QStringLiteral("Script"), title);
    FontSize = new TRtIntegerEdit(title);
    FontSize->setAccessibleName(QStringLiteral("Font size"));
    FontSize->SetMinValue(1);
    FontSize->SetMaxValue(200);
    auto* sizeLabel = new QLabel(QStringLiteral("Font size"), title);
    sizeLabel->setBuddy(FontSize);
    titleLayout->addWidget(TitleVisible, 0, 0);
    titleLayout->addWidget(Script, 0, 1);
    titleLayout->addWidget(Caption, 1, 0, 1, 2);
    titleLayout->addWidget(sizeLabel, 2, 0);
    titleLayout->addWidget(FontSize, 2, 1);
    layout->addWidget(title);

    QGroupBox* grid = MakeGroup(QStringLiteral("Grid"), this);
    auto* gridLayout = new QVBoxLayout(grid);
    GridMajor = MakeCheckBox(QStringLiteral("Major"), grid);
    GridMinor = MakeCheckBox(QStringLiteral("Minor"), grid);
    gridLayout->addWidget(GridMajor);
    gridLayout->addWidget(GridMinor);
    layout->addWidget(grid);

    QGroupBox* legend = MakeGroup(QStringLiteral("Legend"), this);
    auto* legendLayout = new QVBoxLayout(legend);
    LegendVisible = MakeCheckBox(QStringLiteral("Visible"), legend);
    legendLayout->addWidget(LegendVisible);
    layout->addWidget(legend);
    layout->addStretch(1);

    for (QCheckBox* box : {TitleVisible, GridMajor, GridMinor, LegendVisible})
        connect(box, &QCheckBox::toggled, this, &TGraphSettingsPage::UpdateGraph);
    connect(Caption, &TRtCaptionEdit::CaptionChanged, this, &TGraphSettingsPage::UpdateGraph);
    connect(FontSize, &TRtIntegerEdit::OnValueChanged, this, &TGraphSettingsPage::UpdateGraph);
    connect(Script, &QPushButton::clicked, this, [this] {
        QString caption = Caption->Caption();
        if (!TCaptionEditFrm::Edit(this, caption, FGraph ? FGraph->CaptionFont : nullptr))
            return;
        Caption->SetCaption(caption);
        UpdateGraph();
    });
}

void TGraphSettingsPage::Fill(TRtGraph2D* graph) {
    FFilling = true;
    FGraph = graph;
    setEnabled(graph != nullptr);
    if (graph) {
        TitleVisible->setChecked(graph->CaptionVisible);
        Caption->SetCaption(graph->Caption);
        FontSize->SetValue(static_cast<int>(std::lround(graph->CaptionFont->Size())));
        GridMajor->setChecked(graph->MajorGridHorizontal->Visible);
        GridMinor->setChecked(graph->MinorGridHorizontal->Visible);
        TRtLegend* legend = LegendOf(*graph);
        LegendVisible->setEnabled(legend != nullptr);
        LegendVisible->setToolTip(legend ? QString() : QStringLiteral("The graph has no legend"));
        LegendVisible->setChecked(legend && legend->IsVisible());
    }
    FFilling = false;
}

void TGraphSettingsPage::UpdateGraph() {
    if (FFilling || !FGraph)
        return;
    TRtGraph2D& g = *FGraph;
    g.CaptionVisible = TitleVisible->isChecked();
    g.Caption = Caption->Caption();
    g.CaptionFont->SetSize(FontSize->Value());
    g.MajorGridHorizontal->Visible = g.MajorGridVertical->Visible = GridMajor->isChecked();
    g.MinorGridHorizontal->Visible = g.MinorGridVertical->Visible = GridMinor->isChecked();
    if (TRtLegend* legend = LegendOf(g))
        legend->SetVisible(LegendVisible->isChecked());
    g.DataAreaFrame->Width = 1;
    g.DataAreaFrame->Visible = true;
    g.Modified();
    emit TreeTextChanged(&g, TGraphTree::GraphText(g));
}
