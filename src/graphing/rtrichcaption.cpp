/*
 * Lays out and paints captions whose text carries inline backslash codes for bold, italic,
 * underline, strike-out, super- and subscript, colour and font family. TRtFont holds the base font
 * settings and emits Changed on any real edit. A record's Measure resolves references in its Text,
 * walks the result once to find line widths and the block size, and keeps the laid-out text.
 * Pieces and Draw walk that kept text again with the same rules, so Measure must run before them
 * and again after any change to the text, font or paint device. BoundingRect and BlockOffset use
 * the size Measure left, with Align choosing the anchor and Angle the rotation about X, Y.
 */
#include "tavlo/rtrichcaption.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHash>
#include <QLinearGradient>
#include <QMetaProperty>
#include <QPaintDevice>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QTransform>

#include <algorithm>
#include <cmath>

#include "tavlo/log.h"
#include "tavlo/rtfunctionparser.h"

// ---------------------------------------------------------------------------------------
// TRtFont

TRtFont::TRtFont(QObject* owner) : QObject(owner), FGradient(new TRtGradientSettings(this)) {
    // Forwarding the gradient's Changed makes an edit of any gradient setting reach listeners as
    // an edit of the font itself.
    connect(FGradient, &TRtGradientSettings::Changed, this, &TRtFont::Changed);
}

void TRtFont::SetName(const QString& value) {
    // Each setter returns early on an equal value, so Changed fires only on a real change and
    // listeners that re-measure do no extra work.
    if (value == FName)
        return;
    FName = value;
    emit Changed();
}

void TRtFont::SetSize(double value) {
    if (value == FSize)
        return;
    FSize = value;
    emit Changed();
}

void TRtFont::SetStyle(TRtFontStyles value) {
    if (value == FStyle)
        return;
    FStyle = value;
    emit Changed();
}

void TRtFont::SetFillColor(TRtColor value) {
    if (value == FFillColor)
        return;
    FFillColor = value;
    emit Changed();
}

void TRtFont::SetDrawEffects(TRtDrawEffects value) {
    if (value == FDrawEffects)
        return;
    FDrawEffects = value;
    emit Changed();
}

void TRtFont::SetRenderingHint(TRtRenderingHint value) {
    if (value == FRenderingHint)
        return;
    FRenderingHint = value;
    emit Changed();
}

void TRtFont::Assign(const TRtFont& source) {
    if (&source == this)
        return;
    // This blocker, together with the gradient blocker below, makes a copy of many fields emit at
    // most one Changed at the end instead of one per field.
    QSignalBlocker blockFont(this);
    bool changed = FName != source.FName || FSize != source.FSize || FStyle != source.FStyle ||
                   FFillColor != source.FFillColor || FDrawEffects != source.FDrawEffects ||
                   FRenderingHint != source.FRenderingHint;
    FName = source.FName;
    FSize = source.FSize;
    FStyle = source.FStyle;
    FFillColor = source.FFillColor;
    FDrawEffects = source.FDrawEffects;
    FRenderingHint = source.FRenderingHint;
    {
        const QSignalBlocker blockGradient(FGradient);
        const QMetaObject* meta = FGradient->metaObject();
        // Starting at propertyOffset copies only the properties declared by the gradient settings'
        // own class, not those inherited from QObject such as objectName; each one that differs
        // from the source marks the copy as changed.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            QMetaProperty property = meta->property(i);
            QVariant value = property.read(source.FGradient);
            if (property.read(FGradient) != value) {
                property.write(FGradient, value);
                changed = true;
            }
        }
    }
    // The blocker is lifted before emitting, otherwise the final Changed would be swallowed as
    // well.
    blockFont.unblock();
    if (changed)
        emit Changed();
}

namespace {

// Applies a rendering hint to a font (anti-aliasing and grid fitting).
void ApplyRenderingHint(QFont& font, TRtRenderingHint hint) {
    // ClearTypeGridFit has no mapping of its own and is treated like AntiAliasGridFit;
    // SystemDefault leaves the font's strategy and hinting untouched.
    switch (hint) {
    case TRtRenderingHint::SystemDefault:
        break;
    case TRtRenderingHint::SingleBitPerPixelGridFit:
        font.setStyleStrategy(QFont::NoAntialias);
        font.setHintingPreference(QFont::PreferFullHinting);
        break;
    case TRtRenderingHint::SingleBitPerPixel:
        font.setStyleStrategy(QFont::NoAntialias);
        font.setHintingPreference(QFont::PreferNoHinting);
        break;
    case TRtRenderingHint::AntiAliasGridFit:
    case TRtRenderingHint::ClearTypeGridFit:
        font.setStyleStrategy(QFont::PreferAntialias);
        font.setHintingPreference(QFont::PreferFullHinting);
        break;
    case TRtRenderingHint::AntiAlias:
        font.setStyleStrategy(QFont::PreferAntialias);
        font.setHintingPreference(QFont::PreferNoHinting);
        break;
    }
}

// Sizes in points; a size of 0 (or a nonsensical negative one) becomes 1.
double UsableSize(double size) { return size > 0 ? size : 1; }

} // namespace

QFont TRtFont::ToQFont() const {
    // The family goes through RtAvailableFamily, so a name the platform lacks yields the same
    // fallback the caption walk uses.
    QFont font(RtAvailableFamily(FName));
    font.setPointSizeF(UsableSize(FSize));
    font.setBold(FStyle.testFlag(TRtFontStyle::Bold));
    font.setItalic(FStyle.testFlag(TRtFontStyle::Italic));
    font.setUnderline(FStyle.testFlag(TRtFontStyle::Underline));
    font.setStrikeOut(FStyle.testFlag(TRtFontStyle::StrikeOut));
    ApplyRenderingHint(font, FRenderingHint);
    return font;
}

QString RtAvailableFamily(const QString& family) {
    // The font database is asked once per family name; fonts are not installed while the
    // program runs.
    static QHash<QString, QString> known;
    auto found = known.constFind(family);
    if (found != known.constEnd())
        return *found;
    QString result;
    // Fallback order: the requested family if installed, else Arial if installed, else the
    // application font's family. The answer is cached under the requested name, so later lookups
    // of the same missing name skip the database.
    if (!family.isEmpty() && QFontDatabase::hasFamily(family))
        result = family;
    else if (QFontDatabase::hasFamily(QStringLiteral("Arial")))
        result = QStringLiteral("Arial");
    else
        result = QGuiApplication::font().family();
    known.insert(family, result);
    return result;
}

int RtRelayoutCaptions(const QObjectList& objects) {
    int count = 0;
    // Null entries and objects without a ParseCaption() method are skipped; the count holds only
    // objects whose call succeeded, run at once in this thread through DirectConnection.
    for (QObject* object : objects) {
        if (object && object->metaObject()->indexOfMethod("ParseCaption()") >= 0 &&
            QMetaObject::invokeMethod(object, "ParseCaption", Qt::DirectConnection))
            ++count;
    }
    return count;
}

// ---------------------------------------------------------------------------------------
// Colour codes

bool RtParseCaptionColor(const QString& content, QColor& color) {
    // Accepts comma-separated KEY=value pairs in any order, keys case-insensitive, brackets
    // optional; e.g. "[a=255, R=10, G=20, B=30]" gives QColor(10, 20, 30, 255). A repeated key
    // keeps its last value; a missing or unknown key, a part without "=" or a value outside 0..255
    // fails and leaves color untouched.
    QString text = content.trimmed();
    if (text.startsWith(u'['))
        text.remove(0, 1);
    if (text.endsWith(u']'))
        text.chop(1);
    int a = -1, r = -1, g = -1, b = -1;
    const QStringList parts = text.split(u',');
    for (const QString& part : parts) {
        const int equals = part.indexOf(u'=');
        if (equals < 0)
            return false;
        const QString key = part.left(equals).trimmed().toUpper();
        bool ok = false;
        const int value = part.mid(equals + 1).trimmed().toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
        if (key == u"A")
            a = value;
        else if (key == u"R")
            r = value;
        else if (key == u"G")
            g = value;
        else if (key == u"B")
            b = value;
        else
            return false;
    }
    if (a < 0 || r < 0 || g < 0 || b < 0)
        return false;
    color = QColor(r, g, b, a);
    return true;
}

QString RtCaptionColorText(const QColor& color) {
    // Writes the form RtParseCaptionColor reads, so a colour round-trips through the two.
    return QStringLiteral("[A=%1, R=%2, G=%3, B=%4]")
        .arg(color.alpha())
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue());
}

// ---------------------------------------------------------------------------------------
// Measuring

double RunWidth(const QFont& font, const QString& run, const QPaintDevice* device) {
    // Measuring the run between two "I" and subtracting "II" counts the run's advance with the
    // bearings and kerning it has inside running text; e.g. if "IabI" advances 30 and "II"
    // advances 10, the run is 20 wide.
    const QFontMetricsF metrics(font, device);
    return metrics.horizontalAdvance(QStringLiteral("I") + run + QStringLiteral("I")) -
           metrics.horizontalAdvance(QStringLiteral("II"));
}

double RunWidth(const TRtRichCaptionRec& rec, const QString& run, QPainter& painter) {
    // A record without a font is measured with a default-constructed TRtFont.
    const QFont font = rec.BaseFont ? rec.BaseFont->ToQFont() : TRtFont().ToQFont();
    return RunWidth(font, run, painter.device());
}

namespace {

// The em of a font in device pixels.
double EmPixels(const QFont& font, const QPaintDevice* device) {
    // A pixel-sized font is already in device pixels; otherwise points convert at the device's
    // vertical DPI, or 96 with no device, so 12 pt gives 12 × 96 / 72 = 16 px.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const int dpi = device ? device->logicalDpiY() : 96;
    return font.pointSizeF() * dpi / 72.0;
}

// The default string format measures a string with 1/6 em of padding at each end and
// draws its text that far in from the given point; the typographic format has none.
double DefaultFormatPadding(const QFont& font, const QPaintDevice* device) {
    // E.g. a 16 px em gives about 2.67 px of padding at each end.
    return EmPixels(font, device) / 6;
}

// The state of a caption walk: style flags, family and colour as the codes set them.
struct TWalkState {
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    // Codes keep at most one of these true: switching to one first clears the other.
    bool Super = false, Sub = false;
    QString Family;
    // Set while a readable colour code is in force; pieces then carry Color instead of the base
    // brush.
    bool ExplicitColor = false;
    QColor Color;
};

struct TWalkResult {
    QVector<TRtCaptionPiece> Pieces;  // X from the line start without padding, Y from the top
    QVector<double> LineEnds;         // X at the end of each line
    QString Plain;
    // The base font's line spacing; each line break moves Y down by it.
    double H = 0;
    QString Problem;  // the first code that could not be read
};

QFont RunFont(const TRtFont& base, TWalkState& state) {
    // A family the platform lacks becomes the fallback for the rest of the caption.
    state.Family = RtAvailableFamily(state.Family);
    QFont font(state.Family);
    // Super- and subscript both shrink to 0.66 of the base size; e.g. 12 pt becomes 7.92 pt.
    double size = base.Size();
    if (state.Super || state.Sub)
        size *= 0.66;
    font.setPointSizeF(UsableSize(size));
    font.setBold(state.Bold);
    font.setItalic(state.Italic);
    font.setUnderline(state.Underline);
    font.setStrikeOut(state.StrikeOut);
    ApplyRenderingHint(font, base.RenderingHint());
    return font;
}

// The content of a bracketed code argument starting at text[at] ("[...]"); moves at past it.
// A code without its bracket or without the closing "]" has an empty argument.
QString TakeBracket(const QString& text, qsizetype& at) {
    // With no "[" at the position, at is left unchanged; with "[" but no "]" only the "[" is
    // skipped, so the rest is read as ordinary caption text.
    if (at >= text.size() || text[at] != u'[')
        return {};
    const qsizetype close = text.indexOf(u']', at + 1);
    if (close < 0) {
        ++at;
        return {};
    }
    QString content = text.mid(at + 1, close - at - 1);
    at = close + 1;
    return content;
}

// Walks the caption text as layout and drawing do: pieces between codes and line breaks,
// with the kerning steps, raise and drop of super- and subscript.
TWalkResult WalkCaption(const QString& text, const TRtFont& base, const QPaintDevice* device) {
    TWalkResult result;
    const TRtFontStyles style = base.Style();
    TWalkState state;
    state.Bold = style.testFlag(TRtFontStyle::Bold);
    state.Italic = style.testFlag(TRtFontStyle::Italic);
    state.Underline = style.testFlag(TRtFontStyle::Underline);
    state.StrikeOut = style.testFlag(TRtFontStyle::StrikeOut);
    const QString baseFamily = base.Name();
    state.Family = baseFamily;

    const QFont baseFont = base.ToQFont();
    const double H = QFontMetricsF(baseFont, device).lineSpacing();
    // K, R and D are the kerning step, the superscript raise and the subscript drop as fractions
    // of the base line spacing; e.g. H = 20 gives K = 0.9, R = 1.5, D = 6.8.
    const double K = 0.045 * H, R = 0.075 * H, D = 0.34 * H;
    result.H = H;
    // LineEnds starts with an entry for the first line, so even empty text has one line.
    result.LineEnds.append(0);

    QFont font = RunFont(base, state);
    double x = 0, y = 0;
    int line = 0;
    const qsizetype n = text.size();
    qsizetype start = 0;        // where the current piece starts
    qsizetype searchFrom = 0;   // where to look for its end (after an escaped character)
    // Empty pieces, as between two adjacent codes, are skipped, so every piece has text; each
    // piece records the font and colour in force and advances x by its own width.
    auto addPiece = [&](const QString& piece) {
        if (piece.isEmpty())
            return;
        TRtCaptionPiece p;
        p.Text = piece;
        p.Font = font;
        p.X = x;
        p.Y = y;
        p.Width = RunWidth(font, piece, device);
        p.Line = line;
        p.ExplicitColor = state.ExplicitColor;
        p.Color = state.Color;
        result.Pieces.append(p);
        result.Plain += piece;
        x += p.Width;
    };
    while (start < n) {
        qsizetype end = searchFrom;
        // Only a backslash or a carriage return ends a piece; a line feed on its own stays in the
        // text.
        while (end < n && text[end] != u'\\' && text[end] != u'\r')
            ++end;
        addPiece(text.mid(start, end - start));
        if (end >= n)
            break;
        // "\r\n" and a lone "\r" both end a line: x becomes that line's end, and the next line
        // starts at x = 0 one line spacing lower.
        if (text[end] == u'\r') {
            result.LineEnds[line] = x;
            result.Plain += u'\r';
            result.LineEnds.append(0);
            ++line;
            x = 0;
            y += H;
            start = end + 1;
            if (start < n && text[start] == u'\n')
                ++start;
            searchFrom = start;
            continue;
        }
        // A backslash: the code is the next character.
        if (end + 1 >= n)
            break;  // a lone backslash at the end is dropped
        const QChar code = text[end + 1];
        qsizetype next = end + 2;
        switch (code.unicode()) {
        // Style codes toggle, so the same code starts and ends a style relative to the base; with
        // a bold base font the first bold code turns bold off.
        case 'b':
            state.Bold = !state.Bold;
            break;
        case 'i':
            state.Italic = !state.Italic;
            break;
        case 'u':
            state.Underline = !state.Underline;
            break;
        case 'o':
            state.StrikeOut = !state.StrikeOut;
            break;
        // A plus code toggles superscript: on, it raises by R and steps right by K; off, it undoes
        // both. If subscript was on, its drop and step are undone first, so switching from sub to
        // super leaves the text R above the baseline, not D − R below it.
        case '+':
            if (state.Sub) {
                state.Sub = false;
                y -= D;
                x -= K;
            }
            state.Super = !state.Super;
            y += state.Super ? -R : R;
            x += state.Super ? K : -K;
            break;
        // The mirror of superscript: on, it drops by D and steps right by K, first undoing an
        // active superscript's raise R and step.
        case '-':
            if (state.Super) {
                state.Super = false;
                y += R;
                x -= K;
            }
            state.Sub = !state.Sub;
            y += state.Sub ? D : -D;
            x += state.Sub ? K : -K;
            break;
        case 'c': {
            // next moves past the bracketed argument so the argument is not drawn as text.
            const QString content = TakeBracket(text, next);
            QColor color;
            // An empty or unreadable colour returns to the base colour.
            state.ExplicitColor = !content.trimmed().isEmpty() && RtParseCaptionColor(content, color);
            state.Color = state.ExplicitColor ? color : QColor();
            // Only the first unreadable colour is kept; Measure decides whether to log it.
            if (!content.trimmed().isEmpty() && !state.ExplicitColor && result.Problem.isEmpty())
                result.Problem = QStringLiteral("Caption colour \"%1\" is not readable as A, R, G, B from 0 to 255; "
                                                "the base colour is used").arg(content);
            break;
        }
        case 'f': {
            const QString content = TakeBracket(text, next);
            // A missing or empty argument returns to the base family; a named family is checked
            // against the platform when RunFont rebuilds the font.
            state.Family = content.isEmpty() ? baseFamily : content;
            break;
        }
        case '\r':
            // A backslash before a line break is dropped; the break stays.
            start = searchFrom = end + 1;
            continue;
        default:
            // "\\" and any other character: the character starts the next piece as text.
            start = end + 1;
            // Searching from one past the escaped character keeps it from being read as a code or
            // a line break; e.g. two backslashes followed by b draw a single backslash and the b.
            searchFrom = end + 2;
            continue;
        }
        // After each code the run font is rebuilt from the new state for the next piece, while x
        // and y keep the step and raise applied above.
        font = RunFont(base, state);
        start = searchFrom = next;
    }
    // The last line's end is stored here because no line break follows it.
    result.LineEnds[line] = x;
    return result;
}

const TRtFont& BaseOf(const TRtRichCaptionRec& rec) {
    // One shared default font serves every record that has no font of its own.
    static const TRtFont* defaultFont = new TRtFont;  // for records without a font
    return rec.BaseFont ? *rec.BaseFont : *defaultFont;
}

QBrush GradientBrush(const TRtGradientSettings& g, const QRectF& rect) {
    const QColor first = QColor::fromRgba(g.FirstColor);
    const QColor middle = QColor::fromRgba(g.MiddleColor);
    const QColor last = QColor::fromRgba(g.LastColor);
    // Clamping keeps the middle stop between the two end stops.
    const double center = std::clamp<double>(g.LinearCenter, 0, 1);
    if (g.Style == TRtGradientSettings::Linear) {
        // The angle runs clockwise from the x axis (y points down); the gradient spans the
        // rectangle's extent along that direction.
        const double a = g.LinearAngle * M_PI / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        // half is the rectangle's half-extent along the direction; e.g. on a 200 × 50 rectangle,
        // angle 0 gives half = 100 and runs left edge to right edge, angle 90 gives half = 25 and
        // runs top to bottom.
        const double half = (std::abs(dir.x()) * rect.width() + std::abs(dir.y()) * rect.height()) / 2;
        const QPointF c = rect.center();
        QLinearGradient gradient(c - dir * half, c + dir * half);
        gradient.setColorAt(0, first);
        gradient.setColorAt(center, middle);
        gradient.setColorAt(1, last);
        return QBrush(gradient);
    }
    // The radial centre is given as fractions of the rectangle, so 0.5, 0.5 is its middle.
    const QPointF c(rect.left() + g.RadialCenterX * rect.width(),
                    rect.top() + g.RadialCenterY * rect.height());
    const double radius = std::max(rect.width(), rect.height()) / 2;
    // A radius of at least 1 keeps the gradient usable for an empty rectangle.
    QRadialGradient gradient(c, std::max(radius, 1.0));
    gradient.setColorAt(0, first);
    gradient.setColorAt(center, middle);
    gradient.setColorAt(1, last);
    QBrush brush(gradient);
    if (g.Style == TRtGradientSettings::Elliptical && rect.width() > 0 && rect.height() > 0) {
        // Stretch the circle to the rectangle's aspect about the centre.
        QTransform t;
        t.translate(c.x(), c.y());
        // E.g. a 200 × 50 rectangle has radius 100; a vertical scale of 0.25 turns the circle into
        // an ellipse with half-axes 100 and 25 about the centre.
        if (rect.width() > rect.height())
            t.scale(1, rect.height() / rect.width());
        else
            t.scale(rect.width() / rect.height(), 1);
        t.translate(-c.x(), -c.y());
        brush.setTransform(t);
    }
    return brush;
}

// Align is read as a row-major 3 × 3 grid after clamping to 0..8; e.g. 5 gives column 2 and row 1,
// the right edge at mid height.
int Column(int align) { return std::clamp(align, 0, 8) % 3; }
int Row(int align) { return std::clamp(align, 0, 8) / 3; }

QPainterPath TextPath(const TRtCaptionPiece& piece, const QPaintDevice* device) {
    QPainterPath path;
    // The baseline sits at Y + ascent, the same point drawPieces uses, so outlines and relief line
    // up with the drawn text.
    path.addText(piece.X, piece.Y + QFontMetricsF(piece.Font, device).ascent(), piece.Font, piece.Text);
    return path;
}

void ApplyPainterHint(QPainter& painter, TRtRenderingHint hint) {
    switch (hint) {
    case TRtRenderingHint::SystemDefault:
        break;
    case TRtRenderingHint::SingleBitPerPixelGridFit:
    case TRtRenderingHint::SingleBitPerPixel:
        // Only text anti-aliasing is switched; the painter's other hints stay as they are.
        painter.setRenderHint(QPainter::TextAntialiasing, false);
        break;
    default:
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        break;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------
// TRtRichCaptionRec

void TRtRichCaptionRec::Measure(QPainter& painter, const QObject* owner) {
    const TRtFont& base = BaseOf(*this);
    const QPaintDevice* device = painter.device();
    // LaidOutText is kept so Pieces and Draw walk exactly the text that was measured.
    LaidOutText = RtReplaceReferences(Text, owner);
    const TWalkResult walk = WalkCaption(LaidOutText, base, device);
    PlainText = walk.Plain;
    // A problem is logged only when it differs from the last layout's, so re-measuring an
    // unchanged caption does not repeat the line.
    if (!walk.Problem.isEmpty() && walk.Problem != LayoutProblem)
        LogLine(walk.Problem);
    LayoutProblem = walk.Problem;
    // The margin: what the default format adds to the width of "." over the typographic one.
    const double margin = 2 * DefaultFormatPadding(base.ToQFont(), device);
    LineWidths = walk.LineEnds;
    FWidth = 0;
    for (double& width : LineWidths) {
        width += margin;
        FWidth = std::max(FWidth, width);
    }
    // The height is the line count times the base line spacing; raised or dropped pieces do not
    // change it.
    FHeight = LineWidths.size() * walk.H;
}

QPointF TRtRichCaptionRec::BlockOffset() const {
    // Column 0 puts the left edge at X, 1 centres the block and 2 puts the right edge at X; rows
    // do the same for top, middle and bottom. E.g. Align 4 gives (−FWidth / 2, −FHeight / 2).
    static const double columnFactor[3] = {0, -0.5, -1};
    return {columnFactor[Column(Align)] * FWidth, columnFactor[Row(Align)] * FHeight};
}

QRectF TRtRichCaptionRec::BoundingRect() const {
    QTransform t;
    t.translate(X, Y);
    // Rotating by −Angle turns the block counter-clockwise on screen, since y points down; mapRect
    // returns the axis-aligned rectangle around the rotated block.
    t.rotate(-Angle);
    return t.mapRect(QRectF(BlockOffset(), QSizeF(FWidth, FHeight)));
}

QVector<TRtCaptionPiece> TRtRichCaptionRec::Pieces(QPainter& painter) const {
    const QPaintDevice* device = painter.device();
    TWalkResult walk = WalkCaption(LaidOutText, BaseOf(*this), device);
    // A single line needs no alignment within the block; BlockOffset alone places it.
    const bool singleLine = walk.LineEnds.size() == 1;
    const int column = Column(Align);
    for (TRtCaptionPiece& piece : walk.Pieces) {
        double offset = 0;
        if (!singleLine && column != 0 && piece.Line < LineWidths.size()) {
            const double spare = FWidth - LineWidths[piece.Line];
            offset = column == 1 ? spare / 2 : spare;
        }
        // Padding comes from each piece's own font, while Measure's margin used the base font.
        piece.X += offset + DefaultFormatPadding(piece.Font, device);
    }
    return walk.Pieces;
}

void TRtRichCaptionRec::Draw(QPainter& painter) const {
    const TRtFont& base = BaseOf(*this);
    const QVector<TRtCaptionPiece> pieces = Pieces(painter);
    // With nothing to draw, the painter is left untouched.
    if (pieces.isEmpty())
        return;
    const QPaintDevice* device = painter.device();
    // The save and restore around the transforms and hints return the caller's painter state
    // unchanged.
    painter.save();
    painter.translate(X, Y);
    painter.rotate(-Angle);
    painter.translate(BlockOffset());
    ApplyPainterHint(painter, base.RenderingHint());

    // The gradient spans the whole block in block coordinates, so colour varies across the caption
    // rather than per piece; pieces with an explicit colour bypass it.
    const QBrush baseBrush = base.Gradient()->Visible
                                 ? GradientBrush(*base.Gradient(), QRectF(0, 0, FWidth, FHeight))
                                 : QBrush(QColor::fromRgba(base.FillColor()));
    auto brushOf = [&](const TRtCaptionPiece& piece) {
        return piece.ExplicitColor ? QBrush(piece.Color) : baseBrush;
    };
    auto drawPieces = [&](QPointF shift, const QBrush* only) {
        for (const TRtCaptionPiece& piece : pieces) {
            painter.setFont(piece.Font);
            // drawText colours glyphs with the pen, so putting the brush in a zero-width cosmetic
            // pen lets gradients fill the text.
            painter.setPen(QPen(only ? *only : brushOf(piece), 0));
            const double ascent = QFontMetricsF(piece.Font, device).ascent();
            painter.drawText(QPointF(piece.X, piece.Y + ascent) + shift, piece.Text);
        }
    };

    const TRtDrawEffects effects = base.DrawEffects();
    if (effects.testFlag(TRtDrawEffect::Shadow)) {
        const QBrush shadow(QColor::fromRgba(0x32000000));
        // Five shadow copies step by (0.4, 0.3) each, out to (2.0, 1.5), and are drawn before the
        // text so it covers them.
        for (int i = 1; i <= 5; ++i)
            drawPieces(QPointF(0.4 * i, 0.3 * i), &shadow);
    }
    // Plain text is drawn only with no effects or with Shadow; Outline, Lowered or Raised alone
    // show the caption through the path steps below.
    if (!effects || effects.testFlag(TRtDrawEffect::Shadow))
        drawPieces(QPointF(0, 0), nullptr);

    const bool relief = effects.testFlag(TRtDrawEffect::Lowered) || effects.testFlag(TRtDrawEffect::Raised);
    if (effects.testFlag(TRtDrawEffect::Outline) || relief) {
        QPainterPath all;
        const bool drawnAsText = !effects || effects.testFlag(TRtDrawEffect::Shadow);
        for (const TRtCaptionPiece& piece : pieces) {
            const QPainterPath path = TextPath(piece, device);
            all.addPath(path);
            // Relief without the text drawn: the path carries the text's own fill.
            if (relief && !drawnAsText)
                painter.fillPath(path, brushOf(piece));
            if (effects.testFlag(TRtDrawEffect::Outline))
                painter.strokePath(path, QPen(brushOf(piece), 1));
        }
        if (relief) {
            QPainterPathStroker stroker;
            stroker.setWidth(1);
            // A 1 px stroke around all outlines is used as a clip, so the shifted fills below show
            // only as a thin band along the glyph edges.
            const QPainterPath edge = stroker.createStroke(all);
            const QColor dark = QColor::fromRgba(0x5A000000);
            const QColor light = QColor::fromRgba(0xD2FFFFFF);
            // Lowered: dark up-left, light down-right; raised the other way round.
            const double d = effects.testFlag(TRtDrawEffect::Lowered) ? -1 : 1;
            painter.save();
            painter.setClipPath(edge, Qt::IntersectClip);
            // The dark fill moves by d and the light one by −d; Lowered gives d = −1, moving dark
            // one pixel up-left.
            painter.fillPath(all.translated(d, d), dark);
            painter.fillPath(all.translated(-d, -d), light);
            painter.restore();
        }
    }
    painter.restore();
}
