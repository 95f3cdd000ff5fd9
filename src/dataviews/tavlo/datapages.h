#pragma once

#include <QString>
#include <QStringList>

class TMeasurement;
class TMeasurementNode;

// What the data pages do around the tables and the export, without their widgets: status
// panel 0 and the busy cursor go through the user interaction.

// The node data table, built under the status "Making list of node raw data" and the busy
// cursor; the status text is put back afterwards.
QStringList MakeNodeRawData(const TMeasurementNode& node);
// The measurement data table, built under "Making list of measurement data raw data".
QStringList MakeMeasurementData(const TMeasurement& measurement);

// How the "Save raw data" dialog is set up for a node.
struct TRawDataDialog {
    QString DefaultExtension; // ".tvq"
    QString Filter;           // "Tavlo raw data|*.tvq", more items for IS nodes
    QString InitialFolder;    // the data folder's "Saved data"
    QString FileName;         // measurement caption-node caption-node type
};
TRawDataDialog RawDataDialogFor(const TMeasurementNode& node);

// The dialog's OK: writes the export of the chosen filter item (1-based) to path under the
// status "Saving raw data to disk", replacing an existing file, and empties the status. A
// write failure is shown as a message. False when nothing was written (also for an item the
// node's dialog does not offer).
bool SaveRawDataFromDialog(const TMeasurementNode& node, int filterItem, const QString& path);
