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

bool charset_read_text(const std::string &path, charset *out, std::string *error);
// Every code point of the UTF-8 text in the file at path ("-" for standard
// input) except the C0 control characters (line breaks, tabs), ascending. False
// with a one-line reason in *error when the file cannot be read or is not
// UTF-8 (the reason names the byte offset).

void charset_merge(charset *into, const charset &other);
// into becomes the union of both sets.
