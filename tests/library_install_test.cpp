// library_install_test.cpp - the library as its users get it: installed into
// a prefix of its own, README's example built against it with pkg-config and
// with find_package and run, and the Debian package's dependencies and files.
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

#include <glyph_atlas/glyph_atlas.h>

#include "test_support.h"

namespace ga = glyph_atlas;

namespace {

// Runs one command line through the shell, so callers can use pipes, redirections and variable
// assignments. The shell splits the string on spaces, which is why callers put paths in single
// quotes.
run_result sh(const std::string &command, const std::string &dir)
{
    return run("/bin/sh", { "-c", command }, dir);
}

// The first cpp block under README's "## Using the library".
std::string readme_example()
{
    // Every failure below gives an empty string instead of a test failure, so the caller decides
    // how to report a README without an example.
    const std::string readme = read_file(std::string(SOURCE_DIR) + "/README.md");
    const size_t section = readme.find("\n## Using the library\n");
    if (section == std::string::npos)
        return "";
    const size_t start = readme.find("```cpp\n", section);
    // The search starts one past section, because section is the newline before this heading and
    // would match itself.
    const size_t next = readme.find("\n## ", section + 1);
    // A block that starts after the next heading belongs to another section and doesn't count.
    if (start == std::string::npos || (next != std::string::npos && start > next))
        return "";
    // 7 is the length of the opening fence: three backquotes, cpp and the newline.
    const size_t body = start + 7;
    const size_t end = readme.find("\n```", body);
    // end is the newline before the closing fence. The extra 1 keeps it, so the program ends with
    // a newline.
    return end == std::string::npos ? "" : readme.substr(body, end + 1 - body);
}

// The prefix, installed once for the tests below.
struct installed {
    // Holds the installed tree, so it has to live as long as anything uses prefix.
    temp_dir dir{ "library_install" };
    std::string prefix;
    // The install's result is kept, not checked here, because gtest's ASSERT macros can't be used
    // in a constructor. Each test that uses the prefix asserts r.status first.
    run_result r;

    installed()
    {
        prefix = dir.file("prefix");
        r = sh(std::string("'") + CMAKE_BIN + "' --install '" + BUILD_DIR + "' --prefix '" +
                   prefix + "'",
               dir.path);
    }
};

// The first call runs the install and later calls return the same object, so tests share one tree
// and must not change it. A failed install isn't tried again: each test sees the same failed
// result.
installed &prefix()
{
    static installed p;
    return p;
}

// Runs the example built at bin on DejaVu Sans and checks what it printed
// against the page it wrote: every rectangle holds its glyph's field.
void run_example(const std::string &bin, const std::string &dir, const std::string &env)
{
    const std::string out = dir + "/out.png";
    const run_result r = sh(env + " '" + bin + "' " + DEJAVU_SANS + " '" + out + "'", dir);
    ASSERT_EQ(0, r.status) << r.err;
    int w = 0, h = 0, n = 0;
    // The 3 makes stb_image return RGB whatever the file holds, which matches the three bytes per
    // texel compared below. n gets the file's own channel count.
    unsigned char *page = stbi_load(out.c_str(), &w, &h, &n, 3);
    ASSERT_NE(nullptr, page);
    ga::font f;
    ASSERT_TRUE(ga::font::open(DEJAVU_SANS, 0, &f).ok());
    size_t lines = 0;
    size_t at = 0;
    while (at < r.out.size()) {
        // Without a final newline eol is npos. substr then takes the rest of the text, and at
        // moves to the end, which stops the loop.
        const size_t eol = r.out.find('\n', at);
        const std::string line = r.out.substr(at, eol - at);
        at = eol == std::string::npos ? r.out.size() : eol + 1;
        unsigned cp = 0;
        int p = 0, x = 0, y = 0, gw = 0, gh = 0;
        // sscanf returns the number of values it stored, so 6 means that the whole line had the
        // expected form.
        ASSERT_EQ(6, std::sscanf(line.c_str(), "U+%X page %d at %d,%d size %dx%d", &cp, &p, &x, &y,
                                 &gw, &gh))
            << line;
        ga::glyph_field field;
        // The field is made with default options, so the texels match only while README's example
        // uses the defaults too.
        ASSERT_TRUE(ga::make_field(f, f.glyph_index(cp), {}, &field).ok());
        ASSERT_EQ(field.width, gw);
        ASSERT_EQ(field.height, gh);
        // These bounds come before the memcmp, which would otherwise read past the right or bottom
        // edge of the page.
        ASSERT_LE(x + gw, w);
        ASSERT_LE(y + gh, h);
        // Rows are compared one at a time because the page is wider than the glyph. With w = 256,
        // x = 10 and y = 2, row 1 starts at byte (3 * 256 + 10) * 3 = 2334.
        for (int row = 0; row < gh; row++)
            ASSERT_EQ(0, std::memcmp(&field.texels[(size_t)row * (size_t)gw * 3],
                                     page + ((size_t)(y + row) * (size_t)w + (size_t)x) * 3,
                                     (size_t)gw * 3))
                << line << ", row " << row;
        lines++;
    }
    stbi_image_free(page);
    // A program that prints nothing skips the loop and its checks, so a least number of lines is
    // required.
    EXPECT_GE(lines, 10u) << r.out;
}

}  // namespace

// GTEST_SKIP returns from the function it stands in, so this belongs directly in the test body,
// ahead of prefix(), to avoid a needless install.
#define SKIP_WHEN_SANITIZED()                                                                      \
    if (GA_SANITIZED)                                                                              \
    GTEST_SKIP() << "the installed library is instrumented; a program built without the "          \
                    "sanitizers cannot link it"

TEST(LibraryInstall, PrefixHoldsEveryPart)
{
    SKIP_WHEN_SANITIZED();
    installed &p = prefix();
    ASSERT_EQ(0, p.r.status) << p.r.out << p.r.err;
    for (const char *file :
         { "include/glyph_atlas/glyph_atlas.h", "include/glyph_atlas/dynamic_atlas.h",
           "include/glyph_atlas/version.h", "lib/libglyph_atlas.so", "lib/libglyph_atlas.a",
           "lib/cmake/glyph_atlas/glyph_atlasConfig.cmake",
           "lib/cmake/glyph_atlas/glyph_atlasConfigVersion.cmake", "lib/pkgconfig/glyph_atlas.pc",
           "bin/glyph_atlas", "share/man/man1/glyph_atlas.1" }) {
        SCOPED_TRACE(file);
        EXPECT_TRUE(std::filesystem::exists(p.prefix + "/" + file));
    }
    // One version everywhere.
    const run_result v = sh("'" + p.prefix + "/bin/glyph_atlas' --version", p.dir.path);
    EXPECT_EQ(std::string("glyph_atlas ") + GLYPH_ATLAS_VERSION_STRING + "\n", v.out);
    // pkg-config searches PKG_CONFIG_PATH before its default folders, so a copy installed on the
    // system doesn't answer instead.
    const run_result pc =
        sh("PKG_CONFIG_PATH='" + p.prefix + "/lib/pkgconfig' pkg-config --modversion glyph_atlas",
           p.dir.path);
    EXPECT_EQ(std::string(GLYPH_ATLAS_VERSION_STRING) + "\n", pc.out) << pc.err;
    // The manual page has the synopsis of the tool and a section per subcommand.
    const std::string man = read_file(p.prefix + "/share/man/man1/glyph_atlas.1");
    for (const char *part : { ".TH GLYPH_ATLAS \"1\"", ".SH SUBCOMMANDS", ".SS build", ".SS render",
                              ".SS page", "--max-size" }) {
        SCOPED_TRACE(part);
        EXPECT_NE(std::string::npos, man.find(part));
    }
}

TEST(LibraryInstall, ReadmeExampleBuildsWithPkgConfig)
{
    SKIP_WHEN_SANITIZED();
    installed &p = prefix();
    ASSERT_EQ(0, p.r.status) << p.r.err;
    const std::string example = readme_example();
    // An empty string from readme_example() fails here, before the compiler is run.
    ASSERT_NE(std::string::npos, example.find("int main")) << "no example in README";
    temp_dir d("library_pkgconfig");
    d.write("example.cpp", example);
    const std::string env = "PKG_CONFIG_PATH='" + p.prefix + "/lib/pkgconfig'";
    // env appears twice because an assignment before c++ doesn't reach the command inside $(...).
    // The flags follow example.cpp so that the linker meets the libraries after the code that
    // needs them.
    const run_result b = sh(env + " c++ -std=c++17 example.cpp $(" + env +
                                " pkg-config --cflags --libs glyph_atlas) -o example",
                            d.path);
    ASSERT_EQ(0, b.status) << b.err;
    // The prefix isn't among the loader's default folders, so the shared library has to be pointed
    // out at run time.
    run_example(d.file("example"), d.path, "LD_LIBRARY_PATH='" + p.prefix + "/lib'");
}

TEST(LibraryInstall, ReadmeExampleBuildsWithFindPackage)
{
    SKIP_WHEN_SANITIZED();
    installed &p = prefix();
    ASSERT_EQ(0, p.r.status) << p.r.err;
    for (const char *target : { "glyph_atlas::glyph_atlas", "glyph_atlas::glyph_atlas_static" }) {
        SCOPED_TRACE(target);
        // A fresh folder for each target keeps the first one's CMake cache and binaries out of the
        // second build.
        temp_dir d("library_cmake");
        d.write("example.cpp", readme_example());
        d.write("CMakeLists.txt", std::string("cmake_minimum_required(VERSION 3.16)\n"
                                              "project(example CXX)\n"
                                              "find_package(glyph_atlas REQUIRED)\n"
                                              "add_executable(example example.cpp)\n"
                                              "target_link_libraries(example PRIVATE ") +
                                      target + ")\n");
        // Standard output goes to the two logs and errors stay in b.err. A failed configure stops
        // the build step.
        const run_result b =
            sh(std::string("'") + CMAKE_BIN + "' -S . -B b -DCMAKE_PREFIX_PATH='" + p.prefix +
                   "' > configure.log && '" + CMAKE_BIN + "' --build b > build.log",
               d.path);
        ASSERT_EQ(0, b.status) << b.err << read_file(d.file("configure.log"))
                               << read_file(d.file("build.log"));
        // The imported target carries the library's path: no LD_LIBRARY_PATH.
        run_example(d.file("b/example"), d.path, "");
    }
}

TEST(LibraryInstall, DebianPackageHasTheFilesAndTheRuntimeDependencies)
{
    SKIP_WHEN_SANITIZED();
    temp_dir d("library_deb");
    // -B puts the package in the temporary folder instead of the build tree.
    const run_result b = sh(std::string("'") + CPACK_BIN + "' -G DEB --config '" + BUILD_DIR +
                                "/CPackConfig.cmake' -B '" + d.path + "' > cpack.log",
                            d.path);
    ASSERT_EQ(0, b.status) << b.err << read_file(d.file("cpack.log"));
    // The expected name includes amd64, so a package built for another architecture fails the
    // check below.
    const std::string deb =
        d.file((std::string("glyph-atlas_") + GLYPH_ATLAS_VERSION_STRING + "_amd64.deb").c_str());
    ASSERT_TRUE(std::filesystem::exists(deb)) << read_file(d.file("cpack.log"));
    const run_result fields = sh("dpkg-deb -f '" + deb + "' Package Version Depends", d.path);
    EXPECT_NE(std::string::npos, fields.out.find("Package: glyph-atlas\n"));
    EXPECT_NE(std::string::npos,
              fields.out.find(std::string("Version: ") + GLYPH_ATLAS_VERSION_STRING + "\n"));
    // Depends names exactly the packages that dpkg -S says hold the
    // libraries the program and the library load (their NEEDED entries, in
    // this architecture's folders), among them the shaping's HarfBuzz and
    // FriBiDi.
    const run_result needed =
        sh("dpkg-deb -x '" + deb +
               "' x && objdump -p x/usr/bin/glyph_atlas x/usr/lib/libglyph_atlas.so.0 |"
               " awk '$1 == \"NEEDED\" { print $2 }' | sort -u | while read -r so; do"
               " dpkg -S \"*/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/$so\" | head -n 1 |"
               " cut -d: -f1; done | sort -u",
           d.path);
    // This is the status of the last sort, or of the unpacking if that failed. A failure in the
    // middle of the pipe shows up only as names absent from the comparison below.
    ASSERT_EQ(0, needed.status) << needed.err;
    std::set<std::string> loaded;
    std::istringstream names(needed.out);
    for (std::string name; std::getline(names, name);)
        loaded.insert(name);
    // "Depends: a (>= 1), b, c (>= 2)" names a, b and c.
    std::set<std::string> depends;
    const size_t at = fields.out.find("Depends: ");
    ASSERT_NE(std::string::npos, at) << fields.out;
    // 9 is the length of "Depends: ". With at = 50 and the line ending at 80, the list is the 21
    // characters from 59.
    std::istringstream list(fields.out.substr(at + 9, fields.out.find('\n', at) - (at + 9)));
    for (std::string item; std::getline(list, item, ',');) {
        std::istringstream words(item);
        std::string name;
        // Reading one word skips the space after the comma and stops before the version: " a (>=
        // 1)" gives a.
        words >> name;
        depends.insert(name);
    }
    // Equality works both ways: a loaded library without a dependency fails, and so does a
    // dependency that nothing loads.
    EXPECT_EQ(loaded, depends) << fields.out;
    for (const char *dep :
         { "libharfbuzz0b", "libfribidi0", "libstb0", "libutf8proc2", "zlib1g" }) {
        SCOPED_TRACE(dep);
        // Guards against both sets being empty or short in the same way, which the comparison
        // above would accept.
        EXPECT_EQ(1u, loaded.count(dep));
    }
    // The package is stripped, the archive too: no member keeps its debug
    // sections (in a RelWithDebInfo build, nine tenths of its size).
    const run_result debug =
        sh("objdump -h x/usr/lib/libglyph_atlas.a | grep -c '[.]debug_' || true", d.path);
    // The count is compared, not the status, since grep exits with 1 when it counts 0. The folder
    // x was unpacked by the NEEDED step above, which must run first.
    EXPECT_EQ("0\n", debug.out) << debug.err;
    const run_result files = sh("dpkg-deb -c '" + deb + "'", d.path);
    for (const char *file :
         { "./usr/bin/glyph_atlas", "./usr/include/glyph_atlas/dynamic_atlas.h",
           "./usr/lib/libglyph_atlas.so.0", "./usr/lib/libglyph_atlas.a",
           "./usr/lib/cmake/glyph_atlas/glyph_atlasConfig.cmake",
           "./usr/lib/pkgconfig/glyph_atlas.pc", "./usr/share/man/man1/glyph_atlas.1" }) {
        SCOPED_TRACE(file);
        // A substring match, so a longer name that begins with this path satisfies it too.
        EXPECT_NE(std::string::npos, files.out.find(file));
    }
}
