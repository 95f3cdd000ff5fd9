/*
 * Edits the graph-level settings of one TRtGraph2D: the title caption, its script and font size,
 * the major and minor grid and the legend visibility. Fill loads a graph into the widgets while
 * FFilling is set, so the widgets' change signals do not write back. Each later change runs
 * UpdateGraph, which writes all the settings into the graph, marks it modified and emits
 * TreeTextChanged with the graph's new tree text.
 */
#include "tavlo/graphsettingspage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QVBoxLayout>

#include <cmath>

#include "rtintegeredit.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphtree.h"
#include "tavlo/rtlegend.h"
#include "tavlo/rtgraph.h"
#include "tavlo/captiongroup.h"
#include "tavlo/widgethelpers.h"

TGraphSettingsPage::TGraphSettingsPage(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("Graph settings"));
    auto* layout = new QVBoxLayout(this);

    // The title group supplies the visible box, caption editor, script control and font size
    // editor kept as members.
    const TCaptionGroup title = MakeCaptionGroup({QStringLiteral("Title"), QStringLiteral("Title")}, this);
    TitleVisible = title.Visible;
    Caption = title.Caption;
    Script = title.Script;
    FontSize = title.FontSize;
    layout->addWidget(title.Group);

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
    // The script control reads the current graph's caption font, or gets null while no graph is
    // loaded.
    ConnectScript(
        this, title, [this]() -> const TRtFont* { return FGraph ? FGraph->CaptionFont : nullptr; },
        [this] { UpdateGraph(); });
}

// A null graph disables the whole page and leaves the widgets showing their previous values.
void TGraphSettingsPage::Fill(TRtGraph2D* graph) {
    FFilling = true;
    FGraph = graph;
    setEnabled(graph != nullptr);
    if (graph) {
        TitleVisible->setChecked(graph->CaptionVisible);
        Caption->SetCaption(graph->Caption);
        FontSize->SetValue(static_cast<int>(std::lround(graph->CaptionFont->Size())));
        // The checkboxes show the horizontal grids only; UpdateGraph writes the same value to both
        // directions.
        GridMajor->setChecked(graph->MajorGridHorizontal->Visible);
        GridMinor->setChecked(graph->MinorGridHorizontal->Visible);
        TRtLegend* legend = LegendOf(*graph);
        // A graph without a legend gets a disabled, unchecked box with a tooltip saying so.
        LegendVisible->setEnabled(legend != nullptr);
        LegendVisible->setToolTip(legend ? QString() : QStringLiteral("The graph has no legend"));
        LegendVisible->setChecked(legend && legend->IsVisible());
    }
    FFilling = false;
}

// Does nothing while Fill is loading values or when no graph is loaded.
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
    // The data area frame is also set to visible with width 1 on every update, whatever it was
    // before.
    g.DataAreaFrame->Width = 1;
    g.DataAreaFrame->Visible = true;
    g.Modified();
    emit TreeTextChanged(&g, TGraphTree::GraphText(g));
}
