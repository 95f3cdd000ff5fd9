/*
 * Runs the table builders and the raw data export for the data pages. Each table function builds
 * its table under a temporary status text and busy cursor. RawDataDialogFor gathers the save
 * dialog settings from the node. SaveRawDataFromDialog turns the chosen filter item into a format,
 * checks it against the formats the node offers, and writes the file. Only status panel 0 is
 * touched.
 */
#include "tavlo/datapages.h"

#include <algorithm>

#include "tavlo/datatables.h"
#include "tavlo/folders.h"
#include "tavlo/rawexport.h"
#include "tavlo/userinteraction.h"

namespace {

// A status text and the busy cursor for the scope; the previous status comes back after.
class TStatusScope {
public:
    // The old text is read in the initializer before the new one is set, so the destructor can put
    // it back. All members, FBusy included, are built before the body runs.
    explicit TStatusScope(const QString& text)
        : FPrevious(UserInteraction().StatusText(0)) {
        UserInteraction().SetStatusText(0, text);
    }
    ~TStatusScope() { UserInteraction().SetStatusText(0, FPrevious); }
    // Copying is deleted so that one scope's status is never restored twice.
    TStatusScope(const TStatusScope&) = delete;
    TStatusScope& operator=(const TStatusScope&) = delete;

private:
    QString FPrevious;
    TBusyCursor FBusy;
};

} // namespace

QStringList MakeNodeRawData(const TMeasurementNode& node) {
    TStatusScope status(QStringLiteral("Making list of node raw data"));
    return NodeDataTable(node);
}

QStringList MakeMeasurementData(const TMeasurement& measurement) {
    TStatusScope status(QStringLiteral("Making list of measurement data raw data"));
    return MeasurementDataTable(measurement);
}

TRawDataDialog RawDataDialogFor(const TMeasurementNode& node) {
    return TRawDataDialog{QStringLiteral(".tvq"), RawDataFilter(node),
                          DataPath(QStringLiteral("Saved data")), RawDataFileName(node)};
}

// Item 2 for a non-sweep node, an item outside 1..4, or an empty path returns false before the
// status is touched.
bool SaveRawDataFromDialog(const TMeasurementNode& node, int filterItem, const QString& path) {
    const std::optional<TRawDataFormat> format = RawDataFormatOfFilterItem(filterItem);
    const std::vector<TRawDataFormat> offered = RawDataFormatsFor(node);
    if (!format || std::find(offered.begin(), offered.end(), *format) == offered.end() ||
        path.isEmpty())
        return false;
    IUserInteraction& ui = UserInteraction();
    ui.SetStatusText(0, QStringLiteral("Saving raw data to disk"));
    QString error;
    const bool saved = SaveRawData(node, *format, path, &error);
    // The status is emptied rather than restored, whether or not the write succeeded.
    ui.SetStatusText(0, QString());
    if (!saved)
        ui.ShowMessage(QStringLiteral("Cannot create file \"") + path + QStringLiteral("\". ") +
                       error);
    return saved;
}
