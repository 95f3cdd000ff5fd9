#include <QApplication>

#include <gtest/gtest.h>

#include "tavlo/numformat.h"

// The input controls need a widget application (offscreen in the suite).
int main(int argc, char** argv) {
    qputenv("QT_LOGGING_RULES", "*.info=false\nqt.qpa.*=false");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");  // also while the tests are listed
    QApplication app(argc, argv);
    SetDecimalSeparator(u'.');
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
