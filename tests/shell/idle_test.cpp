// An idle window does no work: every page and settings page, shown and left alone, neither lays
// out nor paints.
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <cstdio>

#include "shelltest.h"
#include "tavlo/graphcreation.h"
#include "tavlo/graphfeed.h"
#include "tavlo/graphspage.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/measurementops.h"
#include "tavlo/measurementspage.h"
#include "tavlo/measurementtree.h"
#include "tavlo/rtgraph.h"
#include "tavlo/rtseries.h"

namespace {
// Counts the events that make widgets work while nothing happens: layout requests, paints,
// resizes.
class TWorkCounter : public QObject {
public:
    int Count = 0;
    // Keeps only the first eight offenders, each as class name, object name and numeric event
    // type, so a failure names what worked without growing without bound.
    QStringList Receivers;
    bool eventFilter(QObject* object, QEvent* event) override {
        switch (event->type()) {
        // Only these four event types count as work; input, timers and every other event fall
        // through to the default branch and are ignored.
        case QEvent::LayoutRequest:
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::Resize:
            ++Count;
            if (Receivers.size() < 8)
                Receivers << QString::fromLatin1(object->metaObject()->className()) + u' ' +
                                 object->objectName() + u' ' + QString::number(event->type());
            break;
        default:
            break;
        }
        // Returning false lets every event still reach its receiver, so the filter only observes
        // and never changes what the window does.
        return false;
    }
};

// The process's CPU time in clock ticks (user and system).
long CpuTicks() {
    // Reads the Linux proc stat line; if it can't be opened the result is 0, so both readings in
    // IdleWork give zero CPU instead of failing the test.
    QFile stat("/proc/self/stat");
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // Takes the text after the closing parenthesis of the command name and splits it at spaces, so
    // the process state is index 0 and user and system time sit at indices 11 and 12; a missing
    // field reads as 0.
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
    return fields.value(11).toLong() + fields.value(12).toLong();
}

// Settles (until half a second passes without work, at most ten seconds), then counts the
// work during one second; the CPU ticks of that second go to cpu.
int IdleWork(QStringList& receivers, long& cpu) {
    TWorkCounter counter;
    // Installed on the application object, the filter sees events for every widget, so work
    // anywhere in the window is counted.
    qApp->installEventFilter(&counter);
    QElapsedTimer settling;
    settling.start();
    // Milliseconds of uninterrupted quiet, in 100 ms slices.
    int quietFrom = 0;
    // Settling stops after ten seconds even if the window never goes quiet; the measured second
    // still runs and reports whatever work goes on.
    while (settling.elapsed() < 10000) {
        const int before = counter.Count;
        QTest::qWait(100);
        // Five quiet slices in a row give 100, 200, 300, 400, 500 and end settling; one busy slice
        // in between sets the count back to 0.
        quietFrom = counter.Count == before ? quietFrom + 100 : 0;
        if (quietFrom >= 500)
            break;
    }
    // Work from showing the page and its first layouts is dropped here, so only the idle second
    // counts.
    counter.Count = 0;
    counter.Receivers.clear();
    const long ticks = CpuTicks();
    QTest::qWait(1000);
    // Two readings around the same one-second wait, so the difference is the CPU the process used
    // in that second.
    cpu = CpuTicks() - ticks;
    // Removed before returning because the counter is a local that ends with this function.
    qApp->removeEventFilter(&counter);
    receivers = counter.Receivers;
    return counter.Count;
}

// Opens the main window in SetUp, so each test starts with it; Session() reaches the window's
// session.
class IdleWindow : public TWindowTest {
protected:
    void SetUp() override {
        TWindowTest::SetUp();
        OpenWindow();
    }
    TTavloSession& Session() { return window->Session(); }
};
} // namespace

TEST_F(IdleWindow, DoesNoWorkOnAnyPage) {
    TMeasurement* m = window->NewMeasurement();
    // Four active nodes of different types, 20 points each, so every node page has data to show.
    for (const char* type : {"M2", "IS", "ET", "AU"}) {
        TMeasurementNode* node = AddNewNode(*m);
        node->NodeType = type;
        node->Active = true;
        for (int p = 1; p <= 20; ++p)
            node->AddData(45000 + p / 1440.0, p, p * 0.5, 1);
    }
    TRtGraph2D* graph = AddGraph(*m);
    TRtPointSeries* series = AddSerie(*graph);
    series->SetXExpression("$I");
    series->SetYExpression("$N1.V1");
    // The series is rebuilt before the window is shown so the graph has points to draw; a failed
    // rebuild stops the test.
    ASSERT_TRUE(GraphFeed(*m).RebuildSeries(*series));
    Session().NotifyMeasurementChanged(m);
    // Sized and exposed before any counting, so the work of the first layout and paint happens
    // before the checks begin.
    window->resize(1200, 800);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));

    QStringList busy;
    // Prints the figures for every place, busy or not, and records only places with work, so one
    // failure lists all of them.
    auto check = [&](const QString& where) {
        QStringList receivers;
        long cpu = 0;
        const int work = IdleWork(receivers, cpu);
        std::printf("idle %-40s work %d, cpu ticks %ld\n", qPrintable(where), work, cpu);
        if (work > 0)
            busy << where + ": " + receivers.join(", ");
    };
    TMeasurementsPage& page = *window->MeasurementsPage;
    // Walks each top-level page; the measurements page is checked per node and per visible detail
    // tab, the graphs page per kind of graph object, the tools page per tab.
    for (int i = 0; i < window->Pages->count(); ++i) {
        window->Pages->setCurrentIndex(i);
        QWidget* current = window->Pages->currentWidget();
        if (current == window->MeasurementsPage) {
            for (int n = 0; n < m->NodeCount(); ++n) {
                page.Tree->Select(m->Node(n));
                // Hidden tabs are skipped because they can't be shown.
                for (int t = 0; t < page.Details->count(); ++t)
                    if (page.Details->isTabVisible(t)) {
                        page.Details->setCurrentIndex(t);
                        check(QString(m->Node(n)->NodeType) + ": " + page.Details->tabText(t));
                    }
            }
        } else if (current == window->GraphsPage) {
            check("Graphs");
            for (const auto& [kind, object] : window->GraphsPage->FirstOfEachKind()) {
                window->GraphsPage->SelectObject(object);
                check("Graphs: " + kind);
            }
        } else if (current == window->ToolsPages) {
            for (int t = 0; t < window->ToolsPages->count(); ++t) {
                window->ToolsPages->setCurrentIndex(t);
                check("Tools: " + window->ToolsPages->tabText(t));
            }
        } else {
            check(window->Pages->tabText(i));
        }
    }
    EXPECT_TRUE(busy.isEmpty()) << busy.join("\n").toStdString();
}
