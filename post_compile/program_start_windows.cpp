#include <windows.h>

#include "post_compile/program_start.h"
// After windows.h, which it needs.
#include <shellapi.h>

#include <cerrno>

#include "base/wide_path.h"
#include "post_compile/command_line_word.h"

namespace kolbix {

namespace {

// The shell opens URLs and documents as well as programs and searches for a bare name; only
// an existing file, named by its full path, goes to it.
bool existingFile(const std::wstring& path, std::wstring* full) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0)
        return false;
    full->assign(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full->data(), nullptr);
    if (length == 0 || length >= needed)
        return false;
    full->resize(length);
    const DWORD attributes = GetFileAttributesW(full->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The shell replaces %NAME% in the file it is given by the variable's value, whatever the
// flags: such a path would start another program than the one checked here.
bool shellWouldExpand(const std::wstring& path) {
    return path.find(L'%') != std::wstring::npos;
}

}  // namespace

bool start_detached(const std::string& path) {
    std::wstring full;
    if (path.empty() || !existingFile(widePath(path), &full)) {
        errno = ENOENT;
        return false;
    }
    if (shellWouldExpand(full)) {
        errno = EINVAL;
        return false;
    }
    const HINSTANCE result =
        ShellExecuteW(nullptr, L"open", full.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    // Values up to 32 are the shell's error codes.
    if (reinterpret_cast<INT_PTR>(result) <= 32) {
        errno = EACCES;
        return false;
    }
    return true;
}

void run_in_place(const std::string& path) {
    std::string word;
    if (!program_name_word(path, &word)) {
        errno = EINVAL;
        return;
    }
    const std::wstring program = widePath(path);
    std::wstring commandLine = widePath(word);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The program is named apart from the command line, so no search and no word of the line
    // decides what runs; the handles are inherited so that it writes where this tool writes.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        errno = ENOENT;
        return;
    }
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    ExitProcess(status);
}

}  // namespace kolbix
