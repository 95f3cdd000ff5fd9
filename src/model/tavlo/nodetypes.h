#pragma once

#include <QList>
#include <QString>

// Everything the program knows about one node type, in one record. The records are registered
// in nodetypes.cpp; the node pages, the data tables, the default graph and the engine ask them.
// A new node type adds its record there, its engine step (TMeasuringEngine::RegisterNodeStep
// under its code) and its tests.

// The captions of a node's three data fields; an empty caption: the field is not used.
struct TNodeFields {
    const char* V[3] = {"", "", ""};
};

// A variable of a node type: the suffix after the node's "$name", and its explanation in the
// expression editor (null: not listed there).
struct TNodeVariable {
    const char* Suffix;
    const char* Explanation = nullptr;
};

// Fields of an action node by its AUType.
struct TActionKind {
    const char* AUType;
    TNodeFields Fields;
    int TableFields; // fields shown in the node data table
    QList<TNodeVariable> Variables{}; // besides every node's, within its points
};

// One series of the default graph: its caption, and the X and Y variable suffixes after the
// node's "$name".
struct TDefaultSeriesOfType {
    const char* Caption;
    const char* X;
    const char* Y;
};

struct TNodeType {
    const char* Code;
    // The node type page: the radio button's caption and hint, and the role word of the
    // instruments listed when the type is chosen and when a node of it is shown (null lists
    // nothing).
    const char* Caption;
    const char* Hint;
    const char* FilterWhenChosen;
    const char* FilterWhenShown;
    // Needs an instrument line to run.
    bool NeedsInstrument = true;
    // A run of it is one reading: a run that stores no point is a failure.
    bool Reading = false;
    // An impedance sweep: its points are handed over one by one during the run and its data
    // page shows sweeps rather than a table.
    bool Sweep = false;
    // A furnace or mass-flow controller read: no instrument command lists and no external
    // switching defaults.
    bool Controller = false;
    // The node pages it shows besides the common ones: "IC and IS node parameters" and
    // "Furnace Control" ("Action node settings" goes with the action kinds).
    bool AnalyserPage = false;
    bool FurnacePage = false;
    // An impedance reading: the impedance variables, the sample geometry in graph exports.
    bool Impedance = false;
    // A furnace program run segment by segment: the node keeps its program and the segment
    // it is in.
    bool SegmentProgram = false;
    // Read by the node's own regular expression from any instrument; read-back is ticked
    // when the node is shown.
    bool FreeStyleReading = false;
    TNodeFields Fields{};
    int TableFields = 1;             // fields shown in the node data table
    // Its variables besides every node's, in the order they are tried: within the node's points,
    // and at any index.
    QList<TNodeVariable> Variables{};
    QList<TNodeVariable> VariablesAtAnyIndex{};
    QList<TActionKind> ActionKinds{}; // action nodes: fields by AUType (no match: the first)
    // The default graph: axis captions and series; none when XCaption is null.
    const char* GraphXCaption = nullptr;
    const char* GraphYCaption = nullptr;
    bool GraphNegatesY = false;
    QList<TDefaultSeriesOfType> GraphSeries{};
};

// Every registered node type, in the order of the node type page.
const QList<TNodeType>& NodeTypeRecords();
// The record of a node type code, or null.
const TNodeType* FindNodeType(const QString& code);
// The field captions of a node type (and AUType for action nodes); empty fields of unknown
// types.
TNodeFields NodeTypeFields(const QString& code, const QString& auType);
// Fields shown in the node data table.
int NodeTypeTableFields(const QString& code, const QString& auType);
// The variables of a node type (and AUType for action nodes) within its points; none of unknown
// types.
QList<TNodeVariable> NodeTypeVariables(const QString& code, const QString& auType);
// An action node (fields by AUType, no default graph, no instrument).
bool IsActionNodeType(const QString& code);
// A run of the type is one reading (see TNodeType::Reading).
bool IsReadingNodeType(const QString& code);
// An impedance sweep (see TNodeType::Sweep).
bool IsSweepNodeType(const QString& code);
// An impedance reading, single or sweep (see TNodeType::Impedance).
bool IsImpedanceNodeType(const QString& code);
// Runs a furnace program (see TNodeType::SegmentProgram).
bool HasSegmentProgram(const QString& code);
// Read by its own regular expression (see TNodeType::FreeStyleReading).
bool IsFreeStyleNodeType(const QString& code);

