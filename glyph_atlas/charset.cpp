// charset.cpp - parsing the --chars language.
#include "charset.h"

#include <algorithm>
#include <iterator>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <utf8proc.h>

#include "sfnt.h"

// Turns the --chars notation or UTF-8 text into a set of code points, and joins such sets.
// charset_parse splits its text at commas, trims each item and hands the ends of each range to
// parse_code; charset_read_text reads the whole input before decoding it. Both empty *out first
// and fill it only on success, so a failure leaves it empty. Both yield ascending codes without
// repeats, the order charset_merge relies on.
static std::string trim(const std::string &s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace((unsigned char)s[b]))
        b++;
    while (e > b && std::isspace((unsigned char)s[e - 1]))
        e--;
    return s.substr(b, e - b);
}

// One code point in any of the three notations.
static bool parse_code(const std::string &s, uint32_t *code, std::string *error)
{
    const bool hex_prefix = s.size() >= 2 && ((s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ||
                                              ((s[0] == 'U' || s[0] == 'u') && s[1] == '+'));
    const int base = hex_prefix ? 16 : 10;
    size_t i = hex_prefix ? 2 : 0;
    // Catches a bare prefix such as 0x and the missing end of a range such as 5-, which would
    // otherwise pass as 0.
    if (i == s.size()) {
        *error = "'" + s + "' is not a code point";
        return false;
    }
    uint32_t v = 0;
    for (; i < s.size(); i++) {
        const unsigned char c = (unsigned char)s[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && std::isxdigit(c))
            digit = (uint32_t)(std::tolower(c) - 'a' + 10);
        else {
            *error = "'" + s + "' is not a code point";
            return false;
        }
        // U+41 gives 4, then 4 * 16 + 1 = 65. v is at most 0x10FFFF before this step, so the
        // product fits in 32 bits.
        v = v * (uint32_t)base + digit;
        // Checked at every digit, so the value never wraps.
        if (v > sfnt_last_code_point) {
            *error = "'" + s + "' is past U+10FFFF";
            return false;
        }
    }
    *code = v;
    return true;
}

bool charset_parse(const std::string &text, charset *out, std::string *error)
{
    *out = charset();
    // Only the whole text can be "all"; in "all,65" the word reaches parse_code and is refused.
    if (trim(text) == "all") {
        out->all = true;
        return true;
    }
    std::vector<uint32_t> codes;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = trim(
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // Also reached for empty text and for a trailing comma, where start equals the text's
        // size.
        if (item.empty()) {
            *error = "empty item in '" + text + "'";
            return false;
        }
        // A range's dash cannot be a sign: numbers have none.
        const size_t dash = item.find('-');
        uint32_t first, last;
        if (dash == std::string::npos) {
            if (!parse_code(item, &first, error))
                return false;
            last = first;
        } else {
            // Splits at the first dash, so 1-2-3 leaves "2-3" as the last number, which parse_code
            // refuses.
            if (!parse_code(trim(item.substr(0, dash)), &first, error) ||
                !parse_code(trim(item.substr(dash + 1)), &last, error))
                return false;
            if (last < first) {
                *error = "range '" + item + "' runs backwards";
                return false;
            }
        }
        // The test follows the push so that last itself is included, and a single code point runs
        // once.
        for (uint32_t c = first;; c++) {
            codes.push_back(c);
            if (c == last)
                break;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    // std::unique drops only neighbouring repeats, so sorting comes first: 67,65-67 becomes 65,
    // 66, 67.
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    out->codes = std::move(codes);
    return true;
}

bool charset_read_text(const std::string &path, charset *out, std::string *error)
{
    *out = charset();
    const bool stdin_text = path == "-";
    std::FILE *f = stdin_text ? stdin : std::fopen(path.c_str(), "rb");
    const std::string name = stdin_text ? "standard input" : path;
    if (f == nullptr) {
        *error = "cannot read " + name + ": " + std::strerror(errno);
        return false;
    }
    std::string text;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, n);
    const bool ok = !std::ferror(f);
    // Saved before fclose, which may change errno.
    const int code = errno;
    if (!stdin_text)
        std::fclose(f);
    if (!ok) {
        *error = "cannot read " + name + ": " + std::strerror(code);
        return false;
    }
    // One flag per code point, U+10FFFF included; walking them in order below gives ascending
    // codes without a sort.
    std::vector<bool> seen(sfnt_last_code_point + 1, false);
    const utf8proc_uint8_t *p = reinterpret_cast<const utf8proc_uint8_t *>(text.data());
    size_t at = 0;
    while (at < text.size()) {
        utf8proc_int32_t c = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(p + at, (utf8proc_ssize_t)(text.size() - at), &c);
        // A negative result marks an invalid sequence; zero would leave at unmoved and the loop
        // endless.
        if (used <= 0) {
            *error = name + " is not UTF-8 text (byte " + std::to_string(at) + ")";
            return false;
        }
        at += (size_t)used;
        if (c >= 0x20)
            seen[(size_t)c] = true;
    }
    for (uint32_t c = 0; c <= sfnt_last_code_point; c++)
        if (seen[c])
            out->codes.push_back(c);
    return true;
}

void charset_merge(charset *into, const charset &other)
{
    into->all = into->all || other.all;
    // "all" absorbs any list, and codes must be empty beside it.
    if (into->all) {
        into->codes.clear();
        return;
    }
    // std::set_union needs both inputs ascending and an output that overlaps neither, hence the
    // separate vector.
    std::vector<uint32_t> both;
    std::set_union(into->codes.begin(), into->codes.end(), other.codes.begin(), other.codes.end(),
                   std::back_inserter(both));
    into->codes = std::move(both);
}
