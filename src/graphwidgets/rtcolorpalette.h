#pragma once

#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include "rtcolorpickcombo.h"

// The palette window, one for the whole application: 56 colour buttons, 28 named colours, the
// custom colour of the tuning window and a button that opens the tuning window. A click
// chooses the colour for the box that dropped it down; Ctrl-click opens the tuning window
// with that colour instead.
class TRtColorPalette : public QFrame {
    Q_OBJECT
public:
    static constexpr int PaletteCount = 56;
    static constexpr int NamedCount = 28;

    static TRtColorPalette* Instance();

    // Colour i of the 8 × 7 grid, row by row.
    static TRtColor PaletteColor(int index);
    // Table name and hint of named button i.
    static QString NamedColorName(int index);
    static QString NamedColorHint(int index);

    // Shows the palette below the box with the box's colour as the current colour.
    void Popup(TRtColorPickCombo* combo);
    TRtColorPickCombo* Combo() const { return FCombo; }
    TRtColor CurrentColor() const { return FCurrentColor; }

    TRtColorButton* PaletteButton(int index) const { return FPaletteButtons.at(index); }
    TRtColorButton* NamedButton(int index) const { return FNamedButtons.at(index); }
    TRtColorButton* CustomButton() const { return FCustomButton; }
    QPushButton* OpenButton() const { return FOpenButton; }

private:
    explicit TRtColorPalette();
    void ColorClicked(TRtColor color, bool ctrl);
    // Closes the palette and opens the tuning window; OK sends its colour to the box.
    void OpenTuneColors(TRtColor color);

    QPointer<TRtColorPickCombo> FCombo;
    TRtColor FCurrentColor = RtColors::Black;
    QList<TRtColorButton*> FPaletteButtons;
    QList<TRtColorButton*> FNamedButtons;
    TRtColorButton* FCustomButton;
    QPushButton* FOpenButton;
};
