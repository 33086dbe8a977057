// portable_fields_test.cpp - msdf.h dropped into someone else's build: the
// digest tool, which is the header, stb and a main, compiled alone with a
// plain compiler command and none of the project's flags, prints the
// recorded fields at every optimisation level and with -march=native; and a
// build with -ffast-math is refused at compile time.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "digest_lines.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

struct variant {
    const char *name;  // the test's name
    const char *compiler;
    std::vector<std::string> flags;
};

void PrintTo(const variant &v, std::ostream *os)
{
    *os << v.name;
}

// The compiler command for tools/field_digest.cpp with flags, writing out.
std::vector<std::string> compile_args(const std::vector<std::string> &flags, const std::string &out)
{
    std::vector<std::string> args = flags;
    args.insert(args.end(), { "-I" SOURCE_DIR "/text_rendering/msdf_c", "-I" STB_INCLUDE_DIR,
                              "-DFIELD_DIGEST_DEJAVU_MONO=\"" DEJAVU_MONO "\"",
                              "-DFIELD_DIGEST_TEXGYRE_CURSOR=\"" TEXGYRE_CURSOR "\"",
                              SOURCE_DIR "/tools/field_digest.cpp", "-o", out, "-lstb", "-lm" });
    return args;
}

class PortableFields : public ::testing::TestWithParam<variant> {};

TEST_P(PortableFields, MatchTheRecord)
{
    const variant &v = GetParam();
    ASSERT_TRUE(v.compiler[0] != '\0' && fs::exists(v.compiler)) << "compiler not found";
    const std::string recorded = read_file(FIELD_DIGESTS);
    ASSERT_FALSE(recorded.empty()) << FIELD_DIGESTS << " is missing";

    temp_dir d("tr_portable");
    const std::string bin = d.file("field_digest");
    const run_result c = run(v.compiler, compile_args(v.flags, bin), d.path);
    ASSERT_EQ(0, c.status) << c.err;

    const run_result r = run(bin, {}, d.path);
    ASSERT_EQ(0, r.status) << r.err;
    expect_digests(recorded, r.out, false);
}

const variant variants[] = {
    { "gcc_O2", GXX_BIN, { "-O2" } },
    { "gcc_O3", GXX_BIN, { "-O3" } },
    { "gcc_O3_native", GXX_BIN, { "-O3", "-march=native" } },
    { "clang_O2", CLANGXX_BIN, { "-O2" } },
    { "clang_O3", CLANGXX_BIN, { "-O3" } },
    { "clang_O3_native", CLANGXX_BIN, { "-O3", "-march=native" } },
};

INSTANTIATE_TEST_SUITE_P(Plain, PortableFields, ::testing::ValuesIn(variants),
                         [](const ::testing::TestParamInfo<variant> &i) {
                             return std::string(i.param.name);
                         });

TEST(PortableFields, FastMathIsRefused)
{
    static const struct {
        const char *description;
        const char *compiler;
    } cases[] = {
        { "gcc", GXX_BIN },
        { "clang", CLANGXX_BIN },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ASSERT_TRUE(c.compiler[0] != '\0' && fs::exists(c.compiler)) << "compiler not found";
        temp_dir d("tr_fastmath");
        const run_result r =
            run(c.compiler, compile_args({ "-O2", "-ffast-math" }, d.file("x")), d.path);
        EXPECT_NE(0, r.status);
        EXPECT_NE(std::string::npos, r.err.find("build its implementation without -ffast-math"))
            << r.err;
        EXPECT_FALSE(fs::exists(d.file("x")));
    }
}

}  // namespace
