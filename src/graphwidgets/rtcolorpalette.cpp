/*
 * Builds the colour palette popup that the whole application shares. One instance is created on
 * first use and freed by a Qt post routine. It lays out 56 computed grid colours, 28 colours
 * looked up by name in the colour table, a custom-colour button and a button that opens the tuning
 * window. Popup records the box that opened the palette and copies that box's colour and caption
 * before placing and showing the window. Every colour button feeds ColorClicked, which either
 * hands the colour to that box and hides, or, with Ctrl, passes it to the tuning window.
 */
#include "rtcolorpalette.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <array>

#include "rtcolortune.h"
#include "tavlo/rtcolortable.h"

namespace {

// Name is both the key looked up in the colour table and the accessible name; Hint becomes the
// tooltip and accessible description.
struct TNamedButton {
    const char* Name;
    const char* Hint;  // nullptr: the name
};

// Sized by NamedCount, so the table and the button loop agree. Laid out four per row, the 28
// entries fill seven rows.
constexpr std::array<TNamedButton, TRtColorPalette::NamedCount> NamedButtons{{
    {"ActiveBorder", "Active Window Border"},
    {"ActiveCaption", "Active Window Header Background"},
    {"ActiveCaptionText", "Active Window Header Text"},
    {"InactiveBorder", "Inactive Window Border"},
    {"InactiveCaption", "Inactive Window Header Background"},
    {"InactiveCaptionText", "Inactive Window Header Text"},
    {"AppWorkSpace", "Appplication Background"},
    {"Control", "Control Background"},
    {"ControlDark", "Control Shadow"},
    {"ControlLightLight", "Control Highlight"},
    {"ControlText", "Control Text"},
    {"ScrollBar", "Scrollbar"},
    {"Desktop", "Desktop"},
    {"GrayText", "Gray Text"},
    {"Highlight", "Highlight"},
    {"HighlightText", "Highlight Text"},
    {"HotTrack", "Hot Track"},
    {"Info", "Info Background"},
    {"InfoText", "Info Text"},
    {"Menu", "Menu Background"},
    {"MenuText", "Menu Text"},
    {"Window", "Window"},
    {"WindowFrame", "Window Frame"},
    {"WindowText", "Window Text"},
    {"AntiqueWhite", nullptr},
    {"Gold", nullptr},
    {"CornflowerBlue", nullptr},
    {"Transparent", nullptr},
}};

// Has no parent, so only FreePalette deletes it.
TRtColorPalette* ThePalette = nullptr;

// Runs through qAddPostRoutine when the application object is destroyed; clearing the pointer lets
// a later Instance call build a fresh palette.
void FreePalette() {
    delete ThePalette;
    ThePalette = nullptr;
}

// Packs an opaque ARGB value with alpha FF, e.g. Rgb(0x40, 0x80, 0xC0) gives 0xFF4080C0. Each
// channel must be 0 to 255, or it spills into its neighbour.
TRtColor Rgb(int r, int g, int b) {
    return 0xFF000000u | TRtColor(r) << 16 | TRtColor(g) << 8 | TRtColor(b);
}

} // namespace

// The post routine is registered in the same branch that creates the palette, so it is added once
// per palette created.
TRtColorPalette* TRtColorPalette::Instance() {
    if (!ThePalette) {
        ThePalette = new TRtColorPalette();
        qAddPostRoutine(FreePalette);
    }
    return ThePalette;
}

// Index must be 0 to 55; a row of 7 or more would read past the seven-entry tables.
TRtColor TRtColorPalette::PaletteColor(int index) {
    // Each row: a dark grey, a light grey, then blue, cyan, green, yellow, red and magenta.
    // Rows 1 to 4 have the hues at 40, 80, C0, FF; rows 5 to 7 the hues at FF with the other
    // channels at 40, 80, C0.
    static constexpr int Dark[7] = {0x00, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70};
    static constexpr int Light[7] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xFF};
    static constexpr int Level[4] = {0x40, 0x80, 0xC0, 0xFF};
    static constexpr int Mix[3] = {0x40, 0x80, 0xC0};
    // Which channels carry the hue: red, green, blue.
    static constexpr bool Hue[6][3] = {{false, false, true}, {false, true, true}, {false, true, false},
                                       {true, true, false},  {true, false, false}, {true, false, true}};
    // Example: index 50 gives row 6, column 2, which is blue. Hue is on at FF and the others are
    // at Mix[2] = C0, so the result is 0xFFC0C0FF.
    const int row = index / 8;
    const int col = index % 8;
    if (col == 0)
        return Rgb(Dark[row], Dark[row], Dark[row]);
    if (col == 1)
        return Rgb(Light[row], Light[row], Light[row]);
    // Columns 2 to 7 map onto the six hue patterns.
    const bool* h = Hue[col - 2];
    // Rows 0 to 3 raise the hue channels from 40 to FF with the rest at 0. Rows 4 to 6 keep them
    // at FF and lift the rest toward white.
    const int on = row < 4 ? Level[row] : 0xFF;
    const int off = row < 4 ? 0 : Mix[row - 4];
    return Rgb(h[0] ? on : off, h[1] ? on : off, h[2] ? on : off);
}

// std::array::at throws std::out_of_range for an index outside 0 to 27.
QString TRtColorPalette::NamedColorName(int index) {
    return QString::fromLatin1(NamedButtons.at(size_t(index)).Name);
}

QString TRtColorPalette::NamedColorHint(int index) {
    const auto& b = NamedButtons.at(size_t(index));
    return QString::fromLatin1(b.Hint ? b.Hint : b.Name);
}

// Qt::Popup makes the frame close itself when the user clicks outside it.
TRtColorPalette::TRtColorPalette() : QFrame(nullptr, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("ColorPalette"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setToolTip(QStringLiteral("Select color from palettes or click button to create a custom color\n"
                              "<CTRL> click to modify a palette color"));
    setAccessibleName(QStringLiteral("Color palette"));

    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    for (int i = 0; i < PaletteCount; ++i) {
        auto* b = new TRtColorButton(PaletteColor(i), this);
        b->setFixedSize(20, 20);
        grid->addWidget(b, i / 8, i % 8);
        connect(b, &TRtColorButton::ColorClicked, this, &TRtColorPalette::ColorClicked);
        FPaletteButtons.append(b);
    }
    auto* named = new QGridLayout;
    named->setSpacing(1);
    for (int i = 0; i < NamedCount; ++i) {
        // The result of ByName is not checked, so the button shows whatever c holds afterwards.
        TRtColor c = 0;
        RtColorTable::ByName(NamedColorName(i), c);
        auto* b = new TRtColorButton(c, this);
        b->setFixedSize(20, 20);
        b->setToolTip(NamedColorHint(i));
        b->setAccessibleName(NamedColorName(i));
        b->setAccessibleDescription(NamedColorHint(i));
        named->addWidget(b, i / 4, i % 4);
        connect(b, &TRtColorButton::ColorClicked, this, &TRtColorPalette::ColorClicked);
        FNamedButtons.append(b);
    }

    // Red is only the starting colour; Popup replaces it with the tuning window's custom colour
    // each time.
    FCustomButton = new TRtColorButton(RtColors::Red, this);
    FCustomButton->setFixedSize(20, 20);
    FCustomButton->setToolTip(QStringLiteral("Custom Color, from tune colors dialog"));
    FCustomButton->setAccessibleName(QStringLiteral("Custom Color, from tune colors dialog"));
    // The clicked colour is ignored: the tuning window opens with the box's current colour.
    connect(FCustomButton, &TRtColorButton::ColorClicked, this,
            [this](TRtColor, bool) { OpenTuneColors(FCurrentColor); });
    FOpenButton = new QPushButton(QStringLiteral("&Other colors..."), this);
    FOpenButton->setToolTip(QStringLiteral("Open tune colors dialog"));
    connect(FOpenButton, &QPushButton::clicked, this, [this] { OpenTuneColors(FCurrentColor); });

    auto* top = new QHBoxLayout;
    top->addLayout(grid);
    top->addSpacing(6);
    top->addLayout(named);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(FCustomButton);
    bottom->addWidget(FOpenButton, 1);
    auto* all = new QVBoxLayout(this);
    all->setContentsMargins(4, 4, 4, 4);
    all->setSpacing(4);
    all->addLayout(top);
    all->addLayout(bottom);
}

// A null box keeps the previous colour and caption. RtPlaceDropDown then only sizes the window and
// leaves it where it was.
void TRtColorPalette::Popup(TRtColorPickCombo* combo) {
    FCombo = combo;
    if (combo) {
        FCurrentColor = combo->ActiveColor();
        FOpenButton->setText(combo->OtherBtnCaption());
    }
    // Refreshed on every popup because an OK in the tuning window changes the custom colour.
    FCustomButton->SetColor(TRtTuneColors::Instance()->CustomColor());
    RtPlaceDropDown(this, combo);
    show();
    raise();
}

// Ctrl-click leaves FCurrentColor unchanged. A plain click always hides, but the box only fires
// OnChanged when the colour differs.
void TRtColorPalette::ColorClicked(TRtColor color, bool ctrl) {
    if (ctrl) {
        OpenTuneColors(color);
        return;
    }
    FCurrentColor = color;
    hide();
    if (FCombo)
        FCombo->ChooseColor(color);
}

// Hides first so the popup does not stay over the dialog. The box is copied into a local QPointer
// captured by value, so the result goes to the box this call was for, even if a later Popup
// changes FCombo. When that box has been destroyed, nothing is sent.
void TRtColorPalette::OpenTuneColors(TRtColor color) {
    hide();
    QPointer<TRtColorPickCombo> combo = FCombo;
    const bool alpha = combo && combo->EnableAlpha();
    const QString title = combo ? combo->DialogTitle() : QStringLiteral("Tune Colors");
    TRtTuneColors::Instance()->Start(color, alpha, title, combo.data(), [this, combo](TRtColor c) {
        // Updated even when the box is gone, so the next popup starts from the tuned colour.
        FCurrentColor = c;
        if (combo)
            combo->ChooseColor(c);
    });
}
