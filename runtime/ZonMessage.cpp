#include "runtime/ZonMessage.h"

#include "runtime/Log.h"
#include "runtime/MessageVocabulary.h"

#include <Poco/Exception.h>
#include <Poco/JSON/JSONException.h>
#include <Poco/JSON/Parser.h>

#include <sstream>

namespace zon {

namespace {

// The name that error texts give the type key.
const std::string typeKeyName = "ZON_MSG_TYPE";

// A caught library exception is named by its base type in the error texts.
const std::string caughtName = "Exception";

// At most this many bytes of a refused text are quoted in the log.
constexpr std::size_t quoteLimit = 256;

// The start of a refused text for the log: long texts are cut. Used for received texts and for
// the parser's messages, which may quote bytes or numbers of the text. Control bytes are left to
// the level functions, which write them as every line does (LineEscape.h).
std::string cutForLog(const std::string& text) {
    if (text.size() <= quoteLimit)
        return text;
    return text.substr(0, quoteLimit) + "... (" + std::to_string(text.size()) + " bytes)";
}

} // namespace

ZonMessage::ZonMessage(int type)
    : jsonObject(new Poco::JSON::Object(Poco::JSON_ESCAPE_UNICODE)), valid(true) {
    // Stored signed, so that a negative code reads back as itself.
    jsonObject->set(msgkey::kType, static_cast<Poco::Int32>(type));
}

ZonMessage::ZonMessage(std::string text) {
    valid = parse(std::move(text));
}

bool ZonMessage::parse(std::string text) {
    try {
        Poco::JSON::Parser parser;
        Poco::Dynamic::Var result = parser.parse(text);
        jsonObject = result.extract<Poco::JSON::Object::Ptr>();
        return true;
    } catch (const Poco::JSON::JSONException& e) {
        logWarning("Can't parse message " + cutForLog(e.message()) + ", '" + cutForLog(text) + "'");
    } catch (const Poco::Exception& e) {
        logWarning("Can't parse message " + cutForLog(e.message()));
    } catch (...) {
        logWarning("Can't parse message " + cutForLog(text));
    }
    return false;
}

void ZonMessage::setString(const std::string& key, std::string text) {
    jsonObject->set(key, std::move(text));
}

void ZonMessage::setInt64(const std::string& key, Poco::Int64 value) {
    jsonObject->set(key, value);
}

void ZonMessage::setArray(const std::string& key, const Poco::JSON::Array::Ptr& array) {
    jsonObject->set(key, array);
}

int ZonMessage::getType() const {
    if (jsonObject.isNull()) {
        logError("Can't retrieve message type, message empty");
        throw Poco::Exception("Can't retrieve value of '" + typeKeyName + "'");
    }
    try {
        return jsonObject->get(msgkey::kType).convert<Poco::Int32>();
    } catch (const Poco::Exception&) {
        logError("Can't retrieve integer value of '" + typeKeyName + "' received '" + caughtName +
                 "'");
    }
    throw Poco::Exception("Can't retrieve integer value of '" + typeKeyName + "'");
}

int ZonMessage::getInt(const std::string& key) const {
    if (jsonObject.isNull()) {
        logError("Can't retrieve value of '" + key + "', message empty");
        throw Poco::Exception("Can't retrieve value of '" + key + "'");
    }
    try {
        return jsonObject->get(key).convert<Poco::Int32>();
    } catch (const Poco::Exception&) {
        logError("Can't retrieve integer value of '" + key + "' received '" + caughtName + "'");
    }
    throw Poco::Exception("Can't retrieve integer value of '" + key + "'");
}

bool ZonMessage::getBool(const std::string& key) const {
    try {
        return jsonObject->get(key).convert<Poco::Int32>() == 1;
    } catch (const Poco::Exception&) {
        if (isDebugEnabled(getLogger()))
            logDebug("Can't retrieve boolean value of '" + key + "' received '" + caughtName + "'");
    }
    throw Poco::Exception("Can't retrieve boolean value of '" + key + "'");
}

std::string ZonMessage::getString(const std::string& key) const {
    try {
        return jsonObject->get(key).convert<std::string>();
    } catch (const Poco::Exception&) {
        logError("Can't retrieve string value of '" + key + "' received '" + caughtName + "'");
    }
    return std::string();
}

Poco::Dynamic::Var ZonMessage::get(const std::string& key) const {
    return jsonObject->get(key);
}

bool ZonMessage::has(const std::string& key) const {
    return !jsonObject->isNull(key);
}

bool ZonMessage::isNull(const std::string& key) const {
    return !has(key);
}

std::string ZonMessage::toString() const {
    std::ostringstream out;
    jsonObject->stringify(out);
    return out.str();
}

} // namespace zon
