// The program's texts are UTF-8; the Windows calls of this layer take and give UTF-16.
#pragma once

#include <Poco/UnicodeConverter.h>

#include <string>

namespace platform {

inline std::wstring wideText(const std::string& text) {
    std::wstring wide;
    Poco::UnicodeConverter::toUTF16(text, wide);
    return wide;
}

inline std::string narrowText(const std::wstring& wide) {
    std::string text;
    Poco::UnicodeConverter::toUTF8(wide, text);
    return text;
}

} // namespace platform
