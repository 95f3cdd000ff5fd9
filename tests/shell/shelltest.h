/*
 * Gives each shell test a main window over a fresh temporary data folder, with its questions
 * caught by a recording user interaction. SetUp installs that scope and prepares the folder before
 * OpenWindow is called. TearDown drops the window before the scope it reports to.
 */
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>

#include <memory>

#include "tavlo/folders.h"
#include "tavlo/mainwindow.h"
#include "tavlo/session.h"
#include "tavlo/startup.h"
#include "tavlo/userinteraction.h"
#include "testutil.h"

// A window on a fresh data folder, its questions answered by a recording user interaction.
class TWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        Scope = std::make_unique<TUserInteractionScope>(ui);
        SetDataFolder(dir.Path());
        PrepareDataFolder();
    }
    void OpenWindow(const TFormMainOptions& extra = {}) {
        TFormMainOptions options = extra;
        // Forced off whatever the caller passes, so the recorder keeps answering the window's
        // questions.
        options.InstallGuiInteraction = false;
        window = std::make_unique<TFormMain>(options);
    }
    void TearDown() override {
        window.reset();
        Scope.reset();
    }
    TTestFolder dir;
    TRecordingUserInteraction ui;
    std::unique_ptr<TUserInteractionScope> Scope;
    std::unique_ptr<TFormMain> window;
};
