/*
 * Tests the colour picking widgets. These are TRtColorPickCombo, whose drop-down opens the
 * palette, and TRtTuneColors, a tuning dialog with RGB, HSL and opacity edits, a hue circle, a
 * saturation-brightness field, sliders and a history bar of twelve colours. Palette and dialog
 * come from Instance(), so they outlive each test. The ColorPick fixture builds a new window
 * holding one combo, counts its OnChanged signals, and on tear down closes both shared windows and
 * refills the history. Other tests render widgets into images and check that pixel colours match
 * where a click picks the same value.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTest>
#include <QVBoxLayout>

#include "rtcolorpalette.h"
#include "rtcolorpickcombo.h"
#include "rtcolortune.h"
#include "rtintegeredit.h"
#include "tavlo/rtcolortable.h"

namespace {

// Looks the name up in RtColorTable; a failed lookup records a test failure and returns 0.
TRtColor Named(const char* name) {
    TRtColor c = 0;
    EXPECT_TRUE(RtColorTable::ByName(QString::fromLatin1(name), c)) << name;
    return c;
}

// The twelve colours in history order, oldest first.
QList<TRtColor> InitialHistory() {
    QList<TRtColor> h;
    for (const char* n : {"LightCoral", "Sienna", "Bisque", "Olive", "Khaki", "Aquamarine", "Turquoise",
                          "SkyBlue", "SteelBlue", "Plum", "Pink", "Orchid"})
        h.append(Named(n));
    return h;
}

// The shared windows keep their state between tests; each test starts from a closed window and
// the first twelve previous selections.
class ColorPick : public ::testing::Test {
protected:
    void SetUp() override {
        // The layout and combo are children of Window, so they go with the fixture.
        auto* layout = new QVBoxLayout(&Window);
        Combo = new TRtColorPickCombo(&Window);
        Combo->setAccessibleName("Line color");
        layout->addWidget(Combo);
        Window.show();
        QApplication::setActiveWindow(&Window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Window));
        // Changes counts OnChanged, so tests can check whether a choice fired.
        QObject::connect(Combo, &TRtColorPickCombo::OnChanged, [this] { ++Changes; });
        Tune = TRtTuneColors::Instance();
        Palette = TRtColorPalette::Instance();
    }
    void TearDown() override {
        if (Tune->isVisible())
            Tune->reject();
        Palette->hide();
        // Back to the first selections for the next test.
        for (TRtColor c : InitialHistory())
            Tune->AddToHistory(c);
    }
    void TypeInto(TRtIntegerEdit* edit, const QString& text) {
        edit->setFocus();
        // Selecting all first makes the typed text replace the value instead of adding to it.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    QWidget Window;
    TRtColorPickCombo* Combo = nullptr;
    TRtTuneColors* Tune = nullptr;
    TRtColorPalette* Palette = nullptr;
    int Changes = 0;
};

TEST(ColorPalette, FiftySixColoursRowByRow) {
    // Row 1, row 2, row 4 and rows 5 to 7: greys, then blue, cyan, green, yellow, red, magenta.
    const std::pair<int, TRtColor> cases[] = {
        {0, 0xFF000000}, {1, 0xFF808080}, {2, 0xFF000040}, {3, 0xFF004040}, {4, 0xFF004000},
        {5, 0xFF404000}, {6, 0xFF400000}, {7, 0xFF400040}, {8, 0xFF202020}, {9, 0xFF909090},
        {10, 0xFF000080}, {15, 0xFF800080}, {24, 0xFF404040}, {25, 0xFFB0B0B0}, {26, 0xFF0000FF},
        {30, 0xFFFF0000}, {32, 0xFF505050}, {33, 0xFFC0C0C0}, {34, 0xFF4040FF}, {43, 0xFF80FFFF},
        {48, 0xFF707070}, {49, 0xFFFFFFFF}, {54, 0xFFFFC0C0}, {55, 0xFFFFC0FF}};
    // Samples across the rows against the expected values.
    for (auto [i, c] : cases)
        EXPECT_EQ(TRtColorPalette::PaletteColor(i), c) << i;
    QSet<TRtColor> distinct;
    // All PaletteCount entries must differ from each other.
    for (int i = 0; i < TRtColorPalette::PaletteCount; ++i)
        distinct.insert(TRtColorPalette::PaletteColor(i));
    EXPECT_EQ(distinct.size(), TRtColorPalette::PaletteCount);
}

TEST_F(ColorPick, NamedButtonsCarryTheirTableColourAndHint) {
    EXPECT_EQ(TRtColorPalette::NamedColorName(6), "AppWorkSpace");
    // Per these checks the tooltip of named button 6 differs from its table name, while its colour
    // comes from the table.
    EXPECT_EQ(Palette->NamedButton(6)->toolTip(), "Appplication Background");
    EXPECT_EQ(Palette->NamedButton(6)->Color(), Named("AppWorkspace"));
    EXPECT_EQ(Palette->NamedButton(0)->toolTip(), "Active Window Border");
    EXPECT_EQ(Palette->NamedButton(26)->toolTip(), "CornflowerBlue");
    EXPECT_EQ(Palette->NamedButton(26)->Color(), 0xFF6495EDu);
    // Button 27 is transparent: alpha zero with white.
    EXPECT_EQ(Palette->NamedButton(27)->accessibleName(), "Transparent");
    EXPECT_EQ(Palette->NamedButton(27)->Color(), 0x00FFFFFFu);
    EXPECT_EQ(Palette->CustomButton()->toolTip(), "Custom Color, from tune colors dialog");
    EXPECT_EQ(Palette->OpenButton()->toolTip(), "Open tune colors dialog");
}

TEST_F(ColorPick, PaletteClickChoosesTheColourAndCloses) {
    Combo->SetActiveColor(RtColors::Black);
    // A click on the combo drops the palette, attached to this combo.
    QTest::mouseClick(Combo, Qt::LeftButton);
    ASSERT_TRUE(Palette->isVisible());
    EXPECT_EQ(Palette->Combo(), Combo);
    EXPECT_EQ(Palette->OpenButton()->text(), "&Other colors...");
    // Below the box.
    EXPECT_GE(Palette->geometry().top(), Combo->mapToGlobal(QPoint(0, Combo->height())).y() - 1);
    QTest::mouseClick(Palette->PaletteButton(26), Qt::LeftButton);
    // Choosing a colour closes the palette, sets the combo's colour and fires once. The accessible
    // description becomes the colour's name.
    EXPECT_FALSE(Palette->isVisible());
    EXPECT_EQ(Combo->ActiveColor(), 0xFF0000FFu);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Combo->accessibleDescription(), "Blue");
    // The same colour again fires nothing.
    Combo->DropDown();
    QTest::mouseClick(Palette->PaletteButton(26), Qt::LeftButton);
    EXPECT_EQ(Changes, 1);
    Combo->DropDown();
    QTest::mouseClick(Palette->NamedButton(27), Qt::LeftButton);
    EXPECT_EQ(Combo->ActiveColor(), 0x00FFFFFFu);
    EXPECT_EQ(Changes, 2);
}

TEST_F(ColorPick, DropDownStaysOnTheScreenAndTakesTheWindowFontAtMostTwelvePoints) {
    // availableGeometry leaves out reserved areas such as task bars.
    const QRect screen = Combo->screen()->availableGeometry();
    QFont big = Window.font();
    big.setPointSizeF(20);
    Window.setFont(big);
    // Near the bottom-right corner the palette moves left and above the box.
    Window.move(screen.right() - Window.width() + 1, screen.bottom() - Window.height() + 1);
    Combo->DropDown();
    ASSERT_TRUE(Palette->isVisible());
    const QRect at = Palette->geometry();
    EXPECT_TRUE(screen.contains(at)) << at.x() << "," << at.y() << " " << at.width() << "x" << at.height();
    EXPECT_LE(at.bottom(), Combo->mapToGlobal(QPoint(0, 0)).y());
    // A 20 point window font is capped at 12 in the palette.
    EXPECT_EQ(Palette->font().pointSizeF(), 12);
    Palette->hide();
    // In the open it lies directly below the box.
    Window.move(screen.topLeft());
    big.setPointSizeF(9);
    Window.setFont(big);
    Combo->DropDown();
    // Here the palette's top-left is exactly under the combo, and 9 points are kept as below the
    // cap.
    EXPECT_EQ(Palette->geometry().topLeft(), Combo->mapToGlobal(QPoint(0, Combo->height())));
    EXPECT_EQ(Palette->font().pointSizeF(), 9);
}

TEST_F(ColorPick, KeysDropTheBoxDownAndEscapeClosesThePalette) {
    Combo->setFocus();
    // F4, Alt+Down and Space each drop the palette; Escape closes it without a change.
    for (auto [key, mods] : {std::pair{Qt::Key_F4, Qt::NoModifier}, std::pair{Qt::Key_Down, Qt::AltModifier},
                             std::pair{Qt::Key_Space, Qt::NoModifier}}) {
        QTest::keyClick(Combo, key, mods);
        ASSERT_TRUE(Palette->isVisible()) << key;
        QTest::keyClick(Palette, Qt::Key_Escape);
        EXPECT_FALSE(Palette->isVisible()) << key;
    }
    EXPECT_EQ(Changes, 0);
}

TEST_F(ColorPick, CtrlClickOpensTheTuningWindowWithThatColour) {
    Combo->SetActiveColor(RtColors::Black);
    Combo->setFocus();
    Combo->DropDown();
    // Ctrl-click opens tuning on the clicked colour and leaves the combo unchanged.
    QTest::mouseClick(Palette->PaletteButton(34), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_FALSE(Palette->isVisible());
    ASSERT_TRUE(Tune->isVisible());
    EXPECT_EQ(Tune->windowTitle(), "Tune Colors");
    EXPECT_EQ(Tune->Color(), 0xFF4040FFu);
    EXPECT_EQ(Tune->OldColor(), 0xFF4040FFu);
    EXPECT_EQ(Combo->ActiveColor(), RtColors::Black);
    EXPECT_EQ(Changes, 0);
    // Green 128 in place of 0x40 gives 0xFF4080FF. OK applies it, fires once, appends it to the
    // history, makes it the custom colour and returns focus to the combo.
    TypeInto(Tune->EditG(), "128");
    QTest::mouseClick(Tune->OkButton(), Qt::LeftButton);
    EXPECT_FALSE(Tune->isVisible());
    EXPECT_EQ(Combo->ActiveColor(), 0xFF4080FFu);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Tune->History().last(), 0xFF4080FFu);
    EXPECT_EQ(Tune->CustomColor(), 0xFF4080FFu);
    EXPECT_TRUE(Combo->hasFocus());
    // The palette's custom button now shows the colour of that OK.
    Combo->DropDown();
    EXPECT_EQ(Palette->CustomButton()->Color(), 0xFF4080FFu);
}

TEST_F(ColorPick, OpenAndCustomButtonsStartWithThePalettesColourAndCancelChangesNothing) {
    Combo->SetActiveColor(0xFF123456);
    const QList<TRtColor> before = Tune->History();
    // Both buttons open tuning on the combo's colour; Cancel leaves colour, signal count and
    // history unchanged.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(Palette->OpenButton()),
                               static_cast<QAbstractButton*>(Palette->CustomButton())}) {
        Combo->DropDown();
        QTest::mouseClick(b, Qt::LeftButton);
        ASSERT_TRUE(Tune->isVisible());
        EXPECT_EQ(Tune->Color(), 0xFF123456u);
        TypeInto(Tune->EditR(), "0");
        QTest::mouseClick(Tune->CancelButton(), Qt::LeftButton);
        EXPECT_FALSE(Tune->isVisible());
        EXPECT_EQ(Combo->ActiveColor(), 0xFF123456u);
    }
    EXPECT_EQ(Changes, 0);
    EXPECT_EQ(Tune->History(), before);
}

TEST_F(ColorPick, DirectlyShowTuneColorsSkipsThePalette) {
    // Direct mode opens tuning without the palette, under the given title and with the opacity
    // edit hidden.
    Combo->SetDirectlyShowTuneColors(true);
    Combo->SetDialogTitle("Symbol colour");
    Combo->SetActiveColor(RtColors::Red);
    QTest::mouseClick(Combo, Qt::LeftButton);
    EXPECT_FALSE(Palette->isVisible());
    ASSERT_TRUE(Tune->isVisible());
    EXPECT_EQ(Tune->windowTitle(), "Symbol colour");
    EXPECT_FALSE(Tune->EditOpacity()->isVisibleTo(Tune));
    // History button 0 holds the oldest entry.
    QTest::mouseClick(Tune->HistoryButton(0), Qt::LeftButton);  // LightCoral
    QTest::mouseClick(Tune->OkButton(), Qt::LeftButton);
    EXPECT_EQ(Combo->ActiveColor(), Named("LightCoral"));
}

TEST_F(ColorPick, HistoryStartsWithTwelveNamedColours) {
    EXPECT_EQ(Tune->History(), InitialHistory());
}

TEST_F(ColorPick, NewColourDropsTheOldestEqualColourMovesToTheEnd) {
    QList<TRtColor> expected = InitialHistory();
    // A new colour drops the oldest, LightCoral, and is appended.
    Tune->AddToHistory(0xFF010203);
    expected.removeFirst();
    expected.append(0xFF010203);
    EXPECT_EQ(Tune->History(), expected);

    // A colour already present moves to the end, without a duplicate and with the size kept at 12.
    Tune->AddToHistory(Named("Khaki"));
    expected.removeOne(Named("Khaki"));
    expected.append(Named("Khaki"));
    EXPECT_EQ(Tune->History(), expected);
    EXPECT_EQ(Tune->History().size(), 12);
    EXPECT_EQ(Tune->History().count(Named("Khaki")), 1);
    EXPECT_EQ(Tune->History().first(), Named("Sienna"));

    // The last one again: nothing moves.
    Tune->AddToHistory(Named("Khaki"));
    EXPECT_EQ(Tune->History(), expected);
    // The bar shows the list.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(Tune->HistoryButton(i)->Color(), expected[i]);
}

TEST_F(ColorPick, OkWithAColourAlreadyInTheHistoryMovesItToTheEnd) {
    Combo->SetDirectlyShowTuneColors(true);
    Combo->DropDown();
    QTest::mouseClick(Tune->HistoryButton(3), Qt::LeftButton);  // Olive
    QTest::mouseClick(Tune->OkButton(), Qt::LeftButton);
    QList<TRtColor> expected = InitialHistory();
    expected.removeAt(3);
    expected.append(Named("Olive"));
    EXPECT_EQ(Tune->History(), expected);
    EXPECT_EQ(Combo->ActiveColor(), Named("Olive"));
}

// For 200, 200, 100 the largest is 200 and the smallest 100, so L = 300 / 2 = 150 and S = 100 /
// (510 - 300) * 255 ≈ 121, within 1 of 122. The hue is 60 as red equals green. An H of -1 marks a
// grey whose hue is not checked.
struct TRgbHsl {
    int R, G, B, H, S, L;
};

class TuneColorsConversion : public ColorPick, public ::testing::WithParamInterface<TRgbHsl> {};

TEST_P(TuneColorsConversion, RgbToHslAndBack) {
    const TRgbHsl& c = GetParam();
    Tune->Start(RtColors::Black, false, "Tune Colors", nullptr, nullptr);
    // Typing R, G and B sets the colour; the HSL edits must follow within 1.
    TypeInto(Tune->EditR(), QString::number(c.R));
    TypeInto(Tune->EditG(), QString::number(c.G));
    TypeInto(Tune->EditB(), QString::number(c.B));
    EXPECT_EQ(Tune->Color(), QColor(c.R, c.G, c.B).rgba());
    if (c.H >= 0) {  // a grey keeps whatever hue was shown
        EXPECT_NEAR(Tune->EditH()->Value(), c.H, 1);
    }
    EXPECT_NEAR(Tune->EditS()->Value(), c.S, 1);
    EXPECT_NEAR(Tune->EditL()->Value(), c.L, 1);

    Tune->SetColor(RtColors::Black);
    // qMax turns the grey's -1 into a hue of 0 to type.
    TypeInto(Tune->EditH(), QString::number(qMax(0, c.H)));
    TypeInto(Tune->EditS(), QString::number(c.S));
    TypeInto(Tune->EditL(), QString::number(c.L));
    // From HSL the RGB edits come within 2 and match Color exactly, at full opacity.
    EXPECT_NEAR(Tune->EditR()->Value(), c.R, 2);
    EXPECT_NEAR(Tune->EditG()->Value(), c.G, 2);
    EXPECT_NEAR(Tune->EditB()->Value(), c.B, 2);
    const QColor now = QColor::fromRgba(Tune->Color());
    EXPECT_EQ(now.red(), Tune->EditR()->Value());
    EXPECT_EQ(now.green(), Tune->EditG()->Value());
    EXPECT_EQ(now.blue(), Tune->EditB()->Value());
    EXPECT_EQ(now.alpha(), 255);
}

// Standard HSL with hue in degrees and saturation and lightness scaled to 0 … 255.
INSTANTIATE_TEST_SUITE_P(Colours, TuneColorsConversion,
                         ::testing::Values(TRgbHsl{255, 0, 0, 0, 255, 128}, TRgbHsl{0, 255, 0, 120, 255, 128},
                                           TRgbHsl{64, 128, 192, 210, 128, 128},
                                           TRgbHsl{255, 128, 0, 30, 255, 128},
                                           TRgbHsl{200, 200, 100, 60, 122, 150},
                                           TRgbHsl{128, 128, 128, -1, 0, 128}));

TEST_F(ColorPick, HueCircleSliderFieldAndOpacityFollowEachOther) {
    // Start with true shows the opacity edit; the resize and processEvents lay the widgets out
    // before clicking.
    Tune->Start(RtColors::Red, true, "Tune Colors", nullptr, nullptr);
    Tune->resize(500, 400);
    QApplication::processEvents();
    ASSERT_TRUE(Tune->EditOpacity()->isVisible());
    TRtHueCircle* circle = Tune->HueCircle();
    // A click at the point of hue 120 sets edit and slider to about 120 and gives pure green.
    QTest::mouseClick(circle, Qt::LeftButton, {}, circle->PointOfHue(120));
    EXPECT_NEAR(Tune->EditH()->Value(), 120, 2);
    EXPECT_NEAR(Tune->HueSlider()->value(), 120, 2);
    const QColor green = QColor::fromRgba(Tune->Color());
    EXPECT_LE(green.red(), 10);
    EXPECT_EQ(green.green(), 255);
    EXPECT_LE(green.blue(), 10);

    // The slider drives edit, circle and colour alike: 240 gives blue 0xFF0000FF.
    Tune->HueSlider()->setValue(240);
    EXPECT_EQ(Tune->EditH()->Value(), 240);
    EXPECT_EQ(Tune->HueCircle()->Hue(), 240);
    EXPECT_EQ(Tune->Color(), 0xFF0000FFu);

    // Half saturation, half brightness in the field.
    TRtSatBrightField* field = Tune->SatBrightField();
    // A click at 128, 128 in the field gives HSV saturation and value near 128 and keeps hue 240.
    QTest::mouseClick(field, Qt::LeftButton, {}, field->PointOf(128, 128));
    const QColor c = QColor::fromRgba(Tune->Color());
    EXPECT_NEAR(c.hsvSaturation(), 128, 3);
    EXPECT_NEAR(c.value(), 128, 3);
    EXPECT_EQ(c.hsvHue(), 240);
    EXPECT_EQ(Tune->EditB()->Value(), c.blue());

    // Opacity is the top byte of the colour; edit and slider follow each other both ways.
    TypeInto(Tune->EditOpacity(), "64");
    EXPECT_EQ(Tune->Color() >> 24, 64u);
    EXPECT_EQ(Tune->OpacitySlider()->value(), 64);
    Tune->OpacitySlider()->setValue(200);
    EXPECT_EQ(Tune->Color() >> 24, 200u);
    EXPECT_EQ(Tune->EditOpacity()->Value(), 200);
    // Grey keeps the hue.
    TypeInto(Tune->EditS(), "0");
    EXPECT_EQ(Tune->EditH()->Value(), 240);
}

TEST(HueCircle, EachHueIsDrawnWhereAClickPicksIt) {
    TRtHueCircle circle;
    circle.resize(140, 140);
    for (int hue : {0, 60, 120, 180, 210, 240, 300}) {
        // The marker is drawn at the opposite hue so it does not cover the sampled pixel.
        circle.SetHue((hue + 180) % 360);  // the marker elsewhere
        QImage img(circle.size(), QImage::Format_ARGB32);
        img.fill(Qt::white);
        circle.render(&img);
        const QColor c = img.pixelColor(circle.PointOfHue(hue));
        // The hue difference is taken around the circle, so 355 against 0 counts as 5.
        const int off = std::abs(c.hsvHue() - hue);
        EXPECT_LE(std::min(off, 360 - off), 8) << hue << " drawn as " << c.hsvHue();
        EXPECT_GT(c.hsvSaturation(), 200) << hue;
        int picked = -1;
        QObject::connect(&circle, &TRtHueCircle::HueChanged, [&](int h) { picked = h; });
        QTest::mouseClick(&circle, Qt::LeftButton, {}, circle.PointOfHue(hue));
        EXPECT_NEAR(picked, hue, 1) << hue;
        // Dropping the lambda leaves only the next round's connection.
        circle.disconnect();
    }
}

TEST(SatBrightField, CornersShowWhiteTheHueAndBlack) {
    TRtSatBrightField field;
    field.resize(100, 100);
    field.SetHue(240);
    // The marker sits in the middle, away from the sampled corners.
    field.SetSatBright(128, 128);  // the marker in the middle
    QImage img(field.size(), QImage::Format_ARGB32);
    field.render(&img);
    // Top-left is white, top-right the pure hue, here blue, and both bottom corners black.
    EXPECT_GT(img.pixelColor(0, 0).lightness(), 245);
    EXPECT_LT(img.pixelColor(0, 0).hsvSaturation(), 8);
    const QColor hue = img.pixelColor(99, 0);
    EXPECT_LT(hue.red(), 8);
    EXPECT_LT(hue.green(), 8);
    EXPECT_GT(hue.blue(), 245);
    EXPECT_LT(img.pixelColor(0, 99).lightness(), 8);
    EXPECT_LT(img.pixelColor(99, 99).lightness(), 8);
}

TEST_F(ColorPick, TuningWindowCarriesCaptionsForAssistiveTechnology) {
    for (const char* name : {"H", "S", "L", "R", "G", "B", "Opacity"}) {
        auto* e = Tune->findChild<TRtIntegerEdit*>(QStringLiteral("Edit") + name);
        ASSERT_NE(e, nullptr) << name;
        EXPECT_EQ(e->accessibleName(), name);
    }
    EXPECT_EQ(Tune->OkButton()->text(), "OK");
    EXPECT_EQ(Tune->CancelButton()->text(), "&Cancel");
    EXPECT_EQ(Tune->EditH()->MaxValue(), 359);
    EXPECT_EQ(Tune->HueSlider()->maximum(), 359);
}

// Pixel colour at the centre of a quarter of the box.
QColor Quarter(const QImage& img, const QRect& box, int qx, int qy) {
    // The centre of quarter qx, qy lies at left + width * (2qx + 1) / 4; for width 40 that is 10
    // or 30 from the left.
    return img.pixelColor(box.left() + box.width() * (2 * qx + 1) / 4, box.top() + box.height() * (2 * qy + 1) / 4);
}

TEST_F(ColorPick, BoxShowsTheCheckerboardUnderATransparentColour) {
    Combo->resize(120, Combo->sizeHint().height());
    const QRect box = Combo->ColorBoxRect();
    // At least 8 pixels tall, so the sampled quarters fall into separate checker squares.
    ASSERT_GE(box.height(), 8);
    auto render = [&](TRtColor color) {
        Combo->SetActiveColor(color);
        QImage img(Combo->size(), QImage::Format_ARGB32);
        img.fill(Qt::green);
        Combo->render(&img);
        return img;
    };
    QImage img = render(0x00FFFFFF);
    // A fully transparent colour shows the checkerboard: black at top-left and bottom-right, white
    // elsewhere.
    EXPECT_EQ(Quarter(img, box, 0, 0), QColor(Qt::black));
    EXPECT_EQ(Quarter(img, box, 1, 0), QColor(Qt::white));
    EXPECT_EQ(Quarter(img, box, 0, 1), QColor(Qt::white));
    EXPECT_EQ(Quarter(img, box, 1, 1), QColor(Qt::black));

    img = render(0x80FF0000);  // half-transparent red
    // Half-transparent red over black gives about 128 red; over white, 255 red with about 127
    // green and blue.
    const QColor dark = Quarter(img, box, 0, 0), light = Quarter(img, box, 1, 0);
    EXPECT_NEAR(dark.red(), 128, 2);
    EXPECT_EQ(dark.green(), 0);
    EXPECT_EQ(light.red(), 255);
    EXPECT_NEAR(light.green(), 127, 2);
    EXPECT_NEAR(light.blue(), 127, 2);

    // An opaque colour hides the checkerboard entirely.
    img = render(0xFF00FF00);  // opaque: one colour
    for (int qx = 0; qx < 2; ++qx)
        for (int qy = 0; qy < 2; ++qy)
            EXPECT_EQ(Quarter(img, box, qx, qy), QColor(0, 255, 0));
}

} // namespace
