// Texts for the HRESULT codes of the COM and WMI steps of device naming.
#pragma once

#include <cstdint>
#include <string>

namespace zon {

// The text of a COM security or WMI failure code ("Access denied" for 0x80070005); the code in
// "0x" form for a code without a text.
std::string comSecurityErrorText(std::uint32_t result);

} // namespace zon
