// udev counts as busy with a node only while udevd runs and has no database entry for it yet,
// or has events still queued.
#include "platform/udev_progress.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace kolbix {
namespace platform {
namespace {

class UdevProgress : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kolbix_udev_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        runDir = pattern;
    }
    void TearDown() override { (void)std::system(("rm -rf '" + runDir + "'").c_str()); }
    void touch(const std::string& relative) { std::ofstream(runDir + "/" + relative).put('x'); }

    std::string runDir;
};

TEST_F(UdevProgress, BusyOnlyWhileUdevdRunsAndHasNotRecordedTheNode) {
    // /dev/null is character device 1:3 on every Linux system.
    EXPECT_FALSE(udevStillSettingUp("/dev/null", runDir)) << "no udevd: nothing to wait for";
    touch("control");
    EXPECT_TRUE(udevStillSettingUp("/dev/null", runDir));
    ::mkdir((runDir + "/data").c_str(), 0755);
    touch("data/c1:3");
    EXPECT_FALSE(udevStillSettingUp("/dev/null", runDir)) << "its rules have run";
    touch("queue");
    EXPECT_TRUE(udevStillSettingUp("/dev/null", runDir))
        << "with events queued the entry may be one of an earlier node with the same numbers";
    ::unlink((runDir + "/queue").c_str());
    EXPECT_FALSE(udevStillSettingUp("/dev/null", runDir));
    EXPECT_FALSE(udevStillSettingUp("/dev/kolbix-no-such-node", runDir));
    EXPECT_FALSE(udevStillSettingUp(runDir + "/control", runDir)) << "not a character device";
}

}  // namespace
}  // namespace platform
}  // namespace kolbix
