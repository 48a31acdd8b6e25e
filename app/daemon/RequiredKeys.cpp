#include "app/daemon/RequiredKeys.h"

#include "common/virtualhere/VHArgumentValidation.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <Poco/Exception.h>

#include <cstring>

namespace zon {

namespace {

struct CheckedKey {
    const char* key;
    VHArgumentKind kind;
};

// The text keys of the server's events and of the connect and disconnect requests, with the
// kind that the event forwarder checks the same argument as.
constexpr CheckedKey checkedKeys[] = {
    {msgkey::kVHDevAddress, VHArgumentKind::DevAddress},
    {msgkey::kVHDevPath, VHArgumentKind::DevPath},
    {msgkey::kVHClientIP, VHArgumentKind::ClientIp},
    {msgkey::kVHReason, VHArgumentKind::DisconnectReason},
};

bool passesCheck(const char* key, const std::string& text) {
    for (const CheckedKey& checked : checkedKeys)
        if (std::strcmp(checked.key, key) == 0)
            return VHSupport::validateInput(text, checked.kind);
    return true;
}

} // namespace

std::optional<std::string> requiredString(const ZonMessage& message, const char* key) {
    if (message.isNull(key))
        return std::nullopt;
    const Poco::Dynamic::Var value = message.get(key);
    if (!value.isString() && !value.isNumeric() && !value.isBoolean())
        return std::nullopt;
    std::string text = message.getString(key);
    if (!passesCheck(key, text))
        return std::nullopt;
    return text;
}

std::optional<int> requiredInt(const ZonMessage& message, const char* key) {
    if (message.isNull(key))
        return std::nullopt;
    try {
        return message.getInt(key);
    } catch (const Poco::Exception&) {
        return std::nullopt;
    }
}

} // namespace zon
