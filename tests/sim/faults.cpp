/*
 * Parses fault settings into the fields of Faults, and prints those fields back as a status line.
 * Counts given relative to now are stored as absolute report numbers by adding reportsSoFar. A
 * setting that starts with "at" is checked on a scratch Faults, kept as text and run through
 * applyFault() again when its report arrives. Problems come back as text, and a refused setting
 * leaves the faults as they were.
 */
#include "tests/sim/faults.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace kolbix::sim {
namespace {

bool parseNumber(const std::string& text, long long* out) {
    // strtoll() would stop at once on an empty text, which would then pass as the number 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    long long v = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be a number: "12ms" stops at the m and is refused.
    if (*end != '\0' || v < 0)
        return false;
    *out = v;
    return true;
}

bool parseSwitch(const std::string& text, bool* out) {
    if (text == "on") {
        *out = true;
        return true;
    }
    if (text == "off") {
        *out = false;
        return true;
    }
    return false;
}

std::string scheduleFault(Faults& faults, const std::string& setting, uint64_t reportsSoFar) {
    std::istringstream in(setting);
    std::string at, count, rest;
    in >> at >> count;
    std::getline(in >> std::ws, rest);
    long long n = 0;
    if (!parseNumber(count, &n) || n == 0)
        return "at takes a count from 1 and a setting";
    // clear would empty the schedule it came from. Refusing a nested at keeps the recursion
    // between this function and applyFault() to one level.
    if (rest.empty() || rest.rfind("at ", 0) == 0 || rest == "clear")
        return "at takes a fault setting other than at or clear";
    // Trying the setting on a throwaway object reports a typo now; when the report arrives, the
    // returned message is ignored.
    Faults probe;
    std::string problem = applyFault(probe, rest, 0);
    if (!problem.empty())
        return problem;
    // After 10 reports, "at 4 stall 1" is stored as "stall 1" for report 14.
    faults.scheduled.emplace_back(reportsSoFar + uint64_t(n), rest);
    return "";
}

}  // namespace

std::string applyFault(Faults& faults, const std::string& setting, uint64_t reportsSoFar) {
    // This must precede the split into words, since "at 4 stall 1" would fail there as too many
    // words.
    if (setting.rfind("at ", 0) == 0)
        return scheduleFault(faults, setting, reportsSoFar);
    std::istringstream in(setting);
    std::string name, value, extra;
    in >> name >> value >> extra;
    if (!extra.empty())
        return "too many words";
    if (name == "clear" && value.empty()) {
        // The fresh object also drops the scheduled settings.
        faults = Faults();
        return "";
    }
    long long n = 0;
    bool on = false;
    if (name == "stall") {
        if (value == "all" || value == "off") {
            faults.stallAll = value == "all";
            faults.stallAt = 0;
            return "";
        }
        if (!parseNumber(value, &n) || n == 0)
            return "stall takes all, off or a count from 1";
        // With 7 reports so far, "stall 1" gives 8, the very next report. Refusing a count of 0
        // keeps the number from naming a report already past.
        faults.stallAt = reportsSoFar + uint64_t(n);
        return "";
    }
    if (name == "vanish") {
        if (value == "off") {
            faults.vanishAt = 0;
            return "";
        }
        if (!parseNumber(value, &n) || n == 0)
            return "vanish takes off or a count from 1";
        faults.vanishAt = reportsSoFar + uint64_t(n);
        return "";
    }
    if (name == "delay") {
        if (!parseNumber(value, &n) || n > 60000)
            return "delay takes milliseconds";
        faults.delayMs = uint32_t(n);
        return "";
    }
    if (name == "updater-version") {
        if (value == "off") {
            faults.updaterVersion = 0;
            return "";
        }
        if (!parseNumber(value, &n) || n > 9999)
            return "updater-version takes off or 0..9999";
        faults.updaterVersion = int(n);
        return "";
    }
    if (name == "back-to-bootloader") {
        if (value == "off") {
            // Off is -1 here because 0 ms is a valid delay.
            faults.backToBootloaderMs = -1;
            return "";
        }
        if (!parseNumber(value, &n) || n > 600000)
            return "back-to-bootloader takes off or ms";
        faults.backToBootloaderMs = int(n);
        return "";
    }
    // The remaining faults are plain switches, so a pointer picks the field and one parse serves
    // them all. A name that matches none, an empty one included, leaves it null.
    bool* flag = name == "timing"           ? &faults.flashTiming
                 : name == "ignore-reboot"  ? &faults.ignoreReboot
                 : name == "ignore-request" ? &faults.ignoreRequest
                 : name == "updater-hang"   ? &faults.updaterHang
                 : name == "writer-hang"    ? &faults.writerHang
                                            : nullptr;
    if (!flag)
        return "unknown fault " + name;
    // The field is written only after the value parses, so a bad word keeps the old state.
    if (!parseSwitch(value, &on))
        return name + " takes on or off";
    *flag = on;
    return "";
}

void applyScheduledFaults(Faults& faults, uint64_t n) {
    // Due entries leave the schedule before any of them is applied. The match is exact, so this
    // must be called for every report number; an entry whose number is skipped stays in the list.
    std::vector<std::pair<uint64_t, std::string>> due, later;
    for (auto& entry : faults.scheduled)
        (entry.first == n ? due : later).push_back(std::move(entry));
    faults.scheduled = std::move(later);
    // Report n has not been counted yet at this point: with n = 14, "stall 1" becomes 13 + 1 and
    // hits report 14 itself.
    for (const auto& entry : due)
        applyFault(faults, entry.second, n - 1);
}

std::string describeFaults(const Faults& f) {
    std::ostringstream out;
    if (f.stallAll)
        out << " stall=all";
    if (f.stallAt)
        out << " stall_at=" << f.stallAt;
    if (f.delayMs)
        out << " delay=" << f.delayMs;
    if (f.flashTiming)
        out << " timing=on";
    if (f.vanishAt)
        out << " vanish_at=" << f.vanishAt;
    if (f.ignoreReboot)
        out << " ignore-reboot=on";
    if (f.ignoreRequest)
        out << " ignore-request=on";
    if (f.updaterHang)
        out << " updater-hang=on";
    if (f.writerHang)
        out << " writer-hang=on";
    if (f.updaterVersion)
        out << " updater-version=" << f.updaterVersion;
    if (f.backToBootloaderMs >= 0)
        out << " back-to-bootloader=" << f.backToBootloaderMs;
    for (const auto& entry : f.scheduled) {
        std::string setting = entry.second;
        // Underscores keep each entry a single word in the space-separated summary, as in
        // at_14=stall_1.
        std::replace(setting.begin(), setting.end(), ' ', '_');
        out << " at_" << entry.first << "=" << setting;
    }
    std::string s = out.str();
    // Each part begins with a space, so the first character is dropped.
    return s.empty() ? "none" : s.substr(1);
}

}  // namespace kolbix::sim
