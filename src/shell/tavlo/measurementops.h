#pragma once

#include <QString>

class TMeasurement;
class TMeasurementNode;
class TDeviceTree;

// Clears a measurement's data, graphs and node state and makes it inactive.
void ResetMeasurement(TMeasurement* measurement);
// A new node "N" + k with the caption "A" + 10k + " Undefined node".
TMeasurementNode* AddNewNode(TMeasurement& measurement);
// A new node in the source's measurement with all its properties (data included) and the
// caption "Copy of " + the source caption.
TMeasurementNode* CloneNode(const TMeasurementNode& source);
// "Save (selected) as": the file name becomes the caption; a hand-saved copy goes to the
// autosave folder; the save count does not advance. False when the file was not written.
bool SaveMeasurementAs(TMeasurement& measurement, const QString& path);
// The template path Measurements/Templates/caption.meat.
QString TemplatePath(const TMeasurement& measurement);
// Resets the measurement, marks it a template and saves it as TemplatePath.
bool SaveAsTemplate(TMeasurement& measurement);
// Whether a node's instrument uses TCP/IP (an IP address of 8 or more characters).
bool MeasurementHasTcpIpDevices(const TMeasurement& measurement);

// The device-tree entries matching a role word, each followed by a carriage return.
QString ListDevices(const TDeviceTree& tree, const QString& filter);
