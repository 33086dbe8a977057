// glyph_atlas_files_test.cpp - the files glyph_atlas makes for a few fixed
// runs (tools/record-tool-files.sh: two builds' .json, .fnt and XML, and the
// digests of their pages, of an mtsdf build, of render's pictures and of
// page's HTML) are those recorded in tests/data/recorded/, compared line by
// line, so that a change of format reads as the lines it moved, each named by
// file and line. When a change is meant to move bytes, record them again:
//
//   font=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
//   tools/record-tool-files.sh build/glyph_atlas $font /tmp/recorded &&
//       rm -r tests/data/recorded && mv /tmp/recorded tests/data/recorded
//
// and read `git diff tests/data/recorded` before committing it.
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

const char *const recorded_dir = SOURCE_DIR "/tests/data/recorded";

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// One failure for the block of lines between the longest common start and
// end of the two texts, as a diff shows it: "name:N:" and the recorded lines
// (-), then the made ones (+), at most max_shown of each.
void expect_same_lines(const std::string &name, const std::string &recorded,
                       const std::string &made)
{
    const size_t max_shown = 8;
    const std::vector<std::string> a = lines_of(recorded), b = lines_of(made);
    size_t head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        head++;
    size_t tail = 0;
    while (tail < a.size() - head && tail < b.size() - head &&
           a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        tail++;
    if (head == a.size() && head == b.size() && recorded == made)
        return;
    std::ostringstream diff;
    diff << name << ":" << head + 1 << ": recorded (-), then made (+)\n";
    for (const auto &side : { std::make_pair('-', &a), std::make_pair('+', &b) }) {
        const std::vector<std::string> &lines = *side.second;
        const size_t end = lines.size() - tail;
        for (size_t i = head; i < end && i < head + max_shown; i++)
            diff << side.first << lines[i] << "\n";
        if (end - head > max_shown)
            diff << side.first << "... " << end - head - max_shown << " more lines\n";
    }
    if (head == a.size() && head == b.size())
        diff << "(only the final line break differs)\n";
    ADD_FAILURE() << diff.str();
}

std::set<std::string> files_in(const std::string &dir)
{
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

}  // namespace

TEST(GlyphAtlasFiles, MatchTheRecord)
{
    ASSERT_TRUE(fs::exists(GLYPH_ATLAS_BIN)) << GLYPH_ATLAS_BIN << " is not built";
    ASSERT_TRUE(fs::is_directory(recorded_dir)) << recorded_dir << " is missing";
    temp_dir d("glyph_atlas_files");
    const std::string made = d.file("made");
    const run_result r = run(
        "/bin/sh", { SOURCE_DIR "/tools/record-tool-files.sh", GLYPH_ATLAS_BIN, DEJAVU_SANS, made },
        d.path);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.out);
    EXPECT_EQ("", r.err);

    const std::set<std::string> want = files_in(recorded_dir), got = files_in(made);
    EXPECT_EQ(want, got) << "the record and the runs hold different files";
    EXPECT_TRUE(want.count("digests.txt") && want.count("msdf.fnt")) << "the record is incomplete";
    for (const std::string &name : want)
        if (got.count(name))
            expect_same_lines(name, read_file(fs::path(recorded_dir) / name),
                              read_file(fs::path(made) / name));
}

// A moved line fails once, naming the file, the first line that differs and
// both sides; identical texts do not fail.
TEST(GlyphAtlasFiles, DifferencesNameFileAndLine)
{
    static const struct {
        const char *description;
        const char *recorded, *made;
        const char *failure;  // a part of the one failure's message, or null
    } cases[] = {
        { "the same", "a\nb\nc\n", "a\nb\nc\n", nullptr },
        { "one line changed", "a\nb\nc\n", "a\nB\nc\n",
          "f.fnt:2: recorded (-), then made (+)\n-b\n+B\n" },
        { "a line added", "a\nc\n", "a\nb\nc\n", "f.fnt:2: recorded (-), then made (+)\n+b\n" },
        { "the last line gone", "a\nb\n", "a\n", "f.fnt:2: recorded (-), then made (+)\n-b\n" },
        { "a final line break gone", "a\nb\n", "a\nb", "(only the final line break differs)" },
        { "many lines changed", "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n", "", "-8\n-... 2 more lines\n" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        if (!c.failure)
            expect_same_lines("f.fnt", c.recorded, c.made);
        else
            EXPECT_NONFATAL_FAILURE(expect_same_lines("f.fnt", c.recorded, c.made), c.failure);
    }
}
