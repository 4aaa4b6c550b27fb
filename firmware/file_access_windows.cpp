#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>

#include "base/wide_path.h"
#include "firmware/file_stamp.h"
#include "firmware/regular_file.h"

namespace kolbix {

namespace {

// FILETIME counts 100 ns from 1601; the stamps count nanoseconds from 1970, as the wall clock.
constexpr int64_t FILETIME_OF_1970 = 116444736000000000LL;

int64_t nanosecondsOf(LARGE_INTEGER time) {
    return (time.QuadPart - FILETIME_OF_1970) * 100;
}

int64_t nanosecondsOf(FILETIME time) {
    LARGE_INTEGER value;
    value.LowPart = time.dwLowDateTime;
    value.HighPart = static_cast<LONG>(time.dwHighDateTime);
    return nanosecondsOf(value);
}

// The errno a failed Win32 call stands for, so that both systems say the same words.
int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

// The volume and file index stand for the device and inode; the change time (every write,
// rename and setting of a time moves it) comes with the basic information.
bool stampOfHandle(HANDLE handle, FileStamp* stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    FILE_BASIC_INFO basic;
    if (!GetFileInformationByHandle(handle, &info) ||
        !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
        return false;
    stamp->device = info.dwVolumeSerialNumber;
    stamp->inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    stamp->size = static_cast<int64_t>((uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow);
    stamp->modifiedNs = nanosecondsOf(info.ftLastWriteTime);
    stamp->changedNs = nanosecondsOf(basic.ChangeTime);
    return true;
}

RegularFile refused(bool notRegular, int systemError) {
    RegularFile file;
    file.notRegular = notRegular;
    file.systemError = systemError;
    return file;
}

bool namesNoFile(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0;
}

// A device: "\\.\COM3" or "\\.\pipe\x" as written, or a name Windows reserves for one
// ("NUL", "COM1", "c:\fw\nul"), which it makes full as "\\.\NAME".
bool namesDevice(const std::wstring& path) {
    if (path.rfind(L"\\\\.\\", 0) == 0)
        return true;
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return length >= 4 && length < MAX_PATH && std::wstring(full, 4) == L"\\\\.\\";
}

struct OpenMode {
    DWORD access;
    DWORD disposition;
    int descriptorFlags;
};

// The name is looked at before the open, so that no device (a COM port raises its control
// lines) is opened at all, and the handle after it, in case the name has been given to
// something else in between: only a file on a disk qualifies.
RegularFile openChecked(const std::string& path, const OpenMode& mode, bool mayCreate) {
    const std::wstring wide = widePath(path);
    if (namesDevice(wide))
        return refused(true, 0);
    WIN32_FILE_ATTRIBUTE_DATA named;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &named)) {
        const int error = errnoOf(GetLastError());
        if (!(mayCreate && error == ENOENT))
            return refused(false, error);
    } else if (namesNoFile(named.dwFileAttributes)) {
        return refused(true, 0);
    }
    const HANDLE handle = CreateFileW(wide.c_str(), mode.access,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, mode.disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return refused(false, errnoOf(GetLastError()));
    RegularFile file;
    if (GetFileType(handle) != FILE_TYPE_DISK || !stampOfHandle(handle, &file.stamp)) {
        CloseHandle(handle);
        return refused(true, 0);
    }
    // The descriptor owns the handle from here on; not inherited, as no handle of ours is.
    file.fd.reset(
        _open_osfhandle(reinterpret_cast<intptr_t>(handle), mode.descriptorFlags | _O_NOINHERIT));
    if (!file.fd.valid()) {
        CloseHandle(handle);
        return refused(false, EMFILE);
    }
    file.size = file.stamp.size;
    return file;
}

}  // namespace

RegularFile openRegularFile(const std::string& path) {
    return openChecked(path, {GENERIC_READ, OPEN_EXISTING, _O_RDONLY}, false);
}

// FILE_APPEND_DATA alone: every write lands at the end, whoever else writes the file.
RegularFile openRegularFileToAppend(const std::string& path) {
    return openChecked(path, {FILE_APPEND_DATA, OPEN_ALWAYS, _O_WRONLY | _O_APPEND}, true);
}

bool stampOfPath(const std::string& path, FileStamp* stamp) {
    const std::wstring wide = widePath(path);
    // No access asked: the stamp is read without opening the file's data, so a file that
    // another program holds open is looked at all the same.
    const HANDLE handle =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const bool known = stampOfHandle(handle, stamp);
    CloseHandle(handle);
    return known;
}

}  // namespace kolbix
