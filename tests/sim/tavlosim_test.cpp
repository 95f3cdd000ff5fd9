/*
 * Runs tavlo-sim as a child process and checks that it announces its devices, writes a port map,
 * answers a TPrologix query on COM33 and stops cleanly on SIGTERM. A second test checks the usage
 * message given when no data folder is passed.
 */
#include <gtest/gtest.h>

#include "tavlo/folders.h"
#include "tavlo/inifile.h"
#include "tavlo/prologix.h"
#include "tavlosim/simkeithley2000.h"
#include "simprocess.h"
#include "testutil.h"

#include <csignal>


TEST(TavloSim, ServesTheLaboratoryUntilSigterm) {
    TTestFolder folder;
    TSimProcess sim(folder.Path());
    const QString output = sim.WaitUntilRunning();
    ASSERT_TRUE(output.contains(QStringLiteral("Running until SIGINT or SIGTERM."))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("COM33 = ")));
    EXPECT_TRUE(output.contains(QStringLiteral("Prologix GPIB-USB adapter")));
    EXPECT_TRUE(output.contains(QStringLiteral("GPIB 4: Keithley 2000 multimeter")));

    TIniFile ini;
    // The simulator writes its port map to Utility/ports.ini, and the device it maps COM33 to must
    // be among what it printed.
    ASSERT_TRUE(ini.LoadFromFile(folder.Path("Utility/ports.ini")));
    const QString device = ini.ReadString("Ports", "COM33");
    EXPECT_TRUE(output.contains(device));

    // Points the library at the same folder, so the adapter resolves COM33 through that map.
    SetDataFolder(folder.Path());
    TPrologix adapter;
    adapter.SetupStandard(QStringLiteral("COM33"), 4, 0, 1000);
    adapter.SetWindowsReadLoopTimeoutMS(50);
    ASSERT_EQ(adapter.Address(), 4u);
    TSerialResponse r;
    EXPECT_EQ(adapter.GPIBQuery(QStringLiteral("*IDN?"), r),
              QByteArray(TSimKeithley2000::Identification).trimmed());

    ::kill(static_cast<pid_t>(sim.Process().processId()), SIGTERM);
    ASSERT_TRUE(sim.Process().waitForFinished(3000));
    // SIGTERM must end the program normally, with code 0 and its stop message.
    EXPECT_EQ(sim.Process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.Process().exitCode(), 0);
    EXPECT_TRUE(QString::fromLocal8Bit(sim.Process().readAllStandardOutput())
                    .contains(QStringLiteral("tavlo-sim: stopped")));
    // Once the simulator has stopped, the mapped device is gone, so sending fails with the
    // port-missing status.
    TSerialResponse after;
    adapter.Send2(QByteArray("++ver\r"), true, after);
    EXPECT_EQ(after.Status, "Failed to setup Com port, port missing: No such file or directory");
}

// Without --data-folder the program exits with code 2 and prints its usage.
TEST(TavloSim, WithoutADataFolderItExplainsItsUse) {
    QProcess p;
    p.start(QStringLiteral(TAVLO_SIM_PATH), {});
    ASSERT_TRUE(p.waitForFinished(3000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(p.readAllStandardError().contains("usage: tavlo-sim --data-folder DIR"));
}
