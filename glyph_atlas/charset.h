// charset.h - the --chars language: comma-separated code points and ranges.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct charset {
    bool all = false;             // every code point the font maps
    std::vector<uint32_t> codes;  // ascending, without repeats; empty when all
};

bool charset_parse(const std::string &text, charset *out, std::string *error);
// Parses "all", or items separated by commas, each a code point or a range
// FIRST-LAST of two. A code point is decimal (65), hexadecimal (0x41) or
// U+ hexadecimal (U+0041), at most U+10FFFF; spaces around an item are
// ignored. Returns false with a one-line reason in *error for an empty item,
// a malformed or too-large number, or a range that runs backwards.
