/*
 * Saves a small measurement with two nodes once per test, then drives the tavlo-cli export and
 * table commands against that file in a separate process and compares their exact bytes or exit
 * codes. The fixture's Cli runs the binary with the C locale in the test folder, so relative
 * output names land beside cell.mea. Node N1 carries plain M2 data and N2 one impedance point,
 * which lets the tests tell formats meant for IS nodes from general ones. Usage errors are
 * expected to end with code 2 and refused requests with code 1.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {

// A measurement "Cell, 7" with an M2 node N1 (two points) and an IS node N2 (one point).
class CliDataViews : public ::testing::Test {
protected:
    // The CLI reads only the saved cell.mea, so anything set on the nodes matters only as far as
    // Save writes it; a failed save stops the test before any command runs.
    void SetUp() override {
        // The interaction scope lives only while the measurement is built and saved, not while the
        // CLI runs.
        TRecordingUserInteraction ui;
        TUserInteractionScope scope(ui);
        TMeasurement m;
        m.setObjectName("ABCDEFGHIJKLMNOPQRST");
        m.SetCaption("Cell, 7");
        auto* n1 = new TMeasurementNode;
        n1->setObjectName("N1");
        n1->Caption = "Ohm";
        n1->NodeType = "M2";
        // Times are Delphi day numbers: 45000.5 shows as 2023-03-15 12:00 and 45000.75, a quarter
        // day later, as 18:00 in the exports below.
        n1->AddData(45000.5, 10.5, 0, 0);
        n1->AddData(45000.75, 11, 0, 0);
        m.AddNode(n1);
        auto* n2 = new TMeasurementNode;
        n2->setObjectName("N2");
        n2->Caption = "Sweep";
        n2->NodeType = "IS";
        // The three fields of this point come out as resistance 100, reactance -5 and frequency
        // 1000 in the node table.
        n2->AddData(45000.5, 100, -5, 1000);
        m.AddNode(n2);
        ASSERT_TRUE(m.Save(dir.Path("cell.mea")));
    }
    // Runs tavlo-cli in the test folder with a decimal-point locale.
    TProcessRun Cli(const QStringList& args) const {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LC_ALL", "C");
        p.setProcessEnvironment(env);
        // Export without --out writes into the current folder, so the working directory decides
        // where the proposed file lands.
        p.setWorkingDirectory(dir.Path());
        p.start(QStringLiteral(TAVLO_CLI), args);
        // Closing stdin gives the child end of input at once, so it cannot block waiting for it.
        p.closeWriteChannel();
        // After 60 seconds the child is killed and reaped, and a default-constructed result is
        // returned.
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished();
            return {};
        }
        return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
    }
    TTestFolder dir;
};

} // namespace

TEST_F(CliDataViews, ExportWritesTheRawDataBytes) {
    struct TCase {
        const char* Format;
        QByteArray Bytes;
    };
    // zview-old writes frequency, resistance and reactance in E notation separated by tabs; eqc
    // writes the point count, then frequency 1000, resistance 100 and the reactance -5 as 5.
    const TCase cases[] = {
        {"zview-old", " 1.0000E+03\t 1.0000E+02\t-5.0000E+00\t\r\n"},
        {"eqc", "1\r\n1000 100 5 \r\n"},
    };
    // Every format writes to the same out.z, so each read sees only the export just made.
    for (const TCase& c : cases) {
        const TProcessRun r = Cli({"export", dir.Path("cell.mea"), "--node", "N2", "--format",
                                   c.Format, "--out", dir.Path("out.z")});
        ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
        EXPECT_EQ(dir.Read("out.z"), c.Bytes) << c.Format;
    }
    // The lower-case "n2" still selects node N2.
    const TProcessRun zview = Cli({"export", dir.Path("cell.mea"), "--node", "n2", "--format",
                                   "zview", "--out", dir.Path("new.z")});
    ASSERT_EQ(zview.Code, 0) << zview.Err.toStdString();
    const QByteArray bytes = dir.Read("new.z");
    // The caption's comma appears as a period inside the file, "Cell. 7".
    EXPECT_TRUE(bytes.startsWith("ZPLOT2 ASCII\r\n  Measurement:                Cell. 7\r\n"
                                 "  Node:                       Sweep\r\n"
                                 "  Date of measurement         2023-03-15 11:59\r\n"));
    // Only the header start and the final data line are compared; the lines between are not
    // checked.
    EXPECT_TRUE(bytes.endsWith("End Comments\r\n1.000000E+03\t0.0000E+00\t0.0000E+00\t"
                               "1.000000E+00\t1.000000E+02\t-5.000000E+00\t0.000000E+00\t0\t0\r\n"));
}

TEST_F(CliDataViews, ExportProposesTheDialogsNameInTheCurrentFolder) {
    // With neither --format nor --out, the name is built from the measurement caption, node
    // caption and node type, and the written path is printed on stdout.
    const TProcessRun r = Cli({"export", dir.Path("cell.mea"), "--node", "N1"});
    ASSERT_EQ(r.Code, 0) << r.Err.toStdString();
    // The file name keeps the comma of "Cell, 7" while the first line inside the file reads "Cell.
    // 7".
    EXPECT_TRUE(r.Out.trimmed().endsWith("/Cell, 7-Ohm-M2.tvq")) << r.Out.toStdString();
    EXPECT_EQ(dir.Read("Cell, 7-Ohm-M2.tvq"),
              QByteArray("Cell. 7-Ohm\r\n"
                         "Sample area      : 0\r\n"
                         "Sample thickness : 0\r\n"
                         "Sample density   : 0\r\n"
                         "Correction used  : False\r\n"
                         "Node type M2\r\n"
                         "Amount of datalines\r\n"
                         "2\r\n"
                         "\r\n"
                         "DelphiTime;DateTime;Field1;Field2;Field3\r\n"
                         "45000.5;2023-03-15 12:00:00:000;10.5;0;0;\r\n"
                         "45000.75;2023-03-15 18:00:00:000;11;0;0;\r\n"));
}

TEST_F(CliDataViews, ExportRefusals) {
    struct TCase {
        QStringList Args;
        int Code;
        const char* Message;
    };
    const QString file = dir.Path("cell.mea");
    // Wrong node type, unknown node and an unwritable path give code 1; an unknown format or a
    // missing --node gives code 2. Each case also checks a piece of its stderr message.
    const TCase cases[] = {
        {{"export", file, "--node", "N1", "--format", "zview"}, 1, "is for IS nodes only"},
        {{"export", file, "--node", "N9"}, 1, "no node N9"},
        {{"export", file, "--node", "N2", "--format", "csv"}, 2, "unknown format csv"},
        {{"export", file}, 2, "usage: tavlo-cli export"},
        {{"export", file, "--node", "N2", "--out", dir.Path("no/such/folder.tvq")}, 1,
         "cannot write"},
    };
    for (const TCase& c : cases) {
        const TProcessRun r = Cli(c.Args);
        EXPECT_EQ(r.Code, c.Code) << c.Args.join(' ').toStdString();
        EXPECT_TRUE(r.Err.contains(c.Message)) << r.Err.toStdString();
    }
}

TEST_F(CliDataViews, TablesOfTheMeasurementAndOfANode) {
    const TProcessRun m = Cli({"table", dir.Path("cell.mea")});
    ASSERT_EQ(m.Code, 0) << m.Err.toStdString();
    // The measurement table lists the newest row first and shows only N1, as column
    // $N1.Resistance.
    EXPECT_EQ(m.Out, QByteArray("Row     Time                $N1.Resistance      \n"
                                "2       03-15 18:00:00      11                  \n"
                                "1       03-15 12:00:00      10.5                \n"));
    const TProcessRun n = Cli({"table", dir.Path("cell.mea"), "--node", "N2"});
    ASSERT_EQ(n.Code, 0) << n.Err.toStdString();
    // The node table uses the full date with milliseconds and names N2's three fields.
    EXPECT_EQ(n.Out, QByteArray("Row     Time                          Resistance          "
                                "Reactance           Frequency           \n"
                                "1       2023-03-15 12:00:00:000       100                 "
                                "-5                  1000                \n"));
    const TProcessRun missing = Cli({"table", dir.Path("cell.mea"), "--node", "N7"});
    // An unknown node fails the table command with code 1, as it does in export.
    EXPECT_EQ(missing.Code, 1);
}
