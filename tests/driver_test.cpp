// The program end to end: each row sets up a fresh working folder, runs the
// built program in it and compares its exit status, standard output and
// standard error with the expected text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stb_image.h>

namespace {

namespace fs = std::filesystem;

struct run_result {
    int status;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// Runs the program with dir as its working folder, stdout and stderr
// captured separately.
run_result run_in(const std::string &dir)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) {
        perror("pipe");
        std::abort();
    }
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
        if (chdir(dir.c_str()) != 0)
            _exit(126);
        execl(TEXT_RENDERING_BIN, TEXT_RENDERING_BIN, (char *)nullptr);
        _exit(127);
    }
    close(out[1]);
    close(err[1]);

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
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    return r;
}

// A fresh working folder, removed with everything in it at the end.
struct temp_dir {
    std::string path;
    temp_dir()
    {
        char tmpl[] = "/tmp/driver_test.XXXXXX";
        const char *p = mkdtemp(tmpl);
        if (p == nullptr) {
            perror("mkdtemp");
            std::abort();
        }
        path = p;
    }
    ~temp_dir() { fs::remove_all(path); }
    std::string file(const char *name) const { return path + "/" + name; }
};

void copy_font(const temp_dir &d)
{
    fs::copy_file(DEJAVU_MONO, d.file("monospace.ttf"));
}

void write_text(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The atlas.png of a complete run: the window of the atlas's 128 leftmost
// columns, its 64 rows over 64 black ones, with c, i, a and o in the first
// four cells of the upper band.
void expect_atlas_png(const std::string &path)
{
    int w = 0, h = 0, n = 0;
    unsigned char *img = stbi_load(path.c_str(), &w, &h, &n, 0);
    ASSERT_NE(nullptr, img) << "atlas.png does not decode";
    EXPECT_EQ(128, w);
    EXPECT_EQ(128, h);
    EXPECT_EQ(3, n);
    if (w == 128 && h == 128 && n == 3) {
        size_t lit_below = 0;
        for (size_t i = 64 * 128 * 3; i < 128 * 128 * 3; i++)
            lit_below += img[i] != 0;
        EXPECT_EQ(0u, lit_below) << "rows 64-127 lie below the atlas";
        const char letters[] = "ciao";
        for (int cell = 0; cell < 4; cell++) {
            size_t lit = 0;
            for (int y = 0; y < 32; y++)
                for (int x = 32 * cell; x < 32 * cell + 32; x++)
                    for (int c = 0; c < 3; c++)
                        lit += img[(y * 128 + x) * 3 + c] != 0;
            EXPECT_GT(lit, 0u) << "the cell of '" << letters[cell] << "' is blank";
        }
    }
    stbi_image_free(img);
}

const char *const complete_run =
    "c (1) -> 99\n"
    "i (1) -> 105\n"
    "a (1) -> 97\n"
    "o (1) -> 111\n"
    "  (1) -> 32\n"
    "g is NULL\n"
    "m (1) -> 109\n"
    "a (1) -> 97\n"
    "m (1) -> 109\n"
    "m (1) -> 109\n"
    "a (1) -> 97\n";

}  // namespace

TEST(Driver, Runs)
{
    static const struct {
        const char *description;
        void (*setup)(const temp_dir &);
        int status;
        const char *out;
        const char *err;
        bool atlas;  // a complete atlas.png is expected
    } cases[] = {
        { "DejaVu Sans Mono as the font", copy_font, 0, complete_run, "", true },
        { "no font file", [](const temp_dir &) {}, 1, "",
          "text_rendering: Cannot open file ./monospace.ttf: No such file or directory\n", false },
        { "a text file as the font",
          [](const temp_dir &d) { write_text(d.file("monospace.ttf"), "These are not glyphs.\n"); }, 255,
          "failed to load font\n", "", false },
        { "an empty font file", [](const temp_dir &d) { write_text(d.file("monospace.ttf"), ""); }, 255,
          "failed to load font\n", "", false },
        { "DejaVu cut to its first 100 bytes",
          [](const temp_dir &d) {
              copy_font(d);
              fs::resize_file(d.file("monospace.ttf"), 100);
          },
          255, "failed to load font\n", "", false },
        // A directory where atlas.png should go makes the write fail even for
        // root, whom permissions do not stop.
        { "atlas.png cannot be written",
          [](const temp_dir &d) {
              copy_font(d);
              fs::create_directory(d.file("atlas.png"));
          },
          0, complete_run, "", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.description);
        temp_dir dir;
        c.setup(dir);
        const run_result r = run_in(dir.path);
        EXPECT_EQ(c.status, r.status);
        EXPECT_EQ(c.out, r.out);
        EXPECT_EQ(c.err, r.err);
        if (c.atlas) {
            expect_atlas_png(dir.file("atlas.png"));
        } else if (c.status != 0) {
            EXPECT_FALSE(fs::exists(dir.file("atlas.png")));
        }
    }
}
