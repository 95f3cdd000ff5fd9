// The 100 ms tick: with nothing due, and preparing a run of 20 due nodes.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QLoggingCategory>

#include "tavlo/clock.h"
#include "tavlo/engine.h"
#include "tavlo/graphfeed.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/numformat.h"
#include "tavlo/session.h"
#include "tavlo/userinteraction.h"

namespace {

// Adds `measurements` measurements, each with `nodes` active AU nodes of 1000 points. With due,
// FrequencyLimit is 0 and LastMeasured is 0; without it, the limit is 60 and LastMeasured is set
// to now.
void Fill(TTavloSession& session, int measurements, int nodes, bool due) {
    for (int k = 0; k < measurements; ++k) {
        auto* m = new TMeasurement;
        m->SetCaption(QStringLiteral("M%1").arg(k));
        m->Active = true;
        m->SetDeviceSetup("1");
        m->FrequencyLimit = due ? 0 : 60;
        m->LastMeasured = due ? 0 : Now();
        for (int n = 0; n < nodes; ++n) {
            auto* node = new TMeasurementNode;
            node->setObjectName(QStringLiteral("N%1").arg(n + 1));
            node->NodeType = "AU";
            node->Active = true;
            node->StartExpression = "$N1.V1>=0";
            node->StopExpression = "$I>100000";
            // X steps by 1/1440 from 46000, so the 1000 points run from 46000 to 46000 + 999/1440,
            // about 46000.694.
            for (int i = 0; i < 1000; ++i)
                node->AddData(46000 + i / 1440.0, i, 0, 0);
            m->AddNode(node);
        }
        session.AddMeasurement(m);
    }
    // The session's setup ID matches the "1" given to every measurement above, and the devices are
    // marked validated.
    session.SetDeviceSetupID("1");
    session.SetDevicesValidated(true);
    session.LastAutosave = Now();
}

void BM_TickNothingDue(benchmark::State& state) {
    TTavloSession session;
    Fill(session, 10, 20, false);
    // This tick runs before the timed loop, so only the repeated ticks are measured.
    session.EngineTick(); // the one-time skip notices
    for (auto _ : state)
        session.EngineTick();
}
BENCHMARK(BM_TickNothingDue);

void BM_TickPreparing20DueNodes(benchmark::State& state) {
    TTavloSession session;
    Fill(session, 1, 20, true);
    for (auto _ : state) {
        session.EngineTick(); // evaluates, copies and starts the run
        // Waiting for the run is untimed: events are pumped a millisecond at a time until no
        // engine exists or it reports FinishedMeasuring.
        state.PauseTiming();
        while (session.CurrentEngine() && !session.CurrentEngine()->FinishedMeasuring)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        session.EngineTick(); // frees it
        // Each run appends points. Without cutting the nodes back to 1000, every timed tick would
        // prepare longer nodes than the last.
        for (int i = 0; i < 20; ++i) // keep the node lengths constant
            session.MeasurementsList->Item<TMeasurement>(0)->Node(i)->DataSize(1000);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TickPreparing20DueNodes)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    InstallGraphFeed();
    QCoreApplication app(argc, argv);
    SetDecimalSeparator(u'.');
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    TRecordingUserInteraction ui;
    // The recording interaction lives on main's stack, so it is cleared before main returns and
    // destroys it.
    SetUserInteraction(&ui);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    SetUserInteraction(nullptr);
    return 0;
}
