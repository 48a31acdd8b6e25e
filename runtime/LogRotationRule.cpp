/*
 * Parses POCO-style size texts into a byte limit and tells from a file's reported size whether to
 * archive it. The all-ones unknownSize never counts as full.
 */
#include "runtime/LogRotationRule.h"

#include <Poco/Exception.h>

#include <cctype>

namespace zon {

LogRotationRule::LogRotationRule(std::uint64_t limitBytes) : limitBytes_(limitBytes) {
    if (limitBytes == 0)
        throw Poco::InvalidArgumentException("rotation", "0");
}

LogRotationRule LogRotationRule::fromText(const std::string& text) {
    std::size_t at = 0;
    const auto skipSpaces = [&] {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at])))
            ++at;
    };
    skipSpaces();
    const std::size_t digitsAt = at;
    std::uint64_t number = 0;
    // Digits stop at 2^40, so the product cannot overflow; a longer number is refused below.
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) &&
           number < (std::uint64_t{1} << 40))
        number = number * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    const bool hasDigits = at > digitsAt;
    skipSpaces();
    // Spaces may come before the unit but not after it: "10 K" is 10240 bytes, while "10 K " and
    // "10k" are refused.
    const std::string unit = text.substr(at);
    std::uint64_t factor = 0;
    if (unit.empty())
        factor = 1;
    else if (unit == "K")
        factor = 1024;
    else if (unit == "M")
        factor = 1024 * 1024;
    if (!hasDigits || factor == 0 || number == 0 || number >= (std::uint64_t{1} << 40))
        throw Poco::InvalidArgumentException("rotation", text);
    return LogRotationRule(number * factor);
}

bool LogRotationRule::mustRotate(std::uint64_t fileSize) const {
    return fileSize != unknownSize && fileSize >= limitBytes_;
}

} // namespace zon
