// font_file.h - one font of a font file's image, checked before stb_truetype
// parses it, and the generator's callbacks over the C heap. Both programs
// load their fonts through here.
#pragma once

#include <cstddef>
#include <string>

#include <stb_truetype.h>

#include "msdf_c/msdf.h"

// What font_file_init accepts besides a lone font.
enum font_file_flags {
    font_file_single = 0,       // a collection ('ttcf') is refused
    font_file_collections = 1,  // a collection's face is chosen by index
};

// Results of font_file_init other than 0.
enum font_file_error {
    font_file_not_font = -1,  // not a usable font, or a collection refused
    font_file_no_face = -2,   // the image holds no font of that index
};

int font_file_faces(const unsigned char *file, int file_size);
// The number of fonts in the image: the count of a collection whose header
// and offset list fit in it, 1 for anything else of at least a header's size,
// 0 for nullptr or a shorter image.

int font_file_init(stbtt_fontinfo *info, const unsigned char *file, int file_size, int face,
                   int flags);
// Parses font number face of the image into info, which then points into
// file. 0 on success, else a font_file_error. Before stb_truetype sees the
// image (it takes no length and trusts the offsets), the font's table
// directory and every table it names must lie inside the image. Outside a
// collection only face 0 exists.

msdf_AllocCtx font_file_heap(void);
// Callbacks for msdf_genGlyph over the C heap, which is also where
// stb_truetype allocates the outline that the generator releases. Allocation
// cannot fail: running out of memory ends the process.

std::string font_file_family(const stbtt_fontinfo *info, int file_size);
// The font's family name (name 1 of its naming table) in UTF-8, preferring
// the Windows English record, or "" when it has none. Every read is checked
// against file_size, the length of the image info points into.

bool font_file_table(const stbtt_fontinfo *info, int file_size, const char *tag, size_t *offset,
                     size_t *length);
// Where table tag (four characters) of the font lies in the image info points
// into, file_size bytes long: true with its offset and length when the font's
// directory names it and it lies inside the image, else false.
