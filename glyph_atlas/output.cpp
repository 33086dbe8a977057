// output.cpp - PNG encoding and all-or-nothing file writes.
//
// The PNG is written here rather than by stb_image_write, which compresses on
// one thread: a CJK atlas is 48 MB of texels. Bands of rows are filtered and
// deflated in parallel with zlib and joined into one stream. Both images of
// the tool, the atlas and a rendered text, are written here.
#include "output.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iterator>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "parallel.h"

namespace {

// Filtered image bytes per independently compressed band. Fixed, so that the
// file does not depend on how many threads compress it.
constexpr size_t band_bytes = 1 << 18;

// Largest IDAT chunk written; the format allows 2^31 - 1.
constexpr size_t idat_max = 1 << 20;

enum png_filter {
    filter_none,
    filter_sub,
    filter_up,
    filter_average,
    filter_paeth,
    filter_count
};

}  // namespace

static void put_be32(std::string *out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        *out += (char)(unsigned char)(v >> shift);
}

static void put_chunk(std::string *out, const char *type, const unsigned char *data, size_t size)
{
    put_be32(out, (uint32_t)size);
    const size_t start = out->size();
    out->append(type, 4);
    out->append(reinterpret_cast<const char *>(data), size);
    const uLong crc =
        crc32(0L, reinterpret_cast<const Bytef *>(out->data() + start), (uInt)(size + 4));
    put_be32(out, (uint32_t)crc);
}

static unsigned char paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return (unsigned char)a;
    return (unsigned char)(pb <= pc ? b : c);
}

// One row with its filter byte: of the five filters, the one whose bytes,
// read as signed, have the smallest sum of magnitudes (the usual choice,
// cheap and good on smooth images); ties go to the lower filter type.
static void filter_row(const unsigned char *row, const unsigned char *above, size_t stride,
                       size_t bpp, std::vector<unsigned char> *scratch, std::string *out)
{
    scratch->resize(stride * filter_count);
    unsigned long best_sum = ~0ul;
    int best = filter_none;
    for (int f = filter_none; f < filter_count; f++) {
        unsigned char *dst = scratch->data() + stride * (size_t)f;
        unsigned long sum = 0;
        for (size_t i = 0; i < stride; i++) {
            const int a = i >= bpp ? row[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= bpp ? above[i - bpp] : 0;
            int pred = 0;
            switch (f) {
            case filter_sub: pred = a; break;
            case filter_up: pred = b; break;
            case filter_average: pred = (a + b) / 2; break;
            case filter_paeth: pred = paeth(a, b, c); break;
            default: break;
            }
            dst[i] = (unsigned char)(row[i] - pred);
            sum += (unsigned long)std::abs((int)(signed char)dst[i]);
        }
        if (sum < best_sum) {
            best_sum = sum;
            best = f;
        }
    }
    *out += (char)best;
    out->append(reinterpret_cast<const char *>(scratch->data() + stride * (size_t)best), stride);
}

// Raw deflate of one band. Every band but the last ends on a byte boundary
// without the final-block bit, so that the bands join into one stream.
static bool deflate_band(const std::string &in, bool last, std::string *out)
{
    z_stream z;
    std::memset(&z, 0, sizeof z);
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    out->resize(deflateBound(&z, (uLong)in.size()) + 16);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
    z.avail_in = (uInt)in.size();
    z.next_out = reinterpret_cast<Bytef *>(&(*out)[0]);
    z.avail_out = (uInt)out->size();
    const int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    const bool ok = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    out->resize(z.total_out);
    deflateEnd(&z);
    return ok;
}

std::string output_png(const std::vector<unsigned char> &pixels, int width, int height,
                       int channels, int threads)
{
    // PNG colour types 0 (grey), 2 (RGB) and 6 (RGBA).
    if (channels != 1 && channels != 3 && channels != 4)
        return "";
    const size_t bpp = (size_t)channels;
    if (width <= 0 || height <= 0 || pixels.size() != (size_t)width * (size_t)height * bpp)
        return "";
    const size_t stride = (size_t)width * bpp;
    const size_t rows = (size_t)height;
    const size_t band_rows = std::max<size_t>(1, band_bytes / (stride + 1));
    const size_t bands = (rows + band_rows - 1) / band_rows;

    // Filter and compress the bands in parallel; each keeps its own checksum.
    std::vector<std::string> packed(bands);
    std::vector<uLong> adler(bands);
    std::vector<size_t> raw_size(bands);
    std::vector<char> ok(bands, 0);
    parallel_for(bands, threads, nullptr, [&](size_t b) {
        std::string raw;
        std::vector<unsigned char> scratch;
        const size_t end = std::min(rows, (b + 1) * band_rows);
        for (size_t y = b * band_rows; y < end; y++)
            filter_row(&pixels[y * stride], y > 0 ? &pixels[(y - 1) * stride] : nullptr, stride,
                       bpp, &scratch, &raw);
        adler[b] = adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(raw.data()),
                           (uInt)raw.size());
        raw_size[b] = raw.size();
        ok[b] = deflate_band(raw, b + 1 == bands, &packed[b]);
    });

    // The zlib stream: header, the bands, the checksum of all filtered bytes.
    std::string stream = "\x78\x9C";
    uLong sum = adler[0];
    for (size_t b = 0; b < bands; b++) {
        if (!ok[b])
            return "";
        if (b > 0)
            sum = adler32_combine(sum, adler[b], (z_off_t)raw_size[b]);
        stream += packed[b];
        std::string().swap(packed[b]);
    }
    put_be32(&stream, (uint32_t)sum);

    std::string png(reinterpret_cast<const char *>(output_png_signature),
                    sizeof output_png_signature);
    std::string ihdr;
    put_be32(&ihdr, (uint32_t)width);
    put_be32(&ihdr, (uint32_t)height);
    ihdr += (char)8;                        // bits per channel
    ihdr += (char)(channels == 4 ? 6 : channels == 3 ? 2 : 0);  // RGBA, RGB or grey
    ihdr += std::string(3, '\0');           // deflate, adaptive filters, no interlace
    put_chunk(&png, "IHDR", reinterpret_cast<const unsigned char *>(ihdr.data()), ihdr.size());
    for (size_t at = 0; at < stream.size(); at += idat_max)
        put_chunk(&png, "IDAT", reinterpret_cast<const unsigned char *>(stream.data()) + at,
                  std::min(idat_max, stream.size() - at));
    put_chunk(&png, "IEND", nullptr, 0);
    return png;
}

// Writes all of bytes to fd; false with errno set on failure.
static bool write_fully(int fd, const std::string &bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += (size_t)n;
    }
    return true;
}

namespace {

// The temporary files being written, for the signal handler: slots hold
// pointers into strings that outlive their registration. Enough for the
// 4096 pages --max-pages allows and the three metric files.
constexpr size_t temp_slots = 4096 + 3;
std::atomic<const char *> temp_paths[temp_slots];
// SIGXFSZ too: a file-size limit met while writing ends the process as well.
const int cleanup_signals[] = { SIGINT, SIGTERM, SIGHUP, SIGXFSZ };

extern "C" void remove_temps_and_reraise(int sig)
{
    // Only async-signal-safe calls: unlink, signal, raise.
    for (std::atomic<const char *> &slot : temp_paths) {
        const char *p = slot.load();
        if (p != nullptr)
            unlink(p);
    }
    signal(sig, SIG_DFL);
    raise(sig);
}

// Holds those signals back while the set of temporary files
// changes, so that the handler never misses one that exists.
struct signals_held {
    sigset_t old;
    signals_held()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : cleanup_signals)
            sigaddset(&set, sig);
        sigprocmask(SIG_BLOCK, &set, &old);
    }
    ~signals_held() { sigprocmask(SIG_SETMASK, &old, nullptr); }
};

// While it lives, an interrupting signal removes the registered temporary
// files before it ends the process as it would have.
struct temp_guard {
    struct sigaction old[std::size(cleanup_signals)];
    temp_guard()
    {
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = remove_temps_and_reraise;
        sigemptyset(&sa.sa_mask);
        for (size_t k = 0; k < std::size(cleanup_signals); k++)
            sigaction(cleanup_signals[k], &sa, &old[k]);
    }
    ~temp_guard()
    {
        const signals_held held;
        for (std::atomic<const char *> &slot : temp_paths)
            slot.store(nullptr);
        for (size_t k = 0; k < std::size(cleanup_signals); k++)
            sigaction(cleanup_signals[k], &old[k], nullptr);
    }
};

}  // namespace

bool output_write_all(const std::vector<output_file> &files, std::string *error)
{
    // mkstemp makes its files readable by the owner only; the finished files
    // get what a plain create would give them.
    const mode_t mask = umask(0);
    umask(mask);

    if (files.size() > temp_slots) {
        *error = "cannot write more than " + std::to_string(temp_slots) + " files at once";
        return false;
    }
    // The names do not move while the handler may read them.
    std::vector<std::string> names(files.size());
    for (size_t k = 0; k < files.size(); k++)
        names[k] = files[k].path + ".tmp.XXXXXX";
    const temp_guard guard;

    size_t made = 0, renamed = 0;  // names[renamed .. made) exist
    auto fail = [&](const std::string &path, int code) {
        *error = "cannot write " + path + ": " + std::strerror(code);
        const signals_held held;
        for (size_t k = renamed; k < made; k++) {
            unlink(names[k].c_str());
            temp_paths[k].store(nullptr);
        }
        return false;
    };

    // A folder in a file's place would fail only at its rename, after the
    // files before it were replaced.
    for (const output_file &f : files) {
        struct stat st;
        if (stat(f.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(f.path, EISDIR);
    }

    for (size_t k = 0; k < files.size(); k++) {
        const output_file &f = files[k];
        int fd;
        {
            const signals_held held;
            fd = mkstemp(&names[k][0]);
            if (fd >= 0) {
                temp_paths[k].store(names[k].c_str());
                made = k + 1;
            }
        }
        if (fd < 0)
            return fail(f.path, errno);
        if (!write_fully(fd, f.bytes) || fchmod(fd, 0666 & ~mask) != 0) {
            const int code = errno;
            close(fd);
            return fail(f.path, code);
        }
        if (close(fd) != 0)
            return fail(f.path, errno);
    }
    for (size_t k = 0; k < files.size(); k++) {
        const signals_held held;
        if (rename(names[k].c_str(), files[k].path.c_str()) != 0) {
            // What was renamed already is complete; the rest is removed.
            const int code = errno;
            return fail(files[k].path, code);
        }
        temp_paths[k].store(nullptr);
        renamed = k + 1;
    }
    return true;
}
