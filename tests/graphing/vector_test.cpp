/*
 * Exercises TRtDoubleVector and related vectors through their public calls, checking results
 * against fixed numbers and, in one test, against statistics recounted from a plain std::vector
 * after every random change. The tests pin down several behaviours: capacity grows in steps of the
 * increment, reads outside the range give NaN, and range queries clamp their bounds. Range errors
 * carry a fixed message. Minimum, maximum, sum, their indices and the ascending flag leave out NaN
 * values and values marked as outliers, while the InclOutliers variants keep the outliers.
 * TRtIndexer is checked to read as the index sequence of a referenced vector and to refuse every
 * write.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "tavlo/rtvector.h"

TEST(DoubleVector, CapacityGrowsByIncrements) {
    TRtDoubleVector v;
    // A fresh vector starts with a capacity of 128, so 128 Adds fit and the next one, returning
    // the count 129, doubles it to 256.
    EXPECT_EQ(v.Capacity(), 128);
    for (int i = 0; i < 128; ++i)
        v.Add(i);
    EXPECT_EQ(v.Capacity(), 128);
    EXPECT_EQ(v.Add(128), 129);
    EXPECT_EQ(v.Capacity(), 256);
    // Per the assertion after it, an increment below 128 is kept at 128.
    v.SetIncrement(100);
    EXPECT_EQ(v.Increment(), 128);
    v.SetIncrement(1000);
    // Index 300 needs 301 slots, more than 256, so capacity grows by one increment of 1000 to 1256
    // and the skipped indices 129 to 299 hold zero.
    v.SetValue(300, 1);
    EXPECT_EQ(v.Capacity(), 1256);
    EXPECT_EQ(v.Count(), 301);
    EXPECT_EQ(v.GetValue(200), 0); // the gap
}

TEST(DoubleVector, ValuesAndRanges) {
    TRtDoubleVector v;
    // Reads on an empty vector give NaN, yet MinimumR and MaximumR over it answer 0.
    EXPECT_TRUE(std::isnan(v.GetValue(0)));
    EXPECT_EQ(v.MinimumR(0, 5), 0);
    EXPECT_EQ(v.MaximumR(0, 5), 0);
    v.AddRange({5, 3, 8, 1, 9});
    EXPECT_TRUE(std::isnan(v.GetValue(5)));
    EXPECT_TRUE(std::isnan(v.GetValue(-1)));
    EXPECT_EQ(v.MinimumR(1, 2), 3);
    // Bounds are clamped to 0 … Count-1: -10 … 2 covers 5, 3, 8, so the maximum is 8; 2 … 100
    // covers 8, 1, 9, so the minimum is 1.
    EXPECT_EQ(v.MaximumR(-10, 2), 8);  // clamped
    EXPECT_EQ(v.MinimumR(2, 100), 1);  // clamped
    v.Insert(0, 7);
    EXPECT_EQ(v.GetValue(0), 7);
    EXPECT_EQ(v.Count(), 6);
    v.Delete(0);
    EXPECT_EQ(v.GetValue(0), 5);
    try {
        // Insert at 7 with a count of 5 lies past the end; the message names the index as "i=7".
        v.Insert(7, 1);
        ADD_FAILURE();
    } catch (const ERtRangeError& e) {
        EXPECT_STREQ(e.what(), "i=7 index out of range");
    }
    // Index 5 equals Count, so Delete there is out of range as well.
    EXPECT_THROW(v.Delete(5), ERtRangeError);
    v.Clear();
    EXPECT_EQ(v.Count(), 0);
}

TEST(DoubleVector, StatisticsFollowTheValues) {
    TRtDoubleVector v;
    EXPECT_TRUE(std::isnan(v.GetMinimum()));
    // With no values the minimum is NaN and its index -1.
    EXPECT_EQ(v.GetMinimumIndex(), -1);
    v.AddRange({1, 2, 3});
    EXPECT_TRUE(v.GetOnlyAscending());
    // Per these checks AddRange leaves IsChanged false while a single Add sets it.
    EXPECT_FALSE(v.IsChanged());
    v.Add(3);
    EXPECT_TRUE(v.IsChanged());
    // Ascending is strict, so the repeated 3 ends it.
    EXPECT_FALSE(v.GetOnlyAscending()); // 1, 2, 3, 3
    EXPECT_EQ(v.GetSum(), 9);
    EXPECT_EQ(v.GetMaximum(), 3);
    // With two 3s the maximum index is 2, the first of them.
    EXPECT_EQ(v.GetMaximumIndex(), 2);
    v.Add(-4);
    EXPECT_EQ(v.GetMinimum(), -4);
    EXPECT_EQ(v.GetMinimumIndex(), 4);
    // Changing a counted extreme recounts.
    v.SetValue(4, 10);
    // Replacing -4 at index 4 by 10 leaves 1, 2, 3, 3, 10: minimum 1, maximum 10, sum 19.
    EXPECT_EQ(v.GetMinimum(), 1);
    EXPECT_EQ(v.GetMaximum(), 10);
    EXPECT_EQ(v.GetSum(), 19);
    // Deleting the 10 brings the maximum back to 3.
    v.Delete(4);
    EXPECT_EQ(v.GetMaximum(), 3);
}

TEST(DoubleVector, OutliersAreLeftOutOfOneSetOfStatistics) {
    TRtDoubleVector v;
    v.AddRange({1, 100, 2, 3});
    EXPECT_EQ(v.GetMaximum(), 100);
    // Marking index 1 leaves 1, 2, 3 in the plain statistics, giving a maximum of 3 and a sum of
    // 6. The InclOutliers variants still see 100 and 106.
    v.AddOutlier(1);
    EXPECT_TRUE(v.IsOutlier(1));
    EXPECT_EQ(v.GetMaximum(), 3);
    EXPECT_EQ(v.GetSum(), 6);
    EXPECT_TRUE(v.GetOnlyAscending()); // 1, 2, 3 without the outlier
    EXPECT_EQ(v.GetMaximumInclOutliers(), 100);
    EXPECT_EQ(v.GetSumInclOutliers(), 106);
    EXPECT_FALSE(v.GetOnlyAscendingInclOutliers());
    v.Delete(0); // the mark follows its value
    EXPECT_TRUE(v.IsOutlier(0));
    EXPECT_FALSE(v.IsOutlier(1));
    // Clearing all marks brings the 100 back into the plain maximum.
    v.ClearOutlieres();
    EXPECT_EQ(v.GetMaximum(), 100);
    // A mark set with SetOutlier is removed by RemoveOutlier, leaving OutlierCount at 0.
    v.SetOutlier(2, true);
    v.RemoveOutlier(2);
    EXPECT_EQ(v.OutlierCount(), 0);
}

TEST(Indexer, GivesIndicesAndRefusesValues) {
    TRtDoubleVector data;
    data.AddRange({9, 8, 7});
    TRtIndexer indexer;
    // The indexer's Count follows the referenced vector, and each value is its own index. So three
    // items give a maximum of 2 and index 3 reads NaN.
    indexer.SetReference(&data);
    EXPECT_EQ(indexer.Count(), 3);
    EXPECT_EQ(indexer.GetValue(2), 2);
    EXPECT_TRUE(std::isnan(indexer.GetValue(3)));
    EXPECT_EQ(indexer.GetMaximum(), 2);
    try {
        indexer.SetValue(0, 1);
        ADD_FAILURE();
    } catch (const ERtVectorError& e) {
        EXPECT_STREQ(e.what(), "TRtIndexer is not supposed to set values!");
    }
    // Add is refused like SetValue, with the same exception type.
    EXPECT_THROW(indexer.Add(1), ERtVectorError);
}

TEST(TypedVectors, GrowAndCheckIndices) {
    TRtIntegerVector ints;
    for (int i = 0; i < 129; ++i)
        ints.Add(i);
    EXPECT_EQ(ints.Count(), 129);
    // Integer vectors grow past 128 slots too, but Get beyond Count throws instead of reading NaN.
    EXPECT_GE(ints.Capacity(), 256);
    EXPECT_EQ(ints.Get(128), 128);
    EXPECT_THROW(ints.Get(129), ERtRangeError);
    TRtPointVector points;
    // Set at index 2 on an empty point vector extends the count to 3.
    points.Set(2, {1.5f, 2.5f});
    EXPECT_EQ(points.Count(), 3);
    EXPECT_EQ(points.Get(2).Y, 2.5f);
    TRtBooleanVector flags;
    flags.Add(true);
    EXPECT_TRUE(flags.Get(0));
}

TEST(DoubleVector, StatisticsEqualACountFromScratchAfterEveryChange) {
    TRtDoubleVector v;
    std::vector<double> values;
    std::vector<bool> outlier;
    // The fixed seed makes the 400 rounds the same sequence on each run, so a failing step
    // repeats.
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> value(-100, 100);
    // check recounts from scratch: outliers and NaN are skipped, ascending is strict over the
    // remaining values in order, and strict comparisons let the first index win ties for minimum
    // and maximum.
    auto check = [&](const char* step) {
        double lo = NAN, hi = NAN, sum = 0;
        int loI = -1, hiI = -1;
        bool ascending = true;
        double last = 0;
        bool hasLast = false;
        for (size_t i = 0; i < values.size(); ++i) {
            const double x = values[i];
            if (outlier[i] || std::isnan(x))
                continue; // no measurement: out of every statistic
            sum += x;
            ascending = ascending && (!hasLast || x > last);
            last = x;
            hasLast = true;
            if (loI < 0 || x < lo) {
                lo = x;
                loI = static_cast<int>(i);
            }
            if (hiI < 0 || x > hi) {
                hi = x;
                hiI = static_cast<int>(i);
            }
        }
        ASSERT_EQ(v.Count(), static_cast<int>(values.size())) << step;
        EXPECT_EQ(v.GetMinimumIndex(), loI) << step;
        EXPECT_EQ(v.GetMaximumIndex(), hiI) << step;
        // With no counted value both indices are -1, and the NaN extremes are not compared.
        if (loI >= 0) {
            EXPECT_EQ(v.GetMinimum(), lo) << step;
            EXPECT_EQ(v.GetMaximum(), hi) << step;
        }
        EXPECT_EQ(v.GetSum(), sum) << step;
        EXPECT_EQ(v.GetOnlyAscending(), ascending) << step;
    };
    for (int round = 0; round < 400; ++round) {
        // op 0 to 4 appends (0 appends NaN), 5 deletes, 6 toggles an outlier mark, 7 overwrites,
        // and 8 and 9 append an ascending run. Fewer than 3 items always appends.
        const int op = static_cast<int>(rng() % 10);
        const int n = static_cast<int>(values.size());
        if (op < 5 || n < 3) {
            const double x = op == 0 ? NAN : value(rng);
            v.Add(x);
            values.push_back(x);
            outlier.push_back(false);
            check("append");
        } else if (op == 5) {
            const int at = static_cast<int>(rng() % n);
            v.Delete(at);
            values.erase(values.begin() + at);
            outlier.erase(outlier.begin() + at);
            check("delete");
        } else if (op == 6) {
            const int at = static_cast<int>(rng() % n);
            const bool mark = !outlier[static_cast<size_t>(at)];
            v.SetOutlier(at, mark);
            outlier[static_cast<size_t>(at)] = mark;
            check("outlier mark");
        } else if (op == 7) {
            const int at = static_cast<int>(rng() % n);
            const double x = value(rng);
            v.SetValue(at, x);
            values[static_cast<size_t>(at)] = x;
            check("changed value");
        } else {
            // Ascending runs, as time is.
            const double base = (std::isnan(values.back()) ? 1000 : values.back()) + 1;
            for (int k = 0; k < 5; ++k) {
                v.Add(base + k);
                values.push_back(base + k);
                outlier.push_back(false);
            }
            check("ascending run");
        }
    }
}

TEST(DoubleVector, NaNValuesAreNoMeasurementAndStayOutOfTheStatistics) {
    const double nan = std::nan("");
    TRtDoubleVector v;
    // Five entries with three NaN holes keep Count at 5 but only 2 valid values, summing to 6 with
    // minimum at index 1.
    v.AddRange({nan, 2, nan, 4, nan});
    EXPECT_EQ(v.Count(), 5); // the indices stay aligned
    EXPECT_EQ(v.GetValidCount(), 2);
    EXPECT_EQ(v.GetSum(), 6);
    EXPECT_EQ(v.GetMinimum(), 2);
    EXPECT_EQ(v.GetMaximum(), 4);
    EXPECT_EQ(v.GetMinimumIndex(), 1);
    EXPECT_TRUE(v.GetOnlyAscending()); // 2 then 4; the holes do not break it
    // Marking the 4 at index 3 leaves one valid value; the InclOutliers count still sees two.
    v.AddOutlier(3);
    EXPECT_EQ(v.GetValidCount(), 1);
    EXPECT_EQ(v.GetValidCountInclOutliers(), 2);
    TRtDoubleVector holes;
    holes.AddRange({nan, nan});
    // A vector of NaN only sums to 0 and has a NaN maximum.
    EXPECT_EQ(holes.GetSum(), 0);
    EXPECT_EQ(holes.GetValidCount(), 0);
    EXPECT_TRUE(std::isnan(holes.GetMaximum()));
}
