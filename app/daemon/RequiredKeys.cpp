#include "app/daemon/RequiredKeys.h"

#include "runtime/ZonMessage.h"

#include <Poco/Exception.h>

namespace zon {

std::optional<std::string> requiredString(const ZonMessage& message, const char* key) {
    if (message.isNull(key))
        return std::nullopt;
    const Poco::Dynamic::Var value = message.get(key);
    if (!value.isString() && !value.isNumeric() && !value.isBoolean())
        return std::nullopt;
    return message.getString(key);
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
