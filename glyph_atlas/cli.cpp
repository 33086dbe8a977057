// cli.cpp - the subcommands' message line.
#include "cli.h"

#include <cstdarg>
#include <cstdio>

// Writes prefixed one-line messages to stderr and shortens code point lists to fit in them.
void cli_message(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    fputs("glyph_atlas: ", stderr);
    vfprintf(stderr, fmt, ap);
    fputc('\n', stderr);
    va_end(ap);
}

std::string cli_code_points(const std::vector<uint32_t> &cps)
{
    constexpr size_t named = 16;
    std::string names;
    for (size_t i = 0; i < cps.size() && i < named; i++) {
        // Even a full 32-bit value, U+ and eight digits, fits with its terminator.
        char buf[16];
        std::snprintf(buf, sizeof buf, "U+%04X", (unsigned)cps[i]);
        names += (i == 0 ? "" : ", ") + std::string(buf);
    }
    // For 18 code points, 16 are named and " and 2 more" follows.
    if (cps.size() > named)
        names += " and " + std::to_string(cps.size() - named) + " more";
    return names;
}
