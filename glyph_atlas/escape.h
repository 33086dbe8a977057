// escape.h - strings from a font or a command line made safe for each output
// format. A name-table string is the font author's, and so is anything a
// crafted font puts there: every writer passes its strings through the helper
// of its format, so that no string can end a value, add a line or an element,
// or break the file's encoding.
#pragma once

#include <string>

std::string escape_clean(const std::string &s);
// s as valid UTF-8 (each byte of an invalid or truncated sequence becomes
// U+FFFD) without control characters (U+0000-U+001F, U+007F-U+009F), which
// no name needs and which would start a new line or record in a text format.

bool escape_is_clean(const std::string &s);
// Whether escape_clean(s) == s.

std::string escape_bmfont(const std::string &s);
// A quoted value for a BMFont text file, quotes included. The format has no
// escapes: a quote in s becomes an apostrophe, and s is cleaned.

std::string escape_xml(const std::string &s);
// s cleaned, with & < > " ' as character references: the text of an XML
// attribute value in either kind of quotes, or of an element.

std::string escape_json(const std::string &s);
// s cleaned, for a JSON string value (the JSON library adds the quotes and
// escapes the rest).

std::string escape_script(const std::string &json_text);
// A JSON text made safe inside an HTML <script> element: every '<' written
// as \u003c, so that nothing in it ends the element or opens a comment. The
// text must already be ASCII (dumped with ensure_ascii), which also keeps
// U+2028 and U+2029 escaped.
