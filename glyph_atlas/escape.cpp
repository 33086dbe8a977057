// escape.cpp - the per-format string helpers.
#include "escape.h"

#include <cstdint>

#include "util.h"

// Expects a Unicode scalar value, as the decoder yields: a surrogate or a value past U+10FFFF
// would be encoded all the same. U+00E9, for example, becomes 0xC0 | 3 and 0x80 | 0x29, the bytes
// C3 A9.
static void put_utf8(std::string *out, uint32_t cp)
{
    if (cp < 0x80) {
        *out += (char)cp;
    } else if (cp < 0x800) {
        *out += (char)(0xC0 | cp >> 6);
        *out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += (char)(0xE0 | cp >> 12);
        *out += (char)(0x80 | (cp >> 6 & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    } else {
        *out += (char)(0xF0 | cp >> 18);
        *out += (char)(0x80 | (cp >> 12 & 0x3F));
        *out += (char)(0x80 | (cp >> 6 & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    }
}

static bool is_control(uint32_t cp)
{
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0);
}

std::string escape_clean(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t at = 0; at < s.size();) {
        uint_least32_t cp = 0;
        at += grapheme_decode_utf8(s.data() + at, s.size() - at, &cp);
        if (!is_control((uint32_t)cp))
            put_utf8(&out, (uint32_t)cp);
    }
    return out;
}

bool escape_is_clean(const std::string &s)
{
    // Valid text without control characters re-encodes to the same bytes, so a difference means
    // something was dropped or replaced. A U+FFFD already encoded in s passes.
    return escape_clean(s) == s;
}

std::string escape_bmfont(const std::string &s)
{
    std::string q = "\"";
    // Bytes of a multi-byte UTF-8 sequence are 0x80 or more, so testing single bytes cannot hit
    // part of another character.
    for (char c : escape_clean(s))
        q += c == '"' ? '\'' : c;
    return q + "\"";
}

std::string escape_xml(const std::string &s)
{
    std::string out;
    for (char c : escape_clean(s)) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string escape_json(const std::string &s)
{
    return escape_clean(s);
}

std::string escape_script(const std::string &json_text)
{
    std::string out;
    out.reserve(json_text.size());
    for (char c : json_text) {
        // In JSON a '<' can stand only inside a string, where the escape decodes back to the same
        // character.
        if (c == '<')
            out += "\\u003c";
        else
            out += c;
    }
    return out;
}
