// SIGTERM, SIGHUP and SIGINT take the road of Quit, also while a modal dialog is open: the
// signal is raised in this very process, whose loader then closes as the real program would.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <csignal>

#include "loader/core/identifiers.h"
#include "loader/tests/window_fixture.h"

namespace kolbix {
namespace {

class CloseSignalTest : public WindowTest, public ::testing::WithParamInterface<int> {
  protected:
    std::string initialSettings() const override {
        writeTextFile(home.file("blink.hex"), hexWithBytes(0, 645));
        return "dir=" + home.dir() + "\nfile=blink.hex\n";
    }

    bool closedAndSaved(const wxPoint& where) {
        bool closed = pumpUntil([] { return wxTheApp->GetTopWindow() == nullptr; }, 5000);
        std::string settings = settingsText();
        EXPECT_NE(settings.find("pos_x=" + std::to_string(where.x)), std::string::npos) << settings;
        EXPECT_NE(settings.find("pos_y=" + std::to_string(where.y)), std::string::npos) << settings;
        EXPECT_NE(settings.find("file=blink.hex"), std::string::npos) << settings;
        return closed;
    }

    wxPoint moveTo(int x, int y) {
        frame->Move(x, y);
        pumpUntil([&] { return frame->GetScreenPosition() == wxPoint(x, y); }, 2000);
        return frame->GetScreenPosition();
    }
};

TEST_P(CloseSignalTest, ClosesTheLoaderAndSavesWhereItsWindowWas) {
    wxPoint where = moveTo(420, 330);
    ASSERT_EQ(::raise(GetParam()), 0);
    EXPECT_TRUE(closedAndSaved(where)) << "the loader did not close";
}

INSTANTIATE_TEST_SUITE_P(EachSignal, CloseSignalTest, ::testing::Values(SIGTERM, SIGHUP, SIGINT));

// A signal while a box is open: the box is cancelled, its handler ends, and only then does the
// window go, so nothing runs on in a window that has gone.
class CloseInDialogTest : public CloseSignalTest {};

TEST_P(CloseInDialogTest, CancelsTheOpenDialogThenCloses) {
    wxPoint where = moveTo(380, 260);
    frame->CallAfter([] { ::raise(SIGTERM); });  // runs inside the dialog's own loop
    wxCommandEvent command(wxEVT_MENU, GetParam());
    frame->ProcessWindowEvent(command);
    EXPECT_TRUE(closedAndSaved(where)) << "the loader did not close";
}

// The About box is the toolkit's own message box, the Open dialog a dialog of the library.
INSTANTIATE_TEST_SUITE_P(EachKindOfDialog, CloseInDialogTest,
                         ::testing::Values(int(wxID_ABOUT), int(ID_OPEN)));

}  // namespace
}  // namespace kolbix
