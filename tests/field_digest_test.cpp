// field_digest_test.cpp - the generator's fields and the demo's atlas, as
// built here, match the digests recorded in tests/data/field_digests.txt.
// When a change is meant to move bits, record them again (docs/recorded.md).
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "digest_lines.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(FieldDigest, FieldsAndDemoAtlasMatchTheRecord)
{
    ASSERT_TRUE(fs::exists(FIELD_DIGEST_BIN)) << FIELD_DIGEST_BIN << " is not built";
    ASSERT_TRUE(fs::exists(TEXT_RENDERING_BIN)) << TEXT_RENDERING_BIN << " is not built";
    const std::string recorded = read_file(FIELD_DIGESTS);
    ASSERT_FALSE(recorded.empty()) << FIELD_DIGESTS << " is missing";

    temp_dir d("tr_digest");
    copy_font(d);
    const run_result demo = run(TEXT_RENDERING_BIN, {}, d.path);
    ASSERT_EQ(0, demo.status) << demo.err;

    const run_result r = run(FIELD_DIGEST_BIN, { d.file("atlas.png") }, d.path);
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ("", r.err);
    expect_digests(recorded, r.out, true);
}

// A wrong atlas path fails before any line is printed, so that a record
// redirected from the tool is never left short of its last line.
TEST(FieldDigest, UnreadableAtlasPrintsNothing)
{
    temp_dir d("tr_digest");
    d.write("atlas.png", "not a PNG");
    static const struct {
        const char *description;
        const char *file;
        const char *err;
    } cases[] = {
        { "no such file", "missing.png",
          "field_digest: cannot open missing.png: No such file or directory\n" },
        { "not an image", "atlas.png", "field_digest: atlas.png is not an image stb_image reads" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const run_result r = run(FIELD_DIGEST_BIN, { c.file }, d.path);
        EXPECT_EQ(1, r.status);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(0u, r.err.find(c.err)) << r.err;
    }
}

// The fields call pow, acos and cos, for which glibc picks code by the
// processor at load time (FMA, AVX or SSE2 paths). Its tunables can hide
// those units, as on an older processor: the fields must not move.
TEST(FieldDigest, FieldsMatchTheRecordOnTheMathPathsOfOlderProcessors)
{
    ASSERT_TRUE(fs::exists(FIELD_DIGEST_BIN)) << FIELD_DIGEST_BIN << " is not built";
    const std::string recorded = read_file(FIELD_DIGESTS);
    ASSERT_FALSE(recorded.empty()) << FIELD_DIGESTS << " is missing";
    static const char *const hidden[] = {
        "glibc.cpu.hwcaps=-AVX2,-FMA",            // the AVX paths
        "glibc.cpu.hwcaps=-AVX,-AVX2,-FMA,-FMA4",  // the SSE2 paths
    };
    for (const char *tunables : hidden) {
        SCOPED_TRACE(tunables);
        // Built before the fork: the child only replaces itself.
        std::vector<std::string> env_text = { std::string("GLIBC_TUNABLES=") + tunables };
        for (char **e = environ; *e; ++e)
            if (std::strncmp(*e, "GLIBC_TUNABLES=", 15) != 0)
                env_text.push_back(*e);
        std::vector<char *> envp;
        for (std::string &e : env_text)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        char *argv[] = { const_cast<char *>(FIELD_DIGEST_BIN), nullptr };
        const run_result r = run_child([&] {
            execve(FIELD_DIGEST_BIN, argv, envp.data());
            _exit(127);
        });
        ASSERT_EQ(0, r.status) << r.err;
        expect_digests(recorded, r.out, false);
    }
}

// The comparison itself: a changed, missing or extra line each fail once.
TEST(FieldDigest, ComparisonReportsEachDifferentLine)
{
    const std::string recorded =
        "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000aa\n"
        "F.ttf U+0042 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000bb\n"
        "atlas atlas.png 128x128 fnv1a64=00000000000000cc\n";
    static const struct {
        const char *description;
        const char *actual;
        bool atlas;
        int failures;
    } cases[] = {
        { "identical",
          "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000aa\n"
          "F.ttf U+0042 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000bb\n"
          "atlas atlas.png 128x128 fnv1a64=00000000000000cc\n",
          true, 0 },
        { "atlas line not asked for",
          "F.ttf U+0042 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000bb\n"
          "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000aa\n",
          false, 0 },
        { "one hash differs",
          "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000ab\n"
          "F.ttf U+0042 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000bb\n",
          false, 1 },
        { "one line missing", "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000aa\n",
          false, 1 },
        { "one line extra",
          "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000aa\n"
          "F.ttf U+0042 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000bb\n"
          "F.ttf U+0043 32px no outline\n",
          false, 1 },
        { "atlas missing",
          "F.ttf U+0041 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000aa\n"
          "F.ttf U+0042 32px w=1 h=1 left=0 yoff=0 fnv1a64=00000000000000bb\n",
          true, 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter reporter(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &results);
            expect_digests(recorded, c.actual, c.atlas);
        }
        EXPECT_EQ(c.failures, results.size());
    }
}
