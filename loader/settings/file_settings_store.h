#pragma once
// The settings store of the loader: a wxFileConfig over the per-user file, with the machine-wide
// file as a read-only fallback for values the user's file lacks.
#include <memory>
#include <string>

#include "base/settings_store.h"
#include "loader/settings/settings_location.h"

class wxFileConfig;

namespace kolbix {

class FileSettingsStore : public SettingsStore {
  public:
    explicit FileSettingsStore(const SettingsFiles& files);
    ~FileSettingsStore() override;

    bool readLong(const std::string& key, long* value) override;
    bool readString(const std::string& key, std::string* value) override;
    void writeLong(const std::string& key, long value) override;
    void writeString(const std::string& key, const std::string& value) override;
    void flush() override;

  private:
    SettingsFiles files_;
    std::unique_ptr<wxFileConfig> config_;
};

}  // namespace kolbix
