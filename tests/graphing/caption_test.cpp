/*
 * Tests for the caption layer: the font wrapper's properties and change signal, the backslash and
 * `<% %>` markup parsed into pieces, the measured line widths and heights, alignment, rotation,
 * colours and draw effects. Helpers build a 96-dpi white canvas, a caption whose record points at
 * its own base font, and pixel scanners that find the inked box or count pixels near a colour.
 * Each test calls Measure on the canvas before it asks for Pieces, Draw or BlockOffset. Expected
 * positions are built from font metrics taken on the same image, such as the line height H and run
 * widths.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QMetaProperty>
#include <QPainter>

#include <cmath>

#include "tavlo/rtfunctionparser.h"
#include "tavlo/rtrichcaption.h"

namespace {

// A white 96-dpi image to measure and draw on.
struct TCanvas {
    // The target for both the painters and the font metrics, so measurement and drawing use the
    // same resolution.
    QImage Image;
    explicit TCanvas(int w = 400, int h = 300, QColor fill = Qt::white)
        : Image(w, h, QImage::Format_ARGB32_Premultiplied) {
        // 3780 dots per metre is 96 dots per inch (3780 × 0.0254 ≈ 96.01), so one point is 4/3
        // pixel here, the factor that Margin assumes.
        Image.setDotsPerMeterX(3780);
        Image.setDotsPerMeterY(3780);
        // Every pixel starts at the fill colour, which InkBox and the colour counters treat as
        // background.
        Image.fill(fill);
    }
};

// The box of every pixel that differs from the background.
QRect InkBox(const QImage& image, QColor background = Qt::white) {
    // A default QRect is null, and uniting a null rect with a pixel gives that pixel, so the first
    // differing pixel starts the box. An image with no ink returns an empty rect, which the tests
    // check with isEmpty before they use the box.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != background)
                box |= QRect(x, y, 1, 1);
    return box;
}

// Font is declared before Rec, so it is built first and destroyed last, and Rec.BaseFont points at
// a live font for the object's whole life.
struct TCaption {
    TRtFont Font;
    TRtRichCaptionRec Rec;
    explicit TCaption(const QString& text, double size = 20) {
        Font.SetSize(size);
        Rec.BaseFont = &Font;
        Rec.Text = text;
    }
    // Each helper opens its own QPainter, which ends with the method, so at most one painter is
    // active on the image at a time.
    void Measure(QImage& image) {
        QPainter painter(&image);
        Rec.Measure(painter);
    }
    // The pieces come from the painter's device metrics, so they are only comparable with widths
    // measured on the same image.
    QVector<TRtCaptionPiece> Pieces(QImage& image) {
        QPainter painter(&image);
        return Rec.Pieces(painter);
    }
    void Draw(QImage& image) {
        QPainter painter(&image);
        Rec.Draw(painter);
    }
};

// Line spacing in pixels at the image's 96 dpi. The tests call this H and use it as the height of
// one caption line.
double LineHeight(const QFont& font, QImage& image) { return QFontMetricsF(font, &image).lineSpacing(); }
// The margin of a line: 1/6 em at each end, em in pixels at 96 dpi.
double Margin(double points) { return 2 * points * 96 / 72 / 6; }

// Point size scaled by 0.66, the size the tests expect for superscript and subscript pieces; for
// example 20 pt becomes 13.2 pt.
QFont Smaller(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.66);
    return font;
}

} // namespace

// propertyOffset skips the properties inherited from QObject, so only TRtFont's own properties are
// compared, in declaration order.
TEST(RtFont, PropertiesInDeclarationOrderNotifyTheOwner) {
    TRtFont font;
    const QMetaObject* meta = font.metaObject();
    QStringList names;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i)
        names << meta->property(i).name();
    EXPECT_EQ(names, (QStringList{"Name", "Size", "Style", "FillColor", "Gradient", "DrawEffects",
                                  "RenderingHint"}));
    EXPECT_EQ(font.DrawEffects(), TRtDrawEffects());
    EXPECT_EQ(font.RenderingHint(), TRtRenderingHint::SystemDefault);

    // Seven calls change a value and each emits Changed once; the repeated SetSize(12.5) emits
    // nothing. The gradient's Visible change counts too, so changes inside the owned gradient
    // reach the font's signal.
    int changed = 0;
    QObject::connect(&font, &TRtFont::Changed, [&changed] { ++changed; });
    font.SetSize(12.5);
    font.SetSize(12.5);  // same value: no notification
    font.SetStyle(TRtFontStyle::Bold | TRtFontStyle::Italic);
    font.SetDrawEffects(TRtDrawEffect::Shadow);
    font.SetRenderingHint(TRtRenderingHint::AntiAlias);
    font.SetFillColor(RtColors::Red);
    font.SetName("DejaVu Serif");
    font.Gradient()->setProperty("Visible", true);
    EXPECT_EQ(changed, 7);
    // A write through the meta-object system with a wrapped flags value also emits Changed, giving
    // the eighth notification.
    EXPECT_TRUE(font.setProperty("DrawEffects", QVariant::fromValue(TRtDrawEffects(TRtDrawEffect::Outline))));
    EXPECT_EQ(font.DrawEffects(), TRtDrawEffects(TRtDrawEffect::Outline));
    EXPECT_EQ(changed, 8);

    TRtFont copy;
    int copyChanged = 0;
    QObject::connect(&copy, &TRtFont::Changed, [&copyChanged] { ++copyChanged; });
    // Assign copies several differing properties but emits Changed only once, and a second Assign
    // with equal values emits nothing.
    copy.Assign(font);
    EXPECT_EQ(copyChanged, 1);
    EXPECT_EQ(copy.Size(), 12.5);
    EXPECT_TRUE(copy.Gradient()->Visible);
    EXPECT_EQ(copy.Style(), TRtFontStyle::Bold | TRtFontStyle::Italic);
    copy.Assign(font);
    EXPECT_EQ(copyChanged, 1);

    // ToQFont maps both style flags and the fractional point size onto the QFont.
    const QFont q = font.ToQFont();
    EXPECT_TRUE(q.bold());
    EXPECT_TRUE(q.italic());
    EXPECT_EQ(q.pointSizeF(), 12.5);
}

TEST(RtFont, MissingFamilyFallsBack) {
    // "Arial" when the platform has it, otherwise the application's default family.
    const QString fallback = QFontDatabase::hasFamily("Arial") ? QString("Arial") : QGuiApplication::font().family();
    // An unknown name and an empty name both resolve to the same fallback family.
    EXPECT_EQ(RtAvailableFamily("No Such Family 42"), fallback);
    EXPECT_EQ(RtAvailableFamily(""), fallback);
    const QString present = QFontDatabase::families().value(0);
    ASSERT_FALSE(present.isEmpty());
    EXPECT_EQ(RtAvailableFamily(present), present);

    TCanvas canvas;
    // The text holds "a", then `\f[No Such Family 42]` before "b", then `\f[]` before "c", so each
    // family switch starts a new piece.
    TCaption caption("a\\f[No Such Family 42]b\\f[]c");
    caption.Font.SetName(present);
    caption.Measure(canvas.Image);
    const auto pieces = caption.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_EQ(pieces[0].Font.family(), present);
    EXPECT_EQ(pieces[1].Font.family(), fallback);
    EXPECT_EQ(pieces[2].Font.family(), present);  // "\f[]" returns to the base family
}

// "x", a superscript "2", " + y", then a subscript "i" that is never closed. K, R and D are the
// fractions of the line height that this test expects for the kerning step, the raise and the
// drop.
TEST(RichCaption, SuperscriptSubscriptLineWidthIncludesKerning) {
    TCanvas canvas;
    TCaption caption("x\\+2\\+ + y\\-i");
    caption.Measure(canvas.Image);
    const QFont base = caption.Font.ToQFont();
    const QFont small = Smaller(base);
    const double H = LineHeight(base, canvas.Image);
    const double K = 0.045 * H, R = 0.075 * H, D = 0.34 * H;
    // Widths of the bare runs without margins; the expected line width adds the kerning and one
    // Margin to their sum.
    const double wx = RunWidth(base, "x", &canvas.Image);
    const double w2 = RunWidth(small, "2", &canvas.Image);
    const double wy = RunWidth(base, " + y", &canvas.Image);
    const double wi = RunWidth(small, "i", &canvas.Image);

    EXPECT_EQ(caption.Rec.PlainText, "x2 + yi");
    ASSERT_EQ(caption.Rec.LineWidths.size(), 1);
    // +K for the superscript, -K when it ends, +K for the subscript that stays on.
    EXPECT_NEAR(caption.Rec.FWidth, wx + w2 + wy + wi + K + Margin(20), 1e-6);
    // Raised and dropped pieces do not add to the line height, which stays one H.
    EXPECT_NEAR(caption.Rec.FHeight, H, 1e-9);

    const auto pieces = caption.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 4);
    // At 20 pt an em is 26.67 px, so pad is 4.44 px and smallPad is 4.44 × 0.66 ≈ 2.93 px. Each
    // piece's X includes the left pad of its own font size.
    const double pad = Margin(20) / 2, smallPad = pad * 0.66;
    EXPECT_EQ(pieces[1].Text, "2");
    EXPECT_EQ(pieces[2].Text, " + y");
    EXPECT_NEAR(pieces[1].Font.pointSizeF(), 20 * 0.66, 1e-9);
    EXPECT_NEAR(pieces[2].Font.pointSizeF(), 20, 1e-9);
    EXPECT_NEAR(pieces[0].Y, 0, 1e-9);
    EXPECT_NEAR(pieces[1].Y, -R, 1e-9);  // raised
    EXPECT_NEAR(pieces[2].Y, 0, 1e-9);
    EXPECT_NEAR(pieces[3].Y, D, 1e-9);   // dropped
    EXPECT_NEAR(pieces[1].X, wx + K + smallPad, 1e-6);
    // The kerning added before "2" is taken back when the superscript ends, so " + y" starts at wx
    // + w2 with no K.
    EXPECT_NEAR(pieces[2].X, wx + w2 + pad, 1e-6);
    EXPECT_NEAR(pieces[3].X, wx + w2 + wy + K + smallPad, 1e-6);
}

TEST(RichCaption, SubscriptAfterSuperscriptSwitchesItOff) {
    TCanvas canvas;
    // Each code switches the other mode off, so the three pieces are raised, dropped, raised, and
    // all three use the small font.
    TCaption caption("\\+a\\-b\\+c");
    caption.Measure(canvas.Image);
    const double H = LineHeight(caption.Font.ToQFont(), canvas.Image);
    const double K = 0.045 * H, R = 0.075 * H, D = 0.34 * H;
    const auto pieces = caption.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_NEAR(pieces[0].Y, -R, 1e-9);
    EXPECT_NEAR(pieces[1].Y, D, 1e-9);
    EXPECT_NEAR(pieces[2].Y, -R, 1e-9);
    // All three pieces are superscript or subscript, so their widths are measured with the 0.66
    // font.
    const QFont small = Smaller(caption.Font.ToQFont());
    const double wa = RunWidth(small, "a", &canvas.Image), wb = RunWidth(small, "b", &canvas.Image);
    const double wc = RunWidth(small, "c", &canvas.Image);
    // +K, then -K +K, then -K +K: one step in all.
    EXPECT_NEAR(caption.Rec.FWidth, wa + wb + wc + K + Margin(20), 1e-6);
}

// Each case gives the markup, the plain text left after the codes, the expected piece count and
// whether the first piece is bold. A line break always starts a new piece.
TEST(RichCaption, MarkupCases) {
    struct TCase {
        const char* Text;
        const char* Plain;
        int Pieces;
        bool FirstBold;
    };
    const TCase cases[] = {
        {"\\b\\bA", "A", 1, false},          // two toggles change nothing
        {"\\\\b", "\\b", 1, false},          // escaped backslash, then the letter b
        {"\\q", "q", 1, false},              // unknown code: the character is text
        {"a\\zb", "azb", 2, false},          // ... and starts the next piece
        {"\\bA\\bB", "AB", 2, true},
        {"\\u\\oU", "U", 1, false},
        {"a\\", "a", 1, false},              // a lone backslash at the end is dropped
        {"\\c[A=255, R=255, G=0, B=0]r", "r", 1, false},
        {"\\c[broken", "broken", 1, false},  // no "]": empty bracket, the text stays
        {"\\f[]x", "x", 1, false},
        {"<%<%", "<%", 1, false},
        {"%>%>", "%>", 1, false},
        {"a<%<%b%>%>c", "a<%b%>c", 1, false},
        {"a\rb", "a\rb", 2, false},
        {"a\\\rb", "a\rb", 2, false},          // a backslash before a break is dropped
        {"a\r\nb", "a\rb", 2, false},           // CR LF is one break
        {"\\f[x\ry]z", "z", 1, false},          // a break inside a code's bracket is no break
    };
    // One canvas is shared; each case builds a fresh caption, so no formatting state carries from
    // one case to the next.
    TCanvas canvas;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TCaption caption(QString::fromUtf8(c.Text));
        caption.Measure(canvas.Image);
        EXPECT_EQ(caption.Rec.PlainText, QString::fromUtf8(c.Plain));
        const auto pieces = caption.Pieces(canvas.Image);
        ASSERT_EQ(pieces.size(), c.Pieces);
        EXPECT_EQ(pieces[0].Font.bold(), c.FirstBold);
    }

    // The same text without codes measures the same.
    TCaption doubled("\\b\\bAB"), plain("AB");
    doubled.Measure(canvas.Image);
    plain.Measure(canvas.Image);
    EXPECT_NEAR(doubled.Rec.FWidth, plain.Rec.FWidth, 1e-9);

    // A bold base font: "\b" switches bold off.
    TCaption bold("A\\bB");
    bold.Font.SetStyle(TRtFontStyle::Bold);
    bold.Measure(canvas.Image);
    const auto pieces = bold.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_TRUE(pieces[0].Font.bold());
    EXPECT_FALSE(pieces[1].Font.bold());

    // Underline and strike-out toggles reach the font; formatting persists across lines.
    TCaption bracketBreak("\\f[x\ry]z");
    bracketBreak.Measure(canvas.Image);
    EXPECT_EQ(bracketBreak.Rec.LineWidths.size(), 1);

    TCaption styled("\\u\\oa\rb\\u");
    styled.Measure(canvas.Image);
    const auto spieces = styled.Pieces(canvas.Image);
    ASSERT_EQ(spieces.size(), 2);
    EXPECT_TRUE(spieces[1].Font.underline());
    EXPECT_TRUE(spieces[1].Font.strikeOut());
    EXPECT_EQ(spieces[1].Line, 1);
}

TEST(RichCaption, ColourCodes) {
    QColor color;
    // The readable form lists alpha first, then red, green and blue. RtCaptionColorText writes
    // that same bracketed form back.
    EXPECT_TRUE(RtParseCaptionColor("[A=128, R=1, G=2, B=3]", color));
    EXPECT_EQ(color, QColor(1, 2, 3, 128));
    EXPECT_EQ(RtCaptionColorText(color), "[A=128, R=1, G=2, B=3]");
    // A non-numeric value, a component above 255 and a missing component each make parsing fail.
    EXPECT_FALSE(RtParseCaptionColor("A=x, R=1, G=2, B=3", color));
    EXPECT_FALSE(RtParseCaptionColor("A=255, R=300, G=2, B=3", color));
    EXPECT_FALSE(RtParseCaptionColor("A=255, R=1, G=2", color));

    TCanvas canvas;
    // `\c[]` returns to the base colour, and the unreadable `\c[A=?, ...]` also falls back to it.
    // Only pieces with a readable explicit colour have ExplicitColor set.
    TCaption caption("a\\c[A=255, R=0, G=128, B=0]b\\c[]c\\c[A=?, R=1, G=2, B=3]d");
    caption.Measure(canvas.Image);
    const auto pieces = caption.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_FALSE(pieces[0].ExplicitColor);
    EXPECT_TRUE(pieces[1].ExplicitColor);
    EXPECT_EQ(pieces[1].Color, QColor(0, 128, 0));
    EXPECT_FALSE(pieces[2].ExplicitColor);
    EXPECT_FALSE(pieces[3].ExplicitColor);  // unreadable: the base colour
    EXPECT_EQ(caption.Rec.LayoutProblem,
              "Caption colour \"A=?, R=1, G=2, B=3\" is not readable as A, R, G, B from 0 to 255; the base colour is used");
    // LayoutProblem is recomputed on each Measure, so text without a bad code clears the earlier
    // message.
    caption.Rec.Text = "a\\c[]b";
    caption.Measure(canvas.Image);
    EXPECT_TRUE(caption.Rec.LayoutProblem.isEmpty());
}

// Three lines of different lengths. Each line width is its run plus one Margin, and the block is
// as wide as the widest line.
TEST(RichCaption, LinesWidthsAndCentredOffsets) {
    TCanvas canvas;
    TCaption caption("ab\rabcdef\ra");
    caption.Rec.Align = RtText::MiddleCenter;
    caption.Measure(canvas.Image);
    const QFont base = caption.Font.ToQFont();
    const double H = LineHeight(base, canvas.Image);
    ASSERT_EQ(caption.Rec.LineWidths.size(), 3);
    const double widths[3] = {RunWidth(base, "ab", &canvas.Image), RunWidth(base, "abcdef", &canvas.Image),
                              RunWidth(base, "a", &canvas.Image)};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(caption.Rec.LineWidths[i], widths[i] + Margin(20), 1e-6);
    EXPECT_NEAR(caption.Rec.FWidth, caption.Rec.LineWidths[1], 1e-9);
    EXPECT_NEAR(caption.Rec.FHeight, 3 * H, 1e-9);

    const auto pieces = caption.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 3);
    const double pad = Margin(20) / 2;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(pieces[i].Y, i * H, 1e-9);
        // Middle-centre alignment shifts each line by half of its spare width, then adds the left
        // pad.
        EXPECT_NEAR(pieces[i].X, (caption.Rec.FWidth - caption.Rec.LineWidths[i]) / 2 + pad, 1e-6);
    }
    // Pieces is asked again without a new Measure, so alignment only affects piece placement and
    // not the measured sizes.
    caption.Rec.Align = RtText::BottomRight;
    const auto right = caption.Pieces(canvas.Image);
    EXPECT_NEAR(right[2].X, caption.Rec.FWidth - caption.Rec.LineWidths[2] + pad, 1e-6);
}

TEST(RichCaption, ThreeLinesCentredStartAtTheBlockTop) {
    TCanvas canvas;
    TCaption caption("one\rtwo\rthree");
    caption.Measure(canvas.Image);
    // With FHeight forced to 45 and the anchor at y 50, centring puts the block top at 50 − 45 / 2
    // = 27.5. The first line's piece Y is 0, so the sum is that top.
    caption.Rec.FHeight = 45;  // as if the base font were 15 pixels high
    caption.Rec.Align = RtText::MiddleCenter;
    caption.Rec.X = 100;
    caption.Rec.Y = 50;
    const auto pieces = caption.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 3);
    EXPECT_DOUBLE_EQ(caption.Rec.Y + caption.Rec.BlockOffset().y() + pieces[0].Y, 27.5);
    EXPECT_DOUBLE_EQ(caption.Rec.X + caption.Rec.BlockOffset().x(), 100 - caption.Rec.FWidth / 2);
}

// A zero size is drawn at 1 pt. The superscript piece is also 1 pt rather than 0.66 pt, and the
// measured height equals that of a 1-pt caption.
TEST(RichCaption, SizeZeroIsDrawnAtSizeOne) {
    TCanvas canvas;
    TCaption zero("a\\+b", 0);
    zero.Measure(canvas.Image);
    const auto pieces = zero.Pieces(canvas.Image);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0].Font.pointSizeF(), 1);
    EXPECT_EQ(pieces[1].Font.pointSizeF(), 1);
    EXPECT_EQ(zero.Font.ToQFont().pointSizeF(), 1);
    TCaption one("a\\+b", 1);
    one.Measure(canvas.Image);
    EXPECT_GT(zero.Rec.FHeight, 0);
    EXPECT_DOUBLE_EQ(zero.Rec.FHeight, one.Rec.FHeight);
}

// Leading and trailing spaces add to the width. Two spaces on each side make four, with 0.5 px
// allowed for rounding. An empty run measures 0.
TEST(RichCaption, RunWidthCountsSpaces) {
    TCanvas canvas;
    TCaption caption("");
    QPainter painter(&canvas.Image);
    const double word = RunWidth(caption.Rec, "ab", painter);
    const double spaced = RunWidth(caption.Rec, "  ab  ", painter);
    const double space = RunWidth(caption.Rec, " ", painter);
    EXPECT_GT(space, 0);
    EXPECT_NEAR(spaced, word + 4 * space, 0.5);
    EXPECT_EQ(RunWidth(caption.Rec, "", painter), 0);
}

TEST(RichCaption, NineAlignmentsPlaceTheInkAroundTheAnchor) {
    // align % 3 picks left, centre or right, and align / 3 picks top, middle or bottom. For
    // example, 5 gives column 2 and row 1: right-aligned and vertically centred on the anchor.
    for (int align = 0; align < 9; ++align) {
        SCOPED_TRACE(align);
        // A fresh canvas for each alignment, so InkBox sees only this iteration's text.
        TCanvas canvas;
        TCaption caption("HHHH", 24);
        caption.Rec.Align = align;
        caption.Rec.X = 200;
        caption.Rec.Y = 150;
        caption.Measure(canvas.Image);
        caption.Draw(canvas.Image);
        const QRect ink = InkBox(canvas.Image);
        ASSERT_FALSE(ink.isEmpty());
        const QRectF block(QPointF(200, 150) + caption.Rec.BlockOffset(), QSizeF(caption.Rec.FWidth, caption.Rec.FHeight));
        // The ink lies inside the block, and the block on the anchor as Align says.
        EXPECT_GE(ink.left(), block.left() - 1);
        EXPECT_LE(ink.right(), block.right() + 1);
        EXPECT_GE(ink.top(), block.top() - 1);
        EXPECT_LE(ink.bottom(), block.bottom() + 1);
        const int column = align % 3, row = align / 3;
        // Left and right: the text starts 1/6 em (plus the glyph's bearing) inside the block.
        const double pad = Margin(24) / 2;
        if (column == 0) {
            // The upper bound of pad + 4 leaves room for the glyph's side bearing after the 1/6-em
            // pad.
            EXPECT_GE(ink.left() - 200, pad - 1);
            EXPECT_LE(ink.left() - 200, pad + 4);
        } else if (column == 2) {
            EXPECT_GE(200 - ink.right(), pad - 1);
            EXPECT_LE(200 - ink.right(), pad + 4);
        } else {
            // For centred columns, the midpoint of the ink lies within 2 px of the anchor x.
            EXPECT_LE(std::abs((ink.left() + ink.right()) / 2.0 - 200), 2);
        }
        if (row == 0) {
            EXPECT_GE(ink.top(), 150);
        } else if (row == 2) {
            EXPECT_LE(ink.bottom(), 150);
        } else {
            EXPECT_TRUE(ink.top() < 150 && ink.bottom() > 150);
        }
    }
}

TEST(RichCaption, RotationTurnsTheBlockCounterClockwise) {
    TCanvas canvas;
    TCaption caption("HHHHHHHH", 20);
    // A 90-degree angle turns the text counter-clockwise about the anchor, so it reads bottom to
    // top.
    caption.Rec.Angle = 90;
    caption.Rec.X = 100;
    caption.Rec.Y = 250;
    caption.Measure(canvas.Image);
    caption.Draw(canvas.Image);
    const QRect ink = InkBox(canvas.Image);
    ASSERT_FALSE(ink.isEmpty());
    // Reading upwards from the anchor: the block covers x 100 .. 100 + FHeight, y 250 - FWidth .. 250.
    EXPECT_GE(ink.left(), 99);
    EXPECT_LE(ink.right(), 100 + caption.Rec.FHeight + 1);
    EXPECT_LE(ink.bottom(), 251);
    EXPECT_GE(ink.top(), 250 - caption.Rec.FWidth - 1);
    // Eight H glyphs turned upright make the ink much taller than it is wide.
    EXPECT_GT(ink.height(), 3 * ink.width());
    // BoundingRect reports the turned block: it starts at the anchor x, ends at the anchor y, and
    // is FWidth tall.
    const QRectF bounds = caption.Rec.BoundingRect();
    EXPECT_NEAR(bounds.left(), 100, 1e-6);
    EXPECT_NEAR(bounds.bottom(), 250, 1e-6);
    EXPECT_NEAR(bounds.height(), caption.Rec.FWidth, 1e-6);
}

namespace {
// Counts pixels whose colour is close to the given one.
int CountNear(const QImage& image, QColor color, const QRect& area, int tolerance = 40) {
    // Counts the pixels in the inclusive area whose summed absolute RGB difference from the colour
    // is below the tolerance; alpha is ignored.
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) < tolerance)
                ++count;
        }
    return count;
}
} // namespace

TEST(RichCaption, ExplicitColourAgainstBaseColour) {
    TCanvas canvas;
    // The first four M use the explicit colour code and the last four use the base fill colour set
    // below, which the right half is expected to show as blue.
    TCaption caption("\\c[A=255, R=255, G=0, B=0]MMMM\\c[]MMMM", 24);
    caption.Font.SetFillColor(0xFF0000FF);
    caption.Rec.X = 10;
    caption.Rec.Y = 10;
    caption.Measure(canvas.Image);
    caption.Draw(canvas.Image);
    const QRect ink = InkBox(canvas.Image);
    ASSERT_FALSE(ink.isEmpty());
    // Each half stays 2 px away from the ink's centre, so glyph edges at the colour change do not
    // count in either half.
    const QRect left(ink.left(), ink.top(), ink.width() / 2 - 2, ink.height());
    const QRect right(ink.center().x() + 2, ink.top(), ink.right() - ink.center().x() - 2, ink.height());
    EXPECT_GT(CountNear(canvas.Image, Qt::red, left), 50);
    EXPECT_EQ(CountNear(canvas.Image, Qt::blue, left), 0);
    EXPECT_GT(CountNear(canvas.Image, Qt::blue, right), 50);
    EXPECT_EQ(CountNear(canvas.Image, Qt::red, right), 0);
}

TEST(RichCaption, GradientFillsTheBaseColourOnly) {
    TCanvas canvas(600, 100);
    // Eight M in the base colour take the gradient; the last two M have an explicit green and
    // should be drawn solid.
    TCaption caption("MMMMMMMM\\c[A=255, R=0, G=160, B=0]MM", 30);
    TRtGradientSettings* gradient = caption.Font.Gradient();
    gradient->Visible = true;
    gradient->LinearAngle = 0;  // left to right
    gradient->FirstColor = 0xFFFF0000;
    gradient->MiddleColor = 0xFFFF0000;
    gradient->LastColor = 0xFF0000FF;
    // With a centre at 0.1, red holds only near the left end, so the region from 60 % to 70 % of
    // the ink is already more blue than red.
    gradient->LinearCenter = 0.1f;
    caption.Rec.X = 5;
    caption.Rec.Y = 5;
    caption.Measure(canvas.Image);
    caption.Draw(canvas.Image);
    const QRect ink = InkBox(canvas.Image);
    ASSERT_FALSE(ink.isEmpty());
    const int w = ink.width();
    const QRect first(ink.left(), ink.top(), w / 10, ink.height());
    const QRect late(ink.left() + w * 6 / 10, ink.top(), w / 10, ink.height());
    const QRect last(ink.left() + w * 9 / 10, ink.top(), w / 10, ink.height());
    // Sums red minus blue over inked pixels only, so the white background does not weigh in.
    auto redMinusBlue = [&](const QRect& area) {
        long sum = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) {
                const QColor c = canvas.Image.pixelColor(x, y);
                if (c != QColor(Qt::white))
                    sum += c.red() - c.blue();
            }
        return sum;
    };
    EXPECT_GT(redMinusBlue(first), 0);
    EXPECT_LT(redMinusBlue(late), 0);
    EXPECT_GT(CountNear(canvas.Image, QColor(0, 160, 0), last), 30);  // explicit colour: solid
}

namespace {
// Every effect draws the same bold 60-pt "IHI" at the same anchor, so a pixel found on one image
// marks the same glyph spot on the others.
QImage DrawWithEffects(TRtDrawEffects effects, QColor background) {
    TCanvas canvas(300, 120, background);
    TCaption caption("IHI", 60);
    caption.Font.SetStyle(TRtFontStyle::Bold);
    caption.Font.SetDrawEffects(effects);
    caption.Rec.X = 20;
    caption.Rec.Y = 10;
    caption.Measure(canvas.Image);
    caption.Draw(canvas.Image);
    return canvas.Image;
}
} // namespace

TEST(RichCaption, DrawEffects) {
    const QImage plain = DrawWithEffects({}, Qt::white);
    const QRect ink = InkBox(plain);
    ASSERT_FALSE(ink.isEmpty());
    // The stem of the first "I": the middle of the first ink column run on the middle row.
    const int midY = ink.center().y();
    int stemLeft = ink.left(), stemRight = stemLeft;
    while (stemRight + 1 < plain.width() && plain.pixelColor(stemRight + 1, midY) != QColor(Qt::white))
        ++stemRight;
    // The stem must be at least 5 px wide so that its centre lies clear of the edge that the
    // outline draws.
    ASSERT_GE(stemRight - stemLeft, 5) << "stem too thin to test";
    const QPoint stem((stemLeft + stemRight) / 2, midY);
    EXPECT_EQ(plain.pixelColor(stem), QColor(Qt::black));

    // Outline alone: hollow letters, the edge drawn.
    const QImage outline = DrawWithEffects(TRtDrawEffect::Outline, Qt::white);
    EXPECT_EQ(outline.pixelColor(stem), QColor(Qt::white));
    EXPECT_NE(outline.pixelColor(stemLeft, midY), QColor(Qt::white));

    // Shadow: the text as before plus grey copies down and to the right.
    const QImage shadow = DrawWithEffects(TRtDrawEffect::Shadow, Qt::white);
    EXPECT_EQ(shadow.pixelColor(stem), QColor(Qt::black));
    const QRect shadowInk = InkBox(shadow);
    EXPECT_GE(shadowInk.right(), ink.right() + 1);
    EXPECT_GE(shadowInk.bottom(), ink.bottom() + 1);
    // The shadow reaches further right and down but not further left than the plain text.
    EXPECT_LE(shadowInk.left(), ink.left());

    // Lowered and raised shade the edges lighter and darker than the background.
    const QColor grey(128, 128, 128);
    // A grey background lets both lighter and darker edge shading show. The tolerance of 120
    // around near-white catches the light edge pixels.
    const QImage lowered = DrawWithEffects(TRtDrawEffect::Lowered, grey);
    const QImage raised = DrawWithEffects(TRtDrawEffect::Raised, grey);
    auto lighter = [&](const QImage& image) { return CountNear(image, QColor(240, 240, 240), image.rect(), 120); };
    EXPECT_GT(lighter(lowered), 10);
    EXPECT_GT(lighter(raised), 10);
    EXPECT_NE(lowered, raised);
    // The text keeps its colour inside.
    EXPECT_EQ(lowered.pixelColor(stem), QColor(Qt::black));
}

TEST(RichCaption, ReferencesAreReplacedBeforeLayout) {
    QObject owner;
    // Registers a number for the owner. Measure is given that owner, so the `<% %>` references are
    // resolved against it.
    TRtVariableRegistry::Instance().RegisterNumber(&owner, "Cap.", "Count", [] { return 12.0; });
    TCanvas canvas;
    TCaption caption("n = <%Count*2;0.0%>\\b<%<%");
    {
        // The painter is scoped so that it ends before the assertions, matching the
        // one-painter-per-image use of the helpers.
        QPainter painter(&canvas.Image);
        caption.Rec.Measure(painter, &owner);
    }
    // `<%Count*2;0.0%>` becomes 12 × 2 with one decimal, 24.0, and `<%<%` becomes a literal `<%`.
    // LaidOutText keeps the `\b` code, and PlainText drops it.
    EXPECT_EQ(caption.Rec.LaidOutText, "n = 24.0\\b<%");
    EXPECT_EQ(caption.Rec.PlainText, "n = 24.0<%");
}

TEST(RichCaption, RenderingHintSwitchesAntiAliasing) {
    // Draws the same text with the given hint and returns the count of pixels that are neither
    // pure black nor white. It also expects more than 20 pure black pixels, so the text was drawn
    // at all.
    auto greys = [](TRtRenderingHint hint) {
        TCanvas canvas(200, 60);
        TCaption caption("Rounded aeg", 16);
        caption.Font.SetRenderingHint(hint);
        caption.Rec.X = caption.Rec.Y = 5;
        caption.Measure(canvas.Image);
        caption.Draw(canvas.Image);
        int black = 0, between = 0;
        for (int y = 0; y < canvas.Image.height(); ++y)
            for (int x = 0; x < canvas.Image.width(); ++x) {
                const QColor c = canvas.Image.pixelColor(x, y);
                if (c == QColor(Qt::black))
                    ++black;
                else if (c != QColor(Qt::white))
                    ++between;
            }
        EXPECT_GT(black, 20);
        return between;
    };
    // The single-bit hints leave no intermediate shades, while both antialiasing hints produce
    // more than 20 of them.
    EXPECT_EQ(greys(TRtRenderingHint::SingleBitPerPixelGridFit), 0);
    EXPECT_EQ(greys(TRtRenderingHint::SingleBitPerPixel), 0);
    EXPECT_GT(greys(TRtRenderingHint::AntiAlias), 20);
    EXPECT_GT(greys(TRtRenderingHint::AntiAliasGridFit), 20);
}
