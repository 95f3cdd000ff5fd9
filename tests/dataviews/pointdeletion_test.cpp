#include <gtest/gtest.h>

#include <vector>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/pointdeletion.h"

namespace {

// A node whose point at position p (1-based) carries p as Value1.
TMeasurementNode* AddNode(TMeasurement& m, const QString& type, int points, bool active = true) {
    auto* node = new TMeasurementNode;
    node->setObjectName(QStringLiteral("N%1").arg(++m.NodeIDCounter));
    node->NodeType = type;
    node->Active = active;
    for (int p = 1; p <= points; ++p)
        node->AddData(45000 + p, p, 0, 0);
    m.AddNode(node);
    return node;
}

std::vector<int> Positions(const TMeasurementNode& node) {
    std::vector<int> result;
    for (const TMeasurementResult& p : node.Points())
        result.push_back(static_cast<int>(p.Value1));
    return result;
}

} // namespace

TEST(PointDeletion, RangesWithAndWithoutKeepEvery2nd) {
    struct TCase {
        const char* Type;
        int From;
        int To;
        bool Keep;
        int UsedTo;
        std::vector<int> Left;
    };
    // Ten points in every node; the aligned index of the measurement is 9.
    const TCase cases[] = {
        {"M2", 3, 8, false, 8, {1, 2, 9, 10}},
        {"M2", 3, 8, true, 8, {1, 2, 4, 6, 8, 9, 10}},
        // Not beyond the aligned length: To 10 stays and point 10 goes.
        {"M2", 8, 10, false, 10, {1, 2, 3, 4, 5, 6, 7}},
        // Beyond it: To is lowered to the aligned index (9), so point 10 stays.
        {"M2", 8, 11, false, 9, {1, 2, 3, 4, 5, 6, 7, 10}},
        // The newest point of a sweep never falls inside the range.
        {"IS", 8, 10, false, 9, {1, 2, 3, 4, 5, 6, 7, 10}},
        {"IS", 3, 8, true, 8, {1, 2, 4, 6, 8, 9, 10}},
        // A range past the end removes nothing.
        {"M2", 11, 11, false, 9, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const TCase& c : cases) {
        TMeasurement m;
        TMeasurementNode* node = AddNode(m, QString::fromLatin1(c.Type), 10);
        const TPointDeletion d = DeletePointRange(*node, c.From, c.To, c.Keep);
        EXPECT_EQ(d.ToIndex, c.UsedTo) << c.Type << " " << c.From << ".." << c.To;
        EXPECT_EQ(Positions(*node), c.Left) << c.Type << " " << c.From << ".." << c.To;
        EXPECT_EQ(d.PointsRemoved, 10 - static_cast<int>(c.Left.size()));
    }
}

TEST(PointDeletion, EveryNonSweepNodeStaysAligned) {
    TMeasurement m;
    TMeasurementNode* m2 = AddNode(m, "M2", 10);
    TMeasurementNode* sweep = AddNode(m, "IS", 10);
    TMeasurementNode* et = AddNode(m, "ET", 10);
    TMeasurementNode* au = AddNode(m, "AU", 10);
    const TPointDeletion d = DeletePointRange(*m2, 3, 8, false);
    const std::vector<int> left{1, 2, 9, 10};
    EXPECT_EQ(Positions(*m2), left);
    EXPECT_EQ(Positions(*et), left);
    EXPECT_EQ(Positions(*au), left);
    EXPECT_EQ(sweep->DataCount(), 10);
    EXPECT_EQ(d.NodesTreated, 3);
    EXPECT_EQ(d.PointsRemoved, 18);
}

TEST(PointDeletion, ASweepIsTreatedAlone) {
    TMeasurement m;
    TMeasurementNode* m2 = AddNode(m, "M2", 10);
    TMeasurementNode* sweep = AddNode(m, "IS", 6);
    DeletePointRange(*sweep, 2, 3, false);
    EXPECT_EQ(Positions(*sweep), (std::vector<int>{1, 4, 5, 6}));
    EXPECT_EQ(m2->DataCount(), 10);
}

TEST(PointDeletion, InactiveNodesKeepTheirPoints) {
    // Finished measurements have their nodes switched off; the alignment still covers them.
    TMeasurement m;
    TMeasurementNode* a = AddNode(m, "M2", 10, false);
    TMeasurementNode* b = AddNode(m, "MV", 10, false);
    EXPECT_EQ(m.MaxIndexNonIS(), 0);
    EXPECT_EQ(AlignedIndex(m), 9);
    DeletePointRange(*a, 3, 8, false);
    EXPECT_EQ(Positions(*a), (std::vector<int>{1, 2, 9, 10}));
    EXPECT_EQ(Positions(*b), (std::vector<int>{1, 2, 9, 10}));
}

TEST(PointDeletion, AShorterNodeIsNotFilledUp) {
    TMeasurement m;
    TMeasurementNode* longer = AddNode(m, "M2", 10);
    TMeasurementNode* shorter = AddNode(m, "M4", 5);
    DeletePointRange(*longer, 3, 4, false);
    EXPECT_EQ(Positions(*longer), (std::vector<int>{1, 2, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(Positions(*shorter), (std::vector<int>{1, 2, 5}));
}

TEST(PointDeletion, AnEmptiedNodeCountsAsNeverExecuted) {
    TMeasurement m;
    TMeasurementNode* node = AddNode(m, "IS", 3);
    TMeasurementNode* other = AddNode(m, "IS", 3);
    node->FAM = 45000;
    node->LAM = 45001;
    other->FAM = 45000;
    // The newest point of a sweep stays, so the sweep is not emptied.
    DeletePointRange(*node, 1, 3, false);
    EXPECT_EQ(Positions(*node), (std::vector<int>{3}));
    EXPECT_EQ(node->FAM, 45000);
    TMeasurement single;
    TMeasurementNode* lone = AddNode(single, "M2", 3);
    lone->FAM = 45000;
    lone->LAM = 45001;
    DeletePointRange(*lone, 1, 3, false);
    EXPECT_EQ(lone->DataCount(), 0);
    EXPECT_EQ(lone->FAM, -1);
    EXPECT_EQ(lone->LAM, 0);
    EXPECT_EQ(other->FAM, 45000);
}
