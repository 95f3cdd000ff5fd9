/*
 * Checks TRtRichLabel's sizing, placement and repainting. Captions can embed expressions between
 * <% and %>, and the plain text is read back through GetPlainText. Render paints a label onto a
 * white image, and InkBox finds the drawn pixels so the placement of the text can be measured.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>

#include "rtrichlabel.h"
#include "tavlo/rtfunctionparser.h"

namespace {
QImage Render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Unites every pixel that differs from the background, giving an empty rectangle when none does.
QRect InkBox(const QImage& image, QColor background) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}
} // namespace

TEST(RtRichLabel, DefaultsAndAutoSize) {
    TRtRichLabel label;
    EXPECT_TRUE(label.AutoSize());
    EXPECT_EQ(label.Angle(), 0);
    label.Font()->SetSize(16);
    label.SetCaption("Temperature \\b<%Lg(100);0%>\\b");
    EXPECT_EQ(label.GetPlainText(), "Temperature 2");
    EXPECT_EQ(label.accessibleName(), "Temperature 2");
    const TRtRichCaptionRec& rec = label.CaptionRec();
    // With AutoSize the control takes the caption record's size, rounded up.
    EXPECT_EQ(label.width(), int(std::ceil(rec.FWidth)));
    EXPECT_EQ(label.height(), int(std::ceil(rec.FHeight)));

    // rec is a reference, so after turning to 90 degrees the width and height are compared
    // crosswise with the same record.
    label.SetAngle(90);
    EXPECT_EQ(label.width(), int(std::ceil(rec.FHeight)));
    EXPECT_EQ(label.height(), int(std::ceil(rec.FWidth)));

    // Without AutoSize the size stays and the text is placed by TextAlign.
    label.SetAngle(0);
    label.SetAutoSize(false);
    label.resize(400, 100);
    label.SetTextAlign(RtText::BottomRight);
    // The colours are ARGB: opaque yellow behind, opaque blue for the text.
    label.SetBackColor(0xFFFFFF00);
    label.SetForeColor(0xFF0000FF);
    const QImage image = Render(label);
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::yellow));  // the back colour fills the control
    const QRect ink = InkBox(image, Qt::yellow);
    ASSERT_FALSE(ink.isEmpty());
    // BottomRight puts the ink within one caption size of the right and bottom edges, well past
    // the middle.
    EXPECT_GT(ink.left(), 400 - rec.FWidth - 1);
    EXPECT_GT(ink.top(), 100 - rec.FHeight - 1);
    EXPECT_GT(ink.left(), 200);
    // Antialiased edges blend colours, so the test looks for at least one pixel of exactly the
    // text colour.
    bool blue = false;
    for (int y = ink.top(); y <= ink.bottom() && !blue; ++y)
        for (int x = ink.left(); x <= ink.right() && !blue; ++x)
            blue = image.pixelColor(x, y) == QColor(Qt::blue);
    EXPECT_TRUE(blue);
}

TEST(RtRichLabel, FollowsFontAndVariables) {
    QObject source;
    QString state = "idle";
    TRtVariableRegistry::Instance().RegisterText(&source, "Label1.", "State", [&state] { return state; });
    TRtRichLabel label;
    label.SetCaption("<%Label1.State%>");
    EXPECT_EQ(label.GetPlainText(), "idle");
    const int narrow = label.width();
    state = "heating to 800 C";
    // NotifyChanged makes the label re-read the variable and resize to the longer text.
    TRtVariableRegistry::Instance().NotifyChanged();
    EXPECT_EQ(label.GetPlainText(), "heating to 800 C");
    EXPECT_GT(label.width(), narrow);
    const int before = label.height();
    label.Font()->SetSize(label.Font()->Size() * 2);  // the font notifies the label
    EXPECT_GT(label.height(), before);
}

TEST(RtRichLabel, RelayoutOfAListOfObjects) {
    double value = 1;
    QObject source;
    TRtVariableRegistry::Instance().RegisterNumber(&source, "Relayout.", "V", [&value] { return value; });
    TRtRichLabel first, second;
    first.SetCaption("<%Relayout.V%>");
    second.SetCaption("<%Relayout.V*10%>");
    QObject plain;
    value = 2;  // no notification: the labels still show the old value
    EXPECT_EQ(first.GetPlainText(), "1");
    // The plain QObject and the null entry are skipped; the count returned is the two labels that
    // were laid out again.
    EXPECT_EQ(RtRelayoutCaptions({&first, &plain, nullptr, &second}), 2);
    EXPECT_EQ(first.GetPlainText(), "2");
    EXPECT_EQ(second.GetPlainText(), "20");
}
