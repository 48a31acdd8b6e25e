/*
 * Converts a service record to and from lines of Key=value text, and checks service names.
 * Formatting escapes string values and writes numbers in decimal, except access rights, which are
 * written in hex. Parsing resets the record first and takes keys in any order. Unknown keys are
 * ignored, and a repeated key keeps its last value, except Access, which adds an entry each time.
 * A parse succeeds only when every line is well formed and the name passes isValidServiceName.
 */
#include "platform/host/service/ServiceRecord.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace platform {

namespace {

constexpr std::size_t maxServiceNameLength = 256;

std::string escape(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        // A backslash is doubled, so a literal backslash followed by n is written as \\n and is
        // not read back as a line end.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out;
}

bool unescape(const std::string& value, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return false;
        switch (value[i]) {
        case '\\':
            out += '\\';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return false;
        }
    }
    return true;
}

template <typename Number> bool parseNumber(const std::string& text, Number& value) {
    // strtoull would accept leading whitespace or a sign and would wrap "-1" to the maximum value,
    // so these are refused before the call.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    errno = 0;
    char* end = nullptr;
    // Base 0 takes decimal, 0x hex and leading-0 octal, so the 0x rights that formatServiceRecord
    // writes parse back.
    const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
    // The bound is the all-ones value of Number, for example 0xFFFFFFFF for uint32_t, so
    // 4294967296 is refused for a 32-bit field.
    if (errno != 0 || *end != '\0' || parsed > static_cast<Number>(~Number(0)))
        return false;
    value = static_cast<Number>(parsed);
    return true;
}

bool parseAccess(const std::string& text, ServiceAccessEntry& entry) {
    const auto blank = text.find(' ');
    // The SID runs up to the first blank and must not be empty; the rest of the text is the rights
    // number.
    if (blank == std::string::npos || blank == 0)
        return false;
    entry.sid = text.substr(0, blank);
    return parseNumber(text.substr(blank + 1), entry.rights);
}

} // namespace

bool isValidServiceName(const std::string& name) {
    if (name.empty() || name.size() > maxServiceNameLength || name[0] == '.')
        return false;
    for (char c : name)
        if (c < 0x21 || c > 0x7e || c == '/' || c == '\\')
            return false;
    return true;
}

std::string formatServiceRecord(const ServiceRecord& record) {
    std::ostringstream out;
    out << "Name=" << escape(record.name) << "\n"
        << "DisplayName=" << escape(record.displayName) << "\n"
        << "Description=" << escape(record.description) << "\n"
        << "CommandLine=" << escape(record.commandLine) << "\n"
        << "StartType=" << record.startType << "\n"
        << "State=" << record.state << "\n"
        << "ProcessId=" << record.processId << "\n"
        << "ProcessStart=" << record.processStart << "\n"
        << "ExitCode=" << record.exitCode << "\n"
        << "CheckPoint=" << record.checkPoint << "\n"
        << "WaitHint=" << record.waitHint << "\n";
    for (const auto& entry : record.access)
        out << "Access=" << entry.sid << " 0x" << std::hex << entry.rights << std::dec << "\n";
    return out.str();
}

bool parseServiceRecord(const std::string& text, ServiceRecord& record) {
    // Resetting first means that fields absent from the text keep their defaults rather than
    // values left from an earlier use of record.
    record = ServiceRecord();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        // Only the first '=' splits the line, so a value may itself contain '='.
        const auto eq = line.find('=');
        if (eq == std::string::npos)
            return false;
        const std::string key = line.substr(0, eq);
        std::string value;
        if (!unescape(line.substr(eq + 1), value))
            return false;
        bool ok = true;
        if (key == "Name")
            record.name = value;
        else if (key == "DisplayName")
            record.displayName = value;
        else if (key == "Description")
            record.description = value;
        else if (key == "CommandLine")
            record.commandLine = value;
        else if (key == "StartType")
            ok = parseNumber(value, record.startType);
        else if (key == "State")
            ok = parseNumber(value, record.state);
        else if (key == "ProcessId")
            ok = parseNumber(value, record.processId);
        else if (key == "ProcessStart")
            ok = parseNumber(value, record.processStart);
        else if (key == "ExitCode")
            ok = parseNumber(value, record.exitCode);
        else if (key == "CheckPoint")
            ok = parseNumber(value, record.checkPoint);
        else if (key == "WaitHint")
            ok = parseNumber(value, record.waitHint);
        else if (key == "Access") {
            ServiceAccessEntry entry;
            ok = parseAccess(value, entry);
            record.access.push_back(entry);
        }
        if (!ok)
            return false;
    }
    // A text with no Name line leaves the name empty, and the check fails here.
    return isValidServiceName(record.name);
}

} // namespace platform
