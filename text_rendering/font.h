// font.h - the glyph atlas: one font, 512 cells of 32 x 32 RGB texels laid
// out as two bands of 256 cells, filled with quantised distance fields on
// demand and remembered in the glyph cache.
#pragma once

#include <cstdint>

#include <stb_truetype.h>

#include "cache.h"
#include "msdf_c/msdf.h"

constexpr unsigned glyph_w = 32;  // cell width in texels
constexpr unsigned glyph_h = 32;  // cell height in texels; the font's pixel height
constexpr unsigned font_cells = 512;

struct font_atlas {
    uint32_t glyphs;  // unused
    uint32_t width;   // texels per row, also the row stride: glyph_w * font_cells / 2
    uint32_t height;  // texel rows: two bands of glyph_h
    unsigned char *atlas;  // width * height texels of r, g, b bytes, top row first
    struct {
        stbtt_fontinfo stb;  // points into file
        msdf_AllocCtx ctx;   // the generator's callbacks
        msdf_Result msdf;    // the generator's last result; rgb is released once copied
        float scale;         // texels per font unit for glyph_h-texel glyphs
    } priv;
    int file_size;
    unsigned char *file;  // the whole font file
};

font_atlas *font_init(void);
// A new record, every field zero. Never nullptr.

int font_load(font_atlas *atlas, const char *path);
// Reads the font file, parses it, allocates the zeroed texels and creates the
// glyph cache. 0 on success; -1 when atlas or path is nullptr or the file is
// not a usable font (then only file and file_size are set). A file whose table
// directory or tables reach past its end, or a collection, is not usable.

int font_free(font_atlas *atlas);
// Releases the texels, the file image and the record, and, when the record
// was loaded, the glyph cache's map. Safe on a record whose load failed;
// nullptr is ignored. Returns 0.

const font_glyph *font_get_glyph_texture(font_atlas *atlas, uint32_t code);
// The glyph of code, generating and caching it on first request; nullptr when
// the glyph has no outline or the cache refuses it. Valid until its slot is
// handed to another glyph. The field is written from the cell's corner at full
// size, over neighbouring cells if larger; texels past the buffer's end are
// skipped.

uint8_t font_quantise(float v);
// The texel byte of one channel value of a generated field: 0 up to -11.2,
// 255 from 11.2 on, a linear ramp in between (0.5, on the outline, gives 133);
// a NaN gives 0.

void font_dump(const font_atlas *atlas, const char *path);
// Writes the atlas's top-left 128 x 128 texels as an RGB PNG; rows below the
// atlas come out black. Failure to write is not reported.
