#pragma once
// The per-user settings store as the libraries see it. The loader binds it to its
// configuration file; tests use MemorySettingsStore.
#include <map>
#include <string>

namespace kolbix {

class SettingsStore {
  public:
    virtual ~SettingsStore() = default;
    // Each read returns false, leaving *value alone, when the key is missing or not of that type.
    virtual bool readLong(const std::string& key, long* value) = 0;
    virtual bool readString(const std::string& key, std::string* value) = 0;
    virtual void writeLong(const std::string& key, long value) = 0;
    virtual void writeString(const std::string& key, const std::string& value) = 0;
    virtual void flush() = 0;
};

// Keeps values in memory; counts flushes so tests can see when the store was saved.
class MemorySettingsStore : public SettingsStore {
  public:
    bool readLong(const std::string& key, long* value) override;
    bool readString(const std::string& key, std::string* value) override;
    void writeLong(const std::string& key, long value) override;
    void writeString(const std::string& key, const std::string& value) override;
    void flush() override { ++flushCount; }

    std::map<std::string, std::string> values;
    int flushCount = 0;
    int writeCount = 0;
};

}  // namespace kolbix
