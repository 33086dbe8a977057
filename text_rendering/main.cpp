// main.cpp - a fixed run of the glyph atlas: every code point of a built-in
// string is printed and its glyph placed in the atlas, whose top-left corner
// is then written to ./atlas.png.
#include <cstdint>
#include <cstdio>

#include "font.h"
#include "util.h"

int main(void)
{
    font_atlas *at = font_init();
    const int err = font_load(at, "./monospace.ttf");
    if (err != 0) {
        puts("failed to load font");
        font_free(at);
        return -1;
    }

    const char *s = "ciao mamma";
    size_t off = 0;
    for (;;) {
        uint_least32_t cp;
        // SIZE_MAX: the string is NUL-terminated, and the NUL decodes as 0.
        const size_t ret = grapheme_decode_utf8(s + off, SIZE_MAX, &cp);
        if (ret == 0)
            break;
        if (cp == 0)
            break;
        // The line comes first, so "g is NULL" follows the code point it is about.
        printf("%.*s (%d) -> %d\n", (int)ret, s + off, (int)ret, (int)cp);
        const font_glyph *g = font_get_glyph_texture(at, cp);
        if (g == nullptr)
            puts("g is NULL");
        off += ret;
    }

    font_dump(at, "./atlas.png");
    font_free(at);
    return 0;
}
