/*
 * Loads the server's key=value file into the map that value() and has() look up.
 */
#include "ServerConfiguration.h"

#include <fstream>
#include <sstream>

namespace qxvh {

std::string ServerConfiguration::value(const std::string& key) const {
    const auto found = values.find(key);
    return found == values.end() ? std::string() : found->second;
}

ServerConfiguration readServerConfiguration(const std::string& path) {
    ServerConfiguration configuration;
    // Binary mode keeps each CR, so a CRLF file reads the same on every system once the CR below
    // is dropped.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return configuration;
    configuration.readable = true;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        // Keys aren't trimmed: "TCPPort = 7575" gives key "TCPPort ".
        if (equals != std::string::npos)
            configuration.values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return configuration;
}

} // namespace qxvh
