/*
 * Starts a lab that serves a quiet serial port, writes a device setup for it and points a copy of
 * the demo measurement at that setup. It then runs two engine runs of the CLI with every display
 * variable removed from the environment, and checks for a normal exit, no display connection error
 * and the run summary.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include "clilab.h"
#include "testutil.h"

// tavlo-cli is a GUI application (graphs draw with fonts) that needs no display: without
// DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM it draws offscreen by itself.
TEST(CliDisplay, RunWorksWithoutADisplay) {
    TTestFolder dir;
    TCliLab lab{dir};
    // COM40 must be served before the setup naming it is written and the run starts.
    ASSERT_TRUE(lab.ServeQuietPort("COM40"));
    ASSERT_TRUE(lab.Start());
    const QString id = lab.WriteSetup("default.tdq", "COM40\r\n");
    ASSERT_FALSE(id.isEmpty());
    QFile source(QStringLiteral(TAVLO_SOURCE_DIR "/examples/Demo-run.mea"));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QByteArray text = source.readAll();
    // The demo refers to setup '0'; putting the new setup's id there makes the run use the served
    // port.
    text.replace("  DeviceSetup = '0'\r\n", "  DeviceSetup = '" + id.toLatin1() + "'\r\n");
    dir.Write("Demo-run.mea", text);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // All three variables go, so nothing points the CLI at a display or a platform plugin.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TAVLO_CLI),
            {"run", dir.Path("Demo-run.mea"), "--data-folder", lab.Data(), "--runs", "2"});
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString out = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("could not connect to display")) << err.toStdString();
    EXPECT_TRUE(out.contains("2 engine run(s) completed")) << out.toStdString();
}
