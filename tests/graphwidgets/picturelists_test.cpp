/*
 * Renders, clicks and types into TRtPointSymbolsList and TRtDashStylesList, whose OnValueChanged
 * is connected as TRtPictureList's. Render paints a list into a magenta-filled image, and At
 * samples it at viewport points taken from visualItemRect. From those samples the tests check
 * row-major column layout, each item's symbol or dash pattern, and the selection highlight. They
 * also check that OnValueChanged fires only for user choices that change the value. A final sweep
 * over widths checks that a five-column list settles with a stable grid and no scroll bar.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTest>

#include "rtpicturelists.h"

namespace {

// The magenta fill makes any pixel the widget leaves unpainted stand out, because none of the
// expected colours is magenta.
QImage Render(QWidget& w) {
    QImage img(w.size(), QImage::Format_ARGB32);
    img.fill(Qt::magenta);
    w.render(&img);
    return img;
}

// Pixel colour in the list's image at a point of the viewport.
QColor At(const QImage& img, const QAbstractItemView& view, QPoint p) {
    // Item rectangles are in viewport coordinates; mapTo shifts them into the list's own
    // coordinates, which the rendered image uses, by the frame and margins.
    return img.pixelColor(view.viewport()->mapTo(&view, p));
}

class PointSymbolsList : public ::testing::Test {
protected:
    // The height is five rows of 30 plus the frame on both sides, so ten items in two columns fit
    // exactly. A red border and a green fill let pixels be classified by colour channel.
    void SetUp() override {
        List.SetColumns(2);
        List.SetItemHeight(30);
        List.SetSymbolBorderColor(0xFFFF0000);
        List.SetSymbolFillColor(0xFF00FF00);
        List.SetSymbolBorderLineWidth(2);
        List.resize(200, 5 * 30 + 2 * List.frameWidth());
        List.show();
        QApplication::setActiveWindow(&List);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&List));
        QApplication::processEvents();  // the view lays its items out
        QObject::connect(&List, &TRtPictureList::OnValueChanged, [this] { ++Changes; });
    }
    TRtPointSymbolsList List;
    int Changes = 0;
};

// Item 1 sits beside item 0 and item 2 one item height below it, so items fill the grid row by
// row.
TEST_F(PointSymbolsList, TenSymbolsInTwoColumnsNamedForAssistiveTechnology) {
    ASSERT_EQ(List.count(), 10);
    EXPECT_EQ(List.item(5)->data(Qt::AccessibleTextRole).toString(), "Circle");
    EXPECT_EQ(List.item(9)->text(), "Nabla");
    const QRect first = List.visualItemRect(List.item(0));
    const QRect second = List.visualItemRect(List.item(1));
    const QRect third = List.visualItemRect(List.item(2));
    EXPECT_EQ(first.height(), 30);
    EXPECT_EQ(second.top(), first.top());
    EXPECT_GT(second.left(), first.left());
    EXPECT_EQ(third.left(), first.left());
    EXPECT_EQ(third.top(), first.top() + 30);
}

TEST_F(PointSymbolsList, ItemIsDrawnWithItsSymbol) {
    // Square becomes the chosen symbol, so the Circle and Cross cells are drawn on the Base colour
    // rather than on the highlight.
    List.SetSymbol(TRtPointSymbolSettings::Square);  // selected, so other items show plain
    const QImage img = Render(List);
    const double size = TRtPointSymbolsList::SymbolSize(30);  // 18: border from radius 7 to 9
    // Circle: filled inside, outlined at its radius, background outside.
    const QRect circle = List.visualItemRect(List.item(TRtPointSymbolSettings::Circle));
    const QPoint c = circle.center();
    EXPECT_EQ(At(img, List, c), QColor(0, 255, 0));
    // With size 18, int(size / 2) is 9 pixels right of the centre, which lands on the outline. The
    // thresholds allow for antialiased edges.
    const QColor rim = At(img, List, c + QPoint(int(size / 2), 0));
    EXPECT_GT(rim.red(), 150);
    EXPECT_LT(rim.green(), 150);
    const QColor bg = List.palette().color(QPalette::Base);
    EXPECT_EQ(At(img, List, circle.topLeft() + QPoint(2, 2)), bg);
    // Cross: lines of the border colour through the centre, nothing filled between them.
    const QRect cross = List.visualItemRect(List.item(TRtPointSymbolSettings::Cross));
    const QPoint x = cross.center();
    EXPECT_GT(At(img, List, x + QPoint(0, 5)).red(), 150);
    // The offset (0, 5) lies on the cross's vertical arm; (5, 5) lies between the arms, where
    // nothing is filled.
    EXPECT_EQ(At(img, List, x + QPoint(5, 5)), bg);
    // Square: filled towards its corners and outlined there; the circle leaves that spot empty.
    const QRect square = List.visualItemRect(List.item(TRtPointSymbolSettings::Square));
    const QPoint s = square.center();
    EXPECT_EQ(At(img, List, s + QPoint(5, 5)), QColor(0, 255, 0));
    const QColor corner = At(img, List, s + QPoint(8, 8));
    EXPECT_GT(corner.red(), 200);
    EXPECT_LT(corner.green(), 100);
    // From a centre, the offset (8, 8) is about 11.3 pixels away: inside the square's corner, but
    // beyond the circle's outer radius of 9, so the circle leaves background there.
    EXPECT_EQ(At(img, List, c + QPoint(8, 8)), bg);
    // The chosen item's whole cell shows the selection.
    EXPECT_EQ(At(img, List, s + QPoint(20, 0)), List.palette().color(QPalette::Highlight));
}

// Circle is the starting symbol. Clicking the already-chosen Delta again fires nothing. The Right
// arrow moves to the neighbouring item, Nabla, and fires. SetSymbol changes the value without
// firing.
TEST_F(PointSymbolsList, ClickChoosesTheSymbolAndFiresOnce) {
    EXPECT_EQ(List.Symbol(), TRtPointSymbolSettings::Circle);
    const QRect delta = List.visualItemRect(List.item(TRtPointSymbolSettings::Delta));
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, delta.center());
    EXPECT_EQ(List.Symbol(), TRtPointSymbolSettings::Delta);
    EXPECT_EQ(Changes, 1);
    QTest::mouseClick(List.viewport(), Qt::LeftButton, {}, delta.center());
    EXPECT_EQ(Changes, 1);
    QTest::keyClick(List.viewport(), Qt::Key_Right);
    EXPECT_EQ(List.Symbol(), TRtPointSymbolSettings::Nabla);
    EXPECT_EQ(Changes, 2);
    // In code: no event.
    List.SetSymbol(TRtPointSymbolSettings::Star);
    EXPECT_EQ(List.Symbol(), TRtPointSymbolSettings::Star);
    EXPECT_EQ(Changes, 2);
}

// Runs of line pixels along the middle of an item.
int Dashes(const QImage& img, const QAbstractItemView& view, const QRect& item) {
    // Counts the light-to-dark transitions (lightness below 100) along the item's horizontal
    // centre line: a solid line gives 1 run, and each gap in a dashed line starts another.
    int runs = 0;
    bool in = false;
    for (int x = item.left(); x <= item.right(); ++x) {
        const bool dark = At(img, view, QPoint(x, item.center().y())).lightness() < 100;
        if (dark && !in)
            ++runs;
        in = dark;
    }
    return runs;
}

TEST(DashStylesList, EachItemIsDrawnWithItsDashPattern) {
    TRtDashStylesList list;
    list.SetItemHeight(20);
    list.SetLineWidth(2);
    list.resize(160, 5 * 20 + 2 * list.frameWidth());
    list.show();
    QApplication::processEvents();
    ASSERT_EQ(list.count(), 5);
    EXPECT_EQ(list.item(3)->text(), "DashStyleDashDot");
    // Clearing the selection and the current item keeps highlight colours out of the rows, so only
    // the lines are dark.
    list.clearSelection();
    list.setCurrentItem(nullptr);
    const QImage img = Render(list);
    auto runs = [&](int i) { return Dashes(img, list, list.visualItemRect(list.item(i))); };
    // Solid must give exactly one run. The other styles are only ordered by run count, since exact
    // dash counts depend on the width and the pattern.
    EXPECT_EQ(runs(TRtSimpleLineSettings::DashStyleSolid), 1);
    const int dash = runs(TRtSimpleLineSettings::DashStyleDash);
    const int dot = runs(TRtSimpleLineSettings::DashStyleDot);
    EXPECT_GE(dash, 3);
    EXPECT_GT(dot, dash);
    EXPECT_GT(runs(TRtSimpleLineSettings::DashStyleDashDot), dash);
    EXPECT_GT(runs(TRtSimpleLineSettings::DashStyleDashDotDot), runs(TRtSimpleLineSettings::DashStyleDashDot));
    // Off the line: background.
    const QRect solid = list.visualItemRect(list.item(0));
    EXPECT_EQ(At(img, list, solid.topLeft() + QPoint(1, 1)), list.palette().color(QPalette::Base));
}

// Clicking the third item picks DashStyleDot and fires once; SetDashStyle changes the value in
// code without firing.
TEST(DashStylesList, ChoosingFiresOnValueChanged) {
    TRtDashStylesList list;
    list.resize(160, 120);
    list.show();
    QApplication::processEvents();
    int changes = 0;
    QObject::connect(&list, &TRtPictureList::OnValueChanged, [&] { ++changes; });
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(list.item(2)).center());
    EXPECT_EQ(list.DashStyle(), TRtSimpleLineSettings::DashStyleDot);
    EXPECT_EQ(changes, 1);
    list.SetDashStyle(TRtSimpleLineSettings::DashStyleDash);
    EXPECT_EQ(list.DashStyle(), TRtSimpleLineSettings::DashStyleDash);
    EXPECT_EQ(changes, 1);
}

} // namespace

// Five columns of ten symbols in a list two rows high, at widths around those where the
// columns once wrapped: the list settles in five columns without a scroll bar and stays so.
TEST(PictureListColumns, FiveColumnsSettleWithoutAScrollBarAtAnyWidth) {
    // The widths run from 120 to 414 in steps of 7, 43 lists in all, each fresh.
    for (int width = 120; width <= 420; width += 7) {
        SCOPED_TRACE(width);
        TRtPointSymbolsList list;
        list.SetColumns(5);
        list.setFixedHeight(50);
        list.resize(width, 50);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        QTest::qWait(50);
        // After the 50 ms wait, gridSize is sampled across 20 event-loop passes; any change counts
        // as the layout still moving.
        int gridChanges = 0;
        QSize grid = list.gridSize();
        for (int i = 0; i < 20; ++i) {
            QApplication::processEvents();
            if (list.gridSize() != grid) {
                ++gridChanges;
                grid = list.gridSize();
            }
        }
        EXPECT_EQ(gridChanges, 0);
        EXPECT_FALSE(list.verticalScrollBar()->isVisible());
        // Item 4 sharing item 0's row and item 5 starting the next row together prove exactly five
        // columns.
        EXPECT_EQ(list.visualItemRect(list.item(4)).top(), list.visualItemRect(list.item(0)).top());
        EXPECT_EQ(list.visualItemRect(list.item(5)).left(), list.visualItemRect(list.item(0)).left());
    }
}
