// The program end to end: each row sets up a fresh working folder, runs the
// built program in it and compares its exit status, standard output and
// standard error with the expected text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <stb_image.h>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// The atlas.png of a complete run: the window of the atlas's 128 leftmost
// columns, its 64 rows over 64 black ones, with c, i, a and o in the first
// four cells of the upper band.
void expect_atlas_png(const std::string &path)
{
    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load(path.c_str(), &w, &h, &n, 0);
    ASSERT_NE(nullptr, img) << "atlas.png does not decode";
    EXPECT_EQ(128, w);
    EXPECT_EQ(128, h);
    EXPECT_EQ(3, n);
    if (w == 128 && h == 128 && n == 3) {
        size_t lit_below = 0;
        for (size_t i = 64 * 128 * 3; i < 128 * 128 * 3; i++)
            lit_below += img[i] != 0;
        EXPECT_EQ(0u, lit_below) << "rows 64-127 lie below the atlas";
        const char letters[] = "ciao";
        for (int cell = 0; cell < 4; cell++) {
            size_t lit = 0;
            for (int y = 0; y < 32; y++)
                for (int x = 32 * cell; x < 32 * cell + 32; x++)
                    for (int c = 0; c < 3; c++)
                        lit += img[(y * 128 + x) * 3 + c] != 0;
            EXPECT_GT(lit, 0u) << "the cell of '" << letters[cell] << "' is blank";
        }
    }
    stbi_image_free(img);
}

const char *const complete_run =
    "c (1) -> 99\n"
    "i (1) -> 105\n"
    "a (1) -> 97\n"
    "o (1) -> 111\n"
    "  (1) -> 32\n"
    "g is NULL\n"
    "m (1) -> 109\n"
    "a (1) -> 97\n"
    "m (1) -> 109\n"
    "m (1) -> 109\n"
    "a (1) -> 97\n";

}  // namespace

TEST(Driver, Runs)
{
    static const struct {
        const char *description;
        void (*setup)(const temp_dir &);
        int status;
        const char *out;
        const char *err;
        bool atlas;  // a complete atlas.png is expected
    } cases[] = {
        { "DejaVu Sans Mono as the font", copy_font, 0, complete_run, "", true },
        { "no font file", [](const temp_dir &) {}, 1, "",
          "text_rendering: Cannot open file ./monospace.ttf: No such file or directory\n", false },
        // A folder opens as a stream; its end offset is no file's length.
        { "a folder as the font",
          [](const temp_dir &d) { fs::create_directory(d.file("monospace.ttf")); }, 1, "",
          "text_rendering: Cannot open file ./monospace.ttf: Is a directory\n", false },
        { "a text file as the font",
          [](const temp_dir &d) { d.write("monospace.ttf", "These are not glyphs.\n"); }, 255,
          "failed to load font\n", "", false },
        { "an empty font file", [](const temp_dir &d) { d.write("monospace.ttf", ""); }, 255,
          "failed to load font\n", "", false },
        { "DejaVu cut to its first 100 bytes",
          [](const temp_dir &d) {
              copy_font(d);
              fs::resize_file(d.file("monospace.ttf"), 100);
          },
          255, "failed to load font\n", "", false },
        // A directory where atlas.png should go makes the write fail even for
        // root, whom permissions do not stop.
        { "atlas.png cannot be written",
          [](const temp_dir &d) {
              copy_font(d);
              fs::create_directory(d.file("atlas.png"));
          },
          0, complete_run, "", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir dir("driver_test");
        c.setup(dir);
        const run_result r = run(TEXT_RENDERING_BIN, {}, dir.path);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        if (c.atlas) {
            expect_atlas_png(dir.file("atlas.png"));
        } else if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir.file("atlas.png")));
        }
    }
}
