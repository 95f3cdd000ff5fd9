#include <gtest/gtest.h>

#include "tavlo/measurementnode.h"
#include "tavlo/nodetypes.h"

#include <QSet>

// Every registered node type record is complete and consistent with what the pages, tables,
// default graph and engine ask of it.
TEST(NodeTypes, EveryRecordIsCompleteAndConsistent) {
    QSet<QString> codes;
    for (const TNodeType& type : NodeTypeRecords()) {
        const QString code = QLatin1String(type.Code);
        SCOPED_TRACE(type.Code);
        EXPECT_EQ(code.size(), 2) << "the page's radio buttons end in the code";
        EXPECT_FALSE(codes.contains(code)) << "registered twice";
        codes.insert(code);
        EXPECT_EQ(FindNodeType(code), &type);
        EXPECT_TRUE(QString::fromUtf8(type.Caption).endsWith(u'(' + code + u')'));
        EXPECT_FALSE(QString::fromUtf8(type.Hint).isEmpty());

        const bool action = !type.ActionKinds.isEmpty();
        EXPECT_EQ(IsActionNodeType(code), action);
        // Only action nodes run without an instrument line, and they give no reading.
        EXPECT_EQ(type.NeedsInstrument, !action);
        if (action) {
            EXPECT_FALSE(type.Reading);
            EXPECT_FALSE(type.GraphXCaption);
        }
        // A reading names what its first field holds.
        if (type.Reading) {
            EXPECT_STRNE(type.Fields.V[0], "");
            EXPECT_EQ(TMeasurementNode::DataFieldCaption(1, code, QString()),
                      QString::fromLatin1(type.Fields.V[0]));
        }
        // A sweep shows sweeps, not a table.
        EXPECT_EQ(type.Sweep, NodeTypeTableFields(code, QString()) == 0);
        EXPECT_EQ(IsSweepNodeType(code), type.Sweep);
        // Impedance readings show the analyser page; only a furnace read runs a program; a
        // free-style reading needs no reading model.
        EXPECT_EQ(IsImpedanceNodeType(code), type.Impedance);
        EXPECT_EQ(type.Impedance, type.AnalyserPage);
        EXPECT_EQ(HasSegmentProgram(code), type.SegmentProgram);
        if (type.SegmentProgram) {
            EXPECT_TRUE(type.FurnacePage && type.Controller);
        }
        EXPECT_EQ(IsFreeStyleNodeType(code), type.FreeStyleReading);
        if (type.FreeStyleReading) {
            EXPECT_TRUE(type.Reading);
        }
        EXPECT_LE(type.TableFields, 3);
        // A default graph has both axis captions and at least one series.
        EXPECT_EQ(type.GraphXCaption == nullptr, type.GraphYCaption == nullptr);
        EXPECT_EQ(type.GraphXCaption == nullptr, type.GraphSeries.isEmpty());
        for (const TDefaultSeriesOfType& s : type.GraphSeries) {
            EXPECT_EQ(s.X[0], '.');
            EXPECT_EQ(s.Y[0], '.');
        }
    }
    for (const char* code : {"AU", "ET", "FL", "GF", "IC", "IS", "M2", "M4", "MC", "MV", "OX", "P1", "TI"})
        EXPECT_TRUE(codes.contains(QLatin1String(code))) << code;
}

TEST(NodeTypes, FieldsOfActionNodesGoByTheirKindAndUnknownTypesHaveNone) {
    struct {
        const char* Type;
        const char* AU;
        int Field;
        const char* Caption;
        int TableFields;
    } cases[] = {
        {"AU", "", 1, "AU1", 1},           {"AU", "Furnace", 2, "AF2/Ramprate", 2},
        {"AU", "GPIB", 3, "AG3", 3},       {"AU", "Flow", 1, "AM1/Setpoint", 1},
        {"AU", "COM", 1, "", 1},           {"XX", "", 1, "", 1},
        {"MC", "GPIB", 2, "Applied voltage", 2}, {"IS", "", 3, "Frequency", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TMeasurementNode::DataFieldCaption(c.Field, QLatin1String(c.Type), QLatin1String(c.AU)),
                  QLatin1String(c.Caption))
            << c.Type << "/" << c.AU;
        EXPECT_EQ(NodeTypeTableFields(QLatin1String(c.Type), QLatin1String(c.AU)), c.TableFields)
            << c.Type << "/" << c.AU;
    }
    EXPECT_FALSE(IsReadingNodeType(QStringLiteral("XX")));
    EXPECT_EQ(FindNodeType(QStringLiteral("XX")), nullptr);
}
