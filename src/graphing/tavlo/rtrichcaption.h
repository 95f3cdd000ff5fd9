#pragma once

#include <QColor>
#include <QFlags>
#include <QFont>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QVector>

#include "tavlo/rtstyles.h"

class QPainter;
class QPaintDevice;

namespace RtText {
Q_NAMESPACE

enum class TRtFontStyle { Bold = 1, Italic = 2, Underline = 4, StrikeOut = 8 };
Q_DECLARE_FLAGS(TRtFontStyles, TRtFontStyle)
Q_FLAG_NS(TRtFontStyles)

enum class TRtDrawEffect { Shadow = 1, Outline = 2, Lowered = 4, Raised = 8 };
Q_DECLARE_FLAGS(TRtDrawEffects, TRtDrawEffect)
Q_FLAG_NS(TRtDrawEffects)

enum class TRtRenderingHint {
    SystemDefault,
    SingleBitPerPixelGridFit,
    SingleBitPerPixel,
    AntiAliasGridFit,
    AntiAlias,
    ClearTypeGridFit
};
Q_ENUM_NS(TRtRenderingHint)

// Content alignment of a text block: which point of the block lies on its anchor.
enum TRtContentAlignment {
    TopLeft, TopCenter, TopRight,
    MiddleLeft, MiddleCenter, MiddleRight,
    BottomLeft, BottomCenter, BottomRight
};
Q_ENUM_NS(TRtContentAlignment)
} // namespace RtText

Q_DECLARE_OPERATORS_FOR_FLAGS(RtText::TRtFontStyles)
Q_DECLARE_OPERATORS_FOR_FLAGS(RtText::TRtDrawEffects)

using TRtFontStyle = RtText::TRtFontStyle;
using TRtFontStyles = RtText::TRtFontStyles;
using TRtDrawEffect = RtText::TRtDrawEffect;
using TRtDrawEffects = RtText::TRtDrawEffects;
using TRtRenderingHint = RtText::TRtRenderingHint;
using TRtContentAlignment = RtText::TRtContentAlignment;

// A font with extras: base colour, gradient fill, draw effects and rendering hint. Every
// change signals Changed, so that the owner lays out and repaints its caption.
class TRtFont : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Name READ Name WRITE SetName NOTIFY Changed)
    Q_PROPERTY(double Size READ Size WRITE SetSize NOTIFY Changed)
    Q_PROPERTY(RtText::TRtFontStyles Style READ Style WRITE SetStyle NOTIFY Changed)
    Q_PROPERTY(TRtColor FillColor READ FillColor WRITE SetFillColor NOTIFY Changed)
    Q_PROPERTY(TRtGradientSettings* Gradient READ Gradient CONSTANT)
    Q_PROPERTY(RtText::TRtDrawEffects DrawEffects READ DrawEffects WRITE SetDrawEffects NOTIFY Changed)
    Q_PROPERTY(RtText::TRtRenderingHint RenderingHint READ RenderingHint WRITE SetRenderingHint NOTIFY Changed)

public:
    explicit TRtFont(QObject* owner = nullptr);

    QString Name() const { return FName; }
    double Size() const { return FSize; }
    TRtFontStyles Style() const { return FStyle; }
    TRtColor FillColor() const { return FFillColor; }
    TRtGradientSettings* Gradient() const { return FGradient; }
    TRtDrawEffects DrawEffects() const { return FDrawEffects; }
    TRtRenderingHint RenderingHint() const { return FRenderingHint; }

    void SetName(const QString& value);
    void SetSize(double value);
    void SetStyle(TRtFontStyles value);
    void SetFillColor(TRtColor value);
    void SetDrawEffects(TRtDrawEffects value);
    void SetRenderingHint(TRtRenderingHint value);

    // Takes every property (and the gradient's) of another font; one Changed at most.
    void Assign(const TRtFont& source);

    // The base font: family (with the fallback), point size (0 becomes 1), style, hinting.
    QFont ToQFont() const;

signals:
    void Changed();

private:
    QString FName = QStringLiteral("Arial");
    double FSize = 10;
    TRtFontStyles FStyle;
    TRtColor FFillColor = RtColors::Black;
    TRtGradientSettings* FGradient;
    TRtDrawEffects FDrawEffects;
    TRtRenderingHint FRenderingHint = TRtRenderingHint::SystemDefault;
};

// The family a caption uses for a family name: the name itself when the platform has it,
// else "Arial", else the application's default family.
QString RtAvailableFamily(const QString& family);

// One laid-out piece of caption text, in the coordinates of the text block (top left of
// the block at 0,0; Y is the top of the piece's line cell, X where its text starts).
struct TRtCaptionPiece {
    QString Text;
    QFont Font;
    double X = 0, Y = 0;
    double Width = 0;
    int Line = 0;
    bool ExplicitColor = false;  // false: the base colour (and gradient)
    QColor Color;
};

// One caption with its layout and placement. The owner measures it (Measure) whenever its
// text, font, size or the variables change; Draw uses the last layout.
struct TRtRichCaptionRec {
    TRtFont* BaseFont = nullptr;  // not owned
    QString Text;                 // markup as given, references included
    QString PlainText;            // after layout: markup removed, lines joined by CR
    QString LaidOutText;          // after layout: references replaced
    double FWidth = 0, FHeight = 0;  // pixels, after Measure
    QVector<double> LineWidths;      // pixels, margin included
    double Angle = 0, X = 0, Y = 0;  // degrees counter-clockwise; anchor in pixels
    int Align = 0;                   // TRtContentAlignment
    QString LayoutProblem;           // after layout: a code that could not be read (logged once)

    // Replaces the references (owner: the component whose numeric variables the
    // expressions may use) and measures the text.
    void Measure(QPainter& painter, const QObject* owner = nullptr);
    // Draws the last layout at (X, Y) with Align and Angle.
    void Draw(QPainter& painter) const;

    // The pieces as Draw places them in the text block (line offsets, raise and drop).
    QVector<TRtCaptionPiece> Pieces(QPainter& painter) const;
    // The top left of the text block relative to the anchor, before rotation.
    QPointF BlockOffset() const;
    // The rectangle (in painter coordinates) covered by the rotated text block.
    QRectF BoundingRect() const;
};

// Width of a run of text in pixels with the record's base font ("I" + run + "I" minus "II":
// leading and trailing spaces count).
double RunWidth(const TRtRichCaptionRec& rec, const QString& run, QPainter& painter);
double RunWidth(const QFont& font, const QString& run, const QPaintDevice* device);

// Lays out again the captions of every object that offers an invokable ParseCaption()
// (after variables changed); returns how many did.
int RtRelayoutCaptions(const QObjectList& objects);

// The ARGB colour of a colour code's bracket content ("A=255, R=0, G=0, B=255", with or
// without the brackets). Returns false when a part is not a number 0 ... 255.
bool RtParseCaptionColor(const QString& content, QColor& color);
// The bracket form of a colour code: "[A=255, R=0, G=0, B=255]".
QString RtCaptionColorText(const QColor& color);
