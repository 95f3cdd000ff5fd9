#pragma once

#include "tavlo/propar.h"

#include <QString>
#include <QStringList>

#include <limits>

// "ELFLOW" mass-flow controllers on a serial port: the flow server's items read and written
// on the instrument itself over ProPar. A device line names the port and, in "ADDR:", the
// node address: 128 for the instrument on the port whatever its bus address, else a FLOW-BUS
// address (3 ...) of it or of an instrument behind it, e.g.
//   MassFlowController ELFLOW ttyUSB0 ADDR:128
// A line whose port names a flow-server service (a name holding "DDE", like the device tree's
// DDE roots) is reached through the flow server instead (flowserver.h).

// True when an ELFLOW line's port names the flow server rather than a serial port: the name
// holds "DDE" and is neither a path nor a name of the port map's [Ports].
bool ElflowOnFlowServer(const QString& port);

// One item read. Value is NaN and Cause says why unless Ok; strings come in Text.
struct TElflowReading {
    bool Ok = false;
    double Value = std::numeric_limits<double>::quiet_NaN();
    QString Text;
    QString Cause;
};

// Any item of the parameter table (propar.h), one exchange (with its one retry).
TElflowReading ReadElflowItem(const QString& port, int node, int item);

// The FL read: "P(205)" (fMeasure, in the unit of "P(129)"). A failed read is asked again
// after 50 ms, at most five more times, as the flow server's -1 is; an unusable port, the
// instrument's final status or a second silence in a row ends it at once.
TElflowReading ReadElflowMeasured(const QString& port, int node);

// The setpoint write: "P(9)" takes the value rounded to a whole number (halves to even) as
// the instrument's setpoint 0 ... 32000, which is 0 ... 100 % of the capacity "P(21)". A
// value outside that range is not sent. True when the instrument confirmed the write.
bool WriteElflowSetpoint(const QString& port, int node, double value, QString* cause = nullptr);

// Validation: "P(90)" (device type) must read "DMFC". answer receives the device type, or
// why the controller is not accepted (the cause of a failed read, or the type it has).
bool ValidateElflow(const QString& port, int node, QString* answer = nullptr);

// The mass-flow tool's "Read values": serial number, gas, unit, range, measured flow and
// setpoint. Failures lists the cause of every item that could not be read; the reading
// stops at the first silence or unusable port (the others would only wait as long).
struct TElflowToolValues {
    bool Ok = false;
    QStringList Failures;
    QString SerialNumber, Gas, Unit;
    double Range = std::numeric_limits<double>::quiet_NaN();
    double Flow = std::numeric_limits<double>::quiet_NaN();
    double Setpoint = std::numeric_limits<double>::quiet_NaN();
};
TElflowToolValues ReadElflowTool(const QString& port, int node);
