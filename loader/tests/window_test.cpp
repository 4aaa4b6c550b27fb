/*
 * Drives the whole loader through its real window and checks what a user would see: controls,
 * status line, screen pixels, log and settings file. Each test gets a fresh loader from
 * WindowTest, either with no settings or, in ReadableFileTest, with a remembered position and HEX
 * file. Events sent with ProcessWindowEvent are handled before the call returns, while effects
 * that go through the X server or a helper process need pumping. Where a test expects nothing to
 * change, it also checks that the triggering input arrived.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/gauge.h>
#include <wx/log.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <memory>
#include <regex>
#include <sstream>

#include "base/log.h"
#include "loader/app/loader_log.h"
#include "loader/app/picture_loader.h"
#include "loader/core/file_commands.h"
#include "loader/core/identifiers.h"
#include "loader/core/picture_rules.h"
#include "loader/tests/window_fixture.h"

namespace kolbix {
namespace {

// Tests fill this by position, so the order of the fields matters: {true, false, false, true}
// means that opening and automatic mode are available.
struct Enabled {
    bool open, program, reboot, automatic;
};

// Checks the menu and the toolbar separately, because the same command has an item in each and
// both must agree.
void expectControls(MyFrame* frame, Enabled expected) {
    wxMenuBar* menus = frame->GetMenuBar();
    wxToolBar* tools = frame->GetToolBar();
    const std::pair<int, bool> switched[] = {{ID_OPEN, expected.open},
                                             {ID_PROGRAM, expected.program},
                                             {ID_REBOOT, expected.reboot},
                                             {ID_AUTO, expected.automatic}};
    for (const auto& [id, enabled] : switched) {
        EXPECT_EQ(menus->IsEnabled(id), enabled) << "menu item " << id;
        EXPECT_EQ(tools->GetToolEnabled(id), enabled) << "tool " << id;
    }
    // These have no tool to check and must be enabled in every state. The casts give the braced
    // list a single element type.
    for (int id : {ID_VERBOSE, int(wxID_ABOUT), int(wxID_EXIT)}) {
        EXPECT_TRUE(menus->IsEnabled(id)) << "menu item " << id;
    }
}

wxImage pictureImage(int number) {
    return loadPicture(number).ConvertToImage();
}

using StartTest = WindowTest;

// Runs without a settings file, so the position and the missing file name are the loader's
// defaults.
TEST_F(StartTest, OpensAt100WithPicture9NoFileAndOnlyOpenEnabled) {
    EXPECT_EQ(frame->GetTitle(), "Kolbix");
    EXPECT_EQ(frame->GetScreenPosition(), wxPoint(100, 100));
    EXPECT_EQ(frame->GetClientSize(), wxSize(180, 106));
    EXPECT_FALSE(frame->HasFlag(wxRESIZE_BORDER));
    EXPECT_FALSE(frame->HasFlag(wxMAXIMIZE_BOX));
    EXPECT_EQ(statusLine(), "No file specified");
    expectControls(frame, {true, false, false, false});

    wxImage shown = screenshot(clientAreaOnScreen());
    // The client area has 180 x 106 = 19080 pixels, so even for a fully opaque picture at most 19
    // may differ.
    EXPECT_LT(opaquePixelMismatch(pictureImage(9), shown), 0.001);

    std::string log = logText();
    EXPECT_NE(log.find("Kolbix Loader 1.24, begin program\n"), std::string::npos) << log;
    EXPECT_NE(log.find("initialized, showing main window\n"), std::string::npos) << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {  // each with the window's time prefix
        // The pattern takes one or two hour digits and any text without a colon after the seconds,
        // so both "09:05:07: " and "9:05:07 PM: " pass, whatever time format the locale gives.
        EXPECT_TRUE(std::regex_search(line, std::regex("^[0-9]{1,2}:[0-9]{2}:[0-9]{2}[^:]*: ")))
            << line;
    }
}

// First checks the hidden dialog's initial state, then changes its range, value and text before
// showing it, and finally proves with a screenshot that it covers the picture.
TEST_F(StartTest, TheProgressDialogIsReadyHiddenWithItsTextAndGauge) {
    wxDialog* progress = frame->progressDialog();
    EXPECT_EQ(progress->GetTitle(), "Programming");
    EXPECT_FALSE(progress->IsShown());
    auto* text = wxDynamicCast(progress->FindWindow(ID_PROGRESS_TEXT), wxStaticText);
    auto* gauge = wxDynamicCast(progress->FindWindow(ID_PROGRESS_GAUGE), wxGauge);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(text->GetLabel(), "Programing");
    EXPECT_EQ(gauge->GetRange(), 124);
    EXPECT_EQ(gauge->GetSize().GetWidth(), 140);

    frame->setGaugeRange(80);
    frame->setGaugeValue(12);
    frame->setProgressMessage("Bootloader Update");
    frame->showProgress();
    // Gives the dialog time to be mapped and painted; the screenshot below reads the X server, not
    // the widget.
    pump(300);
    EXPECT_TRUE(frame->isProgressShown());
    // Centred on the main window, and really there: the screen shows the dialog, not the
    // picture underneath.
    wxRect picture = clientAreaOnScreen();
    wxRect dialog = progress->GetScreenRect();
    EXPECT_NEAR(dialog.x + dialog.width / 2, frame->GetScreenRect().x + frame->GetSize().x / 2, 2);
    // Only the part of the dialog that lies over the picture can be compared, so an empty overlap
    // ends the test here.
    wxRect overlap = dialog.Intersect(picture);
    ASSERT_FALSE(overlap.IsEmpty());
    // Moves the overlap from screen to picture coordinates: with the picture at (100, 130), an
    // overlap at (110, 150) is cut out from (10, 20).
    wxImage underneath = pictureImage(9).GetSubImage(
        wxRect(overlap.GetPosition() - picture.GetPosition(), overlap.GetSize()));
    wxImage shown = screenshot(overlap, "progress_dialog.png");
    // The check is reversed here: a low mismatch would mean that the picture still shows where the
    // dialog should be.
    EXPECT_GT(opaquePixelMismatch(underneath, shown), 0.5) << "the dialog is not on the screen";
    EXPECT_EQ(text->GetLabel(), "Bootloader Update");
    EXPECT_EQ(gauge->GetRange(), 80);
    EXPECT_EQ(frame->gaugeValue(), 12);
    frame->hideProgress();
    EXPECT_FALSE(frame->isProgressShown());
}

// Starts the loader with settings that name an existing file, the state after an earlier session.
class ReadableFileTest : public WindowTest {
  protected:
    std::string initialSettings() const override {
        // SetUp calls this before the loader starts, so the file exists by the time the settings
        // that name it are read. The 645 bytes make 20 records of 32 and one of 5.
        writeTextFile(home.file("blink.hex"), hexWithBytes(0, 645));
        // The folder is stored with its trailing separator and the file as a bare name.
        return "pos_x=300\npos_y=200\ndir=" + home.dir() + "\nfile=blink.hex\n";
    }
};

TEST_F(ReadableFileTest, ShowsTheFileAndEnablesAutomaticModeWhichMovesItsMarks) {
    EXPECT_EQ(frame->GetScreenPosition(), wxPoint(300, 200));
    EXPECT_EQ(statusLine(), "blink.hex, 1% used");
    expectControls(frame, {true, false, false, true});
    wxToolBar* tools = frame->GetToolBar();

    // The same event object is sent again and again below; each sending toggles the mode, and the
    // results can be checked at once without pumping.
    wxCommandEvent automatic(wxEVT_MENU, ID_AUTO);
    frame->ProcessWindowEvent(automatic);
    EXPECT_TRUE(frame->state().autoMode);
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ID_AUTO));
    // Reads the bitmap back from the tool itself: picture 6 stands for the mode being on, picture
    // 7 for off.
    wxImage toolPicture = tools->FindById(ID_AUTO)->GetNormalBitmap().ConvertToImage();
    EXPECT_LT(opaquePixelMismatch(pictureImage(6), toolPicture), 0.001);

    frame->ProcessWindowEvent(automatic);
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_AUTO));
    toolPicture = tools->FindById(ID_AUTO)->GetNormalBitmap().ConvertToImage();
    EXPECT_LT(opaquePixelMismatch(pictureImage(7), toolPicture), 0.001);

    // Each picture is decoded once, however often the mode changes or the file is named again.
    const int decodesBefore = frame->pictures().decodes();
    // Four toggles are an even number, so the mode ends where it began, off; the checks after the
    // loop rely on that.
    for (int i = 0; i < 4; ++i) {
        frame->ProcessWindowEvent(automatic);
        frame->showPictureNumber(9);
        refreshFileStatus(frame->state(), *frame);
    }
    EXPECT_EQ(frame->pictures().decodes(), decodesBefore);
    EXPECT_FALSE(frame->GetMenuBar()->IsChecked(ID_AUTO));
    toolPicture = tools->FindById(ID_AUTO)->GetNormalBitmap().ConvertToImage();
    EXPECT_LT(opaquePixelMismatch(pictureImage(7), toolPicture), 0.001);
}

TEST_F(ReadableFileTest, ClosingRemembersWhereTheWindowWas) {
    frame->Move(420, 330);
    // The move goes through the X server, so wait until the frame reports the new position before
    // quitting, or the old one might be saved.
    pumpUntil([this] { return frame->GetScreenPosition() == wxPoint(420, 330); }, 2000);
    wxCommandEvent quit(wxEVT_MENU, wxID_EXIT);
    frame->ProcessWindowEvent(quit);
    // The settings are read only once the window is gone, when closing has had its chance to write
    // them. TearDown copes with the missing top window.
    ASSERT_TRUE(pumpUntil([] { return wxTheApp->GetTopWindow() == nullptr; }, 3000));
    std::string settings = settingsText();
    EXPECT_NE(settings.find("pos_x=420"), std::string::npos) << settings;
    EXPECT_NE(settings.find("pos_y=330"), std::string::npos) << settings;
    EXPECT_NE(settings.find("file=blink.hex"), std::string::npos) << settings;
}

// Answers the About box in place of a user: OnInvoked inspects the dialog, and its return value
// becomes the result of ShowModal, so no box waits for a click.
class ExpectAbout : public wxExpectModal<wxMessageDialog> {
  public:
    ExpectAbout() : wxExpectModal<wxMessageDialog>(wxID_OK) {}

  protected:
    int OnInvoked(wxMessageDialog* dialog) const override {
        EXPECT_EQ(dialog->GetTitle(), "About Kolbix Loader");
        EXPECT_TRUE(dialog->GetMessage().StartsWith("Kolbix Loader 1.24\n\n\n"));
        // The style is a set of bits, so each flag is tested on its own; other bits are left open.
        EXPECT_TRUE(dialog->GetMessageDialogStyle() & wxICON_INFORMATION);
        EXPECT_FALSE(dialog->GetMessageDialogStyle() & wxCANCEL);
        return wxID_OK;
    }
};

TEST_F(StartTest, AboutShowsTheVersionAndLogsNothing) {
    std::string logBefore = logText();
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    // The macro fails the test if the expected dialog never comes up, so a silent About command
    // cannot pass.
    wxTEST_DIALOG(frame->ProcessWindowEvent(about), ExpectAbout());
    EXPECT_EQ(logText(), logBefore);
}

// Lets the real Open dialog run, notes how it was set up, and cancels it should the typing
// that a user would do never arrive.
class OpenDialogWatcher : public wxModalDialogHook {
  public:
    // Returning wxID_NONE tells wx to show the dialog as usual; another value would be taken as
    // the dialog's result without showing it.
    int Enter(wxDialog* dialog) override {
        auto* files = wxDynamicCast(dialog, wxFileDialog);
        if (!files)
            return wxID_NONE;
        ++shown;
        message = files->GetMessage().utf8_string();
        wildcard = files->GetWildcard().utf8_string();
        directory = files->GetDirectory().utf8_string();
        openExisting = files->HasFlag(wxFD_OPEN) && files->HasFlag(wxFD_FILE_MUST_EXIST);
        // The handler keeps a plain pointer to the dialog, which is valid only while the dialog is
        // up; Exit stops the timer for that reason. The dialog's modal loop lets the timer fire
        // although the test itself is blocked.
        watchdog.Bind(wxEVT_TIMER, [files](wxTimerEvent&) { files->EndModal(wxID_CANCEL); });
        watchdog.StartOnce(20000);
        return wxID_NONE;
    }
    void Exit(wxDialog*) override { watchdog.Stop(); }

    int shown = 0;
    std::string message, wildcard, directory;
    bool openExisting = false;
    wxTimer watchdog;
};

TEST_F(ReadableFileTest, OpenTakesTheFileChosenInTheDialogAndRemembersIt) {
    writeTextFile(home.file("other.hex"), hexWithBytes(0, 6451));
    // As a user would: wait for the dialog, type the path into it, press Return.
    const std::string typing =
        "xdotool search --sync --onlyvisible --name '^Open HEX File$' sleep 1 "
        "mousemove --window %1 200 200 windowfocus --sync sleep 0.3 type --delay 20 \"$0\" "
        "&& sleep 0.5 && xdotool key Return";
    // The helper has to start before the dialog opens, because ProcessWindowEvent below does not
    // return until the dialog closes. Its search waits for the window by title. With bash -c the
    // first argument after the script is $0, so the path reaches xdotool without being pasted into
    // the script text.
    pid_t user = startProgram({"bash", "-c", typing, home.file("other.hex")});
    OpenDialogWatcher watcher;
    watcher.Register();
    wxCommandEvent open(wxEVT_MENU, ID_OPEN);
    frame->ProcessWindowEvent(open);
    watcher.Unregister();
    int status = 0;
    // The dialog can close while the helper is still finishing, or through the watchdog while it
    // still waits for a window, so a helper left over is stopped here.
    if (!hasEnded(user, &status))
        stopProgram(user);

    EXPECT_GE(watcher.shown, 1);
    EXPECT_EQ(watcher.message, "Open HEX File");
    EXPECT_EQ(watcher.wildcard, "Intel HEX (*.hex)|*.hex");
    // Compares only the leading part, so it does not matter whether the dialog reports a trailing
    // separator.
    EXPECT_EQ(watcher.directory.substr(0, home.path().size()), home.path());
    EXPECT_TRUE(watcher.openExisting);
    EXPECT_EQ(statusLine(), "other.hex, 10% used");
    // The chosen path is split in two: the folder with its separator and the bare file name.
    EXPECT_EQ(frame->state().file.fileDir, home.dir());
    EXPECT_EQ(frame->state().file.fileName, "other.hex");
    // The loader is still running here, so the choice must be saved when it is made and not only
    // on exit.
    EXPECT_NE(settingsText().find("file=other.hex"), std::string::npos) << settingsText();
    EXPECT_NE(logText().find("Open File event\n"), std::string::npos);
}

// wx by default shows a menu item's or tool's help text in the status bar, which would replace the
// file name. The counters show that the events which trigger this took place; an unchanged line
// would prove little without them.
TEST_F(ReadableFileTest, TheStatusLineKeepsTheFileWhileAMenuIsOpenOrAToolIsPointedAt) {
    int menuOpened = 0, highlighted = 0, toolEntered = 0;
    frame->Bind(wxEVT_MENU_OPEN, [&](wxMenuEvent& event) {
        ++menuOpened;
        // Skip passes the event on to the frame's own handling. Without it these counters would
        // swallow the very behaviour under test.
        event.Skip();
    });
    frame->Bind(wxEVT_MENU_HIGHLIGHT, [&](wxMenuEvent& event) {
        ++highlighted;
        event.Skip();
    });
    frame->GetToolBar()->Bind(wxEVT_TOOL_ENTER, [&](wxCommandEvent& event) {
        ++toolEntered;
        event.Skip();
    });
    const std::string line = "blink.hex, 1% used";
    wxUIActionSimulator simulate;

    wxRect tools = frame->GetToolBar()->GetScreenRect();
    // The offsets here and below are fixed pixel distances from the bars' corners, so a changed
    // layout or order of tools and menus can make the pointer miss.
    simulate.MouseMove(tools.x + 16, tools.y + tools.height / 2);  // over Open HEX File
    pump(1500);
    EXPECT_GT(toolEntered, 0);
    EXPECT_EQ(statusLine(), line);

    wxRect menus = frame->GetMenuBar()->GetScreenRect();
    simulate.MouseMove(menus.x + 15, menus.y + menus.height / 2);  // "File"
    simulate.MouseClick();
    // Ends the test at once if the menu stays closed, since the steps that follow point into the
    // open menu.
    ASSERT_TRUE(pumpUntil([&] { return menuOpened > 0; }, 3000)) << "the File menu did not open";
    simulate.MouseMove(menus.x + 40, menus.y + menus.height + 14);  // onto "Open HEX File"
    pumpUntil([&] { return highlighted > 0; }, 2000);
    pump(300);
    EXPECT_GT(highlighted, 0);
    EXPECT_EQ(statusLine(), line);
    // Closing the menu is checked as well, because that is when a frame would put back or clear
    // the status text.
    simulate.Char(WXK_ESCAPE);
    pump(300);
    EXPECT_EQ(statusLine(), line);
}

// GTK's own view of a menu item, which wx does not report: the toolkit's headers are not part
// of the build, so the calls are looked up in the toolkit the program has loaded.
template <typename Function>
Function* toolkitCall(const char* name) {
    // Function is a plain function type, so the result is a function pointer, null when no loaded
    // library has the name. Nothing checks the signature against the real one: the caller must
    // state it correctly.
    return reinterpret_cast<Function*>(::dlsym(RTLD_DEFAULT, name));
}

int toolkitAcceleratorCount(wxMenuItem* item) {
    auto* closures = toolkitCall<void*(void*)>("gtk_widget_list_accel_closures");
    auto* length = toolkitCall<unsigned(void*)>("g_list_length");
    auto* release = toolkitCall<void(void*)>("g_list_free");
    // -1 differs from the expected 0, so a failed lookup shows up as a test failure and not as "no
    // accelerators".
    if (!closures || !length || !release)
        return -1;
    // GTK returns a list that the caller must free, though not the closures in it. An item without
    // accelerators gives a null list, which g_list_length counts as 0.
    void* list = closures(item->GetMenuItem());
    int count = static_cast<int>(length(list));
    release(list);
    return count;
}

TEST_F(StartTest, NoMenuItemHasAnAcceleratorOrMnemonic) {
    wxMenuBar* menus = frame->GetMenuBar();
    int items = 0;
    for (size_t m = 0; m < menus->GetMenuCount(); ++m) {
        EXPECT_EQ(menus->GetMenuLabel(m).Find('&'), wxNOT_FOUND);
        for (wxMenuItem* item : menus->GetMenu(m)->GetMenuItems()) {
            if (item->IsSeparator())
                continue;
            ++items;
            const std::string label = item->GetItemLabel().utf8_string();
            SCOPED_TRACE(label);
            // In a wx label, '&' marks a mnemonic and a tab separates the text from its
            // accelerator.
            EXPECT_EQ(label.find_first_of("&\t"), std::string::npos);
            // GetAccel hands over a new object or null, so the unique_ptr deletes whatever comes
            // back.
            EXPECT_EQ(std::unique_ptr<wxAcceleratorEntry>(item->GetAccel()), nullptr);
            EXPECT_EQ(toolkitAcceleratorCount(item), 0) << "the menu shows an accelerator";
        }
    }
    // Guards against a loop that visited too little: the seven are the commands that
    // expectControls looks at.
    EXPECT_EQ(items, 7);
    wxMenuItem* quit = menus->FindItem(wxID_EXIT);
    ASSERT_NE(quit, nullptr);
    EXPECT_EQ(quit->GetItemLabel(), "Quit");
    EXPECT_EQ(quit->GetHelp(), "Quit This Program");
}

// Quit leaves a board half written when an operation runs, so a stray key must not do it.
TEST_F(StartTest, CtrlQOnTheMainWindowLeavesTheLoaderRunning) {
    // Counts the key presses that arrive, so that the test cannot pass merely because Ctrl+Q was
    // sent somewhere else.
    int ctrlQ = 0;
    frame->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent& event) {
        if (event.GetKeyCode() == 'Q' && event.GetModifiers() == wxMOD_CONTROL)
            ++ctrlQ;
        event.Skip();
    });
    pid_t user = startProgram({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Kolbix$",
                               "windowfocus", "--sync", "sleep", "0.3", "key", "ctrl+q"});
    // Starts as a failure, so a helper that never ended cannot look like a successful one.
    int status = -1;
    // Pumping while the helper runs lets the loader take the focus and the key as they come.
    bool typed = pumpUntil([&] { return hasEnded(user, &status); }, 10000);
    if (!typed)
        stopProgram(user);
    // Stops early on either outcome: the key was seen, or the window is no longer the top one. The
    // further pump gives a close that the key may have started time to finish.
    pumpUntil([&] { return ctrlQ > 0 || wxTheApp->GetTopWindow() != frame; }, 2000);
    pump(500);
    // Must come first and be fatal: if the window had closed, frame would point to a deleted
    // object and the next line would use it.
    ASSERT_EQ(wxTheApp->GetTopWindow(), frame) << "Ctrl+Q ended the program";
    EXPECT_TRUE(frame->IsShown());
    EXPECT_TRUE(typed && status == 0) << "xdotool: " << status;
    EXPECT_GT(ctrlQ, 0) << "the key never reached the window";
}

TEST_F(ReadableFileTest, QuitChosenInTheMenuStillCloses) {
    auto* activate = toolkitCall<void(void*)>("gtk_menu_item_activate");
    ASSERT_NE(activate, nullptr);
    // Activates the GTK item itself, so the path from the toolkit's menu to the loader's handler
    // is covered, which an event made by hand would bypass.
    activate(frame->GetMenuBar()->FindItem(wxID_EXIT)->GetMenuItem());
    EXPECT_TRUE(pumpUntil([] { return wxTheApp->GetTopWindow() == nullptr; }, 3000));
    EXPECT_NE(settingsText().find("pos_x="), std::string::npos) << settingsText();
}

TEST_F(StartTest, VerboseInfoFirstOpensOverTheLowerEdgeThenWhereItWasLeft) {
    wxFrame* logFrame = frame->logWindow()->GetFrame();
    ASSERT_NE(logFrame, nullptr);
    wxCommandEvent verbose(wxEVT_MENU, ID_VERBOSE);
    frame->ProcessWindowEvent(verbose);
    pumpUntil([&] { return logFrame->IsShownOnScreen(); }, 2000);
    // The rule is the one firstLogWindowPosition is tested for: same x, and 40 pixels above the
    // main window's lower edge.
    wxPoint expected(frame->GetScreenPosition().x,
                     frame->GetScreenPosition().y + frame->GetSize().GetHeight() - 40);
    pumpUntil([&] { return logFrame->GetScreenPosition() == expected; }, 2000);
    EXPECT_EQ(logFrame->GetScreenPosition(), expected);

    // The frame is used again after this, so closing the log window must only hide it. It is moved
    // while hidden, and the second opening must keep that place and not compute the first one
    // again.
    logFrame->Close();
    logFrame->Move(500, 600);
    pump(200);
    frame->ProcessWindowEvent(verbose);
    pumpUntil([&] { return logFrame->IsShownOnScreen(); }, 2000);
    EXPECT_EQ(logFrame->GetScreenPosition(), wxPoint(500, 600));
    EXPECT_NE(logText().find("Verbose Info event\n"), std::string::npos);
}

// The number of the "poll line N" in a line of the log, -1 when there is none.
int pollLineNumber(const std::string& line) {
    const size_t at = line.find("poll line ");
    return at == std::string::npos ? -1 : std::atoi(line.c_str() + at + 10);
}

// Days of polling fill the log window without end; it keeps the recent lines only, the newest
// last, in order, while the log file keeps every line.
TEST_F(StartTest, TheLogWindowKeepsTheRecentLinesAndTheFileKeepsAll) {
    wxTextCtrl* text = nullptr;
    // The log frame does not hand out its text control, so take the first one among its children.
    for (wxWindow* child : frame->logWindow()->GetFrame()->GetChildren()) {
        if (!text)
            text = wxDynamicCast(child, wxTextCtrl);
    }
    ASSERT_NE(text, nullptr);
    // Over three times the kept number forces trimming, and the odd remainder keeps the total from
    // being a whole multiple of that number.
    const int total = 3 * LOG_WINDOW_KEPT_LINES + 123;
    for (int i = 0; i < total; ++i)
        logLine("poll line %d", i);
    frame->logWindow()->flushPending();  // the window gets its lines in batches

    std::vector<int> shown;
    std::istringstream lines(text->GetValue().ToStdString());
    for (std::string line; std::getline(lines, line);)
        shown.push_back(pollLineNumber(line));
    // The window may hold a little more than the kept lines, because trimming goes in chunks: the
    // count stays at or above the kept number and below that number plus one chunk.
    ASSERT_GE(shown.size(), size_t(LOG_WINDOW_KEPT_LINES));
    EXPECT_LT(shown.size(), size_t(LOG_WINDOW_KEPT_LINES + LOG_WINDOW_TRIM_CHUNK));
    EXPECT_EQ(shown.back(), total - 1);
    // Each number must be one above the last, so a lost, repeated or misplaced line breaks the
    // chain.
    for (size_t i = 1; i < shown.size(); ++i)
        ASSERT_EQ(shown[i], shown[i - 1] + 1) << "line " << i;

    const std::string file = logText();
    int inFile = 0;
    // Continuing one character after the last hit finds the next line. The count must match
    // exactly, so lines missing from the file and lines written twice both fail.
    for (size_t at = file.find("poll line "); at != std::string::npos;
         at = file.find("poll line ", at + 1))
        ++inFile;
    EXPECT_EQ(inFile, total);
    EXPECT_NE(file.find("poll line 0\n"), std::string::npos);
}

// Shows the pictures for each board size without a board attached, by setting the cached code size
// directly. The number comes from pictureNumberFor, so the test shows that this picture reaches
// the screen, not that the number is the right one.
TEST_F(StartTest, EveryPictureKindReachesTheScreen) {
    struct Board {
        const char* name;
        int32_t codeSize;
    };
    // The names serve only the failure messages and the image files; the code size is what selects
    // the picture.
    const Board boards[] = {{"wisp", 15872},   {"grove", 64512},   {"fjord", 32256},
                            {"spire", 131072}, {"summit", 262144}, {"pebble", 63488}};
    const std::pair<int, const char*> kinds[] = {{NoBoard, "no_board"},
                                                 {BoardReady, "board_ready"},
                                                 {DownloadError, "download_error"},
                                                 {DownloadComplete, "download_complete"},
                                                 {RebootFailed, "reboot_failed"},
                                                 {RebootOk, "reboot_ok"}};
    wxRect window = frame->GetScreenRect();
    // Adds up the height from the window's top to the foot of the status bar. With the client area
    // 60 pixels below the top, 106 high, and a status bar of 22, that is 60 + 106 + 22 = 188.
    window.height = frame->ClientToScreen(wxPoint(0, 0)).y - window.y +
                    frame->GetClientSize().GetHeight() +
                    frame->GetStatusBar()->GetSize().GetHeight();
    for (const Board& board : boards) {
        frame->state().board.cachedCodeSize = board.codeSize;
        for (const auto& [kind, kindName] : kinds) {
            // Shown once, with the first board's size, so the loops save 1 + 6 x 5 = 31 images.
            if (kind == NoBoard && board.codeSize != 15872)
                continue;  // the same for every board
            SCOPED_TRACE(std::string(board.name) + " " + kindName);
            showPicture(frame->state(), *frame, kind);
            pump(150);
            std::string file = std::string(kind == NoBoard ? "" : board.name) +
                               (kind == NoBoard ? "" : "_") + kindName + ".png";
            // This image of the whole window is kept for people to look at; the next one covers
            // just the picture and is used for the comparison.
            screenshot(window, file);
            wxImage shown = screenshot(clientAreaOnScreen());
            int number = pictureNumberFor(kind, board.codeSize);
            EXPECT_LT(opaquePixelMismatch(pictureImage(number), shown), 0.001) << number;
        }
    }
}

// Reads the lines a helper prints, while the loader's events go on being handled.
class HelperOutput {
  public:
    // Takes ownership of the descriptor and closes it at the end. Without O_NONBLOCK a read with
    // nothing waiting would block the test, and with it the loader's events.
    explicit HelperOutput(int fd) : fd_(fd) { fcntl(fd_, F_SETFL, O_NONBLOCK); }
    ~HelperOutput() { close(fd_); }
    bool has(const std::string& line) {
        char buffer[256];
        ssize_t count;
        // Reads until nothing is waiting or the helper has closed its end. The text is kept
        // between calls, so a line that arrives in two pieces is still found, and the newline in
        // the search keeps a half-arrived line from matching.
        while ((count = read(fd_, buffer, sizeof buffer)) > 0)
            text_.append(buffer, size_t(count));
        return text_.find(line + "\n") != std::string::npos;
    }

  private:
    int fd_;
    std::string text_;
};

TEST_F(ReadableFileTest, ARealDropOfThreeFilesTakesTheSecond) {
    // ZZ are not hex digits, so the first file cannot be read as Intel HEX and the loader has to
    // go on to the second.
    writeTextFile(home.file("broken.hex"), ":10000000ZZ\n");
    writeTextFile(home.file("second.hex"), hexWithBytes(0, 6451));
    writeTextFile(home.file("third.hex"), hexWithBytes(0, 645));
    int output = -1;
    pid_t source = startProgram({DRAG_SOURCE_PROGRAM, "700", "100", home.file("broken.hex"),
                                 home.file("second.hex"), home.file("third.hex")},
                                &output);
    // Fatal, because without a running helper there is no valid descriptor to hand to
    // HelperOutput.
    ASSERT_GT(source, 0);
    HelperOutput helper(output);
    ASSERT_TRUE(pumpUntil([&] { return helper.has("ready"); }, 10000));

    // Half of the 180 by 106 client area.
    wxPoint target = frame->ClientToScreen(wxPoint(90, 53));  // the middle of the picture
    // The button goes down at (760, 160), and a short move to (740, 150) with it held starts the
    // drag.
    std::vector<std::string> drag = {"xdotool",   "mousemove", "760", "160",   "sleep",
                                     "0.2",       "mousedown", "1",   "sleep", "0.2",
                                     "mousemove", "740",       "150", "sleep", "0.2"};
    for (int step = 1; step <= 4; ++step) {  // GTK wants to see the pointer travel
        drag.insert(drag.end(),
                    {"mousemove", std::to_string(740 + (target.x - 740) * step / 4),
                     std::to_string(150 + (target.y - 150) * step / 4), "sleep", "0.15"});
    }
    // A last small move makes sure that there is motion over the target, and the pause gives the
    // loader time to accept before the button is released.
    drag.insert(drag.end(), {"mousemove", std::to_string(target.x + 2),
                             std::to_string(target.y + 2), "sleep", "0.3", "mouseup", "1"});
    pid_t user = startProgram(drag);
    int status = 0;
    // The drag runs in its own process because the loader must answer the drag messages while the
    // pointer moves, and it can do so only while this pumps.
    ASSERT_TRUE(pumpUntil([&] { return hasEnded(user, &status); }, 15000));
    EXPECT_TRUE(pumpUntil([&] { return helper.has("copied"); }, 5000));
    // The source is stopped only after the wait for "copied", since it has to supply the dropped
    // data until then.
    stopProgram(source);

    EXPECT_EQ(frame->state().file.fileName, "second.hex");
    EXPECT_EQ(statusLine(), "second.hex, 10% used");
    std::string log = logText();
    EXPECT_NE(log.find("drag and drop event, 3 files\n"), std::string::npos) << log;
    EXPECT_NE(log.find("  file: " + home.file("broken.hex") + "\n"), std::string::npos);
    EXPECT_NE(log.find("  file: " + home.file("second.hex") + "\n"), std::string::npos);
    // The search stops at the first readable file, so the third leaves no trace in the log.
    EXPECT_EQ(log.find("third.hex"), std::string::npos) << "the third file was looked at";
    EXPECT_NE(settingsText().find("file=second.hex"), std::string::npos) << settingsText();
}

}  // namespace
}  // namespace kolbix
