#include "platform/lock_holder.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace kolbix::platform {

namespace {

std::vector<std::string> wordsOf(const std::string& line) {
    std::istringstream words(line);
    std::vector<std::string> out;
    for (std::string word; words >> word;)
        out.push_back(word);
    return out;
}

bool parseNumber(const std::string& text, int base, uint64_t* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
    if (*end != '\0' || text[0] == '-' || text[0] == '+')
        return false;
    *value = parsed;
    return true;
}

// "MAJ:MIN:INODE", the device numbers in hexadecimal and the inode in decimal.
bool namesFile(const std::string& field, const LockedFile& file) {
    const size_t first = field.find(':');
    const size_t second = field.find(':', first == std::string::npos ? first : first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return false;
    uint64_t major = 0, minor = 0, inode = 0;
    return parseNumber(field.substr(0, first), 16, &major) &&
           parseNumber(field.substr(first + 1, second - first - 1), 16, &minor) &&
           parseNumber(field.substr(second + 1), 10, &inode) && major == file.major &&
           minor == file.minor && inode == file.inode;
}

// "1: FLOCK  ADVISORY  WRITE 1234 00:05:567 0 EOF"; a waiter has "->" after the number.
int holderOnLine(const std::string& line, const LockedFile& file) {
    const std::vector<std::string> words = wordsOf(line);
    if (words.size() < 6 || words[1] != "FLOCK" || (words[3] != "READ" && words[3] != "WRITE"))
        return 0;
    uint64_t pid = 0;
    if (!parseNumber(words[4], 10, &pid) || pid == 0 || pid > INT32_MAX ||
        !namesFile(words[5], file))
        return 0;
    return static_cast<int>(pid);
}

}  // namespace

int flockHolderIn(const std::string& procLocks, const LockedFile& file) {
    std::istringstream lines(procLocks);
    for (std::string line; std::getline(lines, line);) {
        if (const int pid = holderOnLine(line, file))
            return pid;
    }
    return 0;
}

}  // namespace kolbix::platform
