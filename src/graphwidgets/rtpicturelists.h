#pragma once

#include <QListWidget>

#include "tavlo/rtstyles.h"

// A list box whose items are pictures, in Columns columns of ItemHeight pixels; the item's
// name is its accessible text and tooltip.
class TRtPictureList : public QListWidget {
    Q_OBJECT
    Q_PROPERTY(int Columns READ Columns WRITE SetColumns)
    Q_PROPERTY(int ItemHeight READ ItemHeight WRITE SetItemHeight)

public:
    explicit TRtPictureList(QWidget* parent = nullptr);

    int Columns() const { return FColumns; }
    void SetColumns(int value);
    int ItemHeight() const { return FItemHeight; }
    void SetItemHeight(int value);
    // The picture of item index inside rect.
    virtual void DrawItemPicture(QPainter& painter, const QRect& rect, int index, bool selected) const = 0;
    QSize sizeHint() const override;

signals:
    // The user chose another item.
    void OnValueChanged();

protected:
    void AddItems(const QStringList& names);
    // Selects a row without firing OnValueChanged.
    void SelectRow(int row);
    bool viewportEvent(QEvent* event) override;

private:
    void UpdateGrid();
    int FColumns = 1;
    int FItemHeight = 20;
    bool FSelecting = false;
};

// The ten point symbols, drawn as the graph draws them.
class TRtPointSymbolsList : public TRtPictureList {
    Q_OBJECT
    Q_PROPERTY(TRtPointSymbolSettings::TPointSymbol Symbol READ Symbol WRITE SetSymbol NOTIFY OnValueChanged)
    Q_PROPERTY(TRtColor SymbolBorderColor READ SymbolBorderColor WRITE SetSymbolBorderColor)
    Q_PROPERTY(TRtColor SymbolFillColor READ SymbolFillColor WRITE SetSymbolFillColor)
    Q_PROPERTY(double SymbolBorderLineWidth READ SymbolBorderLineWidth WRITE SetSymbolBorderLineWidth)

public:
    explicit TRtPointSymbolsList(QWidget* parent = nullptr);

    TRtPointSymbolSettings::TPointSymbol Symbol() const;
    void SetSymbol(TRtPointSymbolSettings::TPointSymbol value);
    TRtColor SymbolBorderColor() const { return FBorderColor; }
    void SetSymbolBorderColor(TRtColor value);
    TRtColor SymbolFillColor() const { return FFillColor; }
    void SetSymbolFillColor(TRtColor value);
    double SymbolBorderLineWidth() const { return FBorderLineWidth; }
    void SetSymbolBorderLineWidth(double value);
    // The symbol's size in an item of the given height.
    static double SymbolSize(int itemHeight);

    void DrawItemPicture(QPainter& painter, const QRect& rect, int index, bool selected) const override;

private:
    TRtColor FBorderColor = RtColors::Black;
    TRtColor FFillColor = RtColors::Blue;
    double FBorderLineWidth = 1;
};

// The dash styles as sample lines.
class TRtDashStylesList : public TRtPictureList {
    Q_OBJECT
    Q_PROPERTY(TRtSimpleLineSettings::TDashStyle DashStyle READ DashStyle WRITE SetDashStyle NOTIFY OnValueChanged)
    Q_PROPERTY(TRtColor LineColor READ LineColor WRITE SetLineColor)
    Q_PROPERTY(double LineWidth READ LineWidth WRITE SetLineWidth)

public:
    explicit TRtDashStylesList(QWidget* parent = nullptr);

    TRtSimpleLineSettings::TDashStyle DashStyle() const;
    void SetDashStyle(TRtSimpleLineSettings::TDashStyle value);
    TRtColor LineColor() const { return FLineColor; }
    void SetLineColor(TRtColor value);
    double LineWidth() const { return FLineWidth; }
    void SetLineWidth(double value);

    void DrawItemPicture(QPainter& painter, const QRect& rect, int index, bool selected) const override;

private:
    TRtColor FLineColor = RtColors::Black;
    double FLineWidth = 2;
};
