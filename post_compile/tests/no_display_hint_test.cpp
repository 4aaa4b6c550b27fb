/*
 * Runs display_named against made-up environments held in maps, so the result does not depend on
 * the machine running the test.
 */
#include "post_compile/no_display_hint.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace kolbix {
namespace {

TEST(NoDisplayHint, EitherDisplayVariableSetAndNotEmptyNamesADisplay) {
    using Environment = std::map<std::string, std::string>;
    const std::pair<Environment, bool> cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"XAUTHORITY", "/home/u/.Xauthority"}}, false},
    };
    for (const auto& [environment, named] : cases) {
        // A missing name gives a null pointer, as getenv does, while an empty value gives an empty
        // string; both must count as no display. The returned pointer stays valid because the map
        // outlives the call.
        auto lookup = [&environment = environment](const char* name) -> const char* {
            auto found = environment.find(name);
            return found == environment.end() ? nullptr : found->second.c_str();
        };
        EXPECT_EQ(display_named(lookup), named) << environment.size();
    }
}

}  // namespace
}  // namespace kolbix
