// digest_lines.h - comparing field_digest's output with the recorded lines,
// row by row, so that a moved bit reads as the one line that changed.
#ifndef TESTS_DIGEST_LINES_H
#define TESTS_DIGEST_LINES_H

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// A line's key is what it is about: its first three words ("FONT U+XXXX
// SIZEpx", or "atlas NAME WxH"); the rest is what was measured.
inline std::string digest_key(const std::string &line)
{
    size_t end = std::string::npos;
    for (int words = 0; words < 3; ++words) {
        end = line.find(' ', end == std::string::npos ? 0 : end + 1);
        if (end == std::string::npos)
            return line;
    }
    return line.substr(0, end);
}

inline std::vector<std::string> digest_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// One failure per recorded line that is missing or differs, and per line
// that was not recorded. With atlas false, the recorded atlas line is not
// expected.
inline void expect_digests(const std::string &recorded, const std::string &actual, bool atlas)
{
    std::map<std::string, std::string> got;
    std::vector<std::string> order;
    for (const std::string &line : digest_lines(actual)) {
        const std::string key = digest_key(line);
        EXPECT_TRUE(got.emplace(key, line).second) << "printed twice: " << key;
        order.push_back(key);
    }
    size_t compared = 0;
    for (const std::string &want : digest_lines(recorded)) {
        const std::string key = digest_key(want);
        if (!atlas && key.compare(0, 6, "atlas ") == 0)
            continue;
        ++compared;
        auto it = got.find(key);
        if (it == got.end()) {
            ADD_FAILURE() << "not printed: " << want;
            continue;
        }
        const std::string &printed = it->second;
        EXPECT_EQ(want, printed) << "recorded, then printed";
        got.erase(it);
    }
    for (const std::string &key : order)
        if (got.count(key))
            ADD_FAILURE() << "not recorded: " << got[key];
    EXPECT_GT(compared, 0u) << "no recorded lines";
}

#endif  // TESTS_DIGEST_LINES_H
