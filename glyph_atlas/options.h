// options.h - the numeric options of every subcommand: each has a range that
// makes sense, and a value outside it gets a message that says what is wrong
// with it (no number, not a whole number, out of range) and what the option is.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

CLI::Validator options_whole(const std::string &meaning, long long lo, long long hi);
// Accepts a decimal whole number in lo..hi and hands it on without leading
// zeros (the conversion would read "010" as octal). meaning ends the
// message: "'12.5' is not a whole number; N is <meaning>, 1 to 1024".

CLI::Validator options_real(const std::string &meaning, double lo, double hi);
// Accepts a finite decimal number in lo..hi, with the same messages.
