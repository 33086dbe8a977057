// util.cpp - fatal-on-failure allocation, whole-file input, the bit printer
// and the UTF-8 decoder.
#include "util.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <err.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <utf8proc.h>

const char *const bit_rep[16] = {
    "0000", "0001", "0010", "0011", "0100", "0101", "0110", "0111",
    "1000", "1001", "1010", "1011", "1100", "1101", "1110", "1111",
};

void *emalloc(unsigned long size)
{
    void *p = malloc(size);
    if (p == nullptr)
        err(1, "malloc() of size %ld", (long)size);
    return p;
}

void *ecalloc(unsigned long nmemb, unsigned long size)
{
    void *p = calloc(nmemb, size);
    if (p == nullptr)
        err(1, "calloc() of size %ld, nmemb %ld", (long)size, (long)nmemb);
    return p;
}

void efree(void *ptr)
{
    if (ptr != nullptr)
        free(ptr);
}

// path opened for reading. A folder opens as a stream too, and its end
// offset is whatever its filesystem makes of a directory (ext4 gives a huge
// one), so it is refused here with the reason the system itself would give.
static FILE *open_file(const char *path)
{
    FILE *fp = fopen(path, "r");
    if (fp == nullptr)
        err(1, "Cannot open file %s", path);
    struct stat st;
    if (fstat(fileno(fp), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        err(1, "Cannot open file %s", path);
    }
    return fp;
}

// The length of the open file fp, which must fit the int that callers keep
// it in. Moves the descriptor's offset to the end of the file.
static int file_length(FILE *fp, const char *path)
{
    off_t end = lseek(fileno(fp), 0, SEEK_END);
    if (end == -1)
        err(1, "lseek() failed");
    // Checked on the off_t: a 2 GiB file converted first would wrap to a
    // negative int, or to a small positive one past 4 GiB.
    if (end > (off_t)INT_MAX) {
        errno = EOVERFLOW;
        err(1, "File too large: %s", path);
    }
    return (int)end;
}

void dump_file(const char *path, unsigned char **buf, int *buf_len)
{
    if (path == nullptr) {
        errno = EINVAL;
        err(1, "NULL filename");
    }
    if (buf == nullptr) {
        errno = EINVAL;
        err(1, "No buffer specified");
    }
    if (buf_len == nullptr) {
        errno = EINVAL;
        err(1, "Nowhere to store buffer size");
    }

    FILE *fp = open_file(path);

    int len = file_length(fp, path);
    *buf_len = len;
    rewind(fp);

    *buf = (unsigned char *)emalloc((unsigned long)len);
    int got = (int)fread(*buf, 1, (size_t)len, fp);
    if (got != len) {
        const char *why = ferror(fp) ? "stream error"
                          : feof(fp) ? "EOF reached"
                                     : "unknown error";
        err(1, "fread() returned short %s", why);
    }

    if (fclose(fp) != 0)
        err(1, "Error closing file");
}

void map_file(const unsigned char **str, int *size, const char *path)
{
    if (path == nullptr) {
        errno = EINVAL;
        err(1, "NULL filename");
    }

    FILE *fp = open_file(path);

    *size = file_length(fp, path);

    // A private read-only mapping outlives the descriptor it was made from,
    // so the stream can be closed right away.
    void *p = mmap(nullptr, (size_t)*size, PROT_READ, MAP_PRIVATE, fileno(fp), 0);
    if (p == MAP_FAILED)
        err(1, "mmap() failed");
    *str = (const unsigned char *)p;

    if (fclose(fp) != 0)
        err(1, "Error closing file");
}

void print_byte(unsigned char byte)
{
    printf("%s%s", bit_rep[byte >> 4], bit_rep[byte & 0x0F]);
}

size_t grapheme_decode_utf8(const char *str, size_t len, uint_least32_t *cp)
{
    const uint_least32_t invalid = 0xFFFD;
    uint_least32_t unused;
    if (cp == nullptr)
        cp = &unused;

    if (str == nullptr || len == 0) {
        *cp = invalid;
        return 0;
    }

    // A sequence is at most four bytes long. In NUL-terminated text the
    // decoder is only shown the bytes before the terminator, so a sequence cut
    // short by it is never read past the end of the string.
    size_t avail = len == SIZE_MAX ? strnlen(str, 4) : (len < 4 ? len : 4);
    if (avail == 0) {
        *cp = 0;
        return 1;
    }

    utf8proc_int32_t c;
    utf8proc_ssize_t n = utf8proc_iterate((const utf8proc_uint8_t *)str,
                                          (utf8proc_ssize_t)avail, &c);
    if (n <= 0) {
        // Resynchronise on the next byte, whatever this one started.
        *cp = invalid;
        return 1;
    }
    *cp = (uint_least32_t)c;
    return (size_t)n;
}
