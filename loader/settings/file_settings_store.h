#pragma once
// The settings store of the loader: a wxFileConfig over the per-user file, with the machine-wide
// file as a read-only fallback for values the user's file lacks.
//
// A write that leaves the user's file as it is marks nothing, and a flush with nothing marked
// saves nothing: every remote "file:" writes the same values again, and a save is a new file
// renamed over the old one. The comparison is with the user's own file alone: a value that
// only the machine-wide file holds is still written to it.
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
    // Whether the user's file holds exactly `value` for `key` already.
    bool userFileHolds(const std::string& key, const std::string& value) const;

    SettingsFiles files_;
    std::unique_ptr<wxFileConfig> user_;     // read and written
    std::unique_ptr<wxFileConfig> machine_;  // read only, for keys the user's file lacks
    bool changed_ = false;                   // since the last successful save
};

}  // namespace kolbix
