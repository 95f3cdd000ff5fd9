/*
 * Provides the drawing and placement helpers shared by the colour windows, the small colour button
 * they are built from, and a combo-like box that shows one colour. The box draws a styled combo
 * frame with a colour square in its edit field. A left click, Alt+Down, F4 or Space opens either
 * the shared palette or, with DirectlyShowTuneColors, the tuning window. Colours come back through
 * ChooseColor, which fires OnChanged only on a real change, while SetActiveColor updates silently.
 * Buttons store the modifiers of their last mouse release or key press so their click signal can
 * report Ctrl.
 */
#include "rtcolorpickcombo.h"

#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFocusRect>

#include "rtcolorpalette.h"
#include "rtcolortune.h"
#include "tavlo/rtcolortable.h"

// An empty rect draws nothing. save and restore leave the caller's pen and brush as they were.
void RtPaintColorBox(QPainter& painter, const QRect& rect, TRtColor color) {
    if (rect.isEmpty())
        return;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.fillRect(rect, Qt::white);
    // The second black block takes the odd pixel. For a 7×7 box, hw is 3, so the top-left block is
    // 3×3 and the bottom-right block is 4×4, meeting at the centre.
    const int hw = rect.width() / 2;
    const int hh = rect.height() / 2;
    painter.fillRect(QRect(rect.left(), rect.top(), hw, hh), Qt::black);
    painter.fillRect(QRect(rect.left() + hw, rect.top() + hh, rect.width() - hw, rect.height() - hh),
                     Qt::black);
    // Blends over the pattern: an opaque colour hides it fully, and a transparent one lets it show
    // through.
    painter.fillRect(rect, QColor::fromRgba(color));
    painter.restore();
}

// Polishing, activating the layout and adjusting the size must all happen after the font change,
// or the size read below would be the old one. With no anchor the window is only sized.
void RtPlaceDropDown(QWidget* window, const QWidget* anchor) {
    if (anchor) {
        QFont font = anchor->window()->font();
        if (font.pointSizeF() > 12)
            font.setPointSizeF(12);
        window->setFont(font);
    }
    window->ensurePolished();
    if (window->layout())
        window->layout()->activate();
    window->adjustSize();
    if (!anchor)
        return;
    const QSize size = window->size();
    const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
    QPoint at = below;
    // Without a screen, no clamping is done and the window goes straight below the anchor.
    const QScreen* screen = anchor->screen();
    if (screen) {
        const QRect avail = screen->availableGeometry();
        // QRect::right() is left + width − 1, hence the +1. Example: available width 1920 and
        // window 300 wide at x 1800 gives 2100 > 1920, so x becomes 1620.
        if (at.x() + size.width() > avail.right() + 1)
            at.setX(qMax(avail.left(), avail.right() + 1 - size.width()));
        // When the window does not fit below, it flips so its bottom meets the anchor's top, but
        // never above the available top.
        if (at.y() + size.height() > avail.bottom() + 1)
            at.setY(qMax(avail.top(), anchor->mapToGlobal(QPoint(0, 0)).y() - size.height()));
    }
    window->move(at);
}

// ----- colour button

TRtColorButton::TRtColorButton(TRtColor color, QWidget* parent)
    : QAbstractButton(parent), FColor(color) {
    // StrongFocus allows both tabbing and clicking into the button; WA_Hover repaints it on enter
    // and leave so underMouse shows.
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    // Set from the starting colour only; callers that change the colour set the name themselves,
    // as the history row does.
    setAccessibleName(RtColorTable::ToText(color, true));
    // clicked comes after mouseReleaseEvent or keyPressEvent have stored the modifiers, so Ctrl
    // reflects that input.
    connect(this, &QAbstractButton::clicked, this, [this] {
        emit ColorClicked(FColor, FModifiers.testFlag(Qt::ControlModifier));
    });
}

void TRtColorButton::SetColor(TRtColor color) {
    if (color == FColor)
        return;
    FColor = color;
    update();
}

QSize TRtColorButton::sizeHint() const {
    return {20, 20};
}

void TRtColorButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    // The frame turns to the highlight colour while the button is pressed, focused or hovered.
    const bool raised = isDown() || hasFocus() || underMouse();
    p.fillRect(r, raised ? palette().color(QPalette::Highlight) : palette().color(QPalette::Mid));
    // The 2-pixel inset keeps a frame visible around the colour; a 20×20 button shows a 16×16
    // colour.
    RtPaintColorBox(p, r.adjusted(2, 2, -2, -2), FColor);
}

void TRtColorButton::mouseReleaseEvent(QMouseEvent* event) {
    FModifiers = event->modifiers();
    QAbstractButton::mouseReleaseEvent(event);
}

void TRtColorButton::keyPressEvent(QKeyEvent* event) {
    FModifiers = event->modifiers();
    QAbstractButton::keyPressEvent(event);
}

// ----- drop-down box

TRtColorPickCombo::TRtColorPickCombo(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    UpdateDescription();
}

void TRtColorPickCombo::SetActiveColor(TRtColor color) {
    if (color == FActiveColor)
        return;
    FActiveColor = color;
    UpdateDescription();
    update();
}

// The early return keeps OnChanged to real changes, since SetActiveColor gives no sign whether it
// changed anything.
void TRtColorPickCombo::ChooseColor(TRtColor color) {
    if (color == FActiveColor)
        return;
    SetActiveColor(color);
    emit OnChanged();
}

void TRtColorPickCombo::UpdateDescription() {
    setAccessibleDescription(RtColorTable::ToText(FActiveColor, false));
}

// The QPointer makes the tuning window's callback do nothing if the box is destroyed while the
// window is open.
void TRtColorPickCombo::DropDown() {
    if (FDirectlyShowTuneColors) {
        QPointer<TRtColorPickCombo> self(this);
        TRtTuneColors::Instance()->Start(FActiveColor, FEnableAlpha, FDialogTitle, this,
                                         [self](TRtColor c) {
                                             if (self)
                                                 self->ChooseColor(c);
                                         });
    } else {
        TRtColorPalette::Instance()->Popup(this);
    }
}

QRect TRtColorPickCombo::ColorBoxRect() const {
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = false;
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // The square is at least 4 pixels high and centred in the edit field. A field 20 high gives
    // side 16 and a 2-pixel top offset.
    const int side = qMax(4, field.height() - 4);
    return {field.left() + 2, field.top() + (field.height() - side) / 2, field.width() - 4, side};
}

QSize TRtColorPickCombo::sizeHint() const {
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    const int h = fontMetrics().height() + 4;
    // The content is four line-heights wide and one high. A font height of 16 gives 80×20 before
    // the style adds its frame and arrow.
    return style()->sizeFromContents(QStyle::CT_ComboBox, &opt, QSize(4 * h, h), this);
}

QSize TRtColorPickCombo::minimumSizeHint() const {
    // Layouts can't shrink the box below its hint.
    return sizeHint();
}

void TRtColorPickCombo::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionComboBox opt;
    opt.initFrom(this);
    opt.editable = false;
    style()->drawComplexControl(QStyle::CC_ComboBox, &opt, &p, this);
    const QRect box = ColorBoxRect();
    RtPaintColorBox(p, box, FActiveColor);
    p.setPen(palette().color(QPalette::Text));
    p.setBrush(Qt::NoBrush);
    // Shrunk by one because a 1-pixel outline of the full rect would draw one pixel past its right
    // and bottom edges.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = box.adjusted(-2, -2, 2, 2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}

void TRtColorPickCombo::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        setFocus(Qt::MouseFocusReason);
        DropDown();
        // Accepted so the press does not reach the parent.
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TRtColorPickCombo::keyPressEvent(QKeyEvent* event) {
    const bool altDown = event->key() == Qt::Key_Down && (event->modifiers() & Qt::AltModifier);
    if (altDown || event->key() == Qt::Key_F4 || event->key() == Qt::Key_Space) {
        DropDown();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
