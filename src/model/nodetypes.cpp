/*
 * A fixed table describes each kind of measurement node by its code: captions and hint, instrument
 * filters, what it reads, three field captions, variables and default graph series.
 * NodeTypeRecords builds the table once, on first use. Every lookup walks the table for an exact
 * code match, so the returned pointers stay valid for the life of the program. Types with action
 * kinds (AU here) take their fields, table fields and variables from the kind that matches an AU
 * type string rather than from the type itself. The flag lookups read one member of the type and
 * return false for an unknown code.
 */
#include "tavlo/nodetypes.h"

namespace {
// Builds a single series that plots the given variable against .TM, matching the minutes x caption
// of the time-based types.
const QList<TDefaultSeriesOfType> OverTime(const char* caption, const char* y) {
    return {{caption, ".TM", y}};
}

// IC and IS share this list. The descriptions give the formulas that TMeasurementNode::Imp
// computes; .PA2 is the only entry with no description.
const QList<TNodeVariable> ImpedanceVariables = {
    {".RS", "AC Resistance R"},
    {".X", "AC Reactance X"},
    {".F", "Frequency of AC signal used"},
    {".PA2"},
    {".P", "Phase angle {arctan(X/RS}"},
    {".Z", "Impedance {sqrt(RS*RS+X*X)}"},
    {".Y", "Admittance {1/Z}"},
    {".G", "Conductance {Y*cos(-P)}"},
    {".B", "Susceptance {Y*sin(-P)}"},
    {".RP", "Resistance parallel {1/G}"},
    {".LS", "Inductance serial {X/(F*Pi*2)}"},
    {".LP", "Inductance parallel {1/(B*F*Pi*2)}"},
    {".CS", "Capacitance serial {1/(X*F*Pi*2)}"},
    {".CP", "Capacitance parallel {B/(F*Pi*2)}"},
};

// Designated initializers name only the members a type sets, and the rest keep TNodeType's
// defaults. Entries are ordered alphabetically by code, which is the order NodeTypeRecords returns
// and the order lookups scan.
QList<TNodeType> MakeNodeTypes() {
    const char* minutes = "Elapsed time, m";
    return {
        {.Code = "AU",
         .Caption = "Action (AU)",
         .Hint = "Node to perform tasks but not to measure. Control GPIB instruments, Furnaces and "
                 "Mass flow controllers.",
         .FilterWhenChosen = "",
         .FilterWhenShown = nullptr,
         .NeedsInstrument = false,
         .ActionKinds = {{"", {{"AU1", "AU2", "AU3"}}, 1},
                         {"Furnace", {{"AF1/Setpoint", "AF2/Ramprate", "AF3/Apply"}}, 2, {{".AF1"}, {".AF2"}}},
                         {"GPIB", {{"AG1", "AG2", "AG3"}}, 3, {{".AG1"}, {".AG2"}, {".AG3"}}},
                         {"Flow", {{"AM1/Setpoint", "", ""}}, 1}}},
        {.Code = "ET",
         .Caption = "Furnace: Temperature (ET)",
         .Hint = "Single temperature read from furnace controller.",
         .FilterWhenChosen = "Eurotherm",
         .FilterWhenShown = "Eurotherm",
         .Reading = true,
         .Controller = true,
         .FurnacePage = true,
         .SegmentProgram = true,
         .Fields = {{"ET/Temperature", "WSP/Working sp", "OP/Output Power %"}},
         .TableFields = 2,
         .Variables = {{".ET", "Temperature read from Eurotherm"}, {".WSP"}, {".OP"}},
         .GraphXCaption = minutes,
         .GraphYCaption = "Temperature",
         .GraphSeries = OverTime("Temperature vs Time", ".ET")},
        {.Code = "FL",
         .Caption = "Mass flow controller: Flow (FL)",
         .Hint = "Read mass flow controller process value.",
         .FilterWhenChosen = "FlowController",
         .FilterWhenShown = "FlowController",
         .Reading = true,
         .Controller = true,
         .Fields = {{"FL/Flow", "FLS/Setpoint", ""}},
         .TableFields = 2,
         .Variables = {{".FLS"}, {".FL"}},
         .GraphXCaption = minutes,
         .GraphYCaption = "FLow",
         .GraphSeries = {{"Flow vs Time", ".TM", ".FL"}, {"Setpoint vs Time", ".TM", ".FLS"}}},
        {.Code = "GF",
         .Caption = "GPIB: Free (GF)",
         .Hint = "Free style GPIB node",
         .FilterWhenChosen = nullptr,
         .FilterWhenShown = "GPIBFree",
         .Reading = true,
         .FreeStyleReading = true,
         .Fields = {{"GPIB Free1", "GPIB Free2", "GPIB Free3"}}},
        {.Code = "IC",
         .Caption = "Impedance spectrometer: Four wire impedance (IC)",
         .Hint = "Single impedance reading",
         .FilterWhenChosen = "Imp.Spectrometer",
         .FilterWhenShown = "Imp.Spectrometer",
         .Reading = true,
         .AnalyserPage = true,
         .Impedance = true,
         .Fields = {{"Resistance", "Reactance", "Frequency"}},
         .TableFields = 3,
         .Variables = ImpedanceVariables,
         .GraphXCaption = minutes,
         .GraphYCaption = "Conductance, G",
         .GraphSeries = OverTime("Conductance vs Time", ".G")},
        {.Code = "IS",
         .Caption = "Impedance spectrometer: Four wire impedance sweep (IS)",
         .Hint = "Uninterruptable full impedance sweep",
         .FilterWhenChosen = "Imp.Spectrometer",
         .FilterWhenShown = "Imp.Spectrometer",
         .Sweep = true,
         .AnalyserPage = true,
         .Impedance = true,
         .Fields = {{"Resistance", "Reactance", "Frequency"}},
         .TableFields = 0,
         .Variables = ImpedanceVariables,
         .VariablesAtAnyIndex = {{".SF"}},
         .GraphXCaption = "RS",
         .GraphYCaption = "-X",
         .GraphNegatesY = true,
         .GraphSeries = {{"Nyquist plot", ".RS", ".X"}}},
        {.Code = "M2",
         .Caption = "Multimeter: Two wire resistance (M2)",
         .Hint = "Single two wire resistance reading",
         .FilterWhenChosen = "Multimeter",
         .FilterWhenShown = "Multimeter",
         .Reading = true,
         .Fields = {{"Resistance", "", ""}},
         .Variables = {{".M2", "DC Resistance measured with 2-wires setup"}},
         .GraphXCaption = minutes,
         .GraphYCaption = "Resistance",
         .GraphSeries = OverTime("Resistance vs Time", ".M2")},
        {.Code = "M4",
         .Caption = "Multimeter: Four wire resistance (M4)",
         .Hint = "Single four wire resistance reading",
         .FilterWhenChosen = "Multimeter",
         .FilterWhenShown = "Multimeter",
         .Reading = true,
         .Fields = {{"Resistance", "", ""}},
         .Variables = {{".M4", "DC Resistance measured with 4-wires setup"}},
         .GraphXCaption = minutes,
         .GraphYCaption = "Resistance",
         .GraphSeries = OverTime("Resistance vs Time", ".M4")},
        {.Code = "MC",
         .Caption = "Multimeter: DC Current (MC)",
         .Hint = "Single current reading. If using switching of any type, no current should be in "
                 "the circuit outside the current measurement",
         .FilterWhenChosen = "Multimeter",
         .FilterWhenShown = "Multimeter",
         .Reading = true,
         .Fields = {{"Current", "Applied voltage", "V/I"}},
         .TableFields = 2,
         .Variables = {{".MC", "DC current"}},
         .GraphXCaption = minutes,
         .GraphYCaption = "Current",
         .GraphSeries = OverTime("Current vs Time", ".MC")},
        {.Code = "MV",
         .Caption = "Multimeter: DC Voltage (MV)",
         .Hint = "Single voltage reading",
         .FilterWhenChosen = "Multimeter",
         .FilterWhenShown = "Multimeter",
         .Reading = true,
         .Fields = {{"Voltage", "", ""}},
         .Variables = {{".MV", "DC voltage"}},
         .GraphXCaption = minutes,
         .GraphYCaption = "Voltage",
         .GraphSeries = OverTime("Voltage vs Time", ".MV")},
        {.Code = "OX",
         .Caption = "Gen'Air (OX)",
         .Hint = "Oxygen partial pressure read from Gen'Air",
         .FilterWhenChosen = "GENAIR",
         .FilterWhenShown = "GENAIR",
         .Reading = true,
         .Fields = {{"pO2", "", ""}},
         .Variables = {{".OX"}}},
        {.Code = "P1",
         .Caption = "Potentiostat/Galvanostat: Single read (P1)",
         .Hint = "Singlevoltage or current reading. Each time node gets focus, voltage or current is "
                 "applied to the circuit and single measurement is taken. Applied voltage or current "
                 "is then cancelled before node loses focus. Use this in conjunction with switching "
                 "of any kind.",
         .FilterWhenChosen = "PotGal",
         .FilterWhenShown = "PotGal",
         .Reading = true,
         .Fields = {{"Voltage", "Current", ""}},
         .TableFields = 2,
         .Variables = {{".PV", "Potentiostat Voltage"}, {".PC", "Potentiostat Current"}}},
        {.Code = "TI",
         .Caption = "Timer (TI)",
         .Hint = "Node that does nothing other than measures time. Can be used to identify events, "
                 "and as a timer from such events.",
         .FilterWhenChosen = nullptr,
         .FilterWhenShown = nullptr},
    };
}

// Returns the action kind whose AUType equals auType, or null. The kind with an empty AUType is
// the one an empty auType selects, so an AU node with no AU type still gets field captions. The
// pointer points into the static table.
const TActionKind* ActionKindOf(const TNodeType& type, const QString& auType) {
    for (const TActionKind& kind : type.ActionKinds)
        if (auType == QLatin1String(kind.AUType))
            return &kind;
    return nullptr;
}
} // namespace

// A function-local static is built on the first call, the language guards its initialisation
// against concurrent first calls, and it is never rebuilt.
const QList<TNodeType>& NodeTypeRecords() {
    static const QList<TNodeType> types = MakeNodeTypes();
    return types;
}

// The scan is linear and case-sensitive. An unknown code gives null, which every caller below
// treats as no type.
const TNodeType* FindNodeType(const QString& code) {
    for (const TNodeType& type : NodeTypeRecords())
        if (code == QLatin1String(type.Code))
            return &type;
    return nullptr;
}

// For AU with auType Furnace, this returns the Furnace kind's captions, so DataFieldCaption field
// 1 reads AF1/Setpoint. An unknown code, or an AU type with no matching kind, gives empty fields.
TNodeFields NodeTypeFields(const QString& code, const QString& auType) {
    const TNodeType* type = FindNodeType(code);
    if (!type)
        return {};
    // Only types with action kinds depend on auType; the rest ignore it.
    if (type->ActionKinds.isEmpty())
        return type->Fields;
    const TActionKind* kind = ActionKindOf(*type, auType);
    return kind ? kind->Fields : TNodeFields{};
}

// Falls back to 1 for an unknown code or an unmatched kind. Types that leave TableFields unset get
// TNodeType's default, and IS sets 0 explicitly.
int NodeTypeTableFields(const QString& code, const QString& auType) {
    const TNodeType* type = FindNodeType(code);
    if (!type)
        return 1;
    if (type->ActionKinds.isEmpty())
        return type->TableFields;
    const TActionKind* kind = ActionKindOf(*type, auType);
    return kind ? kind->TableFields : 1;
}

// Returned by value, so callers get their own list. Types that set no Variables, such as GF and
// TI, give that member's default.
QList<TNodeVariable> NodeTypeVariables(const QString& code, const QString& auType) {
    const TNodeType* type = FindNodeType(code);
    if (!type)
        return {};
    if (type->ActionKinds.isEmpty())
        return type->Variables;
    const TActionKind* kind = ActionKindOf(*type, auType);
    return kind ? kind->Variables : QList<TNodeVariable>{};
}

// Decided by having action kinds rather than by a flag; in the table, only AU has any.
bool IsActionNodeType(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    return type && !type->ActionKinds.isEmpty();
}

// True for the types that set Reading, such as ET, M2 and P1; IS sets Sweep instead.
bool IsReadingNodeType(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    return type && type->Reading;
}

// IS is the only type in the table that sets Sweep. It also sets VariablesAtAnyIndex and a Nyquist
// series drawn with GraphNegatesY.
bool IsSweepNodeType(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    return type && type->Sweep;
}

// IC and IS set this flag, and they are the two types that use ImpedanceVariables.
bool IsImpedanceNodeType(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    return type && type->Impedance;
}

// Only ET, the furnace temperature type, sets this flag.
bool HasSegmentProgram(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    return type && type->SegmentProgram;
}

// Only GF sets this flag; its filter is GPIBFree when shown and none when chosen.
bool IsFreeStyleNodeType(const QString& code) {
    const TNodeType* type = FindNodeType(code);
    return type && type->FreeStyleReading;
}
