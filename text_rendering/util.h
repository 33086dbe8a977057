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
// its address and length. The caller releases it with efree. Files whose
// length does not fit an int are refused.

void map_file(const unsigned char **str, int *size, const char *path);
// Maps the whole file read-only and private; the mapping is never unmapped.

void print_byte(unsigned char byte);
// Prints the byte's eight bits, most significant first, with no newline.

size_t grapheme_decode_utf8(const char *str, size_t len, uint_least32_t *cp);
// Decodes one code point from str, of at most len bytes (SIZE_MAX: up to and
// including the terminating NUL). Returns the bytes consumed and stores the
// code point; the NUL byte decodes as code point 0 and consumes one byte. An
// invalid or truncated sequence decodes as U+FFFD and consumes one byte.
// Returns 0 only when len is 0.
