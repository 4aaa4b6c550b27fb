#pragma once
// Runs the real loader (MyApp, MyFrame) in the test process on a private X server, with its
// own settings, runtime folder and log file, and pumps its events by hand.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <functional>
#include <string>

#include "loader/app/my_frame.h"
#include "loader/tests/private_display.h"
#include "loader/tests/test_files.h"

class wxEventLoopBase;

namespace kolbix {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Before the loader starts: the user's settings file, as a user would have left it.
    virtual std::string initialSettings() const { return ""; }

    // Handles events for `milliseconds`, or until `done` holds; returns whether it held.
    void pump(int milliseconds);
    bool pumpUntil(const std::function<bool()>& done, int timeoutMilliseconds);

    std::string statusLine();
    std::string settingsText() const { return readTextFile(configDir() + "/kolbix.conf"); }
    std::string logText() const { return readTextFile(home.file("log.txt")); }
    std::string configDir() const { return home.file("config"); }

    // What the screen shows in the rectangle, read back from the X server.
    wxImage screenshot(const wxRect& area, const std::string& saveAs = "");
    wxRect clientAreaOnScreen();

    TempDir home;
    PrivateDisplay display;
    MyFrame* frame = nullptr;
    wxEventLoopBase* loop = nullptr;
};

// The share of opaque pixels of `picture` that differ from the screen image.
double opaquePixelMismatch(const wxImage& picture, const wxImage& screen);

// The output folder for screenshots a person can look at.
std::string screenshotFolder();

}  // namespace kolbix
