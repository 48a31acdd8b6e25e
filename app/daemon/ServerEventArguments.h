// One server event's arguments as the daemon reads them from the event message: the group's
// keys in the group's order (common/virtualhere/VHServerEvents.h), a text argument through
// requiredString and a number through requiredInt.
#pragma once

#include "common/virtualhere/VHServerEvents.h"

#include <string>
#include <vector>

namespace zon {

class ZonMessage;

class ServerEventArguments {
public:
    explicit ServerEventArguments(VHEventGroup group);

    // True when every argument is there; else false after the error record of the first one
    // that is missing ("<Command|Connect command|Disconnect command> <word> parameter missing").
    bool read(const ZonMessage& message);

    // The argument under `key`; a key outside the group reads as an empty text and 0.
    const std::string& text(const char* key) const;
    int number(const char* key) const;

private:
    struct Value {
        std::string text;
        int number = 0;
    };

    const Value& find(const char* key) const;

    VHEventGroup group_;
    const VHEventShape& shape_;
    std::vector<Value> values_;
};

} // namespace zon
