// One server event's arguments as the daemon reads them from the event message: the group's
// keys in the group's order (common/virtualhere/VHServerEvents.h), a text argument through
// requiredString and a number through requiredInt. An argument is asked for by its key, looked
// up at compile time: a key outside the group, or a text asked for as a number or the other way
// round, does not compile.
#pragma once

#include "common/virtualhere/VHServerEvents.h"

#include <array>
#include <cstddef>
#include <string>

namespace zon {

class ZonMessage;

template <VHEventGroup Group> class ServerEventArguments {
public:
    // True when every argument is there; else false after the error record of the first one
    // that is missing ("<Command|Connect command|Disconnect command> <word> parameter missing").
    bool read(const ZonMessage& message);

    // The argument under `Key`, a text or a number as the group's list reads it back.
    template <const char* Key> const std::string& text() const {
        return values_[index<Key, true>()].text;
    }

    template <const char* Key> int number() const { return values_[index<Key, false>()].number; }

private:
    struct Value {
        std::string text;
        int number = 0;
    };

    static constexpr const VHTableRows<VHEventArgument>& rows = vhEventShape(Group).arguments;

    template <const char* Key, bool AsText> static constexpr std::size_t index() {
        constexpr std::size_t i = vhEventArgumentIndex(Group, Key);
        static_assert(i < rows.count, "the event group has no argument under this key");
        static_assert(i >= rows.count || (rows.first[i].value == VHEventValue::Text) == AsText,
                      "the argument is read back as the other kind of value");
        return i;
    }

    std::array<Value, rows.count> values_;
};

extern template class ServerEventArguments<VHEventGroup::Device>;
extern template class ServerEventArguments<VHEventGroup::ClientConnect>;
extern template class ServerEventArguments<VHEventGroup::ClientDisconnect>;

} // namespace zon
