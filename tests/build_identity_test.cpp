// build_identity_test.cpp - whole-program runs: the optimised and the
// sanitizer build write the same atlas, and the preview tool draws it.
//
// Every run gets a fresh folder holding only the font as ./monospace.ttf, so
// nothing left by one run can be read by another.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// The demo run in a fresh folder: its outcome and atlas.png's bytes.
struct demo {
    temp_dir s{ "tr_run" };
    run_result o;
    std::string atlas;
};

void run_demo(const std::string &bin, demo *d)
{
    ASSERT_TRUE(fs::exists(bin)) << bin << " is not built";
    copy_font(d->s);
    d->o = run(bin, {}, d->s.path);
    d->atlas = read_file(d->s.file("atlas.png"));
}

struct pixels {
    int w = 0, h = 0;
    std::vector<unsigned char> data;  // comp bytes per pixel
};

pixels decode(const std::string &png, int comp)
{
    pixels p;
    int n;
    unsigned char *d = stbi_load_from_memory((const unsigned char *)png.data(), (int)png.size(),
                                             &p.w, &p.h, &n, comp);
    if (d) {
        p.data.assign(d, d + (size_t)p.w * (size_t)p.h * (size_t)comp);
        stbi_image_free(d);
    }
    return p;
}

bool has_value(const pixels &p, unsigned char v)
{
    for (unsigned char b : p.data)
        if (b == v)
            return true;
    return false;
}

bool has_nonzero(const pixels &p)
{
    for (unsigned char b : p.data)
        if (b != 0)
            return true;
    return false;
}

void write_rgb(const fs::path &p, int w, int h, const std::vector<unsigned char> &rgb)
{
    ASSERT_EQ((size_t)w * (size_t)h * 3, rgb.size());
    ASSERT_NE(0, stbi_write_png(p.c_str(), w, h, 3, rgb.data(), w * 3));
}

}  // namespace

TEST(BuildIdentity, OptimisedAndSanitizedBuildsWriteTheSameAtlas)
{
    if (REFERENCE_BIN[0] == '\0')
        GTEST_SKIP() << "no reference binary: the sanitizer build compares with the optimised one "
                        "when configured with -DTR_REFERENCE_BIN=<path of its text_rendering>";

    demo here, ref;
    {
        SCOPED_TRACE("this build");
        run_demo(TEXT_RENDERING_BIN, &here);
        EXPECT_EQ(0, here.o.status) << here.o.err;
    }
    {
        SCOPED_TRACE("reference build");
        run_demo(REFERENCE_BIN, &ref);
        EXPECT_EQ(0, ref.o.status) << ref.o.err;
    }
    EXPECT_EQ(ref.o.out, here.o.out);

    ASSERT_FALSE(here.atlas.empty());
    // Compared as bytes: a single differing texel would change the encoding.
    EXPECT_TRUE(ref.atlas == here.atlas)
        << "atlas.png differs: " << ref.atlas.size() << " bytes (reference) vs "
        << here.atlas.size() << " bytes";

    const pixels p = decode(here.atlas, 3);
    ASSERT_FALSE(p.data.empty()) << "atlas.png does not decode";
    EXPECT_TRUE(has_nonzero(p)) << "the atlas is all black";
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (PREVIEW_BIN[0] == '\0')
            GTEST_SKIP() << "the preview tool is not built";
    }
    temp_dir s{ "tr_run" };
};

TEST_F(Preview, DrawsTheDemoAtlasAtEightTimesItsSize)
{
    demo d;
    run_demo(TEXT_RENDERING_BIN, &d);
    ASSERT_EQ(0, d.o.status) << d.o.err;
    const pixels atlas = decode(d.atlas, 3);
    ASSERT_FALSE(atlas.data.empty()) << "atlas.png does not decode";

    const run_result o = run(PREVIEW_BIN, { "atlas.png", "preview.png" }, d.s.path);
    ASSERT_EQ(0, o.status) << o.err;

    const pixels p = decode(read_file(d.s.file("preview.png")), 1);
    ASSERT_FALSE(p.data.empty()) << "preview.png does not decode";
    EXPECT_EQ(1024, p.w);
    EXPECT_EQ(1024, p.h);
    EXPECT_EQ(8 * atlas.w, p.w);
    EXPECT_EQ(8 * atlas.h, p.h);
    EXPECT_TRUE(has_value(p, 255)) << "no glyph drawn";
    EXPECT_TRUE(has_value(p, 0)) << "no background";
}

TEST_F(Preview, ShowsTheMedianOfTheChannels)
{
    // Two rows of three texels, each deciding by its median alone: any single
    // channel, the largest or the smallest one gets some texel wrong, and the
    // pattern (W W B over B W B) has no symmetry, so a flipped or mirrored
    // drawing fails too.
    static const unsigned char W = 255, B = 0;
    static const struct {
        const char *description;
        unsigned char r, g, b;
        unsigned char expected;
    } texels[] = {
        { "blue off, median on",  255, 255, 0,   W },
        { "red off, median on",   0,   255, 255, W },
        { "red alone",            255, 0,   0,   B },
        { "all off",              0,   0,   0,   B },
        { "green off, median on", 255, 0,   255, W },
        { "blue alone",           0,   0,   255, B },
    };
    const int w = 3, h = 2;
    const int scale = 5;  // odd: output pixel 5i + 2 is centred on texel i
    std::vector<unsigned char> rgb;
    for (const auto &t : texels)
        rgb.insert(rgb.end(), { t.r, t.g, t.b });
    write_rgb(s.file("in.png"), w, h, rgb);

    const run_result o = run(PREVIEW_BIN, { "in.png", "out.png", "5" }, s.path);
    ASSERT_EQ(0, o.status) << o.err;
    const pixels p = decode(read_file(s.file("out.png")), 1);
    ASSERT_EQ(w * scale, p.w);
    ASSERT_EQ(h * scale, p.h);
    for (int i = 0; i < w * h; i++) {
        SCOPED_TRACE(texels[i].description);
        const int x = (i % w) * scale + 2, y = (i / w) * scale + 2;
        EXPECT_EQ(texels[i].expected, p.data[(size_t)y * p.w + x]);
    }
}

TEST_F(Preview, ThresholdIsTheOutlineByte)
{
    // The outline, value 0.5, quantises to byte 133. A flat image has no
    // gradient, so it comes out all background or all glyph.
    static const struct {
        const char *description;
        unsigned char grey;
        unsigned char expected;
    } cases[] = {
        { "byte 127, the middle of the byte range", 127, 0 },
        { "byte 132, just below the outline",       132, 0 },
        { "byte 134, just above the outline",       134, 255 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        write_rgb(s.file("in.png"), 2, 2, std::vector<unsigned char>(2 * 2 * 3, c.grey));
        const run_result o = run(PREVIEW_BIN, { "in.png", "out.png", "3" }, s.path);
        ASSERT_EQ(0, o.status) << o.err;
        const pixels p = decode(read_file(s.file("out.png")), 1);
        ASSERT_EQ(6, p.w);
        ASSERT_EQ(6, p.h);
        EXPECT_EQ(std::vector<unsigned char>(6 * 6, c.expected), p.data);
    }
}

TEST_F(Preview, RefusesBadArgumentsAndInput)
{
    write_rgb(s.file("in.png"), 1, 1, { 10, 20, 30 });
    s.write("text.png", "not an image\n");
    static const struct {
        const char *description;
        std::vector<std::string> args;
    } cases[] = {
        { "no arguments",       {} },
        { "no output",          { "in.png" } },
        { "one argument extra", { "in.png", "out.png", "8", "8" } },
        { "scale zero",         { "in.png", "out.png", "0" } },
        { "scale not a number", { "in.png", "out.png", "8x" } },
        { "scale empty",        { "in.png", "out.png", "" } },
        { "no such input",      { "missing.png", "out.png" } },
        { "input not an image", { "text.png", "out.png" } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const run_result o = run(PREVIEW_BIN, c.args, s.path);
        EXPECT_EQ(2, o.status);
        EXPECT_FALSE(o.err.empty());
        EXPECT_FALSE(fs::exists(s.file("out.png")));
    }
}
