// The point journal reader on arbitrary input: never a crash; every record it accepts writes
// back to the same line.
#include <cstdint>
#include <cstdlib>

#include "tavlo/pointjournal.h"

namespace {
void Check(bool condition) {
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const TJournalContents c = ParsePointJournal(bytes);
    if (!c.HeaderValid)
        return 0;
    Check(bytes.startsWith(JournalHeaderLine(c.MeasurementName)));
    for (const TJournalRecord& r : c.Records) {
        if (r.Kind != TJournalRecord::Point)
            continue;
        Check(bytes.indexOf(JournalPointLine(r.Node, r.Index, r.Value)) >= 0);
    }
    return 0;
}
