#pragma once

#include "rtcaptionedit.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "tavlo/rtgraph.h"
class TRtIntegerEdit;

// "Graph settings": title, its font size and the grids of the selected graph.
class TGraphSettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit TGraphSettingsPage(QWidget* parent = nullptr);

    QCheckBox* TitleVisible;
    TRtCaptionEdit* Caption;
    QPushButton* Script;
    TRtIntegerEdit* FontSize;
    QCheckBox* GridMajor;
    QCheckBox* GridMinor;
    QCheckBox* LegendVisible;

    // Shows the graph's settings; the control changes this causes write nothing.
    void Fill(TRtGraph2D* graph);
    TRtGraph2D* Graph() const { return FGraph; }
    // Writes every control to the graph.
    void UpdateGraph();

signals:
    // The graph's tree text after a write.
    void TreeTextChanged(TRtGraph2D* graph, const QString& text);

private:
    QPointer<TRtGraph2D> FGraph;
    bool FFilling = false;
};
