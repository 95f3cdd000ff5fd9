/*
 * Lays out one rich caption and paints it inside the widget. Text, angle, alignment and AutoSize
 * setters, the font's Changed signal and the variable registry's VariablesChanged signal all lead
 * to ParseCaption. ParseCaption measures the caption off screen, refreshes the accessible name,
 * resizes the widget under AutoSize, places the caption and asks for a repaint. PlaceCaption works
 * from the bounding rect of a copy anchored at the origin, and resizeEvent runs it again so the
 * alignment follows every size change.
 */
#include "rtrichlabel.h"

#include <QImage>
#include <QPainter>

#include <cmath>

#include "tavlo/rtfunctionparser.h"

TRtRichLabel::TRtRichLabel(QWidget* parent) : QWidget(parent), FFont(new TRtFont(this)) {
    FCaption.BaseFont = FFont;
    connect(FFont, &TRtFont::Changed, this, &TRtRichLabel::ParseCaption);
    connect(&TRtVariableRegistry::Instance(), &TRtVariableRegistry::VariablesChanged, this,
            &TRtRichLabel::ParseCaption);
    ParseCaption();
}

void TRtRichLabel::SetCaption(const QString& value) {
    if (value == FCaption.Text)
        return;
    FCaption.Text = value;
    ParseCaption();
}

void TRtRichLabel::SetForeColor(TRtColor value) { FFont->SetFillColor(value); }

void TRtRichLabel::SetBackColor(TRtColor value) {
    if (value == FBackColor)
        return;
    FBackColor = value;
    update();
}

void TRtRichLabel::SetAngle(double value) {
    if (value == FCaption.Angle)
        return;
    FCaption.Angle = value;
    ParseCaption();
}

void TRtRichLabel::SetTextAlign(TRtContentAlignment value) {
    // Align is kept as an int inside the caption record, so the enum is cast before comparing and
    // storing.
    if (int(value) == FCaption.Align)
        return;
    FCaption.Align = int(value);
    ParseCaption();
}

void TRtRichLabel::SetAutoSize(bool value) {
    if (value == FAutoSize)
        return;
    FAutoSize = value;
    ParseCaption();
}

void TRtRichLabel::ParseCaption() {
    // Measured on an image with the control's resolution, so that no paint event is needed.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    // Qt stores resolution in dots per metre, so dpi is divided by 0.0254; 96 dpi gives 3779.5,
    // rounded to 3780.
    probe.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    probe.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    {
        // The painter lives only in this block, so it is finished with the probe image before the
        // layout results are used.
        QPainter painter(&probe);
        FCaption.Measure(painter, this);
    }
    // Assistive technology reads the text without markup, lines joined by spaces.
    setAccessibleName(QString(FCaption.PlainText).replace(u'\r', u' '));
    if (FAutoSize)
        resize(sizeHint());
    // Called even after resize(), because resizing to the current size sends no resize event and
    // so would not place the caption.
    PlaceCaption();
    update();
}

QSize TRtRichLabel::sizeHint() const {
    // A copy anchored at the origin gives the turned block's extent relative to the anchor; left
    // and top may be negative.
    TRtRichCaptionRec at0 = FCaption;
    at0.X = at0.Y = 0;
    const QRectF block = at0.BoundingRect();
    return {int(std::ceil(block.width())), int(std::ceil(block.height()))};
}

void TRtRichLabel::PlaceCaption() {
    TRtRichCaptionRec at0 = FCaption;
    at0.X = at0.Y = 0;
    const QRectF block = at0.BoundingRect();
    // Align is a 3×3 grid; for example, Align 5 gives column 2 (right edge) and row 1 (vertically
    // centred).
    const int column = FCaption.Align % 3, row = FCaption.Align / 3;
    const double left = column == 0 ? 0 : column == 1 ? (width() - block.width()) / 2 : width() - block.width();
    const double top = row == 0 ? 0 : row == 1 ? (height() - block.height()) / 2 : height() - block.height();
    // Subtracting the block's offset puts its top-left at (left, top); with block.left() = -10 and
    // left = 0, X becomes 10.
    FCaption.X = left - block.left();
    FCaption.Y = top - block.top();
}

void TRtRichLabel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceCaption();
}

void TRtRichLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A zero alpha skips the fill, so the default 0x00FFFFFF lets the parent show through.
    if (qAlpha(FBackColor) != 0)
        painter.fillRect(rect(), QColor::fromRgba(FBackColor));
    painter.setRenderHint(QPainter::Antialiasing);
    FCaption.Draw(painter);
}
