/*
 * Tests how the data pages of one node use the user interaction and save its raw data. The fixture
 * installs a TRecordingUserInteraction through a scope and points the data folder at a temporary
 * folder. It also builds a measurement "Run" with one M2 node holding a single point. Building a
 * table must report its status text inside one busy-cursor level. The save dialog settings come
 * from the node and its measurement. Saving writes only for filter items the node offers and shows
 * a message when the file cannot be created.
 */
#include <gtest/gtest.h>

#include "tavlo/datapages.h"
#include "tavlo/folders.h"
#include "tavlo/measurement.h"
#include "tavlo/measurementnode.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

namespace {
class DataPages : public ::testing::Test {
protected:
    void SetUp() override {
        // The scope is declared after ui, so it is destroyed first and never outlives the recorder
        // it installs.
        scope = std::make_unique<TUserInteractionScope>(ui);
        SetDataFolder(dir.Path());
        m.SetCaption("Run");
        node = new TMeasurementNode;
        node->setObjectName("N1");
        node->Caption = "R";
        node->NodeType = "M2";
        node->AddData(45000.5, 2.5, 0, 0);
        m.AddNode(node);
    }
    TTestFolder dir;
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> scope;
    TMeasurement m;
    TMeasurementNode* node = nullptr;
};
} // namespace

TEST_F(DataPages, TablesAreBuiltUnderTheirStatusAndTheBusyCursor) {
    ui.SetStatusText(0, "Idle");
    // One header line plus one data line for the single point.
    EXPECT_EQ(MakeNodeRawData(*node).size(), 2);
    EXPECT_EQ(MakeMeasurementData(m).size(), 2);
    EXPECT_EQ(ui.StatusHistory(),
              (QStringList{"Idle", "Making list of node raw data", "Idle",
                           "Making list of measurement data raw data", "Idle"}));
    // Each table build enters the busy state once, unnested, and leaves it again.
    EXPECT_EQ(ui.MaxBusyDepth(), 1);
    EXPECT_EQ(ui.BusyDepth(), 0);
}

TEST_F(DataPages, SaveDialogSetupAndItsOk) {
    const TRawDataDialog dialog = RawDataDialogFor(*node);
    EXPECT_EQ(dialog.DefaultExtension, ".tvq");
    EXPECT_EQ(dialog.Filter, "Tavlo raw data|*.tvq");
    // The dialog opens in the "Saved data" folder under the data folder set in SetUp.
    EXPECT_EQ(dialog.InitialFolder, dir.Path() + "/Saved data");
    // Measurement caption, node caption and node type joined by hyphens.
    EXPECT_EQ(dialog.FileName, "Run-R-M2");

    ASSERT_TRUE(SaveRawDataFromDialog(*node, 1, dir.Path("r.tvq")));
    EXPECT_TRUE(dir.Read("r.tvq").startsWith("Run-R\r\nSample area      : 0\r\n"));
    EXPECT_EQ(ui.StatusHistory(), (QStringList{"Saving raw data to disk", ""}));
    // Only the items of the node's own filter; nothing is written otherwise.
    EXPECT_FALSE(SaveRawDataFromDialog(*node, 2, dir.Path("r.z")));
    EXPECT_FALSE(QFile::exists(dir.Path("r.z")));
    EXPECT_TRUE(ui.Messages().isEmpty());
    // A failed write is shown.
    EXPECT_FALSE(SaveRawDataFromDialog(*node, 1, dir.Path("gone/r.tvq")));
    ASSERT_EQ(ui.Messages().size(), 1);
    // The message begins with the quoted path; the reason text that follows is not checked.
    EXPECT_TRUE(ui.Messages().first().startsWith("Cannot create file \"" + dir.Path("gone/r.tvq") + "\". "));
}
