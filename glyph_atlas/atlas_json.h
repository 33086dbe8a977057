// atlas_json.h - the atlas's metrics as JSON, in full precision;
// docs/json.md documents the layout.
#pragma once

#include <string>

#include "atlas_build.h"

std::string atlas_json(const atlas &a, const atlas_options &opt, const atlas_names &names);
// The whole JSON document, ending in a newline.
