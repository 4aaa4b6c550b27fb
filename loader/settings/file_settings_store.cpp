#include "loader/settings/file_settings_store.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>

#include "base/log.h"

namespace kolbix {

FileSettingsStore::FileSettingsStore(const SettingsFiles& files)
    : files_(files),
      config_(std::make_unique<wxFileConfig>("kolbix", "VELQ", wxString::FromUTF8(files.userFile),
                                             wxString::FromUTF8(files.machineFile),
                                             wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_GLOBAL_FILE)) {
    // Values are file paths: a "$" in a folder name must stay a "$".
    config_->SetExpandEnvVars(false);
}

FileSettingsStore::~FileSettingsStore() = default;

bool FileSettingsStore::readLong(const std::string& key, long* value) {
    long read = 0;
    if (!config_->Read(wxString::FromUTF8(key), &read))
        return false;
    *value = read;
    return true;
}

bool FileSettingsStore::readString(const std::string& key, std::string* value) {
    wxString read;
    if (!config_->Read(wxString::FromUTF8(key), &read))
        return false;
    *value = read.utf8_string();
    return true;
}

void FileSettingsStore::writeLong(const std::string& key, long value) {
    config_->Write(wxString::FromUTF8(key), value);
}

void FileSettingsStore::writeString(const std::string& key, const std::string& value) {
    config_->Write(wxString::FromUTF8(key), wxString::FromUTF8(value));
}

void FileSettingsStore::flush() {
    wxLogNull quiet;  // a failure is reported below, in the loader's own words
    if (!wxFileName::DirExists(wxString::FromUTF8(files_.userDir))) {
        wxFileName::Mkdir(wxString::FromUTF8(files_.userDir), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }
    if (!config_->Flush())
        logLine("settings: unable to save %s", files_.userFile.c_str());
}

}  // namespace kolbix
