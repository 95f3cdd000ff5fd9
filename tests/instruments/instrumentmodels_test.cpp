#include <gtest/gtest.h>

#include "tavlo/catalogue.h"
#include "tavlo/device.h"
#include "tavlo/instrumentmodel.h"
#include "tavlo/readings.h"

#include <QSet>

// Every registered model record is complete and consistent: what it declares is reachable and
// usable by the code that asks it.
TEST(InstrumentModelsTest, EveryRecordIsCompleteAndConsistent) {
    QSet<QString> keys;
    for (const TInstrumentModel& model : InstrumentModels()) {
        SCOPED_TRACE(model.Key.toStdString());
        ASSERT_FALSE(model.Key.isEmpty());
        EXPECT_FALSE(model.Key.contains(u' ')) << "a device line splits at blanks";
        EXPECT_FALSE(keys.contains(model.Key)) << "registered twice";
        keys.insert(model.Key);
        EXPECT_EQ(FindInstrumentModel(model.Key), &model);

        // A model the catalogue names has a role, and each of its answer texts names it:
        // no later record's text hides it.
        EXPECT_EQ(model.Answers.isEmpty(), model.Role.isEmpty());
        for (const QString& answer : model.Answers) {
            EXPECT_EQ(IdentifyRole(answer), model.Role + u' ' + model.Key) << answer.toStdString();
        }

        // A multimeter gives readings unless it is a supply; a spectrometer gives impedance
        // points within its limits.
        if (model.Role == QLatin1String("Multimeter")) {
            EXPECT_TRUE(model.Reading || model.SourceOnly);
        }
        if (model.SourceOnly) {
            EXPECT_FALSE(model.Reading);
        }
        EXPECT_EQ(IsReadingModel(model.Key), model.Reading != nullptr);
        if (model.Role == QLatin1String("Imp.Spectrometer")) {
            EXPECT_TRUE(model.Impedance.Parse);
            EXPECT_GT(model.Limits.FrequencyMax, model.Limits.FrequencyMin);
            EXPECT_GT(model.Limits.ACVoltageMax, model.Limits.ACVoltageMin);
        }
        // What the user may pick by hand must measure something.
        if (model.OfferedByHand) {
            EXPECT_TRUE(model.Reading || model.Impedance.Parse);
        }
        // An analyser that times out is initialised again: it has lines for that.
        if (model.Impedance.Parse) {
            EXPECT_TRUE(model.Impedance.SetUp);
            EXPECT_FALSE(model.Initialization.isEmpty());
        }
        // A LAN instrument confirms itself and is read in the result step.
        if (!model.LanAnswer.isEmpty()) {
            EXPECT_TRUE(model.Reading);
        }

        // Initialisation pauses are numbers.
        for (const QString& line : model.Initialization)
            if (line.startsWith(QLatin1String("#PAUSE "))) {
                bool ok = false;
                EXPECT_GT(line.mid(7).toInt(&ok), 0) << line.toStdString();
                EXPECT_TRUE(ok) << line.toStdString();
            }

        // Models with readings have a default command text for at least one measuring node
        // type, and every text starts with its header.
        TDevice device;
        device.IDString = model.Key;
        if (model.Reading) {
            bool any = false;
            for (const char* type : {"M2", "M4", "MV", "MC"})
                any = any || !DefaultCommands(device, QLatin1String(type), 1).isEmpty();
            EXPECT_TRUE(any);
        }
        for (int kind = 1; kind <= 3; ++kind) {
            const QString text = DefaultCommands(device, QStringLiteral("M2"), kind);
            if (!text.isEmpty()) {
                EXPECT_TRUE(text.startsWith(DefaultCommandsHeader));
            }
        }
    }
    // Keys other parts of the program name must have records.
    for (const QString& key : KnownModelKeys()) {
        EXPECT_TRUE(keys.contains(key)) << key.toStdString();
    }
}

// A key without a record is treated as the catalogue always treated unknown models.
TEST(InstrumentModelsTest, UnknownKeyFallsBackToDefaults) {
    EXPECT_EQ(FindInstrumentModel(QStringLiteral("NoSuchModel")), nullptr);
    EXPECT_EQ(ReadyMask(QStringLiteral("NoSuchModel")), 0x10);
    EXPECT_TRUE(InitializationLines(QStringLiteral("NoSuchModel")).isEmpty());
    EXPECT_FALSE(IsReadingModel(QStringLiteral("NoSuchModel")));
    TDevice device;
    device.IDString = QStringLiteral("NoSuchModel");
    EXPECT_TRUE(DefaultCommands(device, QStringLiteral("M2"), 1).isEmpty());
    double R = 1, X = 1, F = 1;
    EXPECT_TRUE(ParseImpedanceReply(QStringLiteral("NoSuchModel"), QStringLiteral("1,2,3"), 5, R, X, F));
    EXPECT_EQ(R, 0);
    EXPECT_EQ(F, 0);
}
