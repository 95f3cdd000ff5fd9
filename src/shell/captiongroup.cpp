/*
 * Builds the caption group box that the settings pages share and connects its Script button to the
 * caption dialog. The grid puts Visible and Script on row 0, the caption edit across both columns
 * of row 1 and the optional font size on row 2.
 */
#include "tavlo/captiongroup.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include "captioneditfrm.h"
#include "rtcaptionedit.h"
#include "rtintegeredit.h"
#include "tavlo/widgethelpers.h"

TCaptionGroup MakeCaptionGroup(const TCaptionGroupOptions& options, QWidget* parent) {
    TCaptionGroup g;
    g.Group = MakeGroup(options.Title, parent);
    g.Layout = new QGridLayout(g.Group);
    // Visible and FontSize are created only when the options ask for them.
    if (options.WithVisible) {
        g.Visible = MakeCheckBox(QStringLiteral("Visible"), g.Group);
        g.Layout->addWidget(g.Visible, 0, 0);
    }
    g.Script = MakeButton(QStringLiteral("Script"), g.Group);
    g.Layout->addWidget(g.Script, 0, 1);
    g.Caption = new TRtCaptionEdit(g.Group);
    g.Caption->setFixedHeight(48);
    g.Caption->setAccessibleName(options.CaptionName);
    g.Layout->addWidget(g.Caption, 1, 0, 1, 2);
    if (options.WithFontSize) {
        g.FontSize = new TRtIntegerEdit(g.Group);
        g.FontSize->setAccessibleName(QStringLiteral("Font size"));
        // Font sizes are limited to 1 through 200.
        g.FontSize->SetMinValue(1);
        g.FontSize->SetMaxValue(200);
        auto* sizeLabel = new QLabel(QStringLiteral("Font size"), g.Group);
        sizeLabel->setBuddy(g.FontSize);
        g.Layout->addWidget(sizeLabel, 2, 0);
        g.Layout->addWidget(g.FontSize, 2, 1);
    }
    return g;
}

void ConnectScript(QWidget* page, const TCaptionGroup& group, std::function<const TRtFont*()> font,
                   std::function<void()> applied) {
    TRtCaptionEdit* edit = group.Caption;
    // The dialog edits a copy of the caption, using the font the callback returns at the moment of
    // the click. If the dialog returns false, nothing changes; otherwise the text is written back
    // and applied runs.
    QObject::connect(group.Script, &QPushButton::clicked, page, [page, edit, font, applied] {
        QString caption = edit->Caption();
        if (!TCaptionEditFrm::Edit(page, caption, font()))
            return;
        edit->SetCaption(caption);
        applied();
    });
}
