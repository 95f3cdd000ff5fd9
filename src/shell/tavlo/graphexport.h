#pragma once

#include <QString>
#include <QStringList>

class TMeasurement;
class TRtGraph2D;

// The proposed file name of a graph's exports: measurement caption + "-" + graph plain caption.
QString GraphExportName(const TMeasurement& measurement, const TRtGraph2D& graph);

// The graph's data as semicolon-separated text, lines ended by CR LF, every "," turned into
// a "." (numbers in the general format).
QString GraphDataText(const TMeasurement& measurement, const TRtGraph2D& graph);
// "Save data as...": asks for a file and writes the text in Windows-1252. False when cancelled
// or not written (after the message).
bool SaveGraphData(const TMeasurement& measurement, const TRtGraph2D& graph);

// The graph's image on white as path + ".bmp", ".jpg" and ".png"; the files written, or the
// message of the first one that failed in error.
QStringList SaveGraphImages(TRtGraph2D& graph, const QString& path, QString& error);
// "Save image as...": asks for a name and writes the three images.
bool SaveGraphImage(const TMeasurement& measurement, TRtGraph2D& graph);

// The statistics and regression results of every point series of the graph, as the
// series-variables window shows them.
QString SerieVariablesText(const TMeasurement& measurement, const TRtGraph2D& graph);

// "1:1 and zero start main axes": both primary axes fixed from 0 to the larger stop.
void EqualizeMainAxes(TRtGraph2D& graph);
