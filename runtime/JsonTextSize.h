// Upper bounds of the JSON text that the message writer (ZonMessage::toString) makes of a text,
// so that the size of a reply can be known without writing it.
#pragma once

#include <cstddef>
#include <string>

namespace zon {

// The most bytes that the text takes as a JSON string, its two quotes included: a printable
// ASCII byte takes one, or two when the writer escapes it (a double quote, a backslash, a
// slash); any other byte at most six (a "\u00XX" escape, or its share of one for a character
// outside ASCII).
std::size_t jsonTextSizeBound(const std::string& text);

} // namespace zon
