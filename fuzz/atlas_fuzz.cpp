// atlas_fuzz.cpp - libFuzzer target: an untrusted atlas through the path that
// render and page take, so that AddressSanitizer and UndefinedBehaviorSanitizer
// watch the JSON reader, stb_image's decoder, the layout and the renderer.
//
//   bytes = the JSON, then the PNG from its signature on (none: no PNG)
//         -> atlas_file_parse (the JSON's fields, bounds and atlas.file)
//         -> atlas_file_decode_png (header, colour type, size, texels)
//         -> for a few texts and sizes: layout_run, render_grey, page_html.
//
// stb_image is expanded here from Debian's header, so that its reads are
// instrumented too; the rest of the target links it from here.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "atlas_file.h"
#include "layout.h"
#include "output.h"
#include "page.h"
#include "render.h"

namespace {

// A kerned pair, a space, a missing code point, a newline and an invalid byte.
const char *const fuzz_texts[] = { "AV", "A V\nT\xC3\xA9", "\xFF\n\n" };
constexpr int fuzz_sizes[] = { 1, 20, 4096 };

// Decoding and drawing are linear in what the atlas and the text declare, not
// in the input's length: a few hundred bytes may claim a 16384 x 16384 atlas
// or a text covering 2^29 pixels, which the tool accepts and which take
// seconds. Such inputs are checked up to the decode or the drawing and stop
// there, so that each input stays well under a second.
constexpr int64_t fuzz_max_texels = 1 << 20;
constexpr int64_t fuzz_max_drawn = 1 << 18;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *png = size >= sizeof output_png_signature
                             ? static_cast<const uint8_t *>(memmem(data, size, output_png_signature,
                                                                   sizeof output_png_signature))
                             : nullptr;
    const size_t json_size = png ? (size_t)(png - data) : size;

    atlas_file atlas;
    std::string error;
    if (atlas_file_parse("fuzz.json", std::string(reinterpret_cast<const char *>(data), json_size),
                         &atlas, &error) != 0)
        return 0;
    // The PNG is the first page; a glyph on another page is drawn from an
    // empty one of its size, when all are small.
    int64_t texels = 0;
    for (atlas_file_page &page : atlas.pages) {
        texels += (int64_t)page.width * page.height;
        if (texels > fuzz_max_texels)
            return 0;
        page.rgb.assign((size_t)page.width * (size_t)page.height * 3, 0);
        if (page.true_distance)
            page.alpha.assign((size_t)page.width * (size_t)page.height, 0);
        page.loaded = true;
    }
    atlas_file_page &first = atlas.pages[0];
    first.loaded = false;
    if (png)
        first.png.assign(png, data + size);
    if (atlas_file_decode_png("fuzz.json", &first, &error) != 0)
        return 0;

    unsigned sink = 0;
    for (const char *text : fuzz_texts)
        for (int px : fuzz_sizes) {
            layout_text laid;
            if (layout_run(atlas, text, px, &laid, &error) != 0)
                continue;
            int64_t drawn = 0;
            for (const layout_quad &q : laid.quads) {
                int i0, i1, j0, j1;
                layout_pixels(q.x0, q.x1, laid.width, &i0, &i1);
                layout_pixels(q.y0, q.y1, laid.height, &j0, &j1);
                drawn += (int64_t)(i1 - i0) * (j1 - j0);
            }
            if (drawn <= fuzz_max_drawn)
                for (unsigned char byte : render_grey(atlas, laid, px))
                    sink += byte;
            if (px == 20)
                sink += (unsigned)page_html(atlas, text, px, nullptr).size();
        }
    // Keeps the drawn pixels from being optimised away.
    volatile unsigned keep = sink;
    (void)keep;
    return 0;
}
