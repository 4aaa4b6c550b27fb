#pragma once
// Binds the library log to a list for the life of the object.
#include <algorithm>
#include <string>
#include <vector>

#include "base/log.h"

namespace kolbix {

class LogCollector {
  public:
    LogCollector() {
        bindLog([this](const std::string& line) { lines.push_back(line); });
    }
    ~LogCollector() { bindLog(nullptr); }

    int count(const std::string& line) const {
        return int(std::count(lines.begin(), lines.end(), line));
    }
    int countStartingWith(const std::string& prefix) const {
        return int(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.compare(0, prefix.size(), prefix) == 0;
        }));
    }

    std::vector<std::string> lines;
};

}  // namespace kolbix
