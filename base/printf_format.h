#pragma once
// The format check of the project's printf-like functions. The build names the dialect in
// KOLBIX_PRINTF_FORMAT: printf, or on Windows gnu_printf, for MinGW's own C99 printf
// (__USE_MINGW_ANSI_STDIO), which knows %zu and %lld as glibc does.
#define KOLBIX_PRINTF(formatIndex, firstArgument) \
    __attribute__((format(KOLBIX_PRINTF_FORMAT, formatIndex, firstArgument)))
