// test_support.h - the test kit every test program shares: temporary
// folders, whole-file reads, the test fonts, one runner for child processes
// (a body of expectations, or a built program), and a writer of sfnt font
// files small enough to read in a test.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <stb_truetype.h>

//-----------------------------------------------------------------------------
// Files and folders
//-----------------------------------------------------------------------------

// The whole file at path; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<unsigned char> read_bytes(const std::filesystem::path &path)
{
    const std::string bytes = read_file(path);
    return std::vector<unsigned char>(bytes.begin(), bytes.end());
}

// A fresh folder under the system's temporary one, named after prefix and
// removed with everything in it at the end. Without it no test can go on, so
// a failing mkdtemp ends the test program.
struct temp_dir {
    std::string path;

    explicit temp_dir(const char *prefix)
    {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / (std::string(prefix) + ".XXXXXX")).string();
        if (mkdtemp(&tmpl[0]) == nullptr) {
            perror("mkdtemp");
            std::abort();
        }
        path = tmpl;
    }
    ~temp_dir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;

    std::string file(const char *name) const { return path + "/" + name; }
    // Writes bytes to the file name in the folder and returns its path.
    std::string write(const char *name, const std::string &bytes) const
    {
        const std::string p = file(name);
        std::ofstream out(p, std::ios::binary);
        out.write(bytes.data(), (std::streamsize)bytes.size());
        return p;
    }
    std::string write(const char *name, const std::vector<unsigned char> &bytes) const
    {
        return write(name, std::string(bytes.begin(), bytes.end()));
    }
};

// The test font as ./monospace.ttf of the folder, where the program looks.
inline void copy_font(const temp_dir &d)
{
    std::filesystem::copy_file(DEJAVU_MONO, d.file("monospace.ttf"));
}

//-----------------------------------------------------------------------------
// Fonts
//-----------------------------------------------------------------------------

// A font file's bytes opened by stb_truetype; ok is false when they are not
// a font it opens. The record points into data, so it is not copyable.
struct test_font {
    std::vector<uint8_t> data;
    stbtt_fontinfo info;
    bool ok = false;
    explicit test_font(std::vector<uint8_t> bytes) : data(std::move(bytes))
    {
        ok = !data.empty() && stbtt_InitFont(&info, data.data(), 0) != 0;
    }
    explicit test_font(const char *path) : test_font(read_bytes(path)) {}
    test_font(const test_font &) = delete;
    test_font &operator=(const test_font &) = delete;
    int glyph(int code_point) const { return stbtt_FindGlyphIndex(&info, code_point); }
};

inline test_font &dejavu_mono()
{
    static test_font font(DEJAVU_MONO);
    return font;
}

inline test_font &tex_gyre_cursor()  // CFF outlines
{
    static test_font font(TEXGYRE_CURSOR);
    return font;
}

//-----------------------------------------------------------------------------
// Child processes
//-----------------------------------------------------------------------------

struct run_result {
    int status;  // exit status, 128 + signal when killed, -1 when not waited for
    std::string out, err;
};

// Runs child in a forked process with standard input empty and standard
// output and error captured separately. The child exits 0 when child returns;
// child may end it sooner with a status of its own. Nothing of the parent's
// runs at the child's exit (no atexit handlers, no leak check): a child may
// abandon what it allocated.
inline run_result run_child(const std::function<void()> &child)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        perror("pipe");
        std::abort();
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        std::abort();
    }
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(out[0]);
        close(out[1]);
        close(err[0]);
        close(err[1]);
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        child();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(0);
    }
    close(out[1]);
    close(err[1]);

    // Both pipes are drained as they fill, so that a child blocked on a full
    // one cannot stall the other.
    run_result r = { -1, "", "" };
    struct pollfd fds[2] = { { out[0], POLLIN, 0 }, { err[0], POLLIN, 0 } };
    std::string *sink[2] = { &r.out, &r.err };
    int open_fds = 2;
    while (open_fds > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            perror("poll");
            std::abort();
        }
        for (int k = 0; k < 2; k++) {
            if (fds[k].fd < 0 || fds[k].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                sink[k]->append(buf, (size_t)n);
            } else {
                close(fds[k].fd);
                fds[k].fd = -1;
                open_fds--;
            }
        }
    }
    int ws = 0;
    if (waitpid(pid, &ws, 0) == pid) {
        if (WIFEXITED(ws))
            r.status = WEXITSTATUS(ws);
        else if (WIFSIGNALED(ws))
            r.status = 128 + WTERMSIG(ws);
    }
    return r;
}

// Runs bin with args in the folder dir. The child exits 126 when it cannot
// enter dir and 127 when bin does not start.
inline run_result run(const std::string &bin, const std::vector<std::string> &args,
                      const std::string &dir)
{
    // Built before the fork: the child only changes folder and replaces itself.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    return run_child([&] {
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execv(bin.c_str(), argv.data());
        _exit(127);
    });
}

// Runs body's expectations in a child process: for state that is one per
// process (the glyph cache), or for a body that must not take the test
// program down with it (an allocation that ends the process, a block left
// for the process's end). The child's failures come back as its standard
// error and fail the test here; a crash fails it with the signal's status.
inline void expect_in_child(const std::function<void()> &body)
{
    const run_result r = run_child([&] {
        ::testing::TestPartResultArray results;
        {
            ::testing::ScopedFakeTestPartResultReporter catcher(
                ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &results);
            body();
        }
        int failed = 0;
        for (int i = 0; i < results.size(); i++) {
            const ::testing::TestPartResult &p = results.GetTestPartResult(i);
            if (p.failed()) {
                std::fprintf(stderr, "%s:%d: %s\n", p.file_name() ? p.file_name() : "?",
                             p.line_number(), p.message());
                failed++;
            }
        }
        std::fflush(stderr);
        _exit(failed ? 1 : 0);
    });
    EXPECT_EQ(0, r.status) << "in the child process:\n" << r.err;
}

//-----------------------------------------------------------------------------
// Synthetic fonts
//-----------------------------------------------------------------------------

// Big-endian bytes as sfnt files store them.
struct Bytes {
    std::vector<uint8_t> d;
    Bytes &u8(unsigned v)
    {
        d.push_back((uint8_t)v);
        return *this;
    }
    Bytes &u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
    Bytes &s16(int v) { return u16((uint16_t)(int16_t)v); }
    Bytes &u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes &put(const Bytes &b)
    {
        d.insert(d.end(), b.d.begin(), b.d.end());
        return *this;
    }
    Bytes &pad4()
    {
        while (d.size() % 4)
            u8(0);
        return *this;
    }
    size_t size() const { return d.size(); }
};

inline uint32_t get_u32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

inline void set_u32(std::vector<uint8_t> &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = (uint8_t)(v >> (24 - 8 * i));
}

struct SfntTable {
    const char *tag;
    Bytes data;
};

// A font file of the given tables in the given order, each at a four-byte
// boundary; checksums are left zero (nothing here reads them).
inline std::vector<uint8_t> sfnt(uint32_t version, const std::vector<SfntTable> &tables)
{
    Bytes out;
    out.u32(version).u16((unsigned)tables.size()).u16(0).u16(0).u16(0);
    uint32_t offset = (uint32_t)(12 + 16 * tables.size());
    for (const SfntTable &t : tables) {
        for (int i = 0; i < 4; ++i)
            out.u8((uint8_t)t.tag[i]);
        out.u32(0).u32(offset).u32((uint32_t)t.data.size());
        offset += (uint32_t)((t.data.size() + 3) & ~size_t(3));
    }
    for (const SfntTable &t : tables)
        out.put(t.data).pad4();
    return out.d;
}

// Byte position of the table record of tag in font's directory; 0 (the
// header, never a record) when there is none.
inline size_t sfnt_record(const std::vector<uint8_t> &font, const char *tag)
{
    const size_t num_tables = (size_t)font[4] << 8 | font[5];
    for (size_t rec = 12; rec + 16 <= font.size() && rec < 12 + 16 * num_tables; rec += 16)
        if (std::memcmp(&font[rec], tag, 4) == 0)
            return rec;
    return 0;
}

// A character map of one Unicode subtable, format 6: code point first + i
// maps to glyphs[i] (0 for none).
inline Bytes cmap_table(unsigned first, const std::vector<unsigned> &glyphs)
{
    Bytes cmap;
    cmap.u16(0).u16(1).u16(0).u16(3).u32(12);
    cmap.u16(6).u16(10 + 2 * (unsigned)glyphs.size()).u16(0).u16(first);
    cmap.u16((unsigned)glyphs.size());
    for (unsigned g : glyphs)
        cmap.u16(g);
    return cmap;
}

// The tables stb_truetype needs besides the outlines, for glyph_count glyphs,
// with cmap as the character map (by default an empty one: no code point
// lookups). Ascent 800 and descent -224: a 32-pixel height is a scale of
// exactly 1/32. Every glyph advances 1000 font units.
inline std::vector<SfntTable> metric_tables(int glyph_count, const Bytes &cmap = cmap_table(0, {}))
{
    Bytes head;
    for (int i = 0; i < 18; ++i)
        head.u8(0);
    head.u16(1024);  // unitsPerEm
    for (int i = 20; i < 50; ++i)
        head.u8(0);
    head.u16(1).u16(0);  // indexToLocFormat 1: 32-bit glyph offsets
    Bytes hhea;
    hhea.u32(0x00010000).s16(800).s16(-224);
    while (hhea.size() < 34)
        hhea.u8(0);
    hhea.u16(1);  // numberOfHMetrics
    Bytes hmtx;  // one advance for all, and a side bearing for each glyph after the first
    hmtx.u16(1000).s16(0);
    for (int i = 1; i < glyph_count; ++i)
        hmtx.s16(0);
    Bytes maxp;
    maxp.u32(0x00005000).u16((unsigned)glyph_count);
    return {
        { "cmap", cmap }, { "head", head }, { "hhea", hhea }, { "hmtx", hmtx }, { "maxp", maxp }
    };
}

struct TtPoint {
    int x, y;
    bool on;  // on-curve point; an off-curve one is a quadratic control point
};

struct TtGlyph {
    int box[4];  // xMin, yMin, xMax, yMax as stored: need not match the outline
    std::vector<std::vector<TtPoint>> contours;
    bool empty;  // no glyph data at all: stb_truetype reports no box
};

inline Bytes encode_glyph(const TtGlyph &g)
{
    Bytes b;
    if (g.empty)
        return b;
    b.s16((int)g.contours.size());
    for (int v : g.box)
        b.s16(v);
    std::vector<TtPoint> pts;
    for (const auto &c : g.contours) {
        pts.insert(pts.end(), c.begin(), c.end());
        b.u16((unsigned)pts.size() - 1);
    }
    b.u16(0);  // no instructions
    for (const TtPoint &p : pts)
        b.u8(p.on ? 1 : 0);  // every coordinate a 16-bit delta
    int prev = 0;
    for (const TtPoint &p : pts) {
        b.s16(p.x - prev);
        prev = p.x;
    }
    prev = 0;
    for (const TtPoint &p : pts) {
        b.s16(p.y - prev);
        prev = p.y;
    }
    return b.pad4();
}

// The tables of a TrueType font of the given glyphs, glyph 0 first, mapped
// by cmap; a caller may add more before sfnt() writes them.
// The same from each glyph's glyf bytes (encode_glyph, tt_composite).
inline std::vector<SfntTable> glyf_tables(const std::vector<Bytes> &glyphs,
                                          const Bytes &cmap = cmap_table(0, {}))
{
    Bytes glyf, loca;
    for (const Bytes &g : glyphs) {
        loca.u32((uint32_t)glyf.size());
        glyf.put(g);
    }
    loca.u32((uint32_t)glyf.size());
    std::vector<SfntTable> tables = metric_tables((int)glyphs.size(), cmap);
    tables.push_back({ "loca", loca });
    tables.push_back({ "glyf", glyf });
    return tables;
}

inline std::vector<SfntTable> truetype_tables(const std::vector<TtGlyph> &glyphs,
                                              const Bytes &cmap = cmap_table(0, {}))
{
    std::vector<Bytes> encoded;
    for (const TtGlyph &g : glyphs)
        encoded.push_back(encode_glyph(g));
    return glyf_tables(encoded, cmap);
}

inline std::vector<uint8_t> truetype_font(const std::vector<TtGlyph> &glyphs,
                                          const Bytes &cmap = cmap_table(0, {}))
{
    return sfnt(0x00010000, truetype_tables(glyphs, cmap));
}

// Composite glyphs: the component flags a test chooses (ARG_1_AND_2_ARE_WORDS,
// MORE_COMPONENTS and the kind of scale follow from the record), and
// transform entries as F2Dot14.
enum : unsigned {
    tt_xy_values = 0x2,        // arguments are an offset, else two points to match
    tt_scaled_offset = 0x800,  // the offset is scaled with the component
};
constexpr int tt_f2dot14_one = 16384, tt_f2dot14_half = 8192;

struct TtComponent {
    unsigned glyph;
    unsigned flags;      // tt_xy_values, tt_scaled_offset
    int arg1, arg2;      // the offset, or the composite's point and the component's to match
    std::vector<int> m;  // none, one scale, x and y scales, or a b c d
};

// A composite of the parts; its stored box, which sizes a field, is
// (0, -200) - (1200, 1000), its left edge the side bearing 0 of
// metric_tables.
inline Bytes tt_composite(const std::vector<TtComponent> &parts)
{
    Bytes b;
    b.s16(-1).s16(0).s16(-200).s16(1200).s16(1000);
    for (size_t i = 0; i < parts.size(); i++) {
        const TtComponent &c = parts[i];
        const size_t n = c.m.size();
        unsigned flags = c.flags | 0x1;  // 16-bit arguments
        if (i + 1 < parts.size())
            flags |= 0x20;
        flags |= n == 1 ? 0x8 : n == 2 ? 0x40 : n == 4 ? 0x80 : 0;
        b.u16(flags).u16(c.glyph);
        if (flags & tt_xy_values)
            b.s16(c.arg1).s16(c.arg2);
        else
            b.u16((unsigned)c.arg1).u16((unsigned)c.arg2);
        for (int v : c.m)
            b.s16(v);
    }
    return b.pad4();
}

// A Type 2 charstring, every operand a 16-bit integer.
struct CharString {
    Bytes b;
    CharString &op(std::initializer_list<int> args, int code)
    {
        for (int a : args)
            b.u8(28).s16(a);
        b.u8((unsigned)code);
        return *this;
    }
    CharString &rmoveto(int dx, int dy) { return op({ dx, dy }, 21); }
    CharString &rlineto(int dx, int dy) { return op({ dx, dy }, 5); }
    CharString &rrcurveto(int a, int b, int c, int d, int e, int f)
    {
        return op({ a, b, c, d, e, f }, 8);
    }
    CharString &endchar() { return op({}, 14); }
};

// An OpenType font with CFF outlines of the given glyphs, glyph 0 first.
inline std::vector<uint8_t> cff_font(const std::vector<CharString> &glyphs)
{
    Bytes name;  // name INDEX with one one-byte name
    name.u16(1).u8(1).u8(1).u8(2).u8('F');
    const size_t top_dict_size = 6;  // 29 + int32 offset, operator 17
    const size_t top_index_size = 2 + 1 + 2 + top_dict_size;
    const uint32_t charstrings_at = (uint32_t)(4 + name.size() + top_index_size + 2 + 2);
    Bytes cff;
    cff.u8(1).u8(0).u8(4).u8(1).put(name);
    cff.u16(1).u8(1).u8(1).u8(1 + top_dict_size);
    cff.u8(29).u32(charstrings_at).u8(17);
    cff.u16(0);  // strings
    cff.u16(0);  // global subroutines
    cff.u16((unsigned)glyphs.size()).u8(2);
    unsigned at = 1;
    cff.u16(at);
    for (const CharString &g : glyphs)
        cff.u16(at += (unsigned)g.b.size());
    for (const CharString &g : glyphs)
        cff.put(g.b);
    std::vector<SfntTable> tables = metric_tables((int)glyphs.size());
    tables.push_back({ "CFF ", cff });
    return sfnt(0x4F54544F, tables);  // 'OTTO'
}

#endif  // TESTS_TEST_SUPPORT_H
