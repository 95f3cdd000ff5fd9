#pragma once

#include <QString>

#include <functional>

class QCheckBox;
class QGridLayout;
class QGroupBox;
class QPushButton;
class QWidget;
class TRtCaptionEdit;
class TRtFont;
class TRtIntegerEdit;

// The caption group of the graph editor's settings pages: an optional "Visible" box and
// "Script" in the first row, the rich caption edit below, then, optionally, its font size.
struct TCaptionGroup {
    QGroupBox* Group = nullptr;
    QGridLayout* Layout = nullptr; // row 2 is free without the font size
    QCheckBox* Visible = nullptr;
    TRtCaptionEdit* Caption = nullptr;
    QPushButton* Script = nullptr;
    TRtIntegerEdit* FontSize = nullptr;
};

struct TCaptionGroupOptions {
    QString Title;       // the group's caption
    QString CaptionName; // the caption edit's accessible name
    bool WithVisible = true;
    bool WithFontSize = true;
};

TCaptionGroup MakeCaptionGroup(const TCaptionGroupOptions& options, QWidget* parent);

// "Script" opens the "Edit Caption" window on the edit's caption, drawn in font() (may be
// null); on Ok the edit takes the new caption and applied() runs.
void ConnectScript(QWidget* page, const TCaptionGroup& group, std::function<const TRtFont*()> font,
                   std::function<void()> applied);
