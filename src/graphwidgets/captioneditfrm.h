#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TRtCaptionEdit;
class TRtColorPickCombo;
class TRtFont;
class TRtRichLabel;

// The rich-caption editor window ("Edit Caption"): a caption edit with a formatting toolbar,
// a sample label that shows the caption as it will be drawn, its plain text and its code.
class TCaptionEditFrm : public QDialog {
    Q_OBJECT
public:
    explicit TCaptionEditFrm(QWidget* parent = nullptr);

    // Opens the window modally with caption in its edit (the sample text when caption is
    // empty), drawn with the base font when one is given. On "Ok" the sample label's caption
    // replaces caption and true comes back; "Cancel" changes nothing.
    static bool Edit(QWidget* parent, QString& caption, const TRtFont* font = nullptr);

    // Shows caption (when not empty) and the base font of the edited object.
    void SetCaption(const QString& caption);
    void SetBaseFont(const TRtFont& font);

    TRtCaptionEdit* const CaptionEdit;
    TRtRichLabel* const Sample;
    QLabel* const PlainTextLabel;
    QLabel* const CodeLabel;
    QToolButton* const BoldButton;
    QToolButton* const ItalicButton;
    QToolButton* const UnderlineButton;
    QToolButton* const StrikeoutButton;
    QToolButton* const SubscriptButton;
    QToolButton* const SuperscriptButton;
    TRtColorPickCombo* const ColorCombo;
    QLineEdit* const Symbols;
    QPushButton* const OkButton;
    QPushButton* const CancelButton;

    // The design text of the edit.
    static const QString SampleText;

private:
    // The sample label, plain text and code follow the edit.
    void CaptionEditChange();
    // The buttons' down state and the colour follow the selection.
    void SelectionChange();
};
