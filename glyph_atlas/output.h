// output.h - images as PNG bytes, and writing a set of files so that either
// all of them appear complete or none is touched.
#pragma once

#include <string>
#include <vector>

// The eight bytes every PNG file starts with.
constexpr unsigned char output_png_signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

std::string output_png(const std::vector<unsigned char> &pixels, int width, int height,
                       int channels, int threads);
// The PNG file of an image of 8-bit grey (channels 1), RGB (channels 3) or
// RGBA (channels 4, not premultiplied) pixels, width * height * channels bytes, top row first, compressed on
// `threads` threads; the bytes do not depend on their number. Empty when it
// cannot be encoded.

struct output_file {
    std::string path;
    std::string bytes;
};

bool output_write_all(const std::vector<output_file> &files, std::string *error);
// Writes every file under a temporary name in its own folder, then renames
// each onto its path. On failure removes the temporaries and returns false
// with a one-line reason; existing files are left as they were unless a
// rename itself fails, which only a change to the folder while writing causes.
// SIGINT, SIGTERM, SIGHUP or SIGXFSZ meanwhile removes the temporaries, then ends the
// process as the signal would have. At most 8 files at once.
