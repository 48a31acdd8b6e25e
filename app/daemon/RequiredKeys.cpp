#include "app/daemon/RequiredKeys.h"

#include "common/virtualhere/VHArgumentValidation.h"
#include "common/virtualhere/VHServerEvents.h"
#include "runtime/ZonMessage.h"

#include <Poco/Exception.h>

namespace zon {

namespace {

// The text arguments of the server's events are checked with the kind that the event forwarder
// checks them with; so is the device address of the connect and disconnect requests, which goes
// under the same key.
bool passesCheck(const char* key, const std::string& text) {
    const VHEventArgument* argument = findVHEventArgument(key);
    if (argument == nullptr || argument->value != VHEventValue::Text)
        return true;
    return VHSupport::validateInput(text, argument->kind);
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
