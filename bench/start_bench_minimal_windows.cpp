// The least a MinGW console program does before it says something: the start that
// kolbix_flash.exe's "Waiting..." is set against in flash_windows_bench.py.
#include <cstdio>

int main() {
    std::fputs("ready\n", stderr);
    return 0;
}
