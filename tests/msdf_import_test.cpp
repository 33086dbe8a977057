// Entry point of the distance-field generator: field sizing from the glyph box,
// outline import into contours of edges, the allocation discipline of a call,
// and its one failure.
//
// The imported edges are not returned by the generator. They are observed
// through the release callback: at the end of a successful call the working
// blocks come back in a fixed order (each contour's edges, the contour list,
// the per-contour distances, the vertex ranges, the windings, the outline and
// finally the clash list), and the recorder below copies every block it is
// handed before releasing it. The edges seen there have been coloured, which
// changes neither their kind nor their points for contours of three or more
// edges.
#define MSDF_IMPLEMENTATION
#include "msdf_c/msdf.h"

#include "test_support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

//-----------------------------------------------------------------------------
// Synthetic fonts: just the tables stb_truetype needs to open a font, report
// glyph boxes and hand out outlines.
//-----------------------------------------------------------------------------

struct Bytes {
    std::vector<uint8_t> d;
    Bytes &u8(unsigned v) {
        d.push_back((uint8_t)v);
        return *this;
    }
    Bytes &u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
    Bytes &s16(int v) { return u16((uint16_t)(int16_t)v); }
    Bytes &u32(uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Bytes &put(const Bytes &b) {
        d.insert(d.end(), b.d.begin(), b.d.end());
        return *this;
    }
    Bytes &pad4() {
        while (d.size() % 4) u8(0);
        return *this;
    }
    size_t size() const { return d.size(); }
};

struct Table {
    const char *tag;
    Bytes data;
};

std::vector<uint8_t> Sfnt(uint32_t version, const std::vector<Table> &tables) {
    Bytes out;
    out.u32(version).u16((unsigned)tables.size()).u16(0).u16(0).u16(0);
    uint32_t offset = (uint32_t)(12 + 16 * tables.size());
    for (const Table &t : tables) {
        for (int i = 0; i < 4; ++i) out.u8((uint8_t)t.tag[i]);
        out.u32(0).u32(offset).u32((uint32_t)t.data.size());
        offset += (uint32_t)((t.data.size() + 3) & ~size_t(3));
    }
    for (const Table &t : tables) out.put(t.data).pad4();
    return out.d;
}

// Ascent 800 and descent -224: a 32-pixel height is a scale of exactly 1/32.
std::vector<Table> MetricTables(int glyph_count) {
    Bytes head;
    for (int i = 0; i < 50; ++i) head.u8(0);
    head.u16(1).u16(0);  // indexToLocFormat 1: 32-bit glyph offsets
    Bytes hhea;
    hhea.u32(0x00010000).s16(800).s16(-224);
    while (hhea.size() < 34) hhea.u8(0);
    hhea.u16(1);  // numberOfHMetrics
    Bytes hmtx;
    hmtx.u16(1000).s16(0);
    Bytes maxp;
    maxp.u32(0x00005000).u16((unsigned)glyph_count);
    // One Unicode subtable (an empty format 6 map): no code point lookups here.
    Bytes cmap;
    cmap.u16(0).u16(1).u16(0).u16(3).u32(12);
    cmap.u16(6).u16(10).u16(0).u16(0).u16(0);
    return {{"cmap", cmap}, {"head", head}, {"hhea", hhea}, {"hmtx", hmtx}, {"maxp", maxp}};
}

struct Pt {
    int x, y;
    bool on;  // on-curve point; an off-curve one is a quadratic control point
};

struct TtGlyph {
    int box[4];  // xMin, yMin, xMax, yMax as stored: need not match the outline
    std::vector<std::vector<Pt>> contours;
    bool empty;  // no glyph data at all: stb_truetype reports no box
};

Bytes EncodeGlyph(const TtGlyph &g) {
    Bytes b;
    if (g.empty) return b;
    b.s16((int)g.contours.size());
    for (int v : g.box) b.s16(v);
    unsigned last = 0;
    std::vector<Pt> pts;
    for (const auto &c : g.contours) {
        pts.insert(pts.end(), c.begin(), c.end());
        last = (unsigned)pts.size() - 1;
        b.u16(last);
    }
    b.u16(0);  // no instructions
    for (const Pt &p : pts) b.u8(p.on ? 1 : 0);  // every coordinate a 16-bit delta
    int prev = 0;
    for (const Pt &p : pts) {
        b.s16(p.x - prev);
        prev = p.x;
    }
    prev = 0;
    for (const Pt &p : pts) {
        b.s16(p.y - prev);
        prev = p.y;
    }
    return b.pad4();
}

std::vector<uint8_t> BuildTrueType(const std::vector<TtGlyph> &glyphs) {
    Bytes glyf, loca;
    for (const TtGlyph &g : glyphs) {
        loca.u32((uint32_t)glyf.size());
        glyf.put(EncodeGlyph(g));
    }
    loca.u32((uint32_t)glyf.size());
    std::vector<Table> tables = MetricTables((int)glyphs.size());
    tables.push_back({"loca", loca});
    tables.push_back({"glyf", glyf});
    return Sfnt(0x00010000, tables);
}

// Type 2 charstrings: every operand as a 16-bit integer.
struct CharString {
    Bytes b;
    CharString &op(std::initializer_list<int> args, int code) {
        for (int a : args) b.u8(28).s16(a);
        b.u8((unsigned)code);
        return *this;
    }
    CharString &rmoveto(int dx, int dy) { return op({dx, dy}, 21); }
    CharString &rlineto(int dx, int dy) { return op({dx, dy}, 5); }
    CharString &rrcurveto(int a, int b, int c, int d, int e, int f) {
        return op({a, b, c, d, e, f}, 8);
    }
    CharString &endchar() { return op({}, 14); }
};

std::vector<uint8_t> BuildCff(const std::vector<CharString> &glyphs) {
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
    for (const CharString &g : glyphs) cff.u16(at += (unsigned)g.b.size());
    for (const CharString &g : glyphs) cff.put(g.b);
    std::vector<Table> tables = MetricTables((int)glyphs.size());
    tables.push_back({"CFF ", cff});
    return Sfnt(0x4F54544F, tables);  // 'OTTO'
}

struct Font {
    std::vector<uint8_t> data;
    stbtt_fontinfo info;
    bool ok = false;
    explicit Font(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
        ok = !data.empty() && stbtt_InitFont(&info, data.data(), 0) != 0;
    }
};

// A clockwise box outline in font units with one corner at (576, 700).
const std::vector<Pt> kBoxOutline = {{64, -32, true}, {64, 704, true}, {576, 700, true},
                                     {576, -32, true}};

enum TtGlyphIndex {
    kEmpty,         // .notdef without data
    kBox31,         // box (64, -32, 576, 704)
    kBox32,         // box (64, -40, 576, 704)
    kRaisedBox,     // box (64, 40, 576, 704)
    kTenUnits,      // box (0, -10, 10, 0)
    kQuadratics,    // three contours starting with quadratics
    kUnitBox,       // box (0, 0, 1, 1)
    kBoxNoOutline,  // a box but no contours
    kFarSliver,     // box (32760, 0, 32767, 0): narrow, flat, far from the origin
    kInvertedBox,   // box (100, 100, 0, 0): both corners swapped
    kTtGlyphCount
};

Font &TrueTypeFixture() {
    static Font font(BuildTrueType({
        {{0, 0, 0, 0}, {}, true},
        {{64, -32, 576, 704}, {kBoxOutline}, false},
        {{64, -40, 576, 704}, {kBoxOutline}, false},
        {{64, 40, 576, 704}, {kBoxOutline}, false},
        {{0, -10, 10, 0}, {{{0, -10, true}, {0, 0, true}, {10, 0, true}, {10, -10, true}}}, false},
        {{0, 0, 3200, 960},
         {
             // Control point on the start point.
             {{0, 0, true}, {0, 0, false}, {0, 640, true}, {640, 640, true}, {640, 0, true}},
             // Control point on the end point.
             {{1280, 0, true}, {1280, 640, false}, {1280, 640, true}, {1920, 640, true},
              {1920, 0, true}},
             // Control point on the chord, a third of the way up.
             {{2560, 0, true}, {2560, 320, false}, {2560, 960, true}, {3200, 960, true},
              {3200, 0, true}},
         },
         false},
        {{0, 0, 1, 1}, {{{0, 0, true}, {0, 1, true}, {1, 1, true}, {1, 0, true}}}, false},
        {{64, -32, 576, 704}, {}, false},
        {{32760, 0, 32767, 0}, {kBoxOutline}, false},
        {{100, 100, 0, 0}, {kBoxOutline}, false},
    }));
    return font;
}

Font &CffFixture() {
    // Glyph 1: a lone move, then a counter-clockwise contour (as CFF outlines
    // run) of a line, a line, a cubic and the closing line:
    //   (0,640) ~~~ cubic ~~~ (640,640)
    //      |                      |
    //   (0,0) ---------------> (640,0)
    static Font font(BuildCff({
        CharString().endchar(),
        CharString()
            .rmoveto(100, 100)
            .rmoveto(-100, -100)
            .rlineto(640, 0)
            .rlineto(0, 640)
            .rrcurveto(-128, 128, -384, 0, -128, -128)
            .endchar(),
    }));
    return font;
}

Font &DejaVu() {
    static Font font(read_bytes(DEJAVU_MONO));
    return font;
}

Font &TexGyre() {
    static Font font(read_bytes(TEXGYRE_CURSOR));
    return font;
}

//-----------------------------------------------------------------------------
// Allocation recorder
//-----------------------------------------------------------------------------

struct Recorder {
    struct Freed {
        const void *ptr;
        bool ours;    // obtained through this recorder's alloc
        size_t size;  // 0 when not ours
        std::vector<unsigned char> bytes;
    };
    std::vector<size_t> alloc_sizes;
    std::map<const void *, size_t> live;
    std::vector<Freed> frees;
    int wrong_ctx = 0;
    size_t limit = 0;  // > 0: a larger request ends the (child) process

    Recorder();
    ~Recorder();
    msdf_AllocCtx Context(bool with_free = true);
};

Recorder *g_recorder = nullptr;
const size_t kHeader = 16;

void *RecordAlloc(size_t size, void *ctx) {
    Recorder *r = g_recorder;
    if (ctx != r) r->wrong_ctx++;
    if (r->limit && size > r->limit) {
        std::fprintf(stderr, "alloc asked for %zu bytes\n", size);
        _exit(2);
    }
    // The block handed out sits behind a header, so that releasing it with
    // the C library's free instead of this callback does not go unnoticed.
    char *p = static_cast<char *>(std::malloc(size + kHeader)) + kHeader;
    r->alloc_sizes.push_back(size);
    r->live[p] = size;
    return p;
}

void RecordFree(void *ptr, void *ctx) {
    Recorder *r = g_recorder;
    if (ctx != r) r->wrong_ctx++;
    Recorder::Freed f{ptr, false, 0, {}};
    auto it = r->live.find(ptr);
    if (it != r->live.end()) {
        f.ours = true;
        f.size = it->second;
        const unsigned char *b = static_cast<const unsigned char *>(ptr);
        f.bytes.assign(b, b + it->second);
        r->live.erase(it);
        std::free(static_cast<char *>(ptr) - kHeader);
    } else {
        std::free(ptr);  // the outline, from the font library's malloc
    }
    r->frees.push_back(std::move(f));
}

Recorder::Recorder() { g_recorder = this; }

Recorder::~Recorder() {
    for (auto &b : live) std::free(static_cast<char *>(const_cast<void *>(b.first)) - kHeader);
    g_recorder = nullptr;
}

msdf_AllocCtx Recorder::Context(bool with_free) {
    return msdf_AllocCtx{RecordAlloc, with_free ? RecordFree : nullptr, this};
}

const float kRange = 2.0f / 32.0f;

msdf_Result Sentinel() {
    msdf_Result r;
    std::memset(&r, 0x5A, sizeof r);
    return r;
}

int Generate(Font &font, int glyph, float scale, uint32_t border, Recorder &rec,
             msdf_Result *result, bool with_free = true) {
    msdf_AllocCtx ctx = rec.Context(with_free);
    return msdf_genGlyph(result, &font.info, glyph, border, scale, kRange, &ctx);
}

// After a successful call only the field is live, and it is the result.
::testing::AssertionResult OnlyFieldLive(const Recorder &rec, const msdf_Result &r) {
    if (rec.wrong_ctx) return ::testing::AssertionFailure() << rec.wrong_ctx << " calls with another ctx";
    if (rec.live.size() != 1)
        return ::testing::AssertionFailure() << rec.live.size() << " blocks live, expected 1";
    auto it = rec.live.begin();
    if (it->first != r.rgb) return ::testing::AssertionFailure() << "the live block is not rgb";
    size_t expected = (size_t)r.width * r.height * 3 * sizeof(float);
    if (it->second != expected)
        return ::testing::AssertionFailure() << "field of " << it->second << " bytes, expected "
                                             << expected;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult Untouched(const msdf_Result &r) {
    msdf_Result s = Sentinel();
    if (std::memcmp(&s, &r, sizeof r) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "result was written";
}

typedef std::vector<std::vector<msdf_EdgeSegment>> Shape;

struct Release {
    Shape contours;
    std::vector<size_t> edge_block_sizes;
};

// Reads the edges back from the release sequence that ends a successful call.
::testing::AssertionResult ReadRelease(const Recorder &rec, Release *out) {
    const auto &f = rec.frees;
    const size_t n = f.size();
    if (n < 6) return ::testing::AssertionFailure() << "only " << n << " blocks released";
    const auto &windings = f[n - 3], &indices = f[n - 4], &sd = f[n - 5], &data = f[n - 6];
    if (!f[n - 1].ours) return ::testing::AssertionFailure() << "last release is not the clash list";
    if (f[n - 2].ours || !f[n - 2].ptr)
        return ::testing::AssertionFailure() << "second to last release is not the outline";
    if (!windings.ours || windings.size % sizeof(int))
        return ::testing::AssertionFailure() << "no winding block before the outline";
    const size_t count = windings.size / sizeof(int);
    if (!indices.ours || indices.size != count * sizeof(msdf_Indices) || !sd.ours ||
        sd.size != count * sizeof(msdf_MultiDistance) || !data.ours ||
        data.size != count * sizeof(msdf_Contour) || n < 6 + count)
        return ::testing::AssertionFailure()
               << "contour data, distances, ranges, windings not released in order for " << count
               << " contours";
    std::vector<msdf_Contour> contours(count);
    std::memcpy(contours.data(), data.bytes.data(), data.size);
    out->contours.assign(count, {});
    out->edge_block_sizes.assign(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const auto &e = f[n - 6 - count + i];
        if (!e.ours || e.ptr != contours[i].edges ||
            e.size < contours[i].edge_count * sizeof(msdf_EdgeSegment))
            return ::testing::AssertionFailure() << "edges of contour " << i << " not released in turn";
        out->contours[i].resize(contours[i].edge_count);
        if (contours[i].edge_count)
            std::memcpy(out->contours[i].data(), e.bytes.data(),
                        contours[i].edge_count * sizeof(msdf_EdgeSegment));
        out->edge_block_sizes[i] = e.size;
    }
    return ::testing::AssertionSuccess();
}

//-----------------------------------------------------------------------------
// Expected shapes
//-----------------------------------------------------------------------------

msdf_EdgeSegment Edge(int type, std::initializer_list<std::pair<float, float>> pts) {
    msdf_EdgeSegment e;
    std::memset(&e, 0, sizeof e);
    e.type = type;
    int i = 0;
    for (const auto &p : pts) {
        e.p[i][0] = p.first;
        e.p[i][1] = p.second;
        ++i;
    }
    return e;
}

std::string Describe(const msdf_EdgeSegment &e) {
    std::ostringstream os;
    os.precision(9);
    os << "type " << e.type << ":";
    for (int i = 0; i < e.type && i < 4; ++i) os << " (" << e.p[i][0] << ", " << e.p[i][1] << ")";
    return os.str();
}

bool SameEdge(const msdf_EdgeSegment &a, const msdf_EdgeSegment &b) {
    if (a.type != b.type) return false;
    for (int i = 0; i < a.type && i < 4; ++i)
        if (a.p[i][0] != b.p[i][0] || a.p[i][1] != b.p[i][1]) return false;
    return true;
}

// Kinds and used control points, exactly; colours are not compared.
void ExpectShape(const Shape &expected, const Shape &actual) {
    ASSERT_EQ(expected.size(), actual.size()) << "contour count";
    for (size_t c = 0; c < expected.size(); ++c) {
        SCOPED_TRACE(::testing::Message() << "contour " << c);
        ASSERT_EQ(expected[c].size(), actual[c].size()) << "edge count";
        for (size_t i = 0; i < expected[c].size(); ++i)
            EXPECT_TRUE(SameEdge(expected[c][i], actual[c][i]))
                << "edge " << i << ": " << Describe(actual[c][i]) << ", expected "
                << Describe(expected[c][i]);
    }
}

// The outline as the import is meant to turn it into edges, from the font
// library's own vertex list: font units / 64, quadratic controls that sit
// on an end point moved to the middle of the chord.
Shape ImportVertices(const stbtt_vertex *v, int n) {
    Shape shape;
    msdf_Vec2 pen = {0, 0};
    auto unit = [](short c) { return (float)((double)c / 64.0); };
    for (int i = 0; i < n; ++i) {
        msdf_Vec2 p = {unit(v[i].x), unit(v[i].y)};
        if (v[i].type == STBTT_vmove) {
            shape.emplace_back();
        } else if (v[i].type == STBTT_vline) {
            shape.back().push_back(Edge(2, {{pen[0], pen[1]}, {p[0], p[1]}}));
        } else if (v[i].type == STBTT_vcurve) {
            msdf_EdgeSegment e =
                Edge(3, {{pen[0], pen[1]}, {unit(v[i].cx), unit(v[i].cy)}, {p[0], p[1]}});
            if ((e.p[0][0] == e.p[1][0] && e.p[0][1] == e.p[1][1]) ||
                (e.p[1][0] == e.p[2][0] && e.p[1][1] == e.p[2][1])) {
                e.p[1][0] = 0.5f * (e.p[0][0] + e.p[2][0]);
                e.p[1][1] = 0.5f * (e.p[0][1] + e.p[2][1]);
            }
            shape.back().push_back(e);
        } else if (v[i].type == STBTT_vcubic) {
            shape.back().push_back(Edge(4, {{pen[0], pen[1]},
                                            {unit(v[i].cx), unit(v[i].cy)},
                                            {unit(v[i].cx1), unit(v[i].cy1)},
                                            {p[0], p[1]}}));
        } else {
            continue;
        }
        pen[0] = p[0];
        pen[1] = p[1];
    }
    return shape;
}

Shape ImportGlyph(Font &font, int glyph) {
    stbtt_vertex *v = nullptr;
    int n = stbtt_GetGlyphShape(&font.info, glyph, &v);
    Shape s = ImportVertices(v, n);
    stbtt_FreeShape(&font.info, v);
    return s;
}

Shape Reversed(const Shape &shape) {
    Shape out;
    for (const auto &c : shape) {
        out.emplace_back();
        for (auto e = c.rbegin(); e != c.rend(); ++e) {
            msdf_EdgeSegment r = *e;
            for (int i = 0; i < e->type; ++i) {
                r.p[i][0] = e->p[e->type - 1 - i][0];
                r.p[i][1] = e->p[e->type - 1 - i][1];
            }
            out.back().push_back(r);
        }
    }
    return out;
}

// Twice the area enclosed by the edges' start points, positive when the
// contour runs clockwise with y up (the sum of (b.x - a.x) (a.y + b.y)).
double ClockwiseArea(const std::vector<msdf_EdgeSegment> &edges) {
    double total = 0;
    for (size_t i = 0; i < edges.size(); ++i) {
        const float *a = edges[i].p[0], *b = edges[(i + 1) % edges.size()].p[0];
        total += ((double)b[0] - a[0]) * ((double)a[1] + b[1]);
    }
    return total;
}

// Runs body in a child process (it must exit there) and expects status 0.
[[noreturn]] void RunChild(const std::function<std::string()> &body) {
    std::string why = body();
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    std::fflush(stderr);
    _exit(why.empty() ? 0 : 1);
}

//-----------------------------------------------------------------------------
// Sizing
//-----------------------------------------------------------------------------

TEST(GenGlyphSizing, FieldSizeAndOffsetFromTheBox) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    // In double, 10 * 0.1f is 1.0000000149 and would ceil to 2; the product
    // in single precision is exactly 1.
    ASSERT_EQ(2.0, std::ceil(10.0 * (double)0.1f));
    ASSERT_EQ(1.0f, std::ceil(10.0f * 0.1f));
    static const struct {
        const char *description;
        int glyph;
        float scale;
        uint32_t border;
        int width, height, yOffset;
    } cases[] = {
        // 512 x 736 units at 1/32: 16 x 23 pixels plus 4 on every side;
        // bottom -32 / 32 = -1, minus the border.
        {"24 x 31 field", kBox31, 1.0f / 32, 4, 24, 31, -5},
        // 744 / 32 = 23.25 ceils to 24; -40 / 32 = -1.25 truncates to -1.
        {"bottom at -1.25 pixels", kBox32, 1.0f / 32, 4, 24, 32, -5},
        {"no border: the ceiled scaled box", kBox31, 1.0f / 32, 0, 16, 23, -1},
        // 664 / 32 = 20.75 ceils to 21; 40 / 32 = 1.25 truncates to 1.
        {"box above the baseline", kRaisedBox, 1.0f / 32, 4, 24, 29, -3},
        {"single-precision products", kTenUnits, 0.1f, 4, 9, 9, -5},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        Recorder rec;
        msdf_Result r = Sentinel();
        ASSERT_EQ(1, Generate(TrueTypeFixture(), c.glyph, c.scale, c.border, rec, &r));
        EXPECT_EQ(c.glyph, r.glyphIdx);
        EXPECT_EQ(c.width, r.width);
        EXPECT_EQ(c.height, r.height);
        EXPECT_EQ(c.yOffset, r.yOffset);
        msdf_Result s = Sentinel();
        EXPECT_EQ(s.left_bearing, r.left_bearing);
        EXPECT_EQ(s.advance, r.advance);
        EXPECT_TRUE(OnlyFieldLive(rec, r));
    }
}

TEST(GenGlyphSizing, DejaVuLettersSizedFromTheirBoxes) {
    Font &font = DejaVu();
    ASSERT_TRUE(font.ok) << DEJAVU_MONO;
    const float scale = stbtt_ScaleForPixelHeight(&font.info, 32);
    const uint32_t border = 4;
    for (int cp : {'a', 'g', 'M', 'o'}) {
        SCOPED_TRACE(::testing::Message() << "'" << (char)cp << "'");
        int glyph = stbtt_FindGlyphIndex(&font.info, cp);
        int x0, y0, x1, y1;
        ASSERT_TRUE(stbtt_GetGlyphBox(&font.info, glyph, &x0, &y0, &x1, &y1));
        int w = (int)(std::ceil((float)(x1 - x0) * scale) + 2.0f * (float)border);
        int h = (int)(std::ceil((float)(y1 - y0) * scale) + 2.0f * (float)border);
        int y_offset = (int)((float)y0 * scale) - (int)border;
        Recorder rec;
        msdf_Result r = Sentinel();
        ASSERT_EQ(1, Generate(font, glyph, scale, border, rec, &r));
        EXPECT_EQ(glyph, r.glyphIdx);
        EXPECT_EQ(w, r.width);
        EXPECT_EQ(h, r.height);
        EXPECT_EQ(y_offset, r.yOffset);
        EXPECT_TRUE(OnlyFieldLive(rec, r));
    }
}

//-----------------------------------------------------------------------------
// Memory
//-----------------------------------------------------------------------------

TEST(GenGlyphMemory, BlocksOfOneCallInOrder) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    Recorder rec;
    msdf_Result r = Sentinel();
    ASSERT_EQ(1, Generate(TrueTypeFixture(), kBox31, 1.0f / 32, 4, rec, &r));
    ASSERT_TRUE(OnlyFieldLive(rec, r));
    // One contour of five vertices (move, three lines, the closing line),
    // four corners, a 24 x 31 field.
    const size_t pixels = 24 * 31;
    const std::vector<size_t> allocs = {
        pixels * 3 * sizeof(float),    // the field
        1 * sizeof(msdf_Indices),      // vertex ranges
        1 * sizeof(msdf_Contour),      // contours
        5 * sizeof(msdf_EdgeSegment),  // one slot per vertex
        4 * sizeof(int),               // corner list: one per edge
        1 * sizeof(int),               // windings
        1 * sizeof(msdf_MultiDistance),
        pixels * sizeof(msdf_Clash),
    };
    EXPECT_EQ(allocs, rec.alloc_sizes);
    const std::vector<size_t> frees = {
        4 * sizeof(int),
        5 * sizeof(msdf_EdgeSegment),
        1 * sizeof(msdf_Contour),
        1 * sizeof(msdf_MultiDistance),
        1 * sizeof(msdf_Indices),
        1 * sizeof(int),
        0,  // the outline, from the font library
        pixels * sizeof(msdf_Clash),
    };
    std::vector<size_t> freed;
    for (const auto &f : rec.frees) freed.push_back(f.ours ? f.size : 0);
    EXPECT_EQ(frees, freed);
    ASSERT_EQ(frees.size(), rec.frees.size());
    EXPECT_FALSE(rec.frees[6].ours);
    EXPECT_NE(nullptr, rec.frees[6].ptr);
}

TEST(GenGlyphMemory, NullFreeReleasesNothing) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    // The outline that the font library allocates is then never released; the
    // child exits without the leak check that would report it.
    EXPECT_EXIT(RunChild([]() -> std::string {
                    Recorder rec;
                    msdf_Result r = Sentinel();
                    if (Generate(TrueTypeFixture(), kBox31, 1.0f / 32, 4, rec, &r, false) != 1)
                        return "a glyph with outline failed";
                    if (r.width != 24 || r.height != 31 || r.yOffset != -5 || r.glyphIdx != kBox31)
                        return "result not filled";
                    if (rec.live.size() != rec.alloc_sizes.size() || rec.live.size() != 8)
                        return "expected 8 blocks, all still live";
                    if (!rec.live.count(r.rgb)) return "rgb is not one of the blocks";
                    msdf_Result f = Sentinel();
                    if (Generate(TrueTypeFixture(), kBoxNoOutline, 1.0f / 32, 4, rec, &f, false) != 0)
                        return "a glyph without outline succeeded";
                    if (!Untouched(f)) return "failed call wrote the result";
                    if (rec.wrong_ctx) return "ctx not passed through";
                    // ~Recorder releases every block; one that the generator had
                    // already handed to the C library would fail there.
                    return "";
                }),
                ::testing::ExitedWithCode(0), "");
}

TEST(GenGlyphMemory, DefaultCallbacks) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    msdf_Result r = Sentinel();
    ASSERT_EQ(1, msdf_genGlyph(&r, &TrueTypeFixture().info, kBox31, 4, 1.0f / 32, kRange, nullptr));
    EXPECT_EQ(24, r.width);
    EXPECT_EQ(31, r.height);
    EXPECT_EQ(-5, r.yOffset);
    std::free(r.rgb);  // the defaults are the C heap

    msdf_Result f = Sentinel();
    EXPECT_EQ(0, msdf_genGlyph(&f, &TrueTypeFixture().info, kBoxNoOutline, 4, 1.0f / 32, kRange,
                               nullptr));
    EXPECT_TRUE(Untouched(f));
}

//-----------------------------------------------------------------------------
// Failure
//-----------------------------------------------------------------------------

TEST(GenGlyphFailure, GlyphWithoutOutline) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    ASSERT_TRUE(CffFixture().ok);
    ASSERT_TRUE(DejaVu().ok);
    int space = stbtt_FindGlyphIndex(&DejaVu().info, ' ');
    const struct {
        const char *description;
        Font &font;
        int glyph;
    } cases[] = {
        {"no glyph data: the box query fails", TrueTypeFixture(), kEmpty},
        {"index past the glyph count", TrueTypeFixture(), kTtGlyphCount + 3},
        {"a box but no contours", TrueTypeFixture(), kBoxNoOutline},
        {"empty charstring", CffFixture(), 0},
        {"DejaVu Sans Mono space", DejaVu(), space},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        Recorder rec;
        msdf_Result r = Sentinel();
        EXPECT_EQ(0, Generate(c.font, c.glyph, 1.0f / 32, 4, rec, &r));
        EXPECT_TRUE(Untouched(r));
        EXPECT_TRUE(rec.live.empty()) << rec.live.size() << " blocks kept";
        EXPECT_EQ(0, rec.wrong_ctx);
    }
}

TEST(GenGlyphFailure, FieldTooLargeForIntIsRefused) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    ASSERT_TRUE(DejaVu().ok);
    const struct {
        const char *description;
        Font &font;
        int glyph;
        float scale;
        uint32_t border;
    } cases[] = {
        // 26755 x 26755 x 3 = 2147490075, just past INT_MAX (2147483647).
        {"a unit box at 26755 pixels per unit", TrueTypeFixture(), kUnitBox, 26755.0f, 0},
        {"a letter at 1e4 pixels per unit", DejaVu(), stbtt_FindGlyphIndex(&DejaVu().info, 'a'),
         1e4f, 4},
        // A small field (458852 x 2) whose left edge is at pixel 32760 * 65550 - 1
        // = 2147417999: its last column would lie past INT_MAX.
        {"sample columns past INT_MAX", TrueTypeFixture(), kFarSliver, 65550.0f, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        // In a child, so that an attempt to obtain the field ends there.
        EXPECT_EXIT(RunChild([&c]() -> std::string {
                        Recorder rec;
                        rec.limit = size_t(1) << 30;
                        msdf_Result r = Sentinel();
                        if (Generate(c.font, c.glyph, c.scale, c.border, rec, &r) != 0)
                            return "an oversized field was accepted";
                        if (!Untouched(r)) return "refused call wrote the result";
                        if (!rec.live.empty()) return "refused call kept a block";
                        return "";
                    }),
                    ::testing::ExitedWithCode(0), "");
    }
}

// Swapped corners give a negative width and height whose product is a
// positive count: a field with negative sides is refused like an oversized
// one, with nothing allocated and kept.
TEST(GenGlyphFailure, BoxInvertedOnBothAxesIsRefused) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    Recorder rec;
    msdf_Result r = Sentinel();
    // ceil(-100 / 32) = -3 on both axes, no border.
    EXPECT_EQ(0, Generate(TrueTypeFixture(), kInvertedBox, 1.0f / 32, 0, rec, &r));
    EXPECT_EQ(0u, rec.live.size());
}

//-----------------------------------------------------------------------------
// Import
//-----------------------------------------------------------------------------

TEST(Import, ShapeUnitsWithoutFlipOrShift) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    Recorder rec;
    msdf_Result r = Sentinel();
    ASSERT_EQ(1, Generate(TrueTypeFixture(), kBox31, 1.0f / 32, 4, rec, &r));
    Release rel;
    ASSERT_TRUE(ReadRelease(rec, &rel));
    // Font units / 64: (576, 700) is (9, 10.9375), y still up.
    ExpectShape({{Edge(2, {{1, -0.5f}, {1, 11}}), Edge(2, {{1, 11}, {9, 10.9375f}}),
                  Edge(2, {{9, 10.9375f}, {9, -0.5f}}), Edge(2, {{9, -0.5f}, {1, -0.5f}})}},
                rel.contours);
    EXPECT_EQ(std::vector<size_t>{5 * sizeof(msdf_EdgeSegment)}, rel.edge_block_sizes);
}

TEST(Import, QuadraticControlsAndContourStarts) {
    ASSERT_TRUE(TrueTypeFixture().ok);
    Recorder rec;
    msdf_Result r = Sentinel();
    ASSERT_EQ(1, Generate(TrueTypeFixture(), kQuadratics, 1.0f / 32, 4, rec, &r));
    Release rel;
    ASSERT_TRUE(ReadRelease(rec, &rel));
    // Each contour starts at its own move point, not where the pen was left by
    // the contour before (its start, after the closing line).
    ExpectShape(
        {
            // Control (0, 0) on the start point: moved to the chord's middle.
            {Edge(3, {{0, 0}, {0, 5}, {0, 10}}), Edge(2, {{0, 10}, {10, 10}}),
             Edge(2, {{10, 10}, {10, 0}}), Edge(2, {{10, 0}, {0, 0}})},
            // Control (20, 10) on the end point: likewise.
            {Edge(3, {{20, 0}, {20, 5}, {20, 10}}), Edge(2, {{20, 10}, {30, 10}}),
             Edge(2, {{30, 10}, {30, 0}}), Edge(2, {{30, 0}, {20, 0}})},
            // Control (40, 5) on the chord but on neither end: kept (the
            // middle would be (40, 7.5)).
            {Edge(3, {{40, 0}, {40, 5}, {40, 15}}), Edge(2, {{40, 15}, {50, 15}}),
             Edge(2, {{50, 15}, {50, 0}}), Edge(2, {{50, 0}, {40, 0}})},
        },
        rel.contours);
}

TEST(Import, CffContoursReversedAndLoneMoveKept) {
    ASSERT_TRUE(CffFixture().ok);
    Recorder rec;
    msdf_Result r = Sentinel();
    ASSERT_EQ(1, Generate(CffFixture(), 1, 1.0f / 32, 4, rec, &r));
    Release rel;
    ASSERT_TRUE(ReadRelease(rec, &rel));
    // The lone move stays as a contour without edges. The second contour,
    // drawn counter-clockwise from its own move point (0, 0), comes back
    // clockwise: the last edge first, each edge's points in reverse order.
    ExpectShape({{},
                 {Edge(2, {{0, 0}, {0, 10}}), Edge(4, {{0, 10}, {2, 12}, {8, 12}, {10, 10}}),
                  Edge(2, {{10, 10}, {10, 0}}), Edge(2, {{10, 0}, {0, 0}})}},
                rel.contours);
    EXPECT_EQ((std::vector<size_t>{1 * sizeof(msdf_EdgeSegment), 5 * sizeof(msdf_EdgeSegment)}),
              rel.edge_block_sizes);
}

TEST(ReverseContours, EdgesAndTheirPointsReversed) {
    const msdf_Vec2 a = {0, 0}, b = {1, 0}, c = {2, 1}, d = {3, 0}, e = {4, 2}, f = {5, -1},
                    g = {6, 0};
    std::vector<msdf_EdgeSegment> mixed = {
        Edge(2, {{a[0], a[1]}, {b[0], b[1]}}),
        Edge(3, {{b[0], b[1]}, {c[0], c[1]}, {d[0], d[1]}}),
        Edge(4, {{d[0], d[1]}, {e[0], e[1]}, {f[0], f[1]}, {g[0], g[1]}}),
    };
    mixed[0].color = msdf_edgeColor_red;
    mixed[1].color = msdf_edgeColor_green;
    mixed[2].color = msdf_edgeColor_blue;
    std::vector<msdf_EdgeSegment> pair = {
        Edge(2, {{0, 0}, {1, 0}}),
        Edge(3, {{1, 0}, {1, 1}, {0, 0}}),
    };
    pair[0].color = msdf_edgeColor_cyan;
    pair[1].color = msdf_edgeColor_yellow;
    msdf_Contour contours[3] = {{mixed.data(), mixed.size()}, {nullptr, 0}, {pair.data(), pair.size()}};
    msdf__reverseContours(contours, 3);

    EXPECT_EQ(mixed.data(), contours[0].edges);
    ASSERT_EQ(3u, contours[0].edge_count);
    EXPECT_EQ(0u, contours[1].edge_count);
    ASSERT_EQ(2u, contours[2].edge_count);
    ExpectShape({{Edge(4, {{g[0], g[1]}, {f[0], f[1]}, {e[0], e[1]}, {d[0], d[1]}}),
                  Edge(3, {{d[0], d[1]}, {c[0], c[1]}, {b[0], b[1]}}),
                  Edge(2, {{b[0], b[1]}, {a[0], a[1]}})},
                 {Edge(3, {{0, 0}, {1, 1}, {1, 0}}), Edge(2, {{1, 0}, {0, 0}})}},
                {mixed, pair});
    // Colours travel with their edges.
    EXPECT_EQ(msdf_edgeColor_blue, mixed[0].color);
    EXPECT_EQ(msdf_edgeColor_green, mixed[1].color);
    EXPECT_EQ(msdf_edgeColor_red, mixed[2].color);
    EXPECT_EQ(msdf_edgeColor_yellow, pair[0].color);
    EXPECT_EQ(msdf_edgeColor_cyan, pair[1].color);
}

// Edges of a real glyph as the generator released them.
Shape GeneratedShape(Font &font, int glyph) {
    Recorder rec;
    msdf_Result r = Sentinel();
    if (Generate(font, glyph, stbtt_ScaleForPixelHeight(&font.info, 32), 4, rec, &r) != 1) {
        ADD_FAILURE() << "glyph " << glyph << " not generated";
        return {};
    }
    Release rel;
    ::testing::AssertionResult read = ReadRelease(rec, &rel);
    EXPECT_TRUE(read);
    return rel.contours;
}

TEST(ImportFonts, TrueTypeOutlinesKeepTheirOrder) {
    Font &font = DejaVu();
    ASSERT_TRUE(font.ok);
    for (int cp : {'o', 'a', 'M'}) {
        SCOPED_TRACE(::testing::Message() << "'" << (char)cp << "'");
        int glyph = stbtt_FindGlyphIndex(&font.info, cp);
        ExpectShape(ImportGlyph(font, glyph), GeneratedShape(font, glyph));
    }
}

TEST(ImportFonts, CffOutlinesAreReversedCubics) {
    Font &font = TexGyre();
    ASSERT_TRUE(font.ok) << TEXGYRE_CURSOR;
    ASSERT_GT(font.info.cff.size, 0);
    for (int cp : {'o', 'a', 'M'}) {
        SCOPED_TRACE(::testing::Message() << "'" << (char)cp << "'");
        int glyph = stbtt_FindGlyphIndex(&font.info, cp);
        Shape shape = GeneratedShape(font, glyph);
        int cubics = 0;
        for (const auto &c : shape)
            for (const auto &e : c) cubics += e.type == 4;
        EXPECT_GT(cubics, 0);
        ExpectShape(Reversed(ImportGlyph(font, glyph)), shape);
    }
}

TEST(ImportFonts, OuterContoursRunClockwiseInBothFonts) {
    for (Font *font : {&DejaVu(), &TexGyre()}) {
        ASSERT_TRUE(font->ok);
        SCOPED_TRACE(font->info.cff.size ? "TeX Gyre Cursor" : "DejaVu Sans Mono");
        {
            SCOPED_TRACE("'l'");
            Shape l = GeneratedShape(*font, stbtt_FindGlyphIndex(&font->info, 'l'));
            ASSERT_EQ(1u, l.size());
            EXPECT_GT(ClockwiseArea(l[0]), 0);
        }
        {
            SCOPED_TRACE("'o': outer clockwise, counter counter-clockwise");
            Shape o = GeneratedShape(*font, stbtt_FindGlyphIndex(&font->info, 'o'));
            ASSERT_EQ(2u, o.size());
            double a0 = ClockwiseArea(o[0]), a1 = ClockwiseArea(o[1]);
            double outer = std::fabs(a0) > std::fabs(a1) ? a0 : a1;
            double inner = std::fabs(a0) > std::fabs(a1) ? a1 : a0;
            EXPECT_GT(outer, 0);
            EXPECT_LT(inner, 0);
        }
    }
}

TEST(ImportFonts, QuadraticControlOnAnEndPointBecomesTheMidpoint) {
    Font &font = DejaVu();
    ASSERT_TRUE(font.ok);
    // The first glyph with such a quadratic (between two distinct end points)
    // whose contours all have three or more edges, so that colouring leaves
    // them as they were imported.
    int glyph = -1;
    size_t contour = 0, edge = 0;
    int start[2] = {0, 0}, control[2] = {0, 0}, end[2] = {0, 0};
    for (int g = 0; g < font.info.numGlyphs && glyph < 0; ++g) {
        stbtt_vertex *v = nullptr;
        int n = stbtt_GetGlyphShape(&font.info, g, &v);
        bool all_long = true, found = false;
        int first = 0, c = -1, e = 0;
        for (int i = 0; i <= n; ++i) {
            if (i == n || v[i].type == STBTT_vmove) {
                if (i > 0 && i - first < 4) all_long = false;  // move + at least 3 edges
                first = i;
                ++c;
                e = 0;
                continue;
            }
            const stbtt_vertex &p = v[i - 1], &q = v[i];
            bool on_start = q.cx == p.x && q.cy == p.y, on_end = q.cx == q.x && q.cy == q.y;
            if (!found && q.type == STBTT_vcurve && (on_start || on_end) &&
                (p.x != q.x || p.y != q.y)) {
                found = true;
                contour = (size_t)c;
                edge = (size_t)e;
                start[0] = p.x, start[1] = p.y;
                control[0] = q.cx, control[1] = q.cy;
                end[0] = q.x, end[1] = q.y;
            }
            ++e;
        }
        stbtt_FreeShape(&font.info, v);
        if (found && all_long) glyph = g;
    }
    ASSERT_GE(glyph, 0) << "no such glyph in " << DEJAVU_MONO;
    SCOPED_TRACE(::testing::Message() << "glyph " << glyph);
    Shape shape = GeneratedShape(font, glyph);
    ExpectShape(ImportGlyph(font, glyph), shape);
    ASSERT_LT(contour, shape.size());
    ASSERT_LT(edge, shape[contour].size());
    const msdf_EdgeSegment &q = shape[contour][edge];
    ASSERT_EQ(3, q.type);
    auto unit = [](int c) { return (float)((double)c / 64.0); };
    EXPECT_EQ(0.5f * (unit(start[0]) + unit(end[0])), q.p[1][0]);
    EXPECT_EQ(0.5f * (unit(start[1]) + unit(end[1])), q.p[1][1]);
    EXPECT_FALSE(q.p[1][0] == unit(control[0]) && q.p[1][1] == unit(control[1]))
        << "the font's control point was kept";
}

}  // namespace
