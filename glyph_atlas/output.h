// output.h - files written whole or not at all.
#pragma once

#include <string>

int output_write(const std::string &path, const std::string &bytes, std::string *error);
// Writes bytes to a new temporary file beside path and renames it over path,
// so that a reader never sees half a file and a failure leaves whatever was
// there before. 0 on success; -1 with a one-line reason in *error (the
// temporary file is then removed).
