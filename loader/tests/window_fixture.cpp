/*
 * Starts the loader inside a test on its own X display and does the main loop's work by hand.
 * SetUp prepares files and environment first, then the display, then wx and the frame, because the
 * loader must find the earlier ones in place when it starts; TearDown closes the window before it
 * takes wx down. In between, tests let queued events run through pumpUntil and compare screenshots
 * with the expected pictures.
 */
#include "loader/tests/window_fixture.h"

#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <cstdlib>
#include <string>

#include "loader/app/my_app.h"

namespace kolbix {

namespace {

void failOnAssert(const wxString& file, int line, const wxString& function, const wxString& cond,
                  const wxString& message) {
    // Nonfatal, so the test goes on and can report further assertions.
    ADD_FAILURE() << "wx assertion " << cond << " in " << function << " at " << file << ":" << line
                  << ": " << message;
}

}  // namespace

std::string screenshotFolder() {
    std::string folder = KOLBIX_TEST_OUTPUT;
    ::mkdir(folder.c_str(), 0755);
    return folder;
}

void WindowTest::SetUp() {
    // An empty path means that the folder was not made; configDir() would then be /config at the
    // root.
    ASSERT_FALSE(home.path().empty());
    ::mkdir(configDir().c_str(), 0700);
    ::mkdir(home.file("runtime").c_str(), 0700);
    // Called from SetUp and not from a constructor, so a derived fixture's override takes effect.
    // The override may also put files into home before the loader looks for them.
    std::string settings = initialSettings();
    if (!settings.empty())
        writeTextFile(configDir() + "/kolbix.conf", settings);
    ::setenv("XDG_CONFIG_HOME", configDir().c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", home.file("runtime").c_str(), 1);
    ::setenv("KOLBIX_LOG", home.file("log.txt").c_str(), 1);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);            // no accessibility bus to wait for
    ::setenv("GSETTINGS_BACKEND", "memory", 1);  // no session bus for the file chooser either
    ASSERT_TRUE(display.start()) << "Xvfb did not start";

    wxSetAssertHandler(failOnAssert);
    // The guard's own name for each test process: window tests run side by side, and beside
    // loaders a developer may be running.
    wxApp::SetInstance(new MyApp("kolbix-window-test-" + std::to_string(::getpid())));
    // Static storage keeps the arguments valid after SetUp returns, for as long as the toolkit may
    // refer to them.
    static int argc = 1;
    static char program[] = "kolbix";
    static char* argv[] = {program, nullptr};
    ASSERT_TRUE(wxEntryStart(argc, argv));
    ASSERT_TRUE(wxTheApp->CallOnInit());
    frame = dynamic_cast<MyFrame*>(wxTheApp->GetTopWindow());
    ASSERT_NE(frame, nullptr);
    // Only CallOnInit is called, so the app's own main loop never runs. This loop takes its place,
    // and making it active lets wx code find it.
    loop = new wxGUIEventLoop;
    wxEventLoopBase::SetActive(loop);
    pumpUntil([this] { return frame->IsShownOnScreen(); }, 5000);
    pump(300);  // mapped and painted
}

void WindowTest::TearDown() {
    // gtest calls TearDown even after a failed ASSERT in SetUp, when there may be no app yet.
    if (!wxTheApp)
        return;
    // A test that chose Quit has no top window left. Otherwise the close is forced, so it cannot
    // be vetoed, and the pump gives the window's deferred deletion time to happen before OnExit.
    if (wxTheApp->GetTopWindow()) {
        wxTheApp->GetTopWindow()->Close(true);
        pump(200);
    }
    wxTheApp->OnExit();
    wxEventLoopBase::SetActive(nullptr);
    delete loop;
    loop = nullptr;
    wxEntryCleanup();
}

void WindowTest::pump(int milliseconds) {
    pumpUntil([] { return false; }, milliseconds);
}

bool WindowTest::pumpUntil(const std::function<bool()>& done, int timeoutMilliseconds) {
    wxStopWatch watch;
    while (true) {
        while (loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();  // idle events, and windows waiting to be deleted
        // Tested before the clock, so a condition met in the last round still counts, and a
        // timeout of 0 handles one round of events.
        if (done())
            return true;
        if (watch.Time() >= timeoutMilliseconds)
            return false;
        wxMilliSleep(5);
    }
}

std::string WindowTest::statusLine() {
    return frame->GetStatusBar()->GetStatusText(0).utf8_string();
}

wxRect WindowTest::clientAreaOnScreen() {
    return wxRect(frame->ClientToScreen(wxPoint(0, 0)), frame->GetClientSize());
}

wxImage WindowTest::screenshot(const wxRect& area, const std::string& saveAs) {
    std::string file = saveAs.empty() ? home.file("shot.png") : screenshotFolder() + "/" + saveAs;
    // The crop is width x height + x + y in screen coordinates: 180 by 106 pixels at (100, 130)
    // gives "180x106+100+130". With +repage the result forgets that offset and starts at (0, 0).
    std::string crop = std::to_string(area.width) + "x" + std::to_string(area.height) + "+" +
                       std::to_string(area.x) + "+" + std::to_string(area.y);
    int status = runProgram({"import", "-display", display.name(), "-window", "root", "-crop", crop,
                             "+repage", "PNG24:" + file});
    EXPECT_EQ(status, 0) << "import failed";
    wxImage image;
    image.LoadFile(file, wxBITMAP_TYPE_PNG);
    return image;
}

double opaquePixelMismatch(const wxImage& picture, const wxImage& screen) {
    if (!picture.IsOk() || !screen.IsOk() || picture.GetSize() != screen.GetSize())
        return 1.0;
    int opaque = 0, differing = 0;
    for (int y = 0; y < picture.GetHeight(); ++y) {
        for (int x = 0; x < picture.GetWidth(); ++x) {
            if (picture.HasAlpha() && picture.GetAlpha(x, y) != 255)
                continue;
            ++opaque;
            int d = std::abs(picture.GetRed(x, y) - screen.GetRed(x, y)) +
                    std::abs(picture.GetGreen(x, y) - screen.GetGreen(x, y)) +
                    std::abs(picture.GetBlue(x, y) - screen.GetBlue(x, y));
            // The three channel differences are added, so (10, 20, 30) against (12, 22, 32) gives
            // 6 and still counts as equal.
            if (d > 6)
                ++differing;
        }
    }
    // With no opaque pixel nothing was compared, which counts as a full mismatch, as unusable
    // images or unequal sizes do.
    return opaque ? double(differing) / opaque : 1.0;
}

}  // namespace kolbix
