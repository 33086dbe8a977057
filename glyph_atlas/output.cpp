// output.cpp - PNG encoding and all-or-nothing file writes.
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stb_image_write.h>

static void append(void *context, void *data, int size)
{
    static_cast<std::string *>(context)->append(static_cast<const char *>(data), (size_t)size);
}

std::string output_png(const std::vector<unsigned char> &rgb, int width, int height)
{
    std::string png;
    if (!stbi_write_png_to_func(append, &png, width, height, 3, rgb.data(), width * 3))
        png.clear();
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

bool output_write_all(const std::vector<output_file> &files, std::string *error)
{
    // mkstemp makes its files readable by the owner only; the finished files
    // get what a plain create would give them.
    const mode_t mask = umask(0);
    umask(mask);

    std::vector<std::string> temps;
    auto fail = [&](const std::string &path, int code) {
        *error = "cannot write " + path + ": " + std::strerror(code);
        for (const std::string &t : temps)
            unlink(t.c_str());
        return false;
    };

    // A folder in a file's place would fail only at its rename, after the
    // files before it were replaced.
    for (const output_file &f : files) {
        struct stat st;
        if (stat(f.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(f.path, EISDIR);
    }

    for (const output_file &f : files) {
        std::string name = f.path + ".tmp.XXXXXX";
        const int fd = mkstemp(&name[0]);
        if (fd < 0)
            return fail(f.path, errno);
        temps.push_back(name);
        if (!write_fully(fd, f.bytes) || fchmod(fd, 0666 & ~mask) != 0) {
            const int code = errno;
            close(fd);
            return fail(f.path, code);
        }
        if (close(fd) != 0)
            return fail(f.path, errno);
    }
    for (size_t k = 0; k < files.size(); k++) {
        if (rename(temps[k].c_str(), files[k].path.c_str()) != 0) {
            const int code = errno;
            // What was renamed already is complete; the rest is removed.
            temps.erase(temps.begin(), temps.begin() + (long)k);
            return fail(files[k].path, code);
        }
    }
    return true;
}
