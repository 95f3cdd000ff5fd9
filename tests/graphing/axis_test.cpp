/*
 * These tests check how TRtAxis derives its range, labels and ticks across its scalings: normal,
 * log, date-time, seconds and rubrics. They also cover the mapping between values and pixels, how
 * each end mode (auto, fixed, first-set, moving slit) moves the ends, the circular zoom buffer,
 * and slave axes that follow a master. Most axes come from HorizontalAxis, a bottom axis of a
 * given pixel length. Axes that must see data get it from TGraphWithSeries, whose point series is
 * bound to the graph's primary axes, so GetNewRanges can take the range from the series values.
 * GetNewRanges must run before Labels, Ticks or the exponent queries are read.
 */
#include <gtest/gtest.h>

#include <QDate>

#include <cmath>
#include <memory>

#include "tavlo/numformat.h"
#include "tavlo/rtaxis.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"
#include "tavlo/rtvector.h"

namespace {
// The axis is a default bottom axis with offset 0 and a pixel length that sets how many labels
// fit. Most tests use 400.
std::unique_ptr<TRtAxis> HorizontalAxis(double length = 400) {
    auto a = std::make_unique<TRtAxis>();
    a->SetLengthAndOffset(length, 0);
    return a;
}

// Collects the label texts in axis order.
QStringList LabelTexts(const TRtAxis& a) {
    QStringList texts;
    for (const TRtAxisLabel& l : a.Labels())
        texts << l.Text;
    return texts;
}

// Date-time values count days from 1899-12-30, with the time of day as a fraction. For example,
// DateTimeOf(1899, 12, 31, 12) is 1 + 43200/86400 = 1.5.
double DateTimeOf(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return QDate(1899, 12, 30).daysTo(QDate(y, m, d)) + (hh * 3600 + mm * 60 + ss) / 86400.0;
}
} // namespace

TEST(AxisNumbers, ExponentsAndRounding) {
    // Exponent gives the power of ten of the magnitude, and the sign is ignored: 25000 gives 4,
    // -0.004 gives -3, and 0 gives 0.
    EXPECT_EQ(RtAxisMath::Exponent(0), 0);
    EXPECT_EQ(RtAxisMath::Exponent(25000), 4);
    EXPECT_EQ(RtAxisMath::Exponent(9.9999999), 1); // 7 significant digits round up
    EXPECT_EQ(RtAxisMath::Exponent(-0.004), -3);
    // These cases fit rounding to multiples of step·10^exp. With 0.5·10¹ = 5, 3.2 rounds up to 5
    // and down to 0, 10 stays 10, and a zero step leaves 7.3 unchanged.
    EXPECT_DOUBLE_EQ(RtAxisMath::RoundUp(3.2, 0.5, 1), 5);
    EXPECT_DOUBLE_EQ(RtAxisMath::RoundDown(3.2, 0.5, 1), 0);
    EXPECT_DOUBLE_EQ(RtAxisMath::RoundUp(10, 0.5, 1), 10);
    EXPECT_DOUBLE_EQ(RtAxisMath::RoundUp(7.3, 0, 1), 7.3);
    EXPECT_EQ(RtAxisMath::SignificantDigits(0.25), 2);
}

TEST(Axis, Defaults) {
    TRtAxis a;
    // Later tests rely on these defaults, above all the initial 0..10 range and the AutoRange
    // ends.
    EXPECT_EQ(a.Position(), TRtAxis::Bottom);
    EXPECT_EQ(a.Scaling, TRtAxis::Normal);
    EXPECT_EQ(a.Start, 0);
    EXPECT_EQ(a.Stop, 10);
    EXPECT_EQ(a.StartEnd, TRtAxis::AutoRange);
    EXPECT_EQ(a.EndRounding, TRtAxis::RndToMajorZoomToMinor);
    EXPECT_EQ(a.TickLength, 6);
    EXPECT_EQ(a.MajorTickLength, 10);
    EXPECT_EQ(a.MaxForExtraExponent, 1000);
    EXPECT_EQ(a.MinForExtraExponent, 0.001);
    EXPECT_EQ(a.DistanceAxisExtraExponent, 10);
    EXPECT_FALSE(a.ArrowPoint->Visible);
    EXPECT_EQ(a.ArrowPoint->PointLength, 7);
    EXPECT_EQ(a.ArrowPoint->InnerLength, 5);
    EXPECT_EQ(a.ArrowPoint->PointHeight, 3);
    EXPECT_EQ(a.Font->Size(), 8);
    EXPECT_EQ(a.CaptionFont->Name(), QStringLiteral("Times New Roman"));
    EXPECT_EQ(a.CaptionFont->Size(), 14);
    EXPECT_TRUE(a.CaptionFont->Style().testFlag(TRtFontStyle::Bold));
    EXPECT_EQ(a.CaptionFont->FillColor(), 0xFF8B0000u);
    EXPECT_EQ(a.ExtraExponentFont->Name(), QStringLiteral("Arial"));
    EXPECT_EQ(a.ExtraExponentFont->Size(), 12);
}

TEST(Axis, ZeroToTenOn400Pixels) {
    auto a = HorizontalAxis(400);
    // The parts are fractions of the range. On 0..10, a LabelPart of 0.2 puts a label every 2, a
    // major tick every 1, and a tick every 0.2. That gives 6 labels and 51 ticks, of which 11 are
    // major.
    a->GetNewRanges(); // no series: the initial range 0..10
    EXPECT_DOUBLE_EQ(a->Start, 0);
    EXPECT_DOUBLE_EQ(a->Stop, 10);
    EXPECT_EQ(a->RangeExponent(), 1);
    EXPECT_NEAR(a->LabelPart, 0.2, 1e-12);
    EXPECT_NEAR(a->MajorTickPart, 0.1, 1e-12);
    EXPECT_NEAR(a->TickPart, 0.02, 1e-12);
    EXPECT_EQ(LabelTexts(*a), (QStringList{"0", "2", "4", "6", "8", "10"}));
    ASSERT_EQ(a->Ticks().size(), 51u);
    int majors = 0;
    for (size_t i = 0; i < a->Ticks().size(); ++i) {
        EXPECT_NEAR(a->Ticks()[i], 0.2 * static_cast<double>(i), 1e-9);
        const bool wholeNumber = std::fabs(a->Ticks()[i] - std::round(a->Ticks()[i])) < 1e-9;
        EXPECT_EQ(a->MajorTicks()[i], wholeNumber) << i;
        majors += a->MajorTicks()[i];
    }
    EXPECT_EQ(majors, 11);
    EXPECT_FALSE(a->ExtraExponent());
}

TEST(Axis, EqualAndReversedEnds) {
    struct Case {
        TRtAxis::TScaling Scaling;
        double Start, Stop, WantStart, WantStop;
    };
    // Equal ends widen by 10^Exponent of the value on each side: 5 becomes 4..6, 0 becomes -1..1,
    // and 300 becomes 200..400. A reversed log range is swapped, and the seconds scale drops a
    // negative start to 0.
    const Case cases[] = {
        {TRtAxis::Normal, 5, 5, 4, 6},       {TRtAxis::Normal, 0, 0, -1, 1},
        {TRtAxis::Normal, 300, 300, 200, 400}, {TRtAxis::Normal, 10, 0, 0, 100},
        {TRtAxis::Log, 10, 1, 1, 10},        {TRtAxis::Seconds, -5, 20, 0, 20},
    };
    for (const Case& c : cases) {
        auto a = HorizontalAxis();
        a->Scaling = c.Scaling;
        a->EndRounding = TRtAxis::RndNothing;
        double s = c.Start, e = c.Stop;
        a->RoundEnds(s, e);
        EXPECT_DOUBLE_EQ(s, c.WantStart) << c.Start << ".." << c.Stop;
        EXPECT_DOUBLE_EQ(e, c.WantStop) << c.Start << ".." << c.Stop;
    }
    // A fixed start moves only the stop.
    auto a = HorizontalAxis();
    a->EndRounding = TRtAxis::RndNothing;
    a->StartEnd = TRtAxis::Fixed;
    double s = 5, e = 5;
    a->RoundEnds(s, e);
    EXPECT_DOUBLE_EQ(s, 5);
    EXPECT_DOUBLE_EQ(e, 6);
    // Date-time: one minute more.
    a->Scaling = TRtAxis::DateTime;
    s = e = 45000;
    a->RoundEnds(s, e);
    // On the date-time scale the widening is one minute, which is 1/1440 of a day.
    EXPECT_NEAR(e - s, 1.0 / 1440, 1e-9);
}

TEST(Axis, ExtraExponentFor10000s) {
    auto a = HorizontalAxis(400);
    // A range up to 25000 has exponent 4, which is past MaxForExtraExponent (1000). The labels are
    // therefore divided by 10⁴ and show 0.0..2.5, and the exponent is shown separately.
    a->SetInitialRange(0, 25000);
    a->GetNewRanges();
    EXPECT_TRUE(a->ExtraExponent());
    EXPECT_EQ(a->MaxExponent(), 4);
    EXPECT_EQ(a->ExtraExponentText(), QString::fromUtf8("\u00B710\\+4"));
    const QStringList texts = LabelTexts(*a);
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), "0.0");
    EXPECT_EQ(texts.last(), "2.5");
    EXPECT_TRUE(texts.contains("0.5"));

    auto b = HorizontalAxis(400);
    // Raising the limit to 100000 keeps plain integer labels. They fall on multiples of 5000, and
    // the last one is 20000.
    b->MaxForExtraExponent = 100000;
    b->SetInitialRange(0, 25000);
    b->GetNewRanges();
    EXPECT_FALSE(b->ExtraExponent());
    for (const QString& t : LabelTexts(*b)) {
        bool ok = false;
        const int v = t.toInt(&ok);
        EXPECT_TRUE(ok) << t.toStdString();
        EXPECT_EQ(v % 5000, 0) << t.toStdString();
    }
    EXPECT_EQ(LabelTexts(*b).last(), "20000");
}

TEST(Axis, SmallValuesAndDecimals) {
    auto a = HorizontalAxis(400);
    a->SetInitialRange(0, 1);
    a->GetNewRanges();
    EXPECT_EQ(LabelTexts(*a), (QStringList{"0.0", "0.2", "0.4", "0.6", "0.8", "1.0"}));
    auto b = HorizontalAxis(400);
    // 0.0004 is below MinForExtraExponent (0.001), so the labels are scaled by 10⁻⁴.
    b->SetInitialRange(0, 0.0004);
    b->GetNewRanges();
    EXPECT_TRUE(b->ExtraExponent()); // below MinForExtraExponent
    EXPECT_EQ(b->MaxExponent(), -4);
}

TEST(Axis, LabelsUseTheDecimalSeparator) {
    // The scope sets the separator that labels use, so the second label on 0..1 is written "0,2".
    TDecimalSeparatorScope comma(u',');
    auto a = HorizontalAxis(400);
    a->SetInitialRange(0, 1);
    a->GetNewRanges();
    EXPECT_EQ(LabelTexts(*a).at(1), "0,2");
}

TEST(Axis, OnGetScaleLabelReplacesTexts) {
    auto a = HorizontalAxis(400);
    // The callback sees each label's value and may replace its text. On 0..10 the labels fall at
    // 0, 2, 4, …, so index 2 is the value 4.
    a->OnGetScaleLabel = [](TRtAxis*, double value, QString& caption) {
        if (value == 4)
            caption = QStringLiteral("four");
    };
    a->GetNewRanges();
    EXPECT_EQ(LabelTexts(*a).at(2), "four");
}

TEST(Axis, ValueToPixelRoundTrips) {
    struct Case {
        TRtAxis::TPosition Position;
        TRtAxis::TScaling Scaling;
        bool Twisted;
        double Start, Stop;
    };
    const Case cases[] = {
        {TRtAxis::Bottom, TRtAxis::Normal, false, 0, 10},  {TRtAxis::Left, TRtAxis::Normal, false, -5, 5},
        {TRtAxis::Bottom, TRtAxis::Normal, true, 0, 10},   {TRtAxis::Left, TRtAxis::Normal, true, 0, 10},
        {TRtAxis::Bottom, TRtAxis::Log, false, 0.01, 1000}, {TRtAxis::Left, TRtAxis::Log, true, 1, 1e6},
        {TRtAxis::Bottom, TRtAxis::DateTime, false, 45000, 45000.5},
    };
    for (const Case& c : cases) {
        TRtAxis a;
        a.SetPosition(c.Position);
        a.Scaling = c.Scaling;
        a.Twisted = c.Twisted;
        a.EndRounding = TRtAxis::RndNothing;
        // Length 300 with offset 50 means the ends land on pixels 50 and 350. SetStartStop takes
        // stop first, so these calls give Start = c.Start.
        a.SetLengthAndOffset(300, 50);
        a.SetStartStop(c.Stop, c.Start);
        const double first = a.NumberToWorld(a.Start), last = a.NumberToWorld(a.Stop);
        // Vertical axes grow upwards, reversed ones the other way.
        const bool upwards = (c.Position == TRtAxis::Left) != c.Twisted;
        EXPECT_NEAR(first, upwards ? 350 : 50, 1e-9);
        EXPECT_NEAR(last, upwards ? 50 : 350, 1e-9);
        for (double f : {0.0, 0.1, 0.37, 0.5, 0.99}) {
            // On log axes the sample points are spaced evenly in decades, matching how the axis
            // spreads them out. The tolerance is relative so it also covers large values.
            const double v = c.Scaling == TRtAxis::Log
                                 ? std::pow(10.0, std::log10(c.Start) + f * (std::log10(c.Stop) - std::log10(c.Start)))
                                 : c.Start + f * (c.Stop - c.Start);
            EXPECT_NEAR(a.WorldToNumber(a.NumberToWorld(v)), v, std::fabs(v) * 1e-12 + 1e-9);
        }
    }
}

TEST(Axis, PixelLimitsAndNonPositiveValuesOnLogAxes) {
    TRtAxis a;
    a.EndRounding = TRtAxis::RndNothing;
    a.SetLengthAndOffset(400, 10);
    a.SetStartStop(10, 0);
    // Pixels are held within 100000 of the offset, so a value of 1e12 on 0..10 maps to 10 + 100000
    // instead of overflowing.
    EXPECT_DOUBLE_EQ(a.NumberToWorld(1e12), 100000 + 10);
    EXPECT_DOUBLE_EQ(a.NumberToWorld(-1e12), -100000 + 10);
    TRtAxis l;
    l.Scaling = TRtAxis::Log;
    l.EndRounding = TRtAxis::RndNothing;
    l.SetLengthAndOffset(400, 10);
    l.SetStartStop(100, 1);
    // On a log axis, zero and negative values land 100 pixels before the offset. The value 10 sits
    // halfway through the two decades of 1..100, which is 10 + 200.
    EXPECT_DOUBLE_EQ(l.NumberToWorld(0), 10 - 100);
    EXPECT_DOUBLE_EQ(l.NumberToWorld(-3), 10 - 100);
    EXPECT_DOUBLE_EQ(l.NumberToWorld(10), 10 + 200);
}

namespace {
// The graph owns the vectors and the series as its children. Binding the series to the primary
// axes lets those axes' GetNewRanges see the data.
struct TGraphWithSeries {
    TRtGraph2D Graph;
    TRtDoubleVector* X;
    TRtDoubleVector* Y;
    TRtPointSeries* S;
    explicit TGraphWithSeries(const std::vector<double>& xs, const std::vector<double>& ys) {
        Graph.EnsurePrimaryAxes();
        X = new TRtDoubleVector(&Graph);
        Y = new TRtDoubleVector(&Graph);
        X->AddRange(xs);
        Y->AddRange(ys);
        S = new TRtPointSeries(&Graph);
        S->SetXData(X);
        S->SetYData(Y);
        S->XAxis = Graph.PrimaryXAxis;
        S->YAxis = Graph.PrimaryYAxis;
    }
};
} // namespace

TEST(Axis, LogAxisStartsAtTheSmallestPositiveValue) {
    TGraphWithSeries g({0, 1, 2, 3}, {0, -1, 5, 300});
    TRtAxis* y = g.Graph.PrimaryYAxis;
    y->Scaling = TRtAxis::Log;
    y->EndRounding = TRtAxis::RndNothing;
    // The log range skips the 0 and the -1 and runs from the smallest positive value, 5, to 300.
    y->GetNewRanges();
    EXPECT_DOUBLE_EQ(y->Start, 5);
    EXPECT_DOUBLE_EQ(y->Stop, 300);
    EXPECT_TRUE(y->DrawLogarithmic());
    // Rounded to decades, with labels at the decades.
    y->EndRounding = TRtAxis::RndToMajor;
    y->GetNewRanges();
    EXPECT_DOUBLE_EQ(y->Start, 1);
    EXPECT_DOUBLE_EQ(y->Stop, 1000);
    EXPECT_EQ(LabelTexts(*y), (QStringList{"1", "10", "100", "1000"}));
    // Rounding to decades gives 1..1000. Ticks at 1..9 in each of the three decades plus 1000 make
    // 28.
    EXPECT_EQ(y->Ticks().size(), 28u); // 1..9 in three decades and 1000
    y->Scaling = TRtAxis::LogEE;
    y->GetNewRanges();
    EXPECT_EQ(LabelTexts(*y).at(2), "10\\+2");

    TGraphWithSeries none({0, 1}, {0, -2});
    TRtAxis* n = none.Graph.PrimaryYAxis;
    n->Scaling = TRtAxis::Log;
    n->EndRounding = TRtAxis::RndNothing;
    n->GetNewRanges();
    // With no positive value at all, the log axis falls back to 0.01..1.
    EXPECT_DOUBLE_EQ(n->Start, 0.01);
    EXPECT_DOUBLE_EQ(n->Stop, 1);
}

TEST(Axis, LogToNormalScalingLevel) {
    auto a = HorizontalAxis();
    a->Scaling = TRtAxis::Log;
    a->LogToNormalScalingLevel = 2;
    a->EndRounding = TRtAxis::RndNothing;
    // Here the level is 2 decades. The range 10..5000 spans log10(500) ≈ 2.7 decades, so that
    // range is drawn logarithmically.
    a->SetStartStop(50, 10); // 0.7 decades: drawn normally
    EXPECT_FALSE(a->DrawLogarithmic());
    a->SetStartStop(5000, 10);
    EXPECT_TRUE(a->DrawLogarithmic());
}

TEST(Axis, DateTimeRegions) {
    struct Case {
        double Start, Stop;
        TRtAxis::TRegion Region;
        QString FirstLabel;
    };
    // The span picks the region, and the region picks the label format: 0.2 s gives milliseconds,
    // 30 s gives seconds, 2 h gives minutes, 3 days gives hours, about 40 days gives months, and 4
    // years gives years.
    const Case cases[] = {
        {DateTimeOf(2024, 3, 5, 10, 0, 0), DateTimeOf(2024, 3, 5, 10, 0, 0) + 0.2 / 86400,
         TRtAxis::RegionMillisecond, "0.000"},
        {DateTimeOf(2024, 3, 5, 10, 0, 0), DateTimeOf(2024, 3, 5, 10, 0, 30), TRtAxis::RegionSecond,
         "2024-03-05 10:00:00"},
        {DateTimeOf(2024, 3, 5, 10, 0, 0), DateTimeOf(2024, 3, 5, 12, 0, 0), TRtAxis::RegionMinute, "10:00"},
        {DateTimeOf(2024, 3, 5), DateTimeOf(2024, 3, 8), TRtAxis::RegionHour, "24-3-5"},
        {DateTimeOf(2024, 3, 1), DateTimeOf(2024, 4, 10), TRtAxis::RegionMonth, "March 2024"},
        {DateTimeOf(2020, 1, 1), DateTimeOf(2024, 1, 1), TRtAxis::RegionYear, "2020"},
    };
    for (const Case& c : cases) {
        auto a = HorizontalAxis(400);
        a->Scaling = TRtAxis::DateTime;
        a->SetInitialRange(c.Start, c.Stop);
        a->GetNewRanges();
        EXPECT_EQ(a->DateTimeRegion(), c.Region) << c.FirstLabel.toStdString();
        ASSERT_FALSE(a->Labels().empty());
        EXPECT_EQ(a->Labels().front().Text, c.FirstLabel) << a->DateTimeLabelFormat().toStdString();
        // Labels fit: no more than the length allows, ascending ticks within the range.
        EXPECT_LT(a->Labels().size(), 12u);
        for (size_t i = 1; i < a->Ticks().size(); ++i)
            EXPECT_GT(a->Ticks()[i], a->Ticks()[i - 1]);
        EXPECT_GE(a->Ticks().front(), a->Start - 1e-9);
        EXPECT_LE(a->Ticks().back(), a->Stop + 1e-9);
    }
}

TEST(Axis, DateTimeFormats) {
    const double t = DateTimeOf(2024, 3, 5, 7, 8, 9) + 0.012 / 86400;
    // "mm" reads as months after a date part and as minutes after "hh", and "nn" is always
    // minutes. Single letters are not zero-padded, and "fff" shows the 12 ms as 012.
    EXPECT_EQ(RtAxisMath::FormatDateTime("yyyy-mm-dd hh:mm:ss", t), "2024-03-05 07:08:09");
    EXPECT_EQ(RtAxisMath::FormatDateTime("s.fff", t), "9.012");
    EXPECT_EQ(RtAxisMath::FormatDateTime("yy-m-d", t), "24-3-5");
    EXPECT_EQ(RtAxisMath::FormatDateTime("hh:nn", t), "07:08");
}

TEST(Axis, SecondsSwitchToLargerUnits) {
    auto a = HorizontalAxis(400);
    a->Scaling = TRtAxis::Seconds;
    a->SetInitialRange(0, 7200);
    a->GetNewRanges();
    // A span of 7200 s is shown in hours, divisor 3600, so the last label is 2.0. A 50 s span
    // stays in seconds.
    EXPECT_EQ(a->SecondsDivisor(), 3600);
    EXPECT_EQ(LabelTexts(*a).last(), "2.0");
    a->SetInitialRange(0, 50);
    a->GetNewRanges();
    EXPECT_EQ(a->SecondsDivisor(), 1);
    EXPECT_EQ(LabelTexts(*a).last(), "50");
}

TEST(Axis, RubricsSitBetweenTicks) {
    auto a = HorizontalAxis(400);
    a->Scaling = TRtAxis::Rubrics;
    a->RubricsList = QStringList{"a", "b", "c"};
    // Three rubrics over 0..3 put each label at the middle of its cell (0.5, 1.5, 2.5). The 4
    // ticks at the cell borders are all major and all grid ticks.
    a->SetInitialRange(0, 3);
    a->GetNewRanges();
    ASSERT_EQ(a->Labels().size(), 3u);
    EXPECT_EQ(a->Labels()[1].Text, "b");
    EXPECT_DOUBLE_EQ(a->Labels()[1].Value, 1.5);
    ASSERT_EQ(a->Ticks().size(), 4u);
    for (size_t i = 0; i < a->Ticks().size(); ++i)
        EXPECT_TRUE(a->MajorTicks()[i] && a->GridTicks()[i]);
}

TEST(Axis, MovingSlitFollowsTheData) {
    TGraphWithSeries g({0, 5, 23}, {1, 2, 3});
    TRtAxis* x = g.Graph.PrimaryXAxis;
    x->StopEnd = TRtAxis::MovingSlit;
    x->EndRounding = TRtAxis::RndNothing;
    x->SetInitialRange(0, 10);
    x->MovingSlitIncrement = 5;
    // The stop moves to the data maximum 23, rounded up to a multiple of the increment 5, which is
    // 25. The start keeps the initial width of 10, giving 15.
    x->GetNewRanges();
    EXPECT_DOUBLE_EQ(x->Stop, 25);
    EXPECT_DOUBLE_EQ(x->Start, 15);
}

TEST(Axis, FirstSetAndFixedEnds) {
    TGraphWithSeries g({2, 3}, {1, 2});
    TRtAxis* x = g.Graph.PrimaryXAxis;
    x->EndRounding = TRtAxis::RndNothing;
    x->Start = 0;
    x->Stop = 2.5;
    x->StartEnd = TRtAxis::FirstSet;
    x->StopEnd = TRtAxis::FirstSet;
    // FirstSet keeps the set start of 0 because the data start at 2. The stop of 2.5 grows to 3 to
    // take in the data.
    x->GetNewRanges();
    EXPECT_DOUBLE_EQ(x->Start, 0);
    EXPECT_DOUBLE_EQ(x->Stop, 3);
    x->StartEnd = TRtAxis::Fixed;
    x->StopEnd = TRtAxis::AutoRange;
    x->Start = 1;
    x->GetNewRanges();
    EXPECT_DOUBLE_EQ(x->Start, 1);
    EXPECT_DOUBLE_EQ(x->Stop, 3);
}

TEST(Axis, CircularZoomBufferReturnsToTheNewestStage) {
    auto a = HorizontalAxis();
    a->EndRounding = TRtAxis::RndNothing;
    a->GetNewRanges();
    // ZoomIn takes stop, then start. Stage 0 keeps 0..10, stage 1 is 2..8, and stage 2 is 4..6.
    a->ZoomIn(8, 2);
    a->ZoomIn(6, 4);
    EXPECT_EQ(a->ZoomStage(), 2);
    EXPECT_EQ(a->ZoomBufferSize(), 3);
    a->ZoomBack();
    EXPECT_DOUBLE_EQ(a->Start, 2);
    a->ZoomBack();
    EXPECT_DOUBLE_EQ(a->Start, 0);
    EXPECT_FALSE(a->Zoomed());
    // Going back from stage 0 wraps to the last stage, and RedoZoom from the last stage wraps to
    // 0.
    a->ZoomBack(); // from stage 0 to the last stage
    EXPECT_EQ(a->ZoomStage(), 2);
    EXPECT_DOUBLE_EQ(a->Start, 4);
    EXPECT_DOUBLE_EQ(a->Stop, 6);
    a->RedoZoom(); // from the last to stage 0
    EXPECT_EQ(a->ZoomStage(), 0);
    a->ZoomToStage(1);
    EXPECT_DOUBLE_EQ(a->Stop, 8);
    // A new zoom drops the stages after the current one.
    a->ZoomIn(7, 3);
    EXPECT_EQ(a->ZoomBufferSize(), 3);
    a->RangeModified();
    EXPECT_EQ(a->ZoomBufferSize(), 0);
    EXPECT_DOUBLE_EQ(a->Start, 0);
}

TEST(Axis, SlaveAxisShowsTheMastersValuesScaled) {
    TRtAxis master, slave;
    master.SetLengthAndOffset(400, 0);
    slave.SetLengthAndOffset(400, 0);
    master.GetNewRanges();
    slave.IsSlaveAxis = true;
    slave.MasterAxis = &master;
    slave.GetNewRanges();
    EXPECT_DOUBLE_EQ(slave.Start, 0);
    EXPECT_DOUBLE_EQ(slave.Stop, 10);
    EXPECT_DOUBLE_EQ(slave.LabelPart, master.LabelPart);
    // Slave values are master·slope + offset, so 0..10 becomes 1..21. The slave's 11 is the
    // master's 5, and both sit on the same pixel.
    slave.SlaveSlope = 2;
    slave.SlaveOffset = 1;
    slave.GetNewRanges();
    EXPECT_DOUBLE_EQ(slave.Start, 1);
    EXPECT_DOUBLE_EQ(slave.Stop, 21);
    // Same pixel for corresponding values.
    EXPECT_NEAR(slave.NumberToWorld(11), master.NumberToWorld(5), 1e-9);
}
