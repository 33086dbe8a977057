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
    static const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    const uint8_t *png = size >= sizeof signature
                             ? static_cast<const uint8_t *>(memmem(data, size, signature,
                                                                   sizeof signature))
                             : nullptr;
    const size_t json_size = png ? (size_t)(png - data) : size;

    atlas_file atlas;
    std::string png_name, error;
    if (atlas_file_parse("fuzz.json", std::string(reinterpret_cast<const char *>(data), json_size),
                         &atlas, &png_name, &error) != 0)
        return 0;
    if ((int64_t)atlas.width * atlas.height > fuzz_max_texels)
        return 0;
    if (png)
        atlas.png.assign(png, data + size);
    if (atlas_file_decode_png(png_name, &atlas, &error) != 0)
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
                sink += (unsigned)page_html(atlas, text, px).size();
        }
    // Keeps the drawn pixels from being optimised away.
    volatile unsigned keep = sink;
    (void)keep;
    return 0;
}
