#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class TMeasurementNode;

// The formats of "Save raw data", numbered as the items of the save dialog's filter.
enum class TRawDataFormat {
    Tvq = 1,      // "Tavlo raw data"
    ZViewOld = 2, // "ZView format OLD type"
    ZViewNew = 3, // "ZView format NEW type"
    Eqc = 4,      // "Equivalent ciruict"
};

// The formats offered for a node: the program's own, and for IS nodes the three others.
std::vector<TRawDataFormat> RawDataFormatsFor(const TMeasurementNode& node);
// The save dialog's filter for a node ("Tavlo raw data|*.tvq" ...).
QString RawDataFilter(const TMeasurementNode& node);
// The format of a 1-based filter item, if there is one.
std::optional<TRawDataFormat> RawDataFormatOfFilterItem(int item);
// ".tvq", ".z" or ".eqc".
QString RawDataExtension(TRawDataFormat format);
// The file name the save dialog proposes, without extension: measurement caption + "-" +
// node caption + "-" + node type; characters that cannot stand in a file name ('/') become '_'.
QString RawDataFileName(const TMeasurementNode& node);

// The exported text with CR LF line ends, every ',' already turned into '.'.
QString RawDataText(const TMeasurementNode& node, TRawDataFormat format);
// The file's bytes: the text in the 8-bit code page (Windows-1252).
QByteArray RawDataBytes(const TMeasurementNode& node, TRawDataFormat format);
// Writes the export to path, replacing an existing file; false with the reason in error.
bool SaveRawData(const TMeasurementNode& node, TRawDataFormat format, const QString& path,
                 QString* error = nullptr);
