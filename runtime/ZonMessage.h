// One message of the local link: a JSON object whose key "type" holds the message type code.
// Copies share the one JSON object. The typed getters log and throw Poco::Exception on a missing
// or ill-typed value (getString answers the empty text instead).
#pragma once

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>
#include <Poco/Types.h>

#include <string>

namespace zon {

class ZonMessage {
public:
    // A new message of the type; characters outside ASCII are written as \u escapes.
    explicit ZonMessage(int type);
    // The message parsed from `text`; without an object when the text is not a JSON object.
    explicit ZonMessage(std::string text);

    // Replaces the object by the one parsed from `text`; false (with a warning) on failure.
    bool parse(std::string text);

    void setString(const std::string& key, std::string text);
    void setInt64(const std::string& key, Poco::Int64 value);
    // Shares the array, it is not copied.
    void setArray(const std::string& key, const Poco::JSON::Array::Ptr& array);

    int getType() const;
    int getInt(const std::string& key) const;
    // True exactly when the value converts to the integer 1.
    bool getBool(const std::string& key) const;
    std::string getString(const std::string& key) const;

    // The value of the key; empty when the key is missing.
    Poco::Dynamic::Var get(const std::string& key) const;
    // The key is present and not null.
    bool has(const std::string& key) const;
    bool isNull(const std::string& key) const;

    // Compact JSON, keys in ascending byte order.
    std::string toString() const;

    // True after construction from a type, else whether the text it was made from parsed.
    bool isValid() const { return valid; }

private:
    Poco::JSON::Object::Ptr jsonObject;
    bool valid = false;
};

} // namespace zon
