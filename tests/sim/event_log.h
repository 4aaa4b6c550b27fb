#pragma once
// The board's event log: one JSON object per line, appended and flushed as it happens, so a
// test can read it at any moment.
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kolbix::sim {

// One "key": value pair; numbers are written bare, texts quoted and escaped.
struct EventField {
    EventField(const char* k, const std::string& v) : key(k), text(v), quoted(true) {}
    EventField(const char* k, const char* v) : key(k), text(v), quoted(true) {}
    EventField(const char* k, long long v) : key(k), text(std::to_string(v)), quoted(false) {}
    EventField(const char* k, int v) : EventField(k, static_cast<long long>(v)) {}
    EventField(const char* k, unsigned v) : EventField(k, static_cast<long long>(v)) {}
    EventField(const char* k, unsigned long v) : EventField(k, static_cast<long long>(v)) {}
    EventField(const char* k, bool v) : key(k), text(v ? "true" : "false"), quoted(false) {}
    std::string key;
    std::string text;
    bool quoted;
};

class EventLog {
  public:
    // Opens (and truncates) path; false when it cannot be written.
    bool open(const std::string& path);
    void close();
    void write(const char* event, std::initializer_list<EventField> fields = {});

  private:
    int fd_ = -1;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

std::string jsonEscape(const std::string& text);
std::string toHex(const uint8_t* data, size_t length);

}  // namespace kolbix::sim
