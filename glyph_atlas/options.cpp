// options.cpp - checking numeric option values.
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "escape.h"

// What a value is, as the messages tell it apart.
enum class number_kind {
    none,   // not a number at all
    real,   // a finite number with a fraction or an exponent
    whole,  // decimal digits, perhaps signed
};

// Stores what strtod read in *value even when the result is none, so callers look at the kind
// first. "12.5" and "1e3" are real, "+7" is whole, "0x10" is none.
static number_kind kind_of(const std::string &s, double *value)
{
    const char *p = s.c_str();
    char *end = nullptr;
    errno = 0;
    *value = std::strtod(p, &end);
    // strtod also reads "nan", "inf" and hexadecimal, none of which is meant.
    bool plain = !s.empty();
    for (char c : s)
        plain = plain && ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' ||
                          c == 'e' || c == 'E');
    // An early stop, as in "1e" or "1-2", leaves end short of the string; a value that overflows,
    // such as "1e999", comes back infinite. Both count as no number.
    if (!plain || end != p + s.size() || !std::isfinite(*value))
        return number_kind::none;
    size_t digits = s[0] == '-' || s[0] == '+' ? 1 : 0;
    if (digits == s.size())
        return number_kind::none;
    for (size_t i = digits; i < s.size(); i++)
        if (s[i] < '0' || s[i] > '9')
            return number_kind::real;
    return number_kind::whole;
}

static std::string range_text(double lo, const char *to, double hi)
{
    char buf[64];
    // %g keeps six significant digits, so a bound of 1234567 would read 1.23457e+06; only the text
    // is rounded, not the check.
    std::snprintf(buf, sizeof buf, "%g%s%g", lo, to, hi);
    return buf;
}

CLI::Validator options_whole(const std::string &meaning, long long lo, long long hi)
{
    const std::string tail =
        "; " + meaning + ", " + std::to_string(lo) + " to " + std::to_string(hi);
    // The lambda copies tail and the bounds, because it runs after this function has returned.
    return CLI::Validator(
        [=](std::string &s) -> std::string {
            const std::string shown = "'" + escape_clean(s) + "'";
            double v = 0.0;
            switch (kind_of(s, &v)) {
            case number_kind::none: return shown + " is not a number" + tail;
            case number_kind::real: return shown + " is not a whole number" + tail;
            case number_kind::whole: break;
            }
            // Compared as doubles before the cast: a 25-digit value is still finite here and is
            // refused instead of overflowing long long.
            if (v < (double)lo || v > (double)hi)
                return shown + " is out of range" + tail;
            // Edits the option's text in place: "010" was read as decimal 10 and goes on as "10",
            // "+7" as "7".
            s = std::to_string((long long)v);
            return "";
        },
        "INT in [" + std::to_string(lo) + " - " + std::to_string(hi) + "]", "");
}

CLI::Validator options_real(const std::string &meaning, double lo, double hi)
{
    const std::string tail = "; " + meaning + ", " + range_text(lo, " to ", hi);
    return CLI::Validator(
        [=](std::string &s) -> std::string {
            double v = 0.0;
            if (kind_of(s, &v) == number_kind::none)
                return "'" + escape_clean(s) + "' is not a number" + tail;
            // Both bounds are allowed, and s stays as typed, so an accepted "1e3" keeps that form.
            if (!(v >= lo && v <= hi))
                return "'" + escape_clean(s) + "' is out of range" + tail;
            return "";
        },
        "FLOAT in [" + range_text(lo, " - ", hi) + "]", "");
}
