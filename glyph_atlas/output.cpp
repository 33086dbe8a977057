// output.cpp - whole-file output through a temporary name and rename(2).
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

int output_write(const std::string &path, const std::string &bytes, std::string *error)
{
    // In the same folder, so that rename stays within one file system.
    std::string tmpl = path + ".tmp.XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        *error = path + ": cannot create: " + std::strerror(errno);
        return -1;
    }
    // mkstemp makes the file private; the output gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);

    const char *p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = path + ": cannot write: " + std::strerror(n < 0 ? errno : ENOSPC);
            close(fd);
            unlink(name.data());
            return -1;
        }
        p += n;
        left -= (size_t)n;
    }
    if (close(fd) != 0) {
        *error = path + ": cannot write: " + std::strerror(errno);
        unlink(name.data());
        return -1;
    }
    if (rename(name.data(), path.c_str()) != 0) {
        *error = path + ": cannot write: " + std::strerror(errno);
        unlink(name.data());
        return -1;
    }
    return 0;
}
