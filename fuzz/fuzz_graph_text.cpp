// The graph text of a measurement (GraphsAsString) on arbitrary input: graphs or the load
// message, never a crash; what reads must write, read and write again to the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <QLoggingCategory>

#include "tavlo/ansi.h"
#include "tavlo/componentlist.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/rtgraph.h"
#include "tavlo/userinteraction.h"

namespace {
class TSilent : public IUserInteraction {
public:
    void ShowMessage(const QString&) override {}
    bool AskYesNo(const QString&) override { return false; }
    void SetStatusText(int, const QString&) override {}
    QString StatusText(int) const override { return {}; }
    void SetBusy(bool) override {}
};

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// Reads the text into fresh graphs, names them in order (loading draws random names) and
// writes them again.
QString ReadAndWrite(TMeasurement& m, const QString& text) {
    m.GraphsAsString = text;
    m.RetrieveGraphsFromDataString();
    int n = 0;
    for (QObject* g : m.Graphs->Items())
        g->setObjectName(QStringLiteral("G") + QString::number(++n));
    m.MakeGraphsAsString();
    return m.GraphsAsString;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TSilent silent;
    static const bool init = [] {
        SetUserInteraction(&silent);
        InstallGraphFeed();
        QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
        return true;
    }();
    (void)init;
    const QString text =
        FromWindows1252(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    QObject root;
    root.setObjectName(QStringLiteral("FormMain"));
    TComponentObjectList open(&root, QStringLiteral("TMeasurement"));
    open.setObjectName(QStringLiteral("MCOL"));
    auto* m = new TMeasurement;
    m->setObjectName(QStringLiteral("MEAS"));
    m->GraphsListName = QStringLiteral("GL");
    m->Initialize();
    open.Add(m);
    const QString first = ReadAndWrite(*m, text);
    if (m->GraphsIncomplete)
        return 0;
    const QString second = ReadAndWrite(*m, first);
    Check(!m->GraphsIncomplete);
    if (second != first && qEnvironmentVariableIsSet("TAVLO_FUZZ_SHOW"))
        std::fprintf(stderr, "first:\n%s\nsecond:\n%s\n", qPrintable(first), qPrintable(second));
    Check(second == first);
    return 0;
}
