// The render and page commands as a user runs them: their errors, the
// code points an atlas lacks, and what they write.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "atlas_file.h"
#include "layout.h"
#include "render.h"
#include "text_support.h"

namespace {

// A complete version 1 atlas of a space and an A, which names no font, so render and page can run
// from just this and tiny.png. The A's plane box is 3 x 4 units, as large as its 3 x 4 texels at
// px 10, and at 20 px every unit becomes two pixels. The cases in Errors edit this text by exact
// substring through with(), so a change of spacing or field order here can leave them without a
// match.
const char tiny_json[] = R"({
  "generator": "glyph_atlas", "version": 1,
  "font": { "ascender": 8, "descender": -2, "line_gap": 0.5, "line_height": 12.5 },
  "atlas": { "file": "tiny.png", "width": 8, "height": 4, "px": 10, "distance_range": 2,
             "border": 1, "y_origin": "top" },
  "glyphs": [
    { "codepoint": 32, "index": 3, "advance": 3 },
    { "codepoint": 65, "index": 36, "advance": 6,
      "atlas": { "x": 0, "y": 0, "w": 3, "h": 4 },
      "plane": { "left": -0.5, "top": -7.5, "right": 2.5, "bottom": -3.5 } }
  ],
  "kerning": [],
  "missing": []
})";

// The same atlas as written today: glyphs by font and index, code points
// mapped onto them, and the font it came from, which is nowhere here.
const char tiny_json_2[] = R"({
  "generator": "glyph_atlas", "version": 2,
  "font": { "ascender": 8, "descender": -2, "line_gap": 0.5, "line_height": 12.5 },
  "atlas": { "file": "tiny.png", "width": 8, "height": 4, "px": 10, "distance_range": 2,
             "border": 1, "y_origin": "top" },
  "fonts": [ { "file": "tiny.ttf", "path": "/nonexistent/tiny.ttf", "digest": "fnv1a64:0:0",
               "face": 0, "scale": 0.01 } ],
  "glyphs": [
    { "font": 0, "index": 3, "advance": 3 },
    { "font": 0, "index": 36, "advance": 6,
      "atlas": { "x": 0, "y": 0, "w": 3, "h": 4 },
      "plane": { "left": -0.5, "top": -7.5, "right": 2.5, "bottom": -3.5 } }
  ],
  "codepoints": [ { "codepoint": 32, "font": 0, "index": 3 },
                  { "codepoint": 65, "font": 0, "index": 36 } ],
  "kerning": [],
  "missing": []
})";

// The size has to be the 8 x 4 of tiny_json for a run to succeed; the case of disagreeing sizes
// passes 8 x 8 instead.
std::string png_of(int width, int height)
{
    std::vector<unsigned char> rgb((size_t)width * (size_t)height * 3, 200);
    std::string png;
    // stb hands over the encoded bytes through a plain function pointer, which only a lambda
    // without captures converts to. The string therefore travels as the context pointer.
    stbi_write_png_to_func(
        [](void *ctx, void *data, int size) {
            // Appended by length, since PNG data holds zero bytes that would end a C string early.
            static_cast<std::string *>(ctx)->append(static_cast<char *>(data), (size_t)size);
        },
        &png, width, height, 3, rgb.data(), width * 3);
    return png;
}

// A PNG of width x height pixels of the given bit depth and colour type, all
// zero, its data in stored deflate blocks; with empty_idat, an IDAT chunk of
// no bytes comes before the data.
std::string raw_png(int width, int height, int depth, int colour_type, bool empty_idat = false)
{
    // Most significant byte first, the order PNG uses for lengths, sizes and checksums and zlib
    // for its Adler-32: 196 is written as 00 00 00 C4.
    auto be32 = [](std::string *out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            *out += (char)(v >> shift & 0xFF);
    };
    // The CRC-32 of PNG chunks worked out bit by bit, lowest bit first, without a table; the
    // inputs are small enough for that. It starts from all ones and is inverted at the end, and a
    // decoder that checks it would reject the chunk if either step were left out.
    auto crc = [](const std::string &bytes) {
        uint32_t c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; k++)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    // The length counts the data alone, while the CRC covers the type's four letters and the data.
    // An IEND chunk thus has length 0 but still a CRC over its name.
    auto chunk = [&](std::string *out, const char *type, const std::string &data) {
        be32(out, (uint32_t)data.size());
        const std::string body = type + data;
        *out += body;
        be32(out, crc(body));
    };
    // Samples per pixel, indexed by PNG's colour type: grey 1, RGB 3, palette 1, grey with alpha
    // 2, RGBA 4. Types 1 and 5 do not exist in PNG, and their 0 only fills the gap.
    const int channels[] = { 1, 0, 3, 1, 2, 0, 4 };
    // Bits in a row rounded up to whole bytes: 8 pixels of 16-bit RGB are 8 * 3 * 16 = 384 bits,
    // so 48 bytes.
    const size_t stride = ((size_t)width * (size_t)channels[colour_type] * (size_t)depth + 7) / 8;
    // Each row starts with a filter byte, and 0 means no filter. The 8 x 4 image in 16-bit RGB
    // takes (48 + 1) * 4 = 196 bytes.
    const std::string raw((stride + 1) * (size_t)height, '\0');
    // zlib: header, one stored block (raw is under 64 KB here), Adler-32 of zeros.
    std::string z = "\x78\x01";
    // Marks the block as the last one and as stored, so no compressor is needed.
    z += '\x01';
    // The length, low byte first, then its bitwise complement, which inflaters check against it.
    // For 196 bytes these are C4 00 and 3B FF. Two bytes hold at most 65535, hence the limit on
    // raw's size.
    z += (char)(raw.size() & 0xFF);
    z += (char)(raw.size() >> 8);
    z += (char)(~raw.size() & 0xFF);
    z += (char)(~raw.size() >> 8 & 0xFF);
    z += raw;
    // Adler-32 keeps two sums modulo 65521. Over zero bytes the low one stays at its starting 1
    // and the high one grows by 1 per byte, so 196 zeros give 00C40001.
    be32(&z, (uint32_t)(raw.size() % 65521) << 16 | 1u);
    std::string png = "\x89PNG\r\n\x1a\n";
    std::string ihdr;
    be32(&ihdr, (uint32_t)width);
    be32(&ihdr, (uint32_t)height);
    ihdr += (char)depth;
    ihdr += (char)colour_type;
    // Compression, filter and interlace methods, all 0, which completes the 13 bytes of an IHDR.
    ihdr += std::string(3, '\0');
    chunk(&png, "IHDR", ihdr);
    // A palette image needs its PLTE before the pixel data. One black entry is enough, as every
    // pixel is index 0.
    if (colour_type == 3)
        chunk(&png, "PLTE", std::string(3, '\0'));
    // The real data still follows in the next chunk, so the empty one is the only difference from
    // the same call without the flag.
    if (empty_idat)
        chunk(&png, "IDAT", "");
    chunk(&png, "IDAT", z);
    chunk(&png, "IEND", "");
    return png;
}

// Replaces the first match only, so from must be long enough to pick the right place. In
// tiny_json_2, "index": 36 with its comma finds the entry in glyphs, because the one in codepoints
// is followed by a brace.
std::string with(std::string json, const std::string &from, const std::string &to)
{
    const size_t at = json.find(from);
    // Text that is not found fails the test, as the case would otherwise run on unedited JSON. It
    // is EXPECT because ASSERT returns without a value and so does not compile in a function that
    // returns a string.
    EXPECT_NE(std::string::npos, at) << from;
    if (at != std::string::npos)
        json.replace(at, from.size(), to);
    return json;
}

}  // namespace

// Whole-program runs of both commands: a failure is one line on stderr and a
// non-zero status, the output file that was there and the atlas stay as they
// were, and no temporary file is left beside them.
TEST(DrawCommands, Errors)
{
    const std::string png = png_of(8, 4);
    // Status 2 goes with the three unusable --px values, and every other case ends with 1. The
    // message is only a part of the expected line, so it can leave out the command's prefix or a
    // long tail.
    static const struct {
        const char *description;
        std::string json;   // "" leaves tiny.json out
        std::string image;  // "" leaves tiny.png out
        const char *px;
        const char *out;  // relative to the folder
        int status;
        const char *message;  // in stderr's first line
    } cases[] = {
        { "no JSON", "", png, "20", "out", 1, "tiny.json: cannot read" },
        { "malformed JSON", "{ \"font\": ", png, "20", "out", 1, "tiny.json: not valid JSON" },
        { "JSON of the wrong shape", "[1, 2]", png, "20", "out", 1, "not an object" },
        { "a field missing", with(tiny_json, "\"distance_range\": 2,", ""), png, "20", "out", 1,
          "atlas.distance_range is missing" },
        { "a field of the wrong type", with(tiny_json, "\"px\": 10", "\"px\": \"10\""), png, "20",
          "out", 1, "atlas.px is not an integer" },
        { "a rectangle past the atlas", with(tiny_json, "\"w\": 3", "\"w\": 9"), png, "20", "out",
          1, "glyphs[1].atlas.w = 9 is outside 1..8" },
        { "glyphs out of order", with(tiny_json, "\"codepoint\": 65", "\"codepoint\": 31"), png,
          "20", "out", 1, "glyphs[1].codepoint is not above the previous glyph's" },
        { "a version this program does not know",
          with(tiny_json_2, "\"version\": 2", "\"version\": 7"), png, "20", "out", 1,
          "version 7 is newer than this program reads (2)" },
        { "no fonts in version 2", with(tiny_json_2, "\"fonts\"", "\"fonts_\""), png, "20",
          "out", 1, "fonts is missing" },
        { "a glyph of no listed font", with(tiny_json_2, "\"font\": 0, \"index\": 36,",
          "\"font\": 1, \"index\": 36,"), png, "20", "out", 1, "glyphs[1].font = 1 is outside 0..0" },
        { "glyphs out of index order", with(tiny_json_2, "\"index\": 36,", "\"index\": 2,"), png,
          "20", "out", 1, "glyphs[1] does not follow the previous glyph's font and index" },
        { "a code point of no listed glyph",
          with(tiny_json_2, "\"codepoint\": 65, \"font\": 0, \"index\": 36",
               "\"codepoint\": 65, \"font\": 0, \"index\": 37"),
          png, "20", "out", 1, "codepoints[1] names a glyph that glyphs does not list" },
        { "the recorded font gone", tiny_json_2, png, "20", "out", 1,
          "cannot read /nonexistent/tiny.ttf, the font tiny.json was built from, nor tiny.ttf; "
          "name it with --font" },
        { "no PNG", tiny_json, "", "20", "out", 1, "tiny.png: cannot read" },
        { "a PNG that is not one", tiny_json, "GIF89a....", "20", "out", 1,
          "tiny.png: not a PNG file" },
        { "a truncated PNG", tiny_json, png.substr(0, 20), "20", "out", 1,
          "tiny.png: not a readable PNG" },
        { "JSON and PNG sizes disagree", tiny_json, png_of(8, 8), "20", "out", 1,
          "tiny.png is 8 x 8 texels but" },
        { "size 0", tiny_json, png, "0", "out", 2, "--px" },
        { "size past 4096", tiny_json, png, "4097", "out", 2, "--px" },
        { "size not a number", tiny_json, png, "big", "out", 2, "--px" },
        { "image larger than 16384 on a side", tiny_json, png, "4096", "out", 1,
          "more than 16384 on a side" },
        { "an advance too large for any image",
          with(tiny_json, "\"advance\": 6", "\"advance\": 1e308"), png, "20", "out", 1,
          "glyphs[1].advance = 1e+308 is beyond the 720896 an atlas of its size may hold" },
        // What the reader once took on trust.
        { "an unknown version", with(tiny_json, "\"version\": 1", "\"version\": 3"), png, "20",
          "out", 1, "tiny.json: version 3 is newer than this program reads (2)" },
        { "an unknown generator",
          with(tiny_json, "\"generator\": \"glyph_atlas\"", "\"generator\": \"other\""), png,
          "20", "out", 1, "tiny.json: generator \"other\" is not \"glyph_atlas\"" },
        { "a grey PNG", tiny_json, raw_png(8, 4, 8, 0), "20", "out", 1,
          "tiny.png: 8-bit grey, not the 8-bit RGB of an atlas" },
        { "a palette PNG", tiny_json, raw_png(8, 4, 8, 3), "20", "out", 1,
          "tiny.png: 8-bit palette, not the 8-bit RGB of an atlas" },
        { "a 16-bit PNG", tiny_json, raw_png(8, 4, 16, 2), "20", "out", 1,
          "tiny.png: 16-bit RGB, not the 8-bit RGB of an atlas" },
        { "an empty IDAT chunk first (found by fuzzing)", tiny_json, raw_png(8, 4, 8, 2, true),
          "20", "out", 1, "tiny.png: not a readable PNG: an empty IDAT chunk" },
        { "px 1e308", with(tiny_json, "\"px\": 10", "\"px\": 1e308"), png, "20", "out", 1,
          "tiny.json: atlas.px is not an integer" },
        { "px past the largest an atlas is built at",
          with(tiny_json, "\"px\": 10", "\"px\": 1025"), png, "20", "out", 1,
          "tiny.json: atlas.px = 1025 is outside 1..1024" },
        { "ascender 1e308", with(tiny_json, "\"ascender\": 8", "\"ascender\": 1e308"), png,
          "20", "out", 1,
          "tiny.json: font.ascender = 1e+308 is beyond the 720896 an atlas of its size may hold" },
        { "advance -1e308", with(tiny_json, "\"advance\": 6", "\"advance\": -1e308"), png,
          "20", "out", 1,
          "tiny.json: glyphs[1].advance = -1e+308 is beyond the 720896 an atlas of its size may "
          "hold" },
        { "a plane box whose product with px overflows",
          with(tiny_json, "\"left\": -0.5", "\"left\": -1e308"), png, "20", "out", 1,
          "tiny.json: glyphs[1].plane.left = -1e+308 is beyond the 720896" },
        { "a number beyond a double",
          with(tiny_json, "\"ascender\": 8", "\"ascender\": 1e400"), png, "20", "out", 1,
          "tiny.json: not valid JSON: number overflow parsing '1e400'" },
        { "atlas.file an absolute path", with(tiny_json, "\"tiny.png\"", "\"/dev/zero\""), png,
          "20", "out", 1, "tiny.json: atlas.file is not the name of a file beside the JSON" },
        { "atlas.file up a folder", with(tiny_json, "\"tiny.png\"", "\"../tiny.png\""), png,
          "20", "out", 1, "tiny.json: atlas.file is not the name of a file beside the JSON" },
        { "atlas.file in a folder", with(tiny_json, "\"tiny.png\"", "\"sub/tiny.png\""), png,
          "20", "out", 1, "tiny.json: atlas.file is not the name of a file beside the JSON" },
        { "atlas.file the JSON's own folder", with(tiny_json, "\"tiny.png\"", "\".\""), png,
          "20", "out", 1, "tiny.json: atlas.file is not the name of a file beside the JSON" },
        // 300 A's without advance at 4096 px: each quad covers 1229 x 1638
        // pixels of a 2048 x 7168 image, 603,930,600 in all.
        { "quads covering more pixels than twice the largest image",
          with(tiny_json, "\"advance\": 6", "\"advance\": 0"), png, "4096", "out", 1,
          "the text's glyphs would cover 603930600 pixels, more than 536870912" },
        { "output over the atlas's PNG", tiny_json, png, "20", "tiny.png", 1,
          "is the atlas's own PNG; choose another output" },
        { "output over the atlas's JSON", tiny_json, png, "20", "tiny.json", 1,
          "is the atlas's own JSON; choose another output" },
        { "output folder missing", tiny_json, png, "20", "no/such/out", 1, "cannot write" },
    };
    // Both commands go through the whole table, so page has to refuse the same atlases, sizes and
    // outputs as render, with the same words.
    for (const char *command : { "render", "page" }) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(command) + ": " + c.description);
            // A new folder for each case, since the file count at the end would otherwise include
            // what earlier cases left.
            temp_dir dir("text_draw_errors");
            if (!c.json.empty())
                dir.write("tiny.json", c.json);
            if (!c.image.empty())
                dir.write("tiny.png", c.image);
            // An absolute path, while the atlas is given relative to the child's folder. In the
            // two cases that write over the atlas, the command therefore has to recognise one file
            // under two spellings.
            const std::string out = dir.file(c.out);
            // Written in every case, also where the output has another name, so that the content
            // check and the file count below hold for all of them.
            dir.write("out", std::string("what was there"));
            // Six A's at 4096 px are ceil(6 * 6 * 409.6) + 2048 px wide.
            const std::string text =
                std::string(c.px) != "4096"
                    ? "A"
                    : std::string(std::string(c.description).find("quads") == 0 ? 300 : 6, 'A');
            // The 300-letter text is picked by a description that begins with "quads", so
            // rewording that description changes what is tested. With no advance the letters all
            // lie on one another and the image stays within 16384 on a side. Only the sum of their
            // areas, 300 * 1229 * 1638, passes the limit of 2 * 16384 * 16384 = 536870912.
            const run_result r = run(
                GLYPH_ATLAS_BIN, { command, "tiny.json", text, "--px", c.px, "-o", out }, dir.path);
            EXPECT_EQ(c.status, r.status);
            // Only the first line counts, so a message that came after other output would not
            // pass. Without a newline, find gives npos and substr keeps the whole text.
            const std::string first = r.err.substr(0, r.err.find('\n'));
            EXPECT_NE(std::string::npos, first.find(c.message)) << r.err;
            EXPECT_EQ(0u, first.find("glyph_atlas: ")) << r.err;
            EXPECT_EQ("what was there", read_file(dir.file("out")));
            // Matters most where the output is tiny.json or tiny.png itself: a command that opened
            // its output before refusing would have emptied the atlas.
            if (!c.json.empty()) {
                EXPECT_EQ(c.json, read_file(dir.file("tiny.json")));
            }
            if (!c.image.empty()) {
                EXPECT_EQ(c.image, read_file(dir.file("tiny.png")));
            }
            // A leftover temporary file counts as 100, which no expected total of at most 3 can
            // match, so it cannot make up for a file that has gone. A folder created for
            // no/such/out would raise the count as well.
            size_t files = 0;
            for (const auto &e : std::filesystem::directory_iterator(dir.path))
                files += e.path().filename().string().find(".tmp") == std::string::npos ? 1 : 100;
            EXPECT_EQ(1u + !c.json.empty() + !c.image.empty(), files);
        }
    }
}

// A code point the atlas lacks is left out, named on stderr, and the run
// succeeds; the image is the size the layout gives without it.
TEST(DrawCommands, MissingCodePointsAreNamedAndSkipped)
{
    temp_dir dir("text_draw_missing");
    dir.write("tiny.json", std::string(tiny_json));
    dir.write("tiny.png", png_of(8, 4));
    // "A\u00e9 A\u4e2d": at 20 px, ceil((6 + 3 + 6) * 2) + 2 * 5 wide, 25 + 10 high.
    const std::string text = "A\xC3\xA9 A\xE4\xB8\xAD";
    run_result r = run(GLYPH_ATLAS_BIN,
                       { "render", "tiny.json", text, "--px", "20", "-o", "t.png" }, dir.path);
    EXPECT_EQ(0, r.status);
    // The whole of stderr is compared, so the two code points must come once each, in text order,
    // on a single line.
    EXPECT_EQ("glyph_atlas: the atlas has no glyph for U+00E9, U+4E2D; drawn without them\n",
              r.err);
    const grey_image drawn = load_grey(dir.file("t.png"));
    // The missing letters take no room: had each advanced by the space's 3 units, the image would
    // be 52 wide.
    EXPECT_EQ(40, drawn.width);
    EXPECT_EQ(35, drawn.height);

    r = run(GLYPH_ATLAS_BIN, { "page", "tiny.json", text, "--px", "20", "-o", "t.html" }, dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("glyph_atlas: the atlas has no glyph for U+00E9, U+4E2D; drawn without them\n",
              r.err);
    const std::string html = read_file(dir.file("t.html"));
    EXPECT_EQ(0u, html.find("<!DOCTYPE html>"));

    // Twenty letters it lacks still make one line: sixteen named, the rest counted.
    std::string many = "A";
    // U+0430 becomes D0 B0, and from U+0440 on the first byte is D1. The two-byte form holds for
    // code points from U+0080 to U+07FF.
    for (uint32_t cp = 0x430; cp < 0x430 + 20; cp++)  // Cyrillic a, b, ...: two bytes each
        many += { (char)(0xC0 | cp >> 6), (char)(0x80 | (cp & 0x3F)) };
    // t.png exists from the first run, so this one also has to succeed over an earlier output.
    r = run(GLYPH_ATLAS_BIN, { "render", "tiny.json", many, "--px", "20", "-o", "t.png" },
            dir.path);
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("glyph_atlas: the atlas has no glyph for U+0430, U+0431, U+0432, U+0433, U+0434, "
              "U+0435, U+0436, U+0437, U+0438, U+0439, U+043A, U+043B, U+043C, U+043D, U+043E, "
              "U+043F and 4 more; drawn without them\n",
              r.err);
    // From here on the checks return to html, the page read before the run with twenty letters.
    EXPECT_EQ(0u, html.find("<!DOCTYPE html>"));
    // Everything inlined: the PNG as a data URL, nothing fetched.
    EXPECT_NE(std::string::npos, html.find("src=\"data:image/png;base64,iVBORw0KGgo"));
    // A placeholder still in the page would mean that the atlas's data was never filled in.
    EXPECT_EQ(std::string::npos, html.find("@DATA_JSON@"));
    // This covers the embedded shader sources too, so a web address in a shader's comment would
    // fail here.
    EXPECT_EQ(std::string::npos, html.find("http"));
    // The shaders are the tree's own files as they are now, not a copy.
    for (const char *shader : { "/glyph_atlas/text.frag.glsl", "/glyph_atlas/text.vert.glsl" }) {
        const std::string source = read_file(std::string(SOURCE_DIR) + shader);
        // An unreadable shader would be searched for as an empty JSON string, a pair of quotes
        // that is easily found in a page, and the check would prove nothing.
        ASSERT_FALSE(source.empty()) << shader;
        EXPECT_NE(std::string::npos, html.find(nlohmann::json(source).dump(-1, ' ', true)))
            << shader;
    }
}

// The PNG the command writes is the renderer's image, byte for byte.
TEST(DrawCommands, RenderWritesTheRenderersImage)
{
    temp_dir dir("text_draw_png");
    const std::string json = build_dejavu_atlas(dir);
    ASSERT_FALSE(json.empty());
    const run_result r =
        run(GLYPH_ATLAS_BIN, { "render", json, "Ag\nfi", "--px", "30", "-o", "t.png" }, dir.path);
    ASSERT_EQ(0, r.status) << r.err;
    atlas_file a;
    std::string error;
    ASSERT_EQ(0, atlas_file_load(json, &a, &error)) << error;
    // The command shapes with the font the atlas records; "fi" is a
    // ligature the atlas lacks, drawn as f and i.
    const std::vector<unsigned char> font = read_bytes(DEJAVU_SANS);
    // Declared after font, so it is destroyed first and the font's bytes stay in place for as long
    // as it exists.
    shape_fonts shaper;
    ASSERT_TRUE(shaper.add(font.data(), font.size(), 0, &error)) << error;
    layout_text l;
    // Text and size have to be the ones given to the command above, or the two images could not
    // agree.
    ASSERT_EQ(0, layout_run(a, "Ag\nfi", 30, &l, &error, &shaper)) << error;
    // Checked on its own because command and test share the layout code, and a mistake common to
    // both would leave the images equal. The newline adds no quad, and an undivided ligature would
    // give 3.
    EXPECT_EQ(4u, l.quads.size());  // A, g, f, i
    const std::vector<unsigned char> want = render_grey(a, l, 30);
    const grey_image drawn = load_grey(dir.file("t.png"));
    // Sizes are compared before pixels, since two images of different shape can hold the same
    // number of bytes.
    EXPECT_EQ(l.width, drawn.width);
    EXPECT_EQ(l.height, drawn.height);
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing pixel values.
    EXPECT_TRUE(drawn.px == want);
}

// A folder given as ATLAS is named as one, in one line, by both commands.
TEST(DrawCommands, FolderAsAtlas)
{
    temp_dir dir("text_draw_folder");
    // On Linux a folder can be opened for reading and only the read itself fails, so a plain
    // "cannot read" would hide the real mistake. The .json ending makes the name look like an
    // ordinary atlas.
    std::filesystem::create_directory(dir.file("a.json"));
    for (const char *command : { "render", "page" }) {
        SCOPED_TRACE(command);
        const run_result r =
            run(GLYPH_ATLAS_BIN, { command, "a.json", "A", "--px", "20", "-o", "out" }, dir.path);
        EXPECT_EQ(1, r.status);
        // Equality on the whole of stderr also rules out a second message from a later step.
        EXPECT_EQ("glyph_atlas: a.json: is a folder, not an atlas's JSON\n", r.err);
    }
}
