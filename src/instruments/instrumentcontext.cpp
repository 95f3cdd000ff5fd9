/*
 * Gives IInstrumentContext its default behaviour. Feedback goes to the measuring-engine log, and a
 * failure only logs its cause. A sweep point is added straight to its node, and the LAN calls only
 * log that they are not available. DefaultInstrumentContext returns one static instance, shared by
 * every caller.
 */
#include "tavlo/instrumentcontext.h"

#include "tavlo/log.h"
#include "tavlo/measurementnode.h"

void IInstrumentContext::Feedback(const QString& line) {
    LogTo(TLogCategory::MeasuringEngine, line);
}

void IInstrumentContext::Failure(TMeasurementNode&, const QString& cause) {
    LogLine(QStringLiteral("Reading failed: ") + cause);
}

void IInstrumentContext::HandOverSweepPoint(TMeasurementNode& node,
                                            const TMeasurementResult& point) {
    node.AddData(point);
}

void IInstrumentContext::SendLAN(TMeasurementNode& node, const QString& text) {
    LogLine(QStringLiteral("ParseAndSendLAN is not available: the commands for node ") +
            node.Caption + QStringLiteral(" were not sent"));
}

bool IInstrumentContext::ReadLAN(TMeasurementNode& node, QString& reply) {
    LogLine(QStringLiteral("LAN read is not available: no reading for node ") + node.Caption);
    // The reply is emptied before the false return, so a caller never sees text left over from an
    // earlier read.
    reply.clear();
    return false;
}

IInstrumentContext& DefaultInstrumentContext() {
    static IInstrumentContext context;
    return context;
}
