#include "app/daemon/ServerEventArguments.h"

#include "app/daemon/RequiredKeys.h"
#include "app/daemon/StatusRecords.h"
#include "runtime/MessageVocabulary.h"
#include "runtime/ZonMessage.h"

#include <cstring>
#include <optional>

namespace zon {

namespace {

// The words of the missing-parameter records per key; a key without one is named by itself.
struct KeyWord {
    const char* key;
    const char* word;
};

constexpr KeyWord missingWords[] = {
    {msgkey::kVHDevAddress, "address"},  {msgkey::kVHDevProductId, "prod-id"},
    {msgkey::kVHDevVendorId, "vend-id"}, {msgkey::kVHDevPath, "dev-path"},
    {msgkey::kVHClientIP, "ip"},         {msgkey::kVHConnectionID, "conn-id"},
    {msgkey::kVHReason, "reason"},
};

void missing(VHEventGroup group, const char* key) {
    const char* word = key;
    for (const KeyWord& entry : missingWords)
        if (std::strcmp(entry.key, key) == 0)
            word = entry.word;
    const char* command = group == VHEventGroup::ClientConnect      ? "Connect command "
                          : group == VHEventGroup::ClientDisconnect ? "Disconnect command "
                                                                    : "Command ";
    addParameterMissingRecord(std::string(command) + word);
}

} // namespace

ServerEventArguments::ServerEventArguments(VHEventGroup group)
    : group_(group), shape_(vhEventShape(group)) {}

bool ServerEventArguments::read(const ZonMessage& message) {
    values_.reserve(shape_.arguments.count);
    for (const VHEventArgument& argument : shape_.arguments) {
        Value value;
        if (argument.value == VHEventValue::Text) {
            std::optional<std::string> text = requiredString(message, argument.key);
            if (!text) {
                missing(group_, argument.key);
                return false;
            }
            value.text = std::move(*text);
        } else {
            const std::optional<int> number = requiredInt(message, argument.key);
            if (!number) {
                missing(group_, argument.key);
                return false;
            }
            value.number = *number;
        }
        values_.push_back(std::move(value));
    }
    return true;
}

const std::string& ServerEventArguments::text(const char* key) const {
    return find(key).text;
}

int ServerEventArguments::number(const char* key) const {
    return find(key).number;
}

const ServerEventArguments::Value& ServerEventArguments::find(const char* key) const {
    static const Value none;
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (std::strcmp(shape_.arguments.first[i].key, key) == 0)
            return values_[i];
    return none;
}

} // namespace zon
