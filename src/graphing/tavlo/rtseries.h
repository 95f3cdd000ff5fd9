#pragma once

#include <QObject>
#include <QPointer>
#include <QPen>
#include <QBrush>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>

#include <functional>
#include <vector>

#include "tavlo/rtstyles.h"

class TRtAxis;
class TRtCustomDoubleVector;
class TRtGraph2D;
class TRtLinearRegression;
class QPainter;
class QPainterPath;

// Transforms a value of a series before it is used (value, index -> value).
using TRtValueTransformation = std::function<double(double value, int index)>;

// A series joins an X and a Y data vector. The measurement fields (expressions, regression
// range, expression variable) tell the measurement how to fill it.
class TRtSeries : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Visible MEMBER Visible)
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(bool IncludeInLegend MEMBER IncludeInLegend)
    Q_PROPERTY(QString XExpression READ XExpression WRITE SetXExpression)
    Q_PROPERTY(QString YExpression READ YExpression WRITE SetYExpression)
    Q_PROPERTY(int CoefRange MEMBER CoefRange)
    Q_PROPERTY(bool CoefExtrapolate MEMBER CoefExtrapolate)
    Q_PROPERTY(QString ExpressionVariable MEMBER ExpressionVariable)

public:
    explicit TRtSeries(QObject* aOwner = nullptr);
    ~TRtSeries() override;

    bool Visible = true;
    QString Caption;
    bool IncludeInLegend = true;
    TRtSeries* MergeLegendItemWith = nullptr;
    int CoefRange = 0;
    bool CoefExtrapolate = false;
    QString ExpressionVariable;

    // Not stored.
    bool ExpressionsTested = false;
    bool ExpressionsValid = false;
    bool ExpressionsChanged = false;

    QString XExpression() const { return FXExpression; }
    QString YExpression() const { return FYExpression; }
    // A different text marks the expressions untested, invalid and changed.
    void SetXExpression(const QString& value);
    void SetYExpression(const QString& value);

    // The graph that owns the series, if any.
    TRtGraph2D* Graph() const;
    // The number of points (0 for a series without data).
    virtual int Count() const { return 0; }

    // Notifications from the data vectors.
    virtual void VectorChanged(TRtCustomDoubleVector* vector);
    virtual void VectorCleared(TRtCustomDoubleVector* vector);
    virtual void VectorDestroyed(TRtCustomDoubleVector* vector);
    // Values were added or changed since the series last looked.
    bool PointsModified() const { return FPointsModified; }
    void ClearPointsModified() { FPointsModified = false; }

    // Drawing: ranges, screen points, lines and areas, symbols, legend sample.
    virtual void Calculate() {}
    virtual void CalculatePoints() {}
    virtual void PaintGr(QPainter&) {}
    virtual void DrawSymbols(QPainter&) {}
    virtual void DrawListItem(QPainter& painter, const QRectF& rect);
    virtual double GetItemHeight() const { return 0; }
    // The index of the point under the pixel (within the symbol or 3 pixels), else -1.
    virtual int FindPoint(double x, double y) const { return -1; }
    // Layer: drawing order, renumbered by the graph.
    int Layer = 0;

protected:
    bool FPointsModified = false;

private:
    QString FXExpression;
    QString FYExpression;
};

// A series drawn as a polyline over two data vectors.
class TRtLineSeries : public TRtSeries {
    Q_OBJECT
    Q_PROPERTY(bool AutoUpdate MEMBER AutoUpdate)
    Q_PROPERTY(bool OutliersVisible MEMBER OutliersVisible)

public:
    Q_INVOKABLE explicit TRtLineSeries(QObject* aOwner = nullptr);
    ~TRtLineSeries() override;

    // Per-segment pen and brush (index of the segment's first point).
    std::function<void(TRtLineSeries*, int index, QPen& pen)> OnGetPen;
    std::function<void(TRtLineSeries*, int index, QBrush& brush)> OnGetBrush;

    bool AutoUpdate = true;
    bool OutliersVisible = false;
    // Guarded: an axis that is freed leaves the series without it (it then draws nothing).
    QPointer<TRtAxis> XAxis;
    QPointer<TRtAxis> YAxis;
    TRtLineSeries* DrawBandTo = nullptr;
    TRtLineSettings* const Line;  // visible, red
    TRtAreaSettings* const Area;  // invisible
    TRtValueTransformation XValueTransformation;
    TRtValueTransformation YValueTransformation;

    TRtCustomDoubleVector* XData() const { return FXData; }
    TRtCustomDoubleVector* YData() const { return FYData; }
    void SetXData(TRtCustomDoubleVector* vector);
    void SetYData(TRtCustomDoubleVector* vector);

    // The smaller of the two vectors' counts.
    int Count() const override;
    // The points whose X and Y are both numbers (not NaN): what was measured. Statistics,
    // ranges and regressions count only these.
    int ValidCount() const;
    // Some point has a NaN X or Y (or the vectors differ in length).
    bool HasInvalidPoints() const;
    // The value of a point after the series' transformation.
    double TransformedX(int index) const;
    double TransformedY(int index) const;

    void VectorDestroyed(TRtCustomDoubleVector* vector) override;
    void VectorCleared(TRtCustomDoubleVector* vector) override;

    // Whether symbols are drawn (point series).
    virtual bool SymbolsVisible() const { return false; }
    virtual double SymbolExtent() const { return 0; }
    // The series needs at least this many points to draw.
    int MinimumCount() const { return SymbolsVisible() ? 1 : 2; }
    // The value range in the X (or Y) direction, transformed; false when there is none.
    virtual bool GetRange(bool x, double& low, double& high);
    // The smallest positive transformed value in the X (or Y) direction; NaN when none.
    double SmallestPositive(bool x) const;
    // A point is drawn: valid numbers, not an outlier unless outliers are visible.
    bool PointVisible(int index) const;

    void Calculate() override;
    void CalculatePoints() override;
    void PaintGr(QPainter& painter) override;
    void DrawListItem(QPainter& painter, const QRectF& rect) override;
    double GetItemHeight() const override;
    int FindPoint(double x, double y) const override;
    // The index of the drawn point nearest to the pixel (by screen distance), -1 when none.
    int NearestPoint(double x, double y) const;
    int NearestX(double x) const;
    // Screen points (pixels) and the data index of each.
    const std::vector<QPointF>& ScreenPoints() const { return FScreen; }
    const std::vector<int>& ScreenIndices() const { return FScreenIndex; }
    // All screen points including the still open last pixel column or run.
    // Number of data points counted into the screen points.
    int CountedPoints() const { return FCounted; }
    // Recompute the screen points from the start at the next CalculatePoints.
    void Invalidate() { FCounted = 0; FFullRecalc = true; }
    void RangesModified() { FRangesValid = false; }
    QPen LinePen() const;
    // Pixel = A + B value, limited to Low..High.
    struct TLinearMap {
        double A, B, Low, High;
    };
    // The pixel of a value through the series' axes.
    QPointF ToPixel(double x, double y) const;

protected:
    // Adds one point to the reduced screen points.
    void TakePoint(const QPointF& p, int index);
    // Writes the open pixel column or run after the closed screen points.
    void EmitOpen();
    void PlainColumns(const double* rx, const double* ry, int from, int to, const TLinearMap& mx,
                      const TLinearMap& my);
    void ResetScreen();
    virtual bool HasOwnPoints() const { return false; }
    std::vector<QPointF> FScreen;
    std::vector<int> FScreenIndex;
    int FCounted = 0;
    bool FFullRecalc = true;
    bool FRangesValid = false;
    double FXLow = 0, FXHigh = 0, FYLow = 0, FYHigh = 0;
    bool FHasXRange = false, FHasYRange = false;
    int FRangeCount = -1;

private:
    struct TAxisSignature {
        double Start = 0, Stop = 0, Length = 0, Offset = 0;
        bool Log = false, Twisted = false, Horizontal = false;
        bool operator==(const TAxisSignature&) const = default;
    };
    static TAxisSignature Signature(const TRtAxis* axis);
    void CalculateRanges();
    TRtCustomDoubleVector* FXData = nullptr;
    TRtCustomDoubleVector* FYData = nullptr;
    TAxisSignature FXSig, FYSig;
    int FXRevision = -1, FYRevision = -1;
    bool FSymbolsAtCalc = false;
    bool FAscending = false;
    // Reduction state: open pixel column (ascending X) or run (otherwise). The screen points
    // from FOpenStart on are the open part, rewritten as points arrive.
    struct TOpenPoint {
        QPointF P;
        int Index = -1;
    };
    size_t FOpenStart = 0;
    bool FColumnOpen = false;
    long FColumn = 0;
    TOpenPoint FFirst{}, FMin{}, FMax{}, FLast{};
    bool FRunOpen = false;
    TOpenPoint FRunFirst{}, FRunLast{};
    bool FRunHasLast = false;
    bool FPastStop = false;
    // Symbols of plain linear data: maps and reduces in one pass.
    void PlainSymbols(const double* rx, const double* ry, int from, int to, const TLinearMap& mx,
                      const TLinearMap& my);
};

// A line series with point symbols; the measurement fills these.
class TRtPointSeries : public TRtLineSeries {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtPointSeries(QObject* aOwner = nullptr);

    TRtPointSymbolSettings* const PointSymbol; // symbols visible
    // Per-point symbol: size, symbol, visibility, pen and brush may be changed.
    struct TPointSymbolRec {
        float Size;
        TRtPointSymbolSettings::TPointSymbol Symbol;
        bool Visible;
        QPen Pen;
        QBrush Brush;
    };
    std::function<void(TRtPointSeries*, int index, TPointSymbolRec& rec)> OnGetPointSymbol;

    bool SymbolsVisible() const override { return PointSymbol->Visible; }
    double SymbolExtent() const override;
    void PaintGr(QPainter& painter) override;
    void DrawSymbols(QPainter& painter) override;
    void DrawListItem(QPainter& painter, const QRectF& rect) override;
    double GetItemHeight() const override;
    int FindPoint(double x, double y) const override;
    // The outline of one symbol at a point (for drawing and the line cut-out).
    static void AddSymbolPath(QPainterPath& path, TRtPointSymbolSettings::TPointSymbol symbol,
                              const QPointF& at, double size, double borderWidth);
    static void DrawSymbol(QPainter& painter, TRtPointSymbolSettings::TPointSymbol symbol,
                           const QPointF& at, double size, double borderWidth);

    // The number k of the node "Nk" whose sweep quantities the X (else Y) expression uses;
    // 0 when none.
    int GetSweepNode() const;
    // The series' own regression line (the owned component named as the series + "R").
    TRtLinearRegression* Regression() const;

private:
    // The pixels the symbols cover, for clipping the line on vector devices.
    QRegion SymbolsRegion() const;
    // The line drawn on a raster device with the symbols' shapes cut out of it.
    void PaintCutOnLayer(QPainter& painter);
};

// A point series with error bars from four delta vectors.
class TRtPointWithErrorSeries : public TRtPointSeries {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TRtPointWithErrorSeries(QObject* aOwner = nullptr);
    ~TRtPointWithErrorSeries() override;

    TRtLineSettings* const ErrorIndicator;
    TRtCustomDoubleVector* DeltaXPlus = nullptr;
    TRtCustomDoubleVector* DeltaXMinus = nullptr;
    TRtCustomDoubleVector* DeltaYPlus = nullptr;
    TRtCustomDoubleVector* DeltaYMinus = nullptr;
    TRtValueTransformation DeltaXPlusValueTransformation;
    TRtValueTransformation DeltaXMinusValueTransformation;
    TRtValueTransformation DeltaYPlusValueTransformation;
    TRtValueTransformation DeltaYMinusValueTransformation;
    std::function<void(TRtPointWithErrorSeries*, int index, QPen& pen)> OnGetIndicatorsPen;

    void PaintGr(QPainter& painter) override;
    void VectorDestroyed(TRtCustomDoubleVector* vector) override;
    // The error bar ends of a point in values (NaN when a delta is missing).
    double Delta(TRtCustomDoubleVector* vector, const TRtValueTransformation& t, int index) const;
};
