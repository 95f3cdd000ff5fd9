#pragma once

#include <QElapsedTimer>
#include <QProcess>
#include <QString>

// tavlo-sim as a child process serving a data folder (TAVLO_SIM_PATH names the program).
class TSimProcess {
public:
    explicit TSimProcess(const QString& dataFolder) {
        FProcess.setProgram(QStringLiteral(TAVLO_SIM_PATH));
        FProcess.setArguments({QStringLiteral("--data-folder"), dataFolder});
        FProcess.start();
    }
    ~TSimProcess() {
        if (FProcess.state() != QProcess::NotRunning) {
            FProcess.kill();
            FProcess.waitForFinished(2000);
        }
    }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // Waits until it says it runs; what it printed so far.
    QString WaitUntilRunning() {
        QElapsedTimer timer;
        timer.start();
        while (!FOutput.contains(QStringLiteral("Running until")) && timer.elapsed() < 5000 &&
               FProcess.state() != QProcess::NotRunning) {
            FProcess.waitForReadyRead(100);
            FOutput += QString::fromLocal8Bit(FProcess.readAllStandardOutput());
        }
        return FOutput;
    }
    QProcess& Process() { return FProcess; }

private:
    QProcess FProcess;
    QString FOutput;
};
