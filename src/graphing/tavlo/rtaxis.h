#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <vector>

#include "tavlo/rtrichcaption.h"
#include "tavlo/rtstyles.h"

class QPainter;
class TRtGraph2D;
class TRtLineSeries;

// One tick label: its text (rich caption markup), its value and where it is drawn.
struct TRtAxisLabel {
    double Value = 0;
    QString Text;
    TRtRichCaptionRec Caption;
};

// An axis of a graph: maps values to pixels, takes its range from its series, rounds the ends,
// chooses tick and label steps that fit its length, and paints line, ticks, labels and caption.
class TRtAxis : public QObject {
    Q_OBJECT
public:
    enum TPosition { Bottom, Left, Top, Right };
    Q_ENUM(TPosition)
    enum TScaling { Normal, Log, LogEE, Seconds, DateTime, Rubrics };
    Q_ENUM(TScaling)
    enum TEndMode { AutoRange, FirstSet, Fixed, MovingSlit };
    Q_ENUM(TEndMode)
    enum TEndRounding {
        RndToMajorZoomToMinor,
        RndToMajorZoomToNothing,
        RndToMajor,
        RndToMinorZoomToNothing,
        RndToMinor,
        RndNothing
    };
    Q_ENUM(TEndRounding)
    enum TGridMode { AtLabel, AtMajorTick };
    Q_ENUM(TGridMode)
    enum TCaptionAlignment { CaptionLeft, CaptionRight, CaptionCenter };
    Q_ENUM(TCaptionAlignment)
    // Date-time tick regions.
    enum TRegion { RegionMillisecond, RegionSecond, RegionMinute, RegionHour, RegionDay,
                   RegionMonth, RegionYear };

private:
    Q_PROPERTY(TPosition Position READ Position WRITE SetPosition)
    Q_PROPERTY(TScaling Scaling MEMBER Scaling NOTIFY Changed)
    Q_PROPERTY(double LogToNormalScalingLevel MEMBER LogToNormalScalingLevel NOTIFY Changed)
    Q_PROPERTY(double Start MEMBER Start NOTIFY Changed)
    Q_PROPERTY(double Stop MEMBER Stop NOTIFY Changed)
    Q_PROPERTY(TEndMode StartEnd MEMBER StartEnd NOTIFY Changed)
    Q_PROPERTY(TEndMode StopEnd MEMBER StopEnd NOTIFY Changed)
    Q_PROPERTY(TEndRounding EndRounding MEMBER EndRounding NOTIFY Changed)
    Q_PROPERTY(double MovingSlitWidth MEMBER MovingSlitWidth NOTIFY Changed)
    Q_PROPERTY(double MovingSlitIncrement MEMBER MovingSlitIncrement NOTIFY Changed)
    Q_PROPERTY(bool AutoTickParts MEMBER AutoTickParts NOTIFY Changed)
    Q_PROPERTY(double LabelPart MEMBER LabelPart NOTIFY Changed)
    Q_PROPERTY(double MajorTickPart MEMBER MajorTickPart NOTIFY Changed)
    Q_PROPERTY(double TickPart MEMBER TickPart NOTIFY Changed)
    Q_PROPERTY(float LabelDistanceFactor MEMBER LabelDistanceFactor NOTIFY Changed)
    Q_PROPERTY(TGridMode MajorGridMode MEMBER MajorGridMode NOTIFY Changed)
    Q_PROPERTY(bool NumbersVisible MEMBER NumbersVisible NOTIFY Changed)
    Q_PROPERTY(TRtColor NumbersColor READ NumbersColor WRITE SetNumbersColor NOTIFY Changed)
    Q_PROPERTY(bool ParentFont MEMBER ParentFont NOTIFY Changed)
    Q_PROPERTY(int ExtraDigits MEMBER ExtraDigits NOTIFY Changed)
    Q_PROPERTY(double MaxForExtraExponent MEMBER MaxForExtraExponent NOTIFY Changed)
    Q_PROPERTY(double MinForExtraExponent MEMBER MinForExtraExponent NOTIFY Changed)
    Q_PROPERTY(float RubricsAngle MEMBER RubricsAngle NOTIFY Changed)
    Q_PROPERTY(QStringList Rubrics MEMBER RubricsList NOTIFY Changed)
    Q_PROPERTY(TRtColor ForeColor MEMBER ForeColor NOTIFY Changed)
    Q_PROPERTY(TRtColor TickColor MEMBER TickColor NOTIFY Changed)
    Q_PROPERTY(TRtColor MajorTickColor MEMBER MajorTickColor NOTIFY Changed)
    Q_PROPERTY(float AxisThicknes MEMBER AxisThicknes NOTIFY Changed)
    Q_PROPERTY(float TickThicknes MEMBER TickThicknes NOTIFY Changed)
    Q_PROPERTY(float MajorTickThicknes MEMBER MajorTickThicknes NOTIFY Changed)
    Q_PROPERTY(float TickLength MEMBER TickLength NOTIFY Changed)
    Q_PROPERTY(float MajorTickLength MEMBER MajorTickLength NOTIFY Changed)
    Q_PROPERTY(bool TicksPointToData MEMBER TicksPointToData NOTIFY Changed)
    Q_PROPERTY(bool Twisted MEMBER Twisted NOTIFY Changed)
    Q_PROPERTY(bool IsSlaveAxis MEMBER IsSlaveAxis NOTIFY Changed)
    Q_PROPERTY(double SlaveSlope MEMBER SlaveSlope NOTIFY Changed)
    Q_PROPERTY(double SlaveOffset MEMBER SlaveOffset NOTIFY Changed)
    Q_PROPERTY(QString Caption MEMBER Caption NOTIFY Changed)
    Q_PROPERTY(bool CaptionVisible MEMBER CaptionVisible NOTIFY Changed)
    Q_PROPERTY(TCaptionAlignment CaptionAlignment MEMBER CaptionAlignment NOTIFY Changed)
    Q_PROPERTY(TRtColor CaptionColor READ CaptionColor WRITE SetCaptionColor NOTIFY Changed)
    Q_PROPERTY(float CaptionDistanceBefore MEMBER CaptionDistanceBefore NOTIFY Changed)
    Q_PROPERTY(float CaptionDistanceAfter MEMBER CaptionDistanceAfter NOTIFY Changed)
    Q_PROPERTY(bool CaptionHorizontalOnVerticalAxis MEMBER CaptionHorizontalOnVerticalAxis NOTIFY Changed)
    Q_PROPERTY(float DistanceValuesAxis MEMBER DistanceValuesAxis NOTIFY Changed)
    Q_PROPERTY(float DistanceAxisLabels MEMBER DistanceAxisLabels NOTIFY Changed)
    Q_PROPERTY(float DistanceAxisExtraExponent MEMBER DistanceAxisExtraExponent NOTIFY Changed)
    Q_PROPERTY(float DistanceNumbersCaption MEMBER DistanceNumbersCaption NOTIFY Changed)
    Q_PROPERTY(float DistanceToBorder MEMBER DistanceToBorder NOTIFY Changed)
    Q_PROPERTY(QString ShortMonthFormat MEMBER ShortMonthFormat NOTIFY Changed)
    Q_PROPERTY(QString LongMonthFormat MEMBER LongMonthFormat NOTIFY Changed)
    Q_PROPERTY(QString SecondFormat MEMBER SecondFormat NOTIFY Changed)
    Q_PROPERTY(QString MillisecondFormat MEMBER MillisecondFormat NOTIFY Changed)
    Q_PROPERTY(QString DayFormat MEMBER DayFormat NOTIFY Changed)
    Q_PROPERTY(QString MinuteFormat MEMBER MinuteFormat NOTIFY Changed)
    Q_PROPERTY(bool Visible MEMBER Visible NOTIFY Changed)
    Q_PROPERTY(bool AutoSize MEMBER AutoSize NOTIFY Changed)

public:
    Q_INVOKABLE explicit TRtAxis(QObject* aOwner = nullptr);
    ~TRtAxis() override;

    TPosition Position() const { return FPosition; }
    void SetPosition(TPosition value);
    bool Horizontal() const { return FPosition == Bottom || FPosition == Top; }

    TScaling Scaling = Normal;
    double LogToNormalScalingLevel = 0;
    double Start = 0;
    double Stop = 10;
    TEndMode StartEnd = AutoRange;
    TEndMode StopEnd = AutoRange;
    TEndRounding EndRounding = RndToMajorZoomToMinor;
    double MovingSlitWidth = 0;
    double MovingSlitIncrement = 0;
    bool AutoTickParts = true;
    double LabelPart = 1;
    double MajorTickPart = 0.5;
    double TickPart = 0.1;
    // Label, major and minor parts of the automatic candidates (coarse to fine).
    double LabelParts[3] = {1, 0.5, 0.2};
    double MajorParts[3] = {0.5, 0.5, 0.1};
    double MinorParts[3] = {0.1, 0.1, 0.02};
    float LabelDistanceFactor = 1;
    TGridMode MajorGridMode = AtLabel;
    bool NumbersVisible = true;
    // The colours of the label and caption texts are their fonts' base colours.
    TRtColor NumbersColor() const { return Font->FillColor(); }
    void SetNumbersColor(TRtColor value) { Font->SetFillColor(value); }
    bool ParentFont = false;
    int ExtraDigits = 0;
    double MaxForExtraExponent = 1000;
    double MinForExtraExponent = 0.001;
    float RubricsAngle = 0;
    QStringList RubricsList; // the property Rubrics
    TRtColor ForeColor = RtColors::Black;
    TRtColor TickColor = RtColors::Black;
    TRtColor MajorTickColor = RtColors::Black;
    float AxisThicknes = 1;
    float TickThicknes = 1;
    float MajorTickThicknes = 1;
    float TickLength = 6;
    float MajorTickLength = 10;
    bool TicksPointToData = false;
    bool Twisted = false;
    bool IsSlaveAxis = false;
    QPointer<TRtAxis> MasterAxis;
    double SlaveSlope = 1;
    double SlaveOffset = 0;
    QString Caption;
    bool CaptionVisible = true;
    TCaptionAlignment CaptionAlignment = CaptionCenter;
    TRtColor CaptionColor() const { return CaptionFont->FillColor(); }
    void SetCaptionColor(TRtColor value) { CaptionFont->SetFillColor(value); }
    float CaptionDistanceBefore = 0;
    float CaptionDistanceAfter = 0;
    bool CaptionHorizontalOnVerticalAxis = false;
    float DistanceValuesAxis = 0;
    float DistanceAxisLabels = 0;
    float DistanceAxisExtraExponent = 10;
    float DistanceNumbersCaption = 0;
    float DistanceToBorder = 0;
    QString ShortMonthFormat = QStringLiteral("MMM yy");
    QString LongMonthFormat = QStringLiteral("MMMM yyyy");
    QString SecondFormat = QStringLiteral("yyyy-mm-dd hh:mm:ss");
    QString MillisecondFormat = QStringLiteral("s.fff");
    QString DayFormat = QStringLiteral("yyyy-mm-dd");
    QString MinuteFormat = QStringLiteral("hh:mm:ss");
    QString DayAndHourFormat = QStringLiteral("dd hh:mm");
    // Stored control state (hint and flags; the geometry is Bounds).
    TRtControlState Control;
    bool Visible = true;
    bool AutoSize = true;
    TRtAxisArrowPoint* const ArrowPoint;
    TRtFont* const Font;              // tick labels
    TRtFont* const CaptionFont;       // Times New Roman 14 bold dark red
    TRtFont* const ExtraExponentFont; // Arial 12 bold dark blue

    // May replace a label text (value, caption).
    std::function<void(TRtAxis*, double, QString&)> OnGetScaleLabel;
    std::function<void(TRtAxis*)> OnGetTicks;
    std::function<void(TRtAxis*)> OnCalculated;

    // Geometry in the graph's coordinates (set by the graph's layout).
    QRectF Bounds;
    // Pixel length and offset (left for horizontal, top for vertical axes).
    double Length() const { return FLength; }
    double Offset() const { return FOffset; }
    void SetLengthAndOffset(double length, double offset);

    // Value <-> pixel.
    double NumberToWorld(double value) const;
    double WorldToNumber(double pixel) const;
    double UnitsPerPixel() const { return FUnitsPerPixel; }

    // The data range of the axis' visible series (transformed values); NaN when none.
    double ValuesStart() const { return FValuesStart; }
    double ValuesStop() const { return FValuesStop; }
    void SetInitialRange(double start, double stop);
    double InitialStart() const { return FInitialStart; }
    double InitialStop() const { return FInitialStop; }

    // Ranges, ends and ticks.
    void GetNewRanges();
    void RoundEnds(double& start, double& stop);
    double RoundEnd(bool up, bool major, double value) const;
    double MajorIncrement() const;
    double MinorIncrement() const;
    void CalculateTicks();
    // Recompute range exponent and units per pixel for the current ends.
    void UpdateScale();
    void RangeModified();
    void Modified();
    void SetStartStop(double stop, double start);
    bool DrawLogarithmic() const { return FDrawLog; }
    bool IsLogScaling() const { return Scaling == Log || Scaling == LogEE; }
    int RangeExponent() const { return FRangeExponent; }
    int DisplayDigits() const { return FDisplayDigits; }
    int MaxExponent() const { return FMaxExponent; }
    bool ExtraExponent() const { return FExtraExponent; }
    // Seconds scaling: the divisor of the shown unit (1, 60, 3600, 86400).
    double SecondsDivisor() const { return FSecondsDivisor; }
    TRegion DateTimeRegion() const { return FRegion; }
    QString DateTimeLabelFormat() const { return FDateFormat; }

    // Ticks (values), their flags, and the labels.
    const std::vector<double>& Ticks() const { return FTicks; }
    const std::vector<bool>& MajorTicks() const { return FMajor; }
    const std::vector<bool>& GridTicks() const { return FGrid; }
    const std::vector<TRtAxisLabel>& Labels() const { return FLabels; }
    QString ExtraExponentText() const;
    // Text of one label value with the current digits.
    QString FormatLabel(double value) const;

    // Zoom buffer.
    void ZoomIn(double stop, double start);
    void ZoomBack();
    void RedoZoom();
    void ZoomToStage(int n);
    void ZoomClearBuffer();
    // Stores the current range as a new stage (after panning).
    void StoreStage();
    int ZoomStage() const { return FStage; }
    int ZoomBufferSize() const { return static_cast<int>(FZoomStarts.size()); }
    bool Zoomed() const { return FStage > 0; }
    const std::vector<double>& ZoomStarts() const { return FZoomStarts; }
    const std::vector<double>& ZoomStops() const { return FZoomStops; }
    // Replaces the zoom history (stored graphs); the stage is clamped to it.
    void SetZoomHistory(std::vector<double> starts, std::vector<double> stops, int stage);
    // The data range as stored graphs keep it.
    void SetValuesRange(double start, double stop) { FValuesStart = start; FValuesStop = stop; }
    // The data range joined with the current range.
    void ScrollLimits(double& low, double& high) const;
    // Panning suppresses end rounding and automatic parts.
    bool Panning = false;

    // Layout: the thickness the axis needs across its line, and its label overhangs.
    double NeededThickness(QPainter& painter);
    double OverhangBefore() const { return FOverhangBefore; }
    double OverhangAfter() const { return FOverhangAfter; }
    // The position of the axis line across the axis (y for horizontal, x for vertical).
    double LinePosition() const { return FLinePos; }
    void SetLinePosition(double position) { FLinePos = position; }
    // Measures the labels (after CalculateTicks) for the layout.
    void MeasureLabels(QPainter& painter);
    void PaintGr(QPainter& painter);
    double LargestLabelWidth() const { return FLabelWidth; }
    double LargestLabelHeight() const { return FLabelHeight; }
    // Drops the label at this value (zero-origin crossing).
    void DropLabelAt(double value);

    TRtGraph2D* Graph() const;
    // The visible line series that use this axis.
    QList<TRtLineSeries*> RelatedSeries() const;

signals:
    void Changed();

private:
    struct TTickPartResult {
        double Label, Major, Minor;
    };
    void AutoTickPartsNormal(double start, double stop, double length);
    void AutoTickPartsLog(double start, double stop, double length);
    void AutoTickPartsDateTime(double start, double stop, double length);
    void ComputeLabelDigits(double start, double stop);
    double EstimatedExtent(const QString& text) const;
    QString ApplyScaleLabel(double value, QString text) const;
    void TicksNormal();
    void TicksLog();
    void TicksDateTime();
    void TicksRubrics();
    void AddTick(double value, bool major, bool grid);
    void AddLabel(double value, const QString& text);
    bool EndsRounded() const;
    double AxisLength() const { return FLength > 0 ? FLength : 100; }
    double ScaleUnit() const; // seconds scaling divisor, else 1
    void SlaveFromMaster();

    TPosition FPosition = Bottom;
    double FLength = 400;
    double FOffset = 0;
    double FLinePos = 0;
    double FUnitsPerPixel = 0.025;
    double FLogStart = 0, FLogStop = 1;
    bool FDrawLog = false;
    double FValuesStart, FValuesStop;
    double FInitialStart = 0, FInitialStop = 10;
    int FRangeExponent = 0;
    int FDisplayDigits = 0;
    int FMaxExponent = 0;
    bool FExtraExponent = false;
    double FSecondsDivisor = 1;
    // Date-time parts.
    TRegion FRegion = RegionDay;
    double FDtLabel = 1, FDtMajor = 7, FDtIncrement = 1; // in region units
    QString FDateFormat;
    std::vector<double> FTicks;
    std::vector<bool> FMajor;
    std::vector<bool> FGrid;
    std::vector<TRtAxisLabel> FLabels;
    TRtRichCaptionRec FCaptionRec;
    TRtRichCaptionRec FExponentRec;
    double FLabelWidth = 0, FLabelHeight = 0;
    double FOverhangBefore = 0, FOverhangAfter = 0;
    std::vector<double> FZoomStarts, FZoomStops;
    int FStage = 0;
};

// Number rules of the axis.
namespace RtAxisMath {
// Exponent of the scientific form with 7 significant digits (0 for zero).
int Exponent(double value);
double Normalise(double value);
double RoundUp(double value, double step, int exponent);
double RoundDown(double value, double step, int exponent);
// Significant digits of a value (up to 7).
int SignificantDigits(double value);
// Days since 1899-12-30 as a text in a date-time format ("yyyy-mm-dd hh:nn:ss", "MMM yy").
QString FormatDateTime(const QString& format, double days);
} // namespace RtAxisMath
