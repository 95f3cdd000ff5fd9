/*
 * Builds the caption editor dialog and keeps its parts in step with the caption edit. Text changes
 * in the edit go through CaptionEditChange to the sample label, the plain-text line and the code
 * line. Cursor, selection and format changes go through SelectionChange to the toolbar's checked
 * states and the colour combo. Toolbar clicks toggle the matching style of the edit's selection
 * and then resync the buttons. Edit runs the whole cycle modally: it sets the base font, then the
 * caption, and on acceptance reads the result back from the sample label.
 */
#include "captioneditfrm.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "rtcaptionedit.h"
#include "rtcolorpickcombo.h"
#include "rtrichlabel.h"

// Markup shown until a caption is set. Each backslash code toggles a style, so it reads as "Exam"
// plain, "ple" bold, " H" plain, "2" subscript and "0" plain.
const QString TCaptionEditFrm::SampleText = QStringLiteral("Exam\\bple\\b H\\-2\\-0");

namespace {

// Makes one checkable toolbar button. shape adjusts the button's own font so its glyph previews
// the style. The click alone does not decide the down state: the click handlers call
// SelectionChange, which sets it from the edit's actual format.
QToolButton* StyleButton(const QString& glyph, const QString& caption, QWidget* parent,
                         void (*shape)(QFont&)) {
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setToolTip(caption);
    b->setAccessibleName(caption);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);  // the selection in the edit stays
    QFont f = b->font();
    shape(f);
    b->setFont(f);
    b->setMinimumWidth(28);
    return b;
}

// Read-only, selectable, word-wrapped label for the plain-text and code lines. The plain-text
// format keeps markup characters such as "<" from being taken as HTML.
QLabel* TextLabel(QWidget* parent) {
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
}

} // namespace

// Every widget is built in the initializer list because the members are const pointers. The
// subscript and superscript buttons leave their font unchanged, since their glyphs already show
// the style. Sample starts without a parent.
TCaptionEditFrm::TCaptionEditFrm(QWidget* parent)
    : QDialog(parent),
      CaptionEdit(new TRtCaptionEdit(this)),
      Sample(new TRtRichLabel),
      PlainTextLabel(TextLabel(this)),
      CodeLabel(TextLabel(this)),
      BoldButton(StyleButton(QStringLiteral("B"), QStringLiteral("Bold Style"), this,
                             [](QFont& f) { f.setBold(true); })),
      ItalicButton(StyleButton(QStringLiteral("I"), QStringLiteral("Italic Style"), this,
                               [](QFont& f) { f.setItalic(true); })),
      UnderlineButton(StyleButton(QStringLiteral("U"), QStringLiteral("Underline Style"), this,
                                  [](QFont& f) { f.setUnderline(true); })),
      StrikeoutButton(StyleButton(QStringLiteral("S"), QStringLiteral("Strikeout Style"), this,
                                  [](QFont& f) { f.setStrikeOut(true); })),
      SubscriptButton(StyleButton(QStringLiteral("x\u2082"), QStringLiteral("Subscript Style"), this,
                                  [](QFont&) {})),
      SuperscriptButton(StyleButton(QStringLiteral("x\u00B2"), QStringLiteral("Superscript Style"),
                                    this, [](QFont&) {})),
      ColorCombo(new TRtColorPickCombo(this)),
      Symbols(new QLineEdit(this)),
      OkButton(new QPushButton(QStringLiteral("Ok"), this)),
      CancelButton(new QPushButton(QStringLiteral("Cancel"), this)) {
    setWindowTitle(QStringLiteral("Edit Caption"));
    setObjectName(QStringLiteral("CaptionEditFrm"));
    resize(560, 420);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(2);
    // The buttons go in toolbar order. The colour combo follows after a gap, and the stretch
    // pushes all of them to the left.
    for (QToolButton* b : {BoldButton, ItalicButton, UnderlineButton, StrikeoutButton,
                           SubscriptButton, SuperscriptButton})
        toolbar->addWidget(b);
    ColorCombo->setToolTip(QStringLiteral("Color of selection"));
    ColorCombo->setAccessibleName(QStringLiteral("Color of selection"));
    ColorCombo->SetDialogTitle(QStringLiteral("Color of selection"));
    // Like the style buttons, the combo takes no focus, so the caption edit keeps it.
    ColorCombo->setFocusPolicy(Qt::NoFocus);
    toolbar->addSpacing(8);
    toolbar->addWidget(ColorCombo);
    toolbar->addStretch(1);

    CaptionEdit->setToolTip(QStringLiteral("Enter caption - Multiple lines allowed"));
    CaptionEdit->setAccessibleName(QStringLiteral("Caption"));
    CaptionEdit->setMinimumHeight(90);

    // The sample on white, as on a graph.
    auto* sampleFrame = new QFrame(this);
    sampleFrame->setFrameShape(QFrame::StyledPanel);
    sampleFrame->setAutoFillBackground(true);
    QPalette white = sampleFrame->palette();
    white.setColor(QPalette::Window, Qt::white);
    sampleFrame->setPalette(white);
    sampleFrame->setMinimumHeight(70);
    auto* sampleLayout = new QHBoxLayout(sampleFrame);
    // The parentless label joins the white frame here, centred between two stretches.
    Sample->setParent(sampleFrame);
    Sample->setAccessibleDescription(QStringLiteral("Sample"));
    sampleLayout->addStretch(1);
    sampleLayout->addWidget(Sample, 0, Qt::AlignVCenter);
    sampleLayout->addStretch(1);

    Symbols->setReadOnly(true);
    // A read-only line of characters the user can copy into the caption by hand. Nothing inserts
    // them automatically.
    Symbols->setText(QStringLiteral("\u0391\u0392\u0393\u0394\u0395\u0396\u0397\u0398\u0399\u039A\u039B"
                                    "\u039C\u039D\u039E\u039F\u03A0\u03A1\u03A3\u03A4\u03A5\u03A6\u03A7"
                                    "\u03A8\u03A9 \u03B1\u03B2\u03B3\u03B4\u03B5\u03B6\u03B7\u03B8\u03B9"
                                    "\u03BA\u03BB\u03BC\u03BD\u03BE\u03BF\u03C0\u03C1\u03C2\u03C3\u03C4"
                                    "\u03C5\u03C6\u03C7\u03C8\u03C9"));
    Symbols->setToolTip(QStringLiteral("Symbols bin, copypaste to your caption."));
    Symbols->setAccessibleName(QStringLiteral("Symbols bin, copypaste to your caption."));
    auto* symbolsLabel = new QLabel(QStringLiteral("Symbols bin, copypaste to your caption."), this);
    symbolsLabel->setBuddy(Symbols);

    auto* info = new QFormLayout;
    auto* plainCaption = new QLabel(QStringLiteral("Plain text:"), this);
    auto* codeCaption = new QLabel(QStringLiteral("Caption code:"), this);
    PlainTextLabel->setAccessibleName(QStringLiteral("Plain text"));
    CodeLabel->setAccessibleName(QStringLiteral("Caption code"));
    info->addRow(plainCaption, PlainTextLabel);
    info->addRow(codeCaption, CodeLabel);

    OkButton->setAccessibleName(QStringLiteral("Ok"));
    CancelButton->setAccessibleName(QStringLiteral("Cancel"));
    // No button is default or auto-default, so pressing Enter never triggers Ok or Cancel.
    OkButton->setDefault(false);
    OkButton->setAutoDefault(false);
    CancelButton->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OkButton);
    buttons->addWidget(CancelButton);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(toolbar);
    // When the dialog grows, the edit gets twice the stretch of the sample frame. The other rows
    // keep their natural height.
    layout->addWidget(CaptionEdit, 2);
    layout->addWidget(sampleFrame, 1);
    layout->addLayout(info);
    layout->addWidget(symbolsLabel);
    layout->addWidget(Symbols);
    layout->addLayout(buttons);

    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // The edit emits CaptionChanged after each recorded change and each undo or redo restore, so
    // the sample follows typing, formatting and history. The next three signals keep the toolbar
    // in step with the caret and selection.
    connect(CaptionEdit, &TRtCaptionEdit::CaptionChanged, this, &TCaptionEditFrm::CaptionEditChange);
    connect(CaptionEdit, &QTextEdit::cursorPositionChanged, this, &TCaptionEditFrm::SelectionChange);
    connect(CaptionEdit, &QTextEdit::selectionChanged, this, &TCaptionEditFrm::SelectionChange);
    connect(CaptionEdit, &QTextEdit::currentCharFormatChanged, this, &TCaptionEditFrm::SelectionChange);

    // Each button toggles from the edit's present state, not from its own checked state, then
    // SelectionChange sets the button back to what the edit reports. With a mixed selection, that
    // state is read from the first selected character.
    connect(BoldButton, &QToolButton::clicked, this, [this] { CaptionEdit->SetBold(!CaptionEdit->Bold()); SelectionChange(); });
    connect(ItalicButton, &QToolButton::clicked, this, [this] { CaptionEdit->SetItalic(!CaptionEdit->Italic()); SelectionChange(); });
    connect(UnderlineButton, &QToolButton::clicked, this, [this] { CaptionEdit->SetUnderline(!CaptionEdit->Underline()); SelectionChange(); });
    connect(StrikeoutButton, &QToolButton::clicked, this, [this] { CaptionEdit->SetStrikeout(!CaptionEdit->Strikeout()); SelectionChange(); });
    connect(SubscriptButton, &QToolButton::clicked, this, [this] { CaptionEdit->SetSubscript(!CaptionEdit->Subscript()); SelectionChange(); });
    connect(SuperscriptButton, &QToolButton::clicked, this, [this] { CaptionEdit->SetSuperscript(!CaptionEdit->Superscript()); SelectionChange(); });
    // The combo's colour goes to the selection, or to the typing format when nothing is selected.
    // No resync follows, since the combo already shows that colour.
    connect(ColorCombo, &TRtColorPickCombo::OnChanged, this,
            [this] { CaptionEdit->SetSelColor(QColor::fromRgba(ColorCombo->ActiveColor())); });

    // The sample text is loaded first so the dialog never opens empty; SetCaption leaves it in
    // place when given an empty caption.
    CaptionEdit->SetCaption(SampleText);
    CaptionEditChange();
    SelectionChange();
}

void TCaptionEditFrm::SetCaption(const QString& caption) {
    // An empty caption keeps whatever the edit holds, which from the constructor is SampleText.
    if (caption.isEmpty())
        return;
    CaptionEdit->SetCaption(caption);
    CaptionEditChange();
    SelectionChange();
}

// Both the sample and the edit take the base font. The text lines and buttons are refreshed
// afterwards.
void TCaptionEditFrm::SetBaseFont(const TRtFont& font) {
    Sample->Font()->Assign(font);
    CaptionEdit->Font()->Assign(font);
    CaptionEditChange();
    SelectionChange();
}

// The sample label is what renders the caption, so its plain text feeds the plain-text line. The
// code line shows the markup, with the problem the edit reports appended in parentheses when there
// is one.
void TCaptionEditFrm::CaptionEditChange() {
    const QString caption = CaptionEdit->Caption();
    Sample->SetCaption(caption);
    PlainTextLabel->setText(Sample->GetPlainText());
    CodeLabel->setText(CaptionEdit->CaptionProblem().isEmpty()
                           ? caption
                           : caption + QStringLiteral("\n(") + CaptionEdit->CaptionProblem() + u')');
}

void TCaptionEditFrm::SelectionChange() {
    // Each button mirrors the edit's state for the first selected character, or for typing at the
    // caret.
    const std::pair<QToolButton*, bool> states[] = {
        {BoldButton, CaptionEdit->Bold()},           {ItalicButton, CaptionEdit->Italic()},
        {UnderlineButton, CaptionEdit->Underline()}, {StrikeoutButton, CaptionEdit->Strikeout()},
        {SubscriptButton, CaptionEdit->Subscript()}, {SuperscriptButton, CaptionEdit->Superscript()},
    };
    for (const auto& [button, down] : states)
        button->setChecked(down);
    ColorCombo->SetActiveColor(CaptionEdit->SelColor().rgba());
}

// The base font is set before the caption so the caption is parsed against it. The result comes
// from the sample, which CaptionEditChange keeps equal to the edit's caption.
bool TCaptionEditFrm::Edit(QWidget* parent, QString& caption, const TRtFont* font) {
    TCaptionEditFrm window(parent);
    if (font)
        window.SetBaseFont(*font);
    window.SetCaption(caption);
    // The window lives on the stack. exec blocks until Ok (accept) or Cancel (reject), and caption
    // is written only on acceptance.
    if (window.exec() != QDialog::Accepted)
        return false;
    caption = window.Sample->Caption();
    return true;
}
