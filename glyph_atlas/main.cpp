// main.cpp - the command line of glyph_atlas: the subcommands, each declared
// and run by its own file (cli.h), and the usage errors, which exit 2 with
// the usage line. The subcommand's run returns every other status.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "glyph_atlas/version.h"

// The usage line of the subcommand the arguments reached, or of the program.
static std::string usage_line(CLI::App &root)
{
    CLI::App *app = &root;
    std::string name = root.get_name();
    while (!app->get_subcommands().empty()) {
        app = app->get_subcommands().front();
        name += " " + app->get_name();
    }
    std::string usage = CLI::Formatter().make_usage(app, name);
    while (!usage.empty() && usage.back() == '\n')
        usage.pop_back();
    return usage;
}

int main(int argc, char **argv)
{
    CLI::App root("Distance-field glyph atlases for drawing text on the GPU.", "glyph_atlas");
    root.set_version_flag("--version", std::string("glyph_atlas ") + GLYPH_ATLAS_VERSION_STRING);
    root.require_subcommand(1);
    const std::vector<cli_subcommand> subcommands = { build_command(root), render_command(root),
                                                      page_command(root) };

    // A first word that names no subcommand would otherwise be reported as
    // a missing subcommand.
    if (argc > 1 && argv[1][0] != '-') {
        bool known = false;
        for (const cli_subcommand &s : subcommands)
            known = known || s.app->check_name(argv[1]);
        if (!known) {
            cli_message("no subcommand '%s'\n%s", argv[1], usage_line(root).c_str());
            return 2;
        }
    }

    try {
        root.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return root.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return root.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return root.exit(e);
    } catch (const CLI::ParseError &e) {
        cli_message("%s\n%s", e.what(), usage_line(root).c_str());
        return 2;
    }
    // What a subcommand cannot go on from (memory, the file system's
    // library) still ends in one line and a failure status.
    try {
        for (const cli_subcommand &s : subcommands)
            if (s.app->parsed())
                return s.run();
    } catch (const std::exception &e) {
        cli_message("%s", e.what());
        return 1;
    }
    return 2;
}
