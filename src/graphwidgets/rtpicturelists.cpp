#include "rtpicturelists.h"

#include <QMetaEnum>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>

#include "tavlo/rtseries.h"

namespace {

// Paints the item's background and focus as the style does, then the list's picture.
class TPictureDelegate : public QStyledItemDelegate {
public:
    explicit TPictureDelegate(TRtPictureList* list) : QStyledItemDelegate(list), FList(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        opt.text.clear();
        opt.icon = QIcon();
        opt.showDecorationSelected = true;  // the whole cell shows the selection
        opt.viewItemPosition = QStyleOptionViewItem::OnlyOne;
        const QWidget* w = opt.widget;
        QStyle* style = w ? w->style() : nullptr;
        if (style)
            style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, w);
        painter->save();
        painter->setClipRect(opt.rect);
        FList->DrawItemPicture(*painter, opt.rect, index.row(), opt.state & QStyle::State_Selected);
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return FList->gridSize().isValid() ? FList->gridSize() : QSize(FList->ItemHeight(), FList->ItemHeight());
    }

private:
    TRtPictureList* FList;
};

template <typename E>
QStringList EnumNames(int count) {
    const QMetaEnum e = QMetaEnum::fromType<E>();
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << QString::fromLatin1(e.valueToKey(i));
    return names;
}

} // namespace

// ----- picture list

TRtPictureList::TRtPictureList(QWidget* parent) : QListWidget(parent) {
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setItemDelegate(new TPictureDelegate(this));
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        if (!FSelecting && row >= 0)
            emit OnValueChanged();
    });
    UpdateGrid();
}

void TRtPictureList::SetColumns(int value) {
    FColumns = qMax(1, value);
    UpdateGrid();
}

void TRtPictureList::SetItemHeight(int value) {
    FItemHeight = qMax(4, value);
    UpdateGrid();
}

void TRtPictureList::UpdateGrid() {
    // The view wraps its rows within the largest viewport less the room of a vertical scroll
    // bar, whether the bar shows or not. The columns are measured the same way: measured on
    // the viewport as it is, a bar that appears narrows the columns, which then fit, so the bar
    // goes and the columns widen and wrap again, without end. A pixel is left so that the last
    // column never wraps.
    int room = maximumViewportSize().width();
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded) {
        room -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
        if (style()->styleHint(QStyle::SH_ScrollView_FrameOnlyAroundContents, nullptr, this))
            room -= 2 * frameWidth();
    }
    const int w = qMax(FItemHeight, (room - 1) / FColumns);
    if (gridSize() == QSize(w, FItemHeight))
        return;
    setGridSize(QSize(w, FItemHeight));
    // Lay out now, so that item positions are right before the next paint.
    scheduleDelayedItemsLayout();
    executeDelayedItemsLayout();
}

QSize TRtPictureList::sizeHint() const {
    const int rows = (count() + FColumns - 1) / FColumns;
    const int frame = 2 * frameWidth();
    return {FColumns * 3 * FItemHeight + frame, qMax(1, rows) * FItemHeight + frame};
}

void TRtPictureList::AddItems(const QStringList& names) {
    for (const QString& name : names) {
        auto* item = new QListWidgetItem(name, this);
        item->setData(Qt::AccessibleTextRole, name);
        item->setToolTip(name);
    }
}

void TRtPictureList::SelectRow(int row) {
    FSelecting = true;
    setCurrentRow(row);
    FSelecting = false;
}

bool TRtPictureList::viewportEvent(QEvent* event) {
    // The viewport narrows when the scroll bar appears.
    if (event->type() == QEvent::Resize)
        UpdateGrid();
    return QListWidget::viewportEvent(event);
}

// ----- point symbols

TRtPointSymbolsList::TRtPointSymbolsList(QWidget* parent) : TRtPictureList(parent) {
    AddItems(EnumNames<TRtPointSymbolSettings::TPointSymbol>(10));
    SelectRow(TRtPointSymbolSettings::Circle);
}

TRtPointSymbolSettings::TPointSymbol TRtPointSymbolsList::Symbol() const {
    return TRtPointSymbolSettings::TPointSymbol(qMax(0, currentRow()));
}

void TRtPointSymbolsList::SetSymbol(TRtPointSymbolSettings::TPointSymbol value) {
    SelectRow(int(value));
}

void TRtPointSymbolsList::SetSymbolBorderColor(TRtColor value) {
    FBorderColor = value;
    viewport()->update();
}

void TRtPointSymbolsList::SetSymbolFillColor(TRtColor value) {
    FFillColor = value;
    viewport()->update();
}

void TRtPointSymbolsList::SetSymbolBorderLineWidth(double value) {
    FBorderLineWidth = qMax(0.0, value);
    viewport()->update();
}

double TRtPointSymbolsList::SymbolSize(int itemHeight) {
    return qMax(3.0, itemHeight * 0.6);
}

void TRtPointSymbolsList::DrawItemPicture(QPainter& painter, const QRect& rect, int index, bool) const {
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = FBorderLineWidth;
    painter.setPen(w > 0 ? QPen(QColor::fromRgba(FBorderColor), w) : QPen(Qt::NoPen));
    painter.setBrush(QColor::fromRgba(FFillColor));
    TRtPointSeries::DrawSymbol(painter, TRtPointSymbolSettings::TPointSymbol(index), QRectF(rect).center(),
                               SymbolSize(ItemHeight()), w);
}

// ----- dash styles

TRtDashStylesList::TRtDashStylesList(QWidget* parent) : TRtPictureList(parent) {
    // The custom style has no pattern of its own to show.
    AddItems(EnumNames<TRtSimpleLineSettings::TDashStyle>(TRtSimpleLineSettings::DashStyleCustom));
    SelectRow(TRtSimpleLineSettings::DashStyleSolid);
}

TRtSimpleLineSettings::TDashStyle TRtDashStylesList::DashStyle() const {
    return TRtSimpleLineSettings::TDashStyle(qMax(0, currentRow()));
}

void TRtDashStylesList::SetDashStyle(TRtSimpleLineSettings::TDashStyle value) {
    if (int(value) < count())
        SelectRow(int(value));
}

void TRtDashStylesList::SetLineColor(TRtColor value) {
    FLineColor = value;
    viewport()->update();
}

void TRtDashStylesList::SetLineWidth(double value) {
    FLineWidth = qMax(1.0, value);
    viewport()->update();
}

void TRtDashStylesList::DrawItemPicture(QPainter& painter, const QRect& rect, int index, bool selected) const {
    const QColor color = selected ? palette().color(QPalette::HighlightedText) : QColor::fromRgba(FLineColor);
    QPen pen(color, FLineWidth, RtDashPenStyle(TRtSimpleLineSettings::TDashStyle(index)));
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
    const double y = QRectF(rect).center().y();
    const int margin = qMax(3, rect.height() / 4);
    painter.drawLine(QPointF(rect.left() + margin, y), QPointF(rect.right() + 1 - margin, y));
}
