#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tavlo/numformat.h"

// Widgets need a QApplication; the settings store writes below a temporary folder, never
// into the user's own settings.
int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "*.info=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    SetDecimalSeparator(u'.');
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
