// The window's displays while blocks are being written: the gauge and the log window are
// repainted less often than they are set, but never show less than they were given.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/gauge.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>
#include <wx/textctrl.h>

#include <chrono>
#include <sstream>
#include <vector>

#include "base/log.h"
#include "loader/app/loader_log.h"
#include "loader/app/progress_gauge.h"
#include "loader/core/identifiers.h"
#include "loader/tests/window_fixture.h"

namespace kolbix {
namespace {

using Clock = std::chrono::steady_clock;
using UpdatesTest = WindowTest;

wxTextCtrl* logTextControl(MyFrame* frame) {
    wxFrame* logFrame = frame->logWindow()->GetFrame();
    if (!logFrame)
        return nullptr;
    for (wxWindow* child : logFrame->GetChildren()) {
        if (auto* text = wxDynamicCast(child, wxTextCtrl))
            return text;
    }
    return nullptr;
}

// The lines of `text` that hold `marker`, in order.
std::vector<std::string> linesWith(const std::string& text, const std::string& marker) {
    std::vector<std::string> found;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(marker) != std::string::npos)
            found.push_back(line);
    }
    return found;
}

TEST_F(UpdatesTest, TheGaugeKeepsEveryValueWhileItsWidgetFollowsAtItsOwnPace) {
    auto* widget = wxDynamicCast(frame->progressDialog()->FindWindow(ID_PROGRESS_GAUGE), wxGauge);
    ASSERT_NE(widget, nullptr);
    frame->setGaugeValue(0);
    frame->setGaugeRange(500);
    frame->showProgress();
    pump(200);

    const Clock::time_point start = Clock::now();
    int widgetChanges = 0;
    for (int value = 1; value <= 400; ++value) {
        const int before = widget->GetValue();
        frame->setGaugeValue(value);
        ASSERT_EQ(frame->gaugeValue(), value);
        widgetChanges += widget->GetValue() != before;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LE(widgetChanges, elapsed / ProgressGauge::MIN_INTERVAL + 2)
        << "repainted on every value";
    EXPECT_TRUE(pumpUntil([&] { return widget->GetValue() == 400; }, 3000))
        << "the last value of a burst never reached the widget: " << widget->GetValue();

    frame->setGaugeValue(401);
    frame->setGaugeValue(500);
    EXPECT_EQ(widget->GetValue(), 500) << "a full gauge is shown at once";

    frame->setGaugeValue(0);
    frame->setGaugeRange(80);
    for (int value = 1; value <= 37; ++value)
        frame->setGaugeValue(value);
    frame->hideProgress();
    EXPECT_EQ(widget->GetValue(), 37) << "hidden with an older value";
    EXPECT_EQ(widget->GetRange(), 80);

    frame->setGaugeRange(20);  // the widget's own rule: a smaller range lowers the value
    EXPECT_EQ(frame->gaugeValue(), 20);
    EXPECT_EQ(widget->GetValue(), 20);
}

// GTK maps and paints a dialog just shown before the loop sends its next idle event, so the
// dialog goes on the screen after the idle round that writes a pass's first reports. An
// operation that ends within that round (a board gone at its first report) never shows it;
// one that ends right after it still shows it in the next pass.
TEST_F(UpdatesTest, TheProgressDialogGoesOnTheScreenAfterTheNextRoundOfSteps) {
    wxDialog* dialog = frame->progressDialog();
    dialog->CentreOnParent();  // where it is shown
    const wxRect area = dialog->GetScreenRect().Intersect(clientAreaOnScreen());
    ASSERT_FALSE(area.IsEmpty());
    const wxImage underneath = screenshot(area);
    auto showing = [&] { return opaquePixelMismatch(underneath, screenshot(area)) > 0.5; };
    auto onTheScreen = [&] { return pumpUntil(showing, 3000); };
    // An absence has no event to wait for: the loop runs for a while, then the screen is read.
    auto offTheScreen = [&] {
        pump(300);
        return !showing();
    };
    frame->showProgress();
    EXPECT_TRUE(frame->isProgressShown());
    EXPECT_FALSE(dialog->IsShown()) << "mapped before the first steps of the pass";
    EXPECT_TRUE(pumpUntil([&] { return dialog->IsShown(); }, 3000)) << "never shown";
    EXPECT_TRUE(onTheScreen());
    frame->hideProgress();
    EXPECT_FALSE(frame->isProgressShown());
    EXPECT_TRUE(offTheScreen());

    frame->showProgress();
    frame->hideProgress();
    EXPECT_FALSE(frame->isProgressShown());
    EXPECT_TRUE(offTheScreen()) << "shown after the operation ended";
    EXPECT_FALSE(dialog->IsShown());

    frame->showProgress();
    ASSERT_TRUE(pumpUntil([&] { return dialog->IsShown(); }, 3000));
    frame->hideProgress();
    EXPECT_TRUE(offTheScreen()) << "hidden at once after its round, but back";
    frame->showProgress();
    EXPECT_TRUE(onTheScreen()) << "not shown in the pass after one that ended at once";
    frame->hideProgress();
}

// The gauge is set once per report; where a clock read is a system call, reading the clock
// on every value would cost a good part of a report. Only the repaints are timed.
TEST_F(UpdatesTest, SettingTheGaugeReadsTheClockOnlyToTimeARepaint) {
    auto* widget = wxDynamicCast(frame->progressDialog()->FindWindow(ID_PROGRESS_GAUGE), wxGauge);
    ASSERT_NE(widget, nullptr);
    int clockReads = 0;
    ProgressGauge gauge(widget, [&clockReads] {
        ++clockReads;
        return Clock::now();
    });
    gauge.setRange(1000);
    clockReads = 0;
    int repaints = 0;
    for (int value = 1; value < 1000; ++value) {
        const int before = widget->GetValue();
        gauge.setValue(value);
        repaints += widget->GetValue() != before;
    }
    EXPECT_EQ(clockReads, 2 * repaints);
    EXPECT_TRUE(pumpUntil([&] { return widget->GetValue() == 999; }, 3000));
}

// A line written to the file on its own costs a system call, as much as a report while
// programming: the lines of one round of events go to the file together, as it ends.
TEST_F(UpdatesTest, LogLinesReachTheFileAsTheRoundEndsAndTheShownWindowInOrderSoonAfter) {
    wxTextCtrl* window = logTextControl(frame);
    ASSERT_NE(window, nullptr);
    wxCommandEvent verbose(wxEVT_MENU, ID_VERBOSE);
    frame->ProcessWindowEvent(verbose);
    pump(300);
    for (int i = 0; i < 200; ++i)
        logLine("batched line %d.", i);
    EXPECT_TRUE(linesWith(logText(), "batched line").empty()) << "written one by one";
    EXPECT_TRUE(linesWith(window->GetValue().utf8_string(), "batched line").empty())
        << "appended one by one";
    ASSERT_TRUE(
        pumpUntil([&] { return linesWith(logText(), "batched line").size() == 200; }, 1000));

    ASSERT_TRUE(pumpUntil(
        [&] {
            return window->GetValue().utf8_string().find("batched line 199.") != std::string::npos;
        },
        1000));
    // The same lines, time prefix and all, in the order they were logged.
    std::vector<std::string> shown = linesWith(window->GetValue().utf8_string(), "batched line");
    EXPECT_EQ(shown, linesWith(logText(), "batched line"));
    ASSERT_EQ(shown.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_NE(shown[i].find("batched line " + std::to_string(i) + "."), std::string::npos);
}

// The loader's own lines skip wx's log but must read as wx's log would have written them:
// one of them between two of wx's carries the time prefix of one of those two.
TEST_F(UpdatesTest, OwnLinesCarryTheTimePrefixOfWxsLogAndObeyItsSwitch) {
    wxLogMessage("wx line before");
    logLine("own line");
    wxLogMessage("wx line after");
    {
        wxLogNull quiet;
        logLine("own line while quiet");
    }
    logLine("named %s", "caf\xe9.hex");  // not UTF-8: shown byte for byte, as Latin-1
    frame->logWindow()->flushPending();
    EXPECT_EQ(linesWith(logText(), "named caf\xc3\xa9.hex").size(), 1u);
    auto prefixOf = [](const std::string& line, const std::string& text) {
        EXPECT_EQ(line.substr(line.size() - text.size()), text);
        return line.substr(0, line.size() - text.size());
    };
    const std::string file = logText();
    const std::vector<std::string> before = linesWith(file, "wx line before");
    const std::vector<std::string> own = linesWith(file, "own line");
    const std::vector<std::string> after = linesWith(file, "wx line after");
    ASSERT_EQ(before.size(), 1u);
    ASSERT_EQ(own.size(), 1u) << "a line logged under wxLogNull was kept";
    ASSERT_EQ(after.size(), 1u);
    const std::string ownPrefix = prefixOf(own[0], "own line");
    EXPECT_FALSE(ownPrefix.empty());
    EXPECT_TRUE(ownPrefix == prefixOf(before[0], "wx line before") ||
                ownPrefix == prefixOf(after[0], "wx line after"))
        << own[0] << " between " << before[0] << " and " << after[0];
}

// A close (Quit, or a close signal, which takes the same road) writes the last batch out
// before anything else can end the process.
TEST_F(UpdatesTest, TheCloseWritesOutTheLinesStillInTheBatch) {
    for (int i = 0; i < 20; ++i)
        logLine("before the close %d.", i);
    ASSERT_TRUE(linesWith(logText(), "before the close").empty());
    frame->Close(true);
    EXPECT_EQ(linesWith(logText(), "before the close").size(), 20u);
    EXPECT_TRUE(pumpUntil([] { return wxTheApp->GetTopWindow() == nullptr; }, 3000));
}

TEST_F(UpdatesTest, AHiddenWindowGetsItsLinesWhenItIsShown) {
    wxTextCtrl* window = logTextControl(frame);
    ASSERT_NE(window, nullptr);
    for (int i = 0; i < 50; ++i)
        logLine("while hidden %d.", i);
    pump(300);
    EXPECT_TRUE(linesWith(window->GetValue().utf8_string(), "while hidden").empty());

    wxCommandEvent verbose(wxEVT_MENU, ID_VERBOSE);
    frame->ProcessWindowEvent(verbose);
    std::vector<std::string> shown = linesWith(window->GetValue().utf8_string(), "while hidden");
    EXPECT_EQ(shown, linesWith(logText(), "while hidden"));
    EXPECT_EQ(shown.size(), 50u);
}

// Watches a modal box open and notes whether the log window already held a line by then.
class ExpectLineBeforeBox : public wxExpectModal<wxMessageDialog> {
  public:
    ExpectLineBeforeBox(wxTextCtrl* window, std::string line, bool* held)
        : wxExpectModal<wxMessageDialog>(wxID_OK), window_(window), line_(line), held_(held) {}

  protected:
    int OnInvoked(wxMessageDialog*) const override {
        *held_ = window_->GetValue().utf8_string().find(line_) != std::string::npos;
        return wxID_OK;
    }

  private:
    wxTextCtrl* window_;
    std::string line_;
    bool* held_;
};

TEST_F(UpdatesTest, NoLineIsMissingWhenABoxOpensOrTheWindowIsShown) {
    wxTextCtrl* window = logTextControl(frame);
    ASSERT_NE(window, nullptr);
    logLine("logged just before the box");
    bool held = false;
    wxCommandEvent about(wxEVT_MENU, wxID_ABOUT);
    wxTEST_DIALOG(frame->ProcessWindowEvent(about),
                  ExpectLineBeforeBox(window, "logged just before the box", &held));
    EXPECT_TRUE(held);

    logLine("logged just before Verbose Info");
    wxCommandEvent verbose(wxEVT_MENU, ID_VERBOSE);
    frame->ProcessWindowEvent(verbose);
    const std::string shown = window->GetValue().utf8_string();
    EXPECT_NE(shown.find("logged just before Verbose Info"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Verbose Info event"), std::string::npos) << shown;
}

}  // namespace
}  // namespace kolbix
