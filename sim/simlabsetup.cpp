/*
 * Describes the simulated lab as a device setup: one line per port, with its devices indented
 * under it by tabs. WriteSimLabSetup writes these lines as simlab.tdq under Device Setups, and
 * SimLabSetupID hashes the same lines into the setup's ID. Both come from SimLabSetupLines, so the
 * file and the ID always describe the same list.
 */
#include "tavlosim/simlabsetup.h"

#include "tavlosim/modbuslab.h"
#include "tavlosim/simkeithley2000.h"
#include "tavlosim/standardlab.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

// A port line has no indent, and a device on that port has one tab. The instrument behind the
// Prologix adapter has two tabs. The order of the lines feeds the ID hash, so reordering them
// changes the ID.
QStringList SimLabSetupLines() {
    const QString furnace = QLatin1String(TModbusLab::FurnacePort);
    const QString flow = QLatin1String(TModbusLab::FlowPort);
    const QString display = QLatin1String(TModbusLab::DisplayPort);
    const QString elflow = QLatin1String(TModbusLab::ElflowPort);
    // Lines for the two ELFLOW nodes, differing only in the address.
    const auto elflowLine = [&](int node) {
        return u'\t' + QStringLiteral("MassFlowController ELFLOW ") + elflow + QStringLiteral(" ADDR:") +
               QString::number(node);
    };
    const QString adapter = QLatin1String(TStandardLab::AdapterPort);
    const QString service = QLatin1String(TModbusLab::FlowService);
    // The Keithley line also carries the identification string the simulated meter answers to
    // IDN?.
    const QString keithley = QStringLiteral("Multimeter K2000 ") + adapter + QStringLiteral(" ADDR:") +
                             QString::number(TStandardLab::KeithleyAddress) +
                             QStringLiteral(" EOS:0 GPIB IDN?:") +
                             QLatin1String(TSimKeithley2000::Identification);
    return {
        furnace,
        u'\t' + QStringLiteral("Eurotherm 3208 ") + furnace + QStringLiteral(" ADDR:1"),
        u'\t' + QStringLiteral("Eurotherm 2204 ") + furnace + QStringLiteral(" ADDR:2"),
        u'\t' + QStringLiteral("Eurotherm 2416 ") + furnace + QStringLiteral(" ADDR:3"),
        flow,
        u'\t' + QStringLiteral("MassFlowController GSC ") + flow + QStringLiteral(" ADDR:1"),
        u'\t' + QStringLiteral("MassFlowController GSC ") + flow + QStringLiteral(" ADDR:2"),
        display,
        u'\t' + QStringLiteral("Wachendorf Display ") + display + QStringLiteral(" ADDR:254"),
        elflow,
        elflowLine(TModbusLab::ElflowNode1),
        elflowLine(TModbusLab::ElflowNode2),
        adapter,
        QStringLiteral("\tPrologix USB-GPIB device"),
        QStringLiteral("\t\t") + keithley,
        service,
        u'\t' + QStringLiteral("MassFlowController ELFLOW ") + service + QStringLiteral(" ADDR:1"),
        u'\t' + QStringLiteral("MassFlowController ELFLOW ") + service + QStringLiteral(" ADDR:2"),
        QStringLiteral("API"),
        QStringLiteral("\tZHINST"),
        QStringLiteral("\t\tImp.Spectrometer mf-dev1234 127.0.0.1 8004 API"),
    };
}

// Hashes the text after the last tab of every line, so indentation does not count. h is not reset
// between lines and no separator is added, so "AB" then "C" hashes like "A" then "BC". Each
// character does h = h*16 + code. Any bits that reach the top nibble are folded into bits 4 to 7
// and then cleared, which keeps h within 28 bits. For "AB": h = 0x41, then 0x410 + 0x42 = 0x452.
QString SimLabSetupID() {
    quint32 h = 0;
    for (const QString& line : SimLabSetupLines()) {
        // With no tab, lastIndexOf gives -1, so mid starts at 0 and takes the whole line.
        const QString text = line.mid(static_cast<qsizetype>(line.lastIndexOf(u'\t') + 1));
        for (const QChar c : text) {
            h = (h << 4) + c.unicode();
            const quint32 g = h & 0xF0000000u;
            if (g != 0)
                h ^= g >> 24;
            h &= ~g;
        }
    }
    return QString::number(h);
}

// Creates the folder first, then writes every line with CRLF endings. setupId is filled only after
// the file has been committed.
bool WriteSimLabSetup(const QString& dataFolder, QString* setupId, QString* error) {
    const QString folder = dataFolder + QStringLiteral("/Device Setups");
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("cannot create ") + folder;
        return false;
    }
    QByteArray bytes;
    for (const QString& line : SimLabSetupLines())
        bytes += line.toLatin1() + "\r\n"; // the texts are ASCII
    // QSaveFile writes to a temporary file and replaces simlab.tdq only on commit. A short write
    // or a failed commit leaves any old file as it was.
    QSaveFile file(folder + QStringLiteral("/simlab.tdq"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write ") + file.fileName() + QStringLiteral(": ") +
                     file.errorString();
        return false;
    }
    if (setupId)
        *setupId = SimLabSetupID();
    return true;
}
