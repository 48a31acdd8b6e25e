// The configuration file that the server was started with (vhserver.cnf): "key=value" lines.
#pragma once

#include <map>
#include <string>

namespace qxvh {

struct ServerConfiguration {
    bool readable = false;
    // Each key with the text after the first equals sign of its line; a key given twice keeps
    // its last line. Lines without an equals sign are left out.
    std::map<std::string, std::string> values;

    // The value of `key`, or the empty text.
    std::string value(const std::string& key) const;
    bool has(const std::string& key) const { return values.count(key) != 0; }
};

// Lines end in a line feed; a carriage return before it is dropped. An unreadable file gives a
// configuration that is not readable and holds nothing.
ServerConfiguration readServerConfiguration(const std::string& path);

} // namespace qxvh
