/*
 * Checks that log lines reach the bound function whole and that the in-memory settings store
 * refuses malformed numbers. The binding is global while the lambdas capture a local vector, so
 * each logging test unbinds before it returns; a later line would otherwise write to a destroyed
 * vector.
 */
#include "base/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/settings_store.h"

namespace kolbix {
namespace {

TEST(Log, FormatsLinesIntoTheBoundFunctionAndDropsThemWhenUnbound) {
    std::vector<std::string> lines;
    bindLog([&](const std::string& line) { lines.push_back(line); });
    logLine("ihex: parse error line %d", 7);
    logLine("%s", "");
    bindLog(nullptr);
    logLine("dropped");
    EXPECT_EQ(lines, (std::vector<std::string>{"ihex: parse error line 7", ""}));
}

// Short lines and long ones take different paths through the formatting.
TEST(Log, KeepsLinesWholeAroundTheShortLineBuffer) {
    std::vector<std::string> lines;
    bindLog([&](const std::string& line) { lines.push_back(line); });
    std::vector<std::string> expected;
    // 255 characters and the terminator just fill the 256-byte buffer; 256 is the first length
    // here that is formatted twice.
    for (size_t length : {254, 255, 256, 257, 16383}) {
        expected.emplace_back(length, 'x');
        logLine("%s", expected.back().c_str());
    }
    bindLog(nullptr);
    EXPECT_EQ(lines, expected);
}

TEST(MemorySettingsStore, ReadsOnlyWellFormedNumbers) {
    MemorySettingsStore store;
    long value = 42;
    EXPECT_FALSE(store.readLong("code_size", &value));
    store.values["code_size"] = "12x";
    EXPECT_FALSE(store.readLong("code_size", &value));
    EXPECT_EQ(value, 42);
    store.writeLong("code_size", -1);
    EXPECT_TRUE(store.readLong("code_size", &value));
    EXPECT_EQ(value, -1);
}

}  // namespace
}  // namespace kolbix
