/*
 * Reads one server event's arguments in table order into a slot per row, stopping at the first
 * missing one after pushing its error record. The record names the argument by a short word and
 * the command by the event group. Only the three groups instantiated at the end have a definition
 * of read.
 */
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

// Matched by string content, not pointer. A key with no row here keeps its own text as the word,
// as in "Command <key> parameter missing".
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
    // Device events fall to the plain prefix. For example, a ClientConnect message lacking the
    // client address gives "Connect command ip parameter missing".
    const char* command = group == VHEventGroup::ClientConnect      ? "Connect command "
                          : group == VHEventGroup::ClientDisconnect ? "Disconnect command "
                                                                    : "Command ";
    addParameterMissingRecord(std::string(command) + word);
}

} // namespace

template <VHEventGroup Group> bool ServerEventArguments<Group>::read(const ZonMessage& message) {
    for (std::size_t i = 0; i < rows.count; ++i) {
        const VHEventArgument& argument = rows.first[i];
        Value& value = values_[i];
        // Each row fills only the field of its kind, and the other keeps its default: empty text
        // or 0.
        if (argument.value == VHEventValue::Text) {
            std::optional<std::string> text = requiredString(message, argument.key);
            if (!text) {
                missing(Group, argument.key);
                // Later arguments stay unread, so values_ is complete only when read answers true.
                return false;
            }
            value.text = std::move(*text);
        } else {
            const std::optional<int> number = requiredInt(message, argument.key);
            if (!number) {
                missing(Group, argument.key);
                return false;
            }
            value.number = *number;
        }
    }
    return true;
}

// The explicit instantiations pair with the header's extern declarations, so another group's read
// would not link.
template class ServerEventArguments<VHEventGroup::Device>;
template class ServerEventArguments<VHEventGroup::ClientConnect>;
template class ServerEventArguments<VHEventGroup::ClientDisconnect>;

} // namespace zon
