// util.h - allocation that cannot fail, whole-file input, a bit printer and
// the UTF-8 decoder the driver walks its string with.
//
// Every failure here is fatal: the process ends through err(3) with status 1,
// so callers never check a result.
#pragma once

#include <cstddef>
#include <cstdint>

// Four-bit patterns "0000" .. "1111", indexed by the value of the nibble.
extern const char *const bit_rep[16];

void *emalloc(unsigned long size);
// A new uninitialised block of size bytes.

void *ecalloc(unsigned long nmemb, unsigned long size);
// A new zero-filled block of nmemb elements of size bytes.

void efree(void *ptr);
// Releases ptr; nullptr is ignored.

void dump_file(const char *path, unsigned char **buf, int *buf_len);
// Reads the whole file into a new emalloc block (no NUL appended) and stores
// its address and length. The caller releases it with efree. A file of
// 2 GiB or more, whose length does not fit the int, ends the process.

void map_file(const unsigned char **str, int *size, const char *path);
// Maps the whole file read-only and private; the mapping is never unmapped.
// An empty file cannot be mapped and, like a file of 2 GiB or more, ends the
// process.

void print_byte(unsigned char byte);
// Prints the byte's eight bits, most significant first, with no newline.

size_t grapheme_decode_utf8(const char *str, size_t len, uint_least32_t *cp);
// Decodes one code point from str, of at most len bytes (SIZE_MAX: up to and
// including the terminating NUL). Returns the bytes consumed and stores the
// code point; the NUL byte decodes as code point 0 and consumes one byte. An
// invalid or truncated sequence decodes as U+FFFD and consumes one byte.
// Returns 0, storing U+FFFD, only when len is 0 or str is nullptr. cp may be
// nullptr when only the length is wanted.
