// Allocation, file input, the bit printer and the UTF-8 decoder. Every fatal
// path runs in a child process and is judged by its status and its one err
// line on standard error.
#include "util.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

// A huge calloc must come back null, as glibc's does, rather than abort the
// sanitizer build; ASAN_OPTIONS in the environment still overrides this.
extern "C" const char *__asan_default_options()
{
    return "allocator_may_return_null=1";
}

namespace {

// The text s as a POSIX extended regex that matches only itself.
std::string literal(const std::string &s)
{
    std::string r;
    for (char c : s) {
        if (strchr(".[]{}()\\*+?^$|", c) != nullptr)
            r += '\\';
        r += c;
    }
    return r;
}

// The whole of err(3)'s line, "<program>: <message>: <errno text>", as the
// last thing on standard error. Allocation failures may be preceded by an
// allocator's warning, so only the line's own start is anchored.
std::string err_line(const std::string &message, int errnum)
{
    return "(^|\n)" + literal(std::string(program_invocation_short_name) + ": " + message + ": " +
                              strerror(errnum)) + "\n$";
}

// A fresh folder per test, so that file names never meet another run's.
class Files : public ::testing::Test {
protected:
    temp_dir tmp{ "util_test" };
    const std::string dir = tmp.path;
    // A file of the given bytes, or with size given, a sparse file that long.
    std::string file(const char *name, const std::string &bytes, off_t size = -1)
    {
        const std::string path = tmp.write(name, bytes);
        if (size >= 0) {
            std::error_code ec;
            std::filesystem::resize_file(path, (uintmax_t)size, ec);
            EXPECT_FALSE(ec) << path << ": " << ec.message();
        }
        return path;
    }
};

TEST(Decode, OneCodePointPerCall)
{
    static const struct {
        const char *description;
        const char *bytes;
        size_t n;         // bytes in the buffer, including a terminating NUL
        size_t len;       // passed on; SIZE_MAX: NUL-terminated
        uint32_t cp;
        size_t consumed;
    } cases[] = {
        { "ASCII letter",                 "c",                2, SIZE_MAX, 'c',      1 },
        { "2 bytes: [11000011 10101001]", "\xC3\xA9",         3, SIZE_MAX, 0xE9,     2 },
        { "3 bytes: euro sign",           "\xE2\x82\xAC",     4, SIZE_MAX, 0x20AC,   3 },
        { "4 bytes: U+1F600",             "\xF0\x9F\x98\x80", 5, SIZE_MAX, 0x1F600,  4 },
        { "4 bytes: last code point",     "\xF4\x8F\xBF\xBF", 5, SIZE_MAX, 0x10FFFF, 4 },
        { "terminating NUL",              "",                 1, SIZE_MAX, 0,        1 },
        { "NUL inside a counted text",    "\0a",              2, 2,        0,        1 },
        { "invalid byte 0xFF",            "\xFF" "a",         3, SIZE_MAX, 0xFFFD,   1 },
        { "stray continuation byte",      "\x80" "a",         3, SIZE_MAX, 0xFFFD,   1 },
        { "overlong NUL [11000000 10000000]", "\xC0\x80",     3, SIZE_MAX, 0xFFFD,   1 },
        { "surrogate U+D800",             "\xED\xA0\x80",     4, SIZE_MAX, 0xFFFD,   1 },
        { "past U+10FFFF",                "\xF4\x90\x80\x80", 5, SIZE_MAX, 0xFFFD,   1 },
        { "2 bytes cut by the NUL",       "\xC3",             2, SIZE_MAX, 0xFFFD,   1 },
        { "4 bytes cut by the NUL",       "\xF0\x9F\x98",     4, SIZE_MAX, 0xFFFD,   1 },
        { "lead byte before ASCII",       "\xE2" "ab",        4, SIZE_MAX, 0xFFFD,   1 },
        { "len holds the whole sequence", "\xC3\xA9",         2, 2,        0xE9,     2 },
        { "len cuts 2 bytes",             "\xC3\xA9",         1, 1,        0xFFFD,   1 },
        { "len cuts 4 bytes",             "\xF0\x9F\x98\x80", 3, 3,        0xFFFD,   1 },
        { "len 0",                        "a",                0, 0,        0xFFFD,   0 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        // Exactly the row's bytes on the heap: a read past them is caught by
        // the sanitizer build.
        std::vector<char> buf(c.bytes, c.bytes + c.n);
        uint_least32_t cp = 0x12345;
        EXPECT_EQ(c.consumed, grapheme_decode_utf8(buf.data(), c.len, &cp));
        EXPECT_EQ(c.cp, cp);
    }
}

TEST(Decode, WalksTextToItsTerminator)
{
    // As the driver walks its string: one call per code point, advancing by
    // the bytes consumed until code point 0.
    const char text[] = "a\xC3\xA9\xFF\xE2\x82\xAC\xF0\x9F\x98\x80z";
    const uint32_t want_cp[] = { 'a', 0xE9, 0xFFFD, 0x20AC, 0x1F600, 'z', 0 };
    const size_t want_len[] = { 1, 2, 1, 3, 4, 1, 1 };
    size_t off = 0;
    for (size_t k = 0; k < sizeof want_cp / sizeof want_cp[0]; k++) {
        SCOPED_TRACE("code point " + std::to_string(k));
        uint_least32_t cp;
        size_t n = grapheme_decode_utf8(text + off, SIZE_MAX, &cp);
        EXPECT_EQ(want_cp[k], cp);
        EXPECT_EQ(want_len[k], n);
        off += n;
    }
    EXPECT_EQ(sizeof text, off);
}

TEST(PrintByte, HighBitsFirstNoNewline)
{
    static const struct {
        const char *description;
        unsigned char byte;
        const char *out;
    } cases[] = {
        { "alternating, unequal nibbles", 0xA5, "10100101" },
        { "zero",                         0x00, "00000000" },
        { "all ones",                     0xFF, "11111111" },
        { "low nibble only",              0x0F, "00001111" },
        { "top bit only",                 0x80, "10000000" },
        { "bottom bit only",              0x01, "00000001" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        ::testing::internal::CaptureStdout();
        print_byte(c.byte);
        EXPECT_EQ(c.out, ::testing::internal::GetCapturedStdout());
    }

    // Every byte, against its bits taken one at a time.
    std::string want;
    ::testing::internal::CaptureStdout();
    for (unsigned b = 0; b < 256; b++) {
        print_byte((unsigned char)b);
        for (int bit = 7; bit >= 0; bit--)
            want += (b >> bit) & 1 ? '1' : '0';
    }
    EXPECT_EQ(want, ::testing::internal::GetCapturedStdout());
}

TEST(Alloc, CallocIsZeroFilled)
{
    // The sanitizer's malloc fills new blocks with garbage, so a plain
    // malloc here would show.
    const unsigned char *p = (const unsigned char *)ecalloc(512, 8);
    for (size_t i = 0; i < 512 * 8; i++)
        ASSERT_EQ(0, p[i]) << "byte " << i;
    efree((void *)p);
    efree(nullptr);
}

TEST(AllocDeath, FailureIsFatal)
{
    // calloc must refuse a count whose product with the size wraps.
    const unsigned long nmemb = ULONG_MAX / 3072 + 1;
    EXPECT_EXIT(ecalloc(nmemb, 3072), ::testing::ExitedWithCode(1),
                err_line("calloc() of size 3072, nmemb " + std::to_string(nmemb), ENOMEM));
    // The size prints as a signed number.
    EXPECT_EXIT(emalloc(ULONG_MAX), ::testing::ExitedWithCode(1),
                err_line("malloc() of size -1", ENOMEM));
}

TEST(FileDeath, MissingArgumentsCheckedInOrder)
{
    static unsigned char *buf;
    static int len;
    static const unsigned char *map;
    static const struct {
        const char *description;
        void (*call)();
        const char *message;
    } cases[] = {
        { "dump_file without a path",     [] { dump_file(nullptr, &buf, &len); },       "NULL filename" },
        { "path tested before buffer",    [] { dump_file(nullptr, nullptr, nullptr); }, "NULL filename" },
        { "dump_file without a buffer",   [] { dump_file("x", nullptr, &len); },        "No buffer specified" },
        { "buffer tested before length",  [] { dump_file("x", nullptr, nullptr); },     "No buffer specified" },
        { "dump_file without a length",   [] { dump_file("x", &buf, nullptr); },
          "Nowhere to store buffer size" },
        { "map_file without a path",      [] { map_file(&map, &len, nullptr); },        "NULL filename" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EXIT(c.call(), ::testing::ExitedWithCode(1), err_line(c.message, EINVAL));
    }
}

TEST_F(Files, UnopenableFileIsFatal)
{
    // The program's own case: ./monospace.ttf missing from the working
    // directory, or a folder in its place, which opens as a stream but has no
    // bytes (its end offset on ext4 would pass for a file of 2 GiB or more).
    static const struct {
        const char *description;
        bool folder;
        int errnum;
    } cases[] = {
        { "no such file", false, ENOENT },
        { "a folder",     true,  EISDIR },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir work("util_test");
        if (c.folder)
            std::filesystem::create_directory(work.file("monospace.ttf"));
        unsigned char *buf;
        const unsigned char *map;
        int len;
        const std::string want = err_line("Cannot open file ./monospace.ttf", c.errnum);
        EXPECT_EXIT({ if (chdir(work.path.c_str()) == 0) dump_file("./monospace.ttf", &buf, &len); },
                    ::testing::ExitedWithCode(1), want);
        EXPECT_EXIT({ if (chdir(work.path.c_str()) == 0) map_file(&map, &len, "./monospace.ttf"); },
                    ::testing::ExitedWithCode(1), want);
    }
}

TEST(FileDeath, UnseekableFileIsFatal)
{
    // A pipe opens like a file but has no end to seek to.
    unsigned char *buf;
    const unsigned char *map;
    int len;
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    const std::string path = "/proc/self/fd/" + std::to_string(fds[0]);
    EXPECT_EXIT(dump_file(path.c_str(), &buf, &len), ::testing::ExitedWithCode(1),
                err_line("lseek() failed", ESPIPE));
    EXPECT_EXIT(map_file(&map, &len, path.c_str()), ::testing::ExitedWithCode(1),
                err_line("lseek() failed", ESPIPE));
    close(fds[0]);
    close(fds[1]);
}

TEST_F(Files, LengthBeyondIntIsFatal)
{
    // Sparse files, so no disk is spent. Converted to int first, 2^31 would
    // be negative and 2^32 + 1 would pass as a one-byte file.
    static const struct {
        const char *description;
        const char *name;
        off_t size;
    } cases[] = {
        { "2 GiB",         "two_gib",  (off_t)1 << 31 },
        { "4 GiB + 1",     "four_gib", ((off_t)1 << 32) + 1 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        const std::string path = file(c.name, "x", c.size);
        // The directory is left open: a death test run in the "threadsafe"
        // style makes its own in the child.
        const std::string want = "(^|\n)" +
                                 literal(std::string(program_invocation_short_name) + ": File too large: ") +
                                 "[^\n]*" + literal(std::string("/") + c.name + ": " + strerror(EOVERFLOW)) +
                                 "\n$";
        unsigned char *buf;
        const unsigned char *map;
        int len;
        EXPECT_EXIT(dump_file(path.c_str(), &buf, &len), ::testing::ExitedWithCode(1), want);
        EXPECT_EXIT(map_file(&map, &len, path.c_str()), ::testing::ExitedWithCode(1), want);
    }
}

TEST(FileDeath, ShortReadIsFatal)
{
    // sysfs reports a page as the length of every attribute but reads only
    // the attribute's text.
    const char *path = "/sys/devices/system/cpu/online";
    int fd = open(path, O_RDONLY);
    if (fd < 0)
        GTEST_SKIP() << path << " is not there";
    off_t end = lseek(fd, 0, SEEK_END);
    char tmp[64];
    ssize_t got = pread(fd, tmp, sizeof tmp, 0);
    close(fd);
    if (end <= (off_t)got || end > (off_t)INT_MAX)
        GTEST_SKIP() << path << " reads as long as its length";

    unsigned char *buf;
    int len;
    EXPECT_EXIT(dump_file(path, &buf, &len), ::testing::ExitedWithCode(1),
                "(^|\n)[^\n]*: fread\\(\\) returned short EOF reached: [^\n]*\n$");
}

TEST_F(Files, DumpFileReadsEveryByte)
{
    // NUL, CR LF and 0xFF survive, and the length is the file's, not a
    // string's.
    const std::string bytes("\0\x01" "ab\r\n\xFF\x80z", 9);
    const std::string path = file("bytes", bytes);
    unsigned char *buf = nullptr;
    int len = -1;
    dump_file(path.c_str(), &buf, &len);
    ASSERT_EQ((int)bytes.size(), len);
    EXPECT_EQ(bytes, std::string((const char *)buf, (size_t)len));
    efree(buf);
}

TEST_F(Files, DumpFileOfEmptyFile)
{
    const std::string path = file("empty", "");
    unsigned char *buf = nullptr;
    int len = -1;
    dump_file(path.c_str(), &buf, &len);
    EXPECT_EQ(0, len);
    efree(buf);
}

TEST_F(Files, MapFileMapsEveryByte)
{
    const std::string bytes("\0\x01" "ab\r\n\xFF\x80z", 9);
    const std::string path = file("bytes", bytes);
    const unsigned char *map = nullptr;
    int len = -1;
    map_file(&map, &len, path.c_str());
    ASSERT_EQ((int)bytes.size(), len);
    // The stream is closed by now; the mapping must still read.
    EXPECT_EQ(bytes, std::string((const char *)map, (size_t)len));
}

TEST_F(Files, MapFileOfEmptyFileIsFatal)
{
    // A mapping of length 0 is refused.
    const std::string path = file("empty", "");
    const unsigned char *map;
    int len;
    EXPECT_EXIT(map_file(&map, &len, path.c_str()), ::testing::ExitedWithCode(1),
                err_line("mmap() failed", EINVAL));
}

}  // namespace
