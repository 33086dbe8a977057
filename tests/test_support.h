// test_support.h - what the tests that touch the file system share: fresh
// temporary folders, whole-file reads and writes, and running a program in a
// folder with its output captured.
#ifndef TESTS_TEST_SUPPORT_H
#define TESTS_TEST_SUPPORT_H

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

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

struct run_result {
    int status;  // exit status, 128 + signal when killed, -1 when not waited for
    std::string out, err;
};

// Runs bin with args in the folder dir, standard input empty, standard output
// and error captured separately. The child exits 126 when it cannot enter dir
// and 127 when bin does not start.
inline run_result run(const std::string &bin, const std::vector<std::string> &args,
                      const std::string &dir)
{
    // Built before the fork: the child only redirects and replaces itself.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(bin.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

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
        execv(bin.c_str(), argv.data());
        _exit(127);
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

#endif  // TESTS_TEST_SUPPORT_H
