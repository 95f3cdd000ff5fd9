#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "tavlo/numformat.h"

// Graphs are drawn with fonts: a GUI application (offscreen); settings below a temporary folder.
int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "*.info=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QGuiApplication app(argc, argv);
    SetDecimalSeparator(u'.');
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
