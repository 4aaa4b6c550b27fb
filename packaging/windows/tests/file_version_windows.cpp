// file_version PROGRAM.exe
// Prints the version that Windows reads from a program's version resource, as a file's
// properties show it: the product version text, then the numeric file version, e.g.
// "1.24 1.24.0.0". Exit status 1, with the reason on stderr, when the file has none; 2 for a
// wrong command line.
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Translation {
    WORD language;
    WORD codePage;
};

bool readVersionBlock(const wchar_t* path, std::vector<unsigned char>* block) {
    DWORD unused = 0;
    const DWORD size = GetFileVersionInfoSizeW(path, &unused);
    if (size == 0)
        return false;
    block->resize(size);
    return GetFileVersionInfoW(path, 0, size, block->data()) != 0;
}

bool fixedFileVersion(std::vector<unsigned char>& block, std::string* text) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) ||
        length < sizeof *fixed)
        return false;
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%u.%u.%u.%u",
                  static_cast<unsigned>(HIWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionMS)),
                  static_cast<unsigned>(HIWORD(fixed->dwFileVersionLS)),
                  static_cast<unsigned>(LOWORD(fixed->dwFileVersionLS)));
    *text = numbers;
    return true;
}

// The product version of the first translation the resource lists, as Explorer picks it.
bool productVersion(std::vector<unsigned char>& block, std::string* text) {
    Translation* translations = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                        reinterpret_cast<void**>(&translations), &length) ||
        length < sizeof *translations)
        return false;
    wchar_t key[64];
    std::swprintf(key, sizeof key / sizeof *key, L"\\StringFileInfo\\%04x%04x\\ProductVersion",
                  translations->language, translations->codePage);
    wchar_t* value = nullptr;
    if (!VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &length) ||
        length == 0)
        return false;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0)
        return false;
    std::string utf8(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8.data(), bytes, nullptr, nullptr);
    utf8.resize(static_cast<size_t>(bytes) - 1);
    *text = utf8;
    return true;
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    const std::wstring path = arguments != nullptr && count == 2 ? arguments[1] : L"";
    LocalFree(arguments);
    if (path.empty()) {
        std::fprintf(stderr, "usage: file_version PROGRAM.exe\n");
        return 2;
    }
    std::vector<unsigned char> block;
    std::string product, file;
    if (!readVersionBlock(path.c_str(), &block)) {
        std::fprintf(stderr, "no version resource: error %lu\n", GetLastError());
        return 1;
    }
    if (!productVersion(block, &product) || !fixedFileVersion(block, &file)) {
        std::fprintf(stderr, "the version resource lacks its product or file version\n");
        return 1;
    }
    std::printf("%s %s\n", product.c_str(), file.c_str());
    return 0;
}
