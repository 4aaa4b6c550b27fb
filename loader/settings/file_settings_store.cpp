#include "loader/settings/file_settings_store.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "base/log.h"

namespace kolbix {

namespace {

std::unique_ptr<wxFileConfig> openConfig(const std::string& userFile,
                                         const std::string& machineFile, long style) {
    auto config = std::make_unique<wxFileConfig>("kolbix", "VELQ", wxString::FromUTF8(userFile),
                                                 wxString::FromUTF8(machineFile), style);
    // Values are file paths: a "$" in a folder name must stay a "$".
    config->SetExpandEnvVars(false);
    return config;
}

}  // namespace

// Two stores rather than wxFileConfig's merged one: the merged one tells neither whose value it
// read nor, when a write equals the machine-wide value, that the user's file still lacks it.
FileSettingsStore::FileSettingsStore(const SettingsFiles& files)
    : files_(files),
      user_(openConfig(files.userFile, "", wxCONFIG_USE_LOCAL_FILE)),
      machine_(openConfig("", files.machineFile, wxCONFIG_USE_GLOBAL_FILE)) {
    machine_->DisableAutoSave();
}

FileSettingsStore::~FileSettingsStore() = default;

// A key the user's file holds is read from there alone, as the merged store would.
bool FileSettingsStore::readLong(const std::string& key, long* value) {
    const wxString name = wxString::FromUTF8(key);
    wxFileConfig& from = user_->HasEntry(name) ? *user_ : *machine_;
    long read = 0;
    if (!from.Read(name, &read))
        return false;
    *value = read;
    return true;
}

bool FileSettingsStore::readString(const std::string& key, std::string* value) {
    const wxString name = wxString::FromUTF8(key);
    wxFileConfig& from = user_->HasEntry(name) ? *user_ : *machine_;
    wxString read;
    if (!from.Read(name, &read))
        return false;
    *value = read.utf8_string();
    return true;
}

bool FileSettingsStore::userFileHolds(const std::string& key, const std::string& value) const {
    const wxString name = wxString::FromUTF8(key);
    wxString held;
    return user_->HasEntry(name) && user_->Read(name, &held) && held.utf8_string() == value;
}

void FileSettingsStore::writeLong(const std::string& key, long value) {
    if (userFileHolds(key, std::to_string(value)))
        return;
    user_->Write(wxString::FromUTF8(key), value);
    changed_ = true;
}

void FileSettingsStore::writeString(const std::string& key, const std::string& value) {
    if (userFileHolds(key, value))
        return;
    user_->Write(wxString::FromUTF8(key), wxString::FromUTF8(value));
    changed_ = true;
}

void FileSettingsStore::flush() {
    if (!changed_)
        return;
    wxLogNull quiet;  // a failure is reported below, in the loader's own words
    if (!wxFileName::DirExists(wxString::FromUTF8(files_.userDir))) {
        wxFileName::Mkdir(wxString::FromUTF8(files_.userDir), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    if (!user_->Flush()) {
        logLine("settings: unable to save %s", files_.userFile.c_str());
        return;
    }
    changed_ = false;
}

}  // namespace kolbix
