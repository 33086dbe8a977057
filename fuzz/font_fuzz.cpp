// font_fuzz.cpp - libFuzzer target: untrusted font bytes through the path
// every program takes, so that AddressSanitizer and UndefinedBehaviorSanitizer
// watch stb_truetype's reads as well as ours.
//
//   bytes -> font_file_init (table directory, font check, stbtt_InitFont,
//            real CFF lengths), a collection's first face included
//         -> for each of a few code points: glyph index, metrics and kerning,
//            glyph check, distance field, texels quantised as glyph_atlas and
//            the demo quantise them.
//
// stb_truetype is expanded here from Debian's header, with its asserts live
// as Debian builds them (a tripped assert is a crash the fuzzer reports);
// the rest of the program links it from here instead of from libstb.
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>
#undef STB_TRUETYPE_IMPLEMENTATION  // the body has no guard of its own

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "atlas_build.h"
#include "font.h"
#include "font_check.h"
#include "font_file.h"
#include "msdf_c/msdf.h"

namespace {

// The atlas's pixel height. The font decides the scale all the same
// (pixels / (ascent - descent)), so a small height loses no path.
constexpr float fuzz_px = 16.0f;
constexpr uint32_t fuzz_border = 4;

// A kerned pair, a lowercase letter, an accented one (a composite in
// TrueType), the space (no outline), a CJK ideograph, a large operator and a
// code point past the BMP (a format 12 map).
constexpr int fuzz_codes[] = { 'A', 'V', 'g', 0xE9, ' ', 0x4E00, 0x222B, 0x1D44E };

// The generator evaluates every texel against every edge: a field of up to
// msdf_maxFieldTexels texels and msdf_maxEdges edges is allowed and takes
// minutes. Such a field is sized and checked like any other but not
// evaluated here: with the fuzzer's instrumentation a pair costs about 400 ns,
// so each of the glyphs above takes at most a tenth of a second. A field the
// generator refuses (too many texels or edges, a negative side) always goes
// to it, since it is refused before any evaluation.
constexpr double fuzz_max_work = 1 << 18;  // texel-edge pairs

// Whether the glyph's field is cheap to evaluate, at the size msdf_genGlyph gives it.
bool field_affordable(const stbtt_fontinfo *info, int glyph, float scale)
{
    msdf_FieldBox box;
    if (!msdf_fieldBox(&box, info, glyph, fuzz_border, scale))
        return true;  // refused before any evaluation
    stbtt_vertex *verts = nullptr;
    const int n = stbtt_GetGlyphShape(info, glyph, &verts);
    long edges = 0;
    for (int i = 0; i < n; i++)
        edges += verts[i].type != STBTT_vmove;
    stbtt_FreeShape(info, verts);
    const double texels = (double)box.width * (double)box.height;
    if (edges > msdf_maxEdges)
        return true;  // refused before any evaluation
    return texels * (double)edges <= fuzz_max_work;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // stb reads the image in place; a private copy lets ASan see its end.
    unsigned char *file = static_cast<unsigned char *>(malloc(size ? size : 1));
    for (size_t i = 0; i < size; i++)
        file[i] = data[i];

    stbtt_fontinfo info;
    if (size > (size_t)INT32_MAX ||
        font_file_init(&info, file, (int)size, 0, font_file_collections) != 0) {
        free(file);
        return 0;
    }

    const float scale = stbtt_ScaleForPixelHeight(&info, fuzz_px);
    int ascent, descent, gap;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &gap);
    int previous = -1;
    unsigned sink = 0;
    const int pairs = stbtt_GetKerningTableLength(&info);
    if (pairs > 0) {
        stbtt_kerningentry *table =
            static_cast<stbtt_kerningentry *>(malloc(sizeof *table * (size_t)pairs));
        sink += (unsigned)stbtt_GetKerningTable(&info, table, pairs);
        free(table);
    }
    for (int code : fuzz_codes) {
        const int glyph = stbtt_FindGlyphIndex(&info, code);
        int advance, bearing;
        stbtt_GetGlyphHMetrics(&info, glyph, &advance, &bearing);
        if (previous >= 0)
            sink += (unsigned)stbtt_GetGlyphKernAdvance(&info, previous, glyph);
        previous = glyph;
        if (font_check_glyph(&info, glyph) != 0 || !field_affordable(&info, glyph, scale))
            continue;
        msdf_Result r;
        if (!msdf_genGlyph(&r, &info, glyph, fuzz_border, scale, 2.0f / 32.0f, nullptr))
            continue;
        for (size_t i = 0; i < (size_t)r.width * (size_t)r.height * 3; i++)
            sink += font_quantise(r.rgb[i]) + atlas_encode(r.rgb[i]);
        free(r.rgb);
    }
    // Keeps the quantised texels and the kerning from being optimised away.
    volatile unsigned keep = sink;
    (void)keep;
    free(file);
    return 0;
}
