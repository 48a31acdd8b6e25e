/*
 * Implements the boolean entry. readFromConfiguration picks the key, its attribute form or a
 * deprecated key, selects the OS form and reads it through readBool. readBool turns "default" into
 * the fallback and reports unparseable text as false. checkValue accepts every candidate, records
 * whether it equals the default and logs changes. Once a configuration exists, each read first
 * runs the guest twin step, which may take the value from the guest key instead.
 */
#include "config/ConfigBoolValue.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

namespace {
const char* boolText(bool b) {
    return b ? "true" : "false";
}
} // namespace

ConfigBoolValue::ConfigBoolValue(std::string key, bool defaultValue, int flags, TopicMask topicMask)
    : ConfigValue<bool>(std::move(key), defaultValue, flags, topicMask),
      guestDefault_(defaultValue) {}

// Always accepts. A change line is written only when the value differs, the entry is not quiet and
// it has not been set dynamically.
bool ConfigBoolValue::checkValue(const bool& candidate) {
    isDefault_ = candidate == defaultValue_;
    if (candidate != value_ && (flags_ & configQuietFlag) == 0 && !setDynamically_)
        logChange(boolText(candidate), isDefault_, false);
    return true;
}

// Marking sets setDynamically_, so later reads no longer overwrite value_ and checkValue writes no
// change lines.
bool ConfigBoolValue::setDynamic(const bool& v) {
    if (checkValue(v))
        value_ = v;
    mark();
    return true;
}

bool ConfigBoolValue::setFromString(const std::string& text) {
    bool b = false;
    // Text that tryParseBool rejects returns false before anything is marked.
    if (!Poco::NumberParser::tryParseBool(text, b))
        return false;
    if (checkValue(b))
        value_ = b;
    mark();
    return true;
}

bool ConfigBoolValue::readBool(const std::string& form, bool fallback, bool& out) {
    try {
        auto* configuration = appConfiguration();
        // The raw text is compared with "default" before getBool parses it as a boolean.
        out = configuration->getString(form, std::string()) == "default"
                  ? fallback
                  : configuration->getBool(form, fallback);
        return true;
    } catch (const Poco::Exception&) {
        // A text that is no boolean must not end the run.
        return false;
    }
}

bool ConfigBoolValue::readFromConfiguration() {
    bool out = false;
    // Without a configuration, the default or the dynamic value is answered and loaded_ is left as
    // it was.
    if (answerWithoutConfiguration(out))
        return out;
    const bool fromGuest = guestStep();
    const std::string form = selectForm(chooseKey(key_, attributeForm()));
    bool v = defaultValue_;
    const bool converted = readBool(form, defaultValue_, v);
    // When the guest twin supplied the value, the plain key's result is dropped. Otherwise
    // unparseable text restores the default with a warning, unless the value was set dynamically.
    if (!fromGuest) {
        if (!converted) {
            if (!setDynamically_) {
                value_ = defaultValue_;
                refuseRead(rawText(form), boolText(defaultValue_));
            }
        } else if (checkValue(v) && !setDynamically_) {
            value_ = v;
        }
    }
    loaded_ = true;
    return value_;
}

bool ConfigBoolValue::guestStep() {
    return guestTwinStep([this] { return readGuestValue(true); },
                         [this] {
                             // The twin carries the guest key, the guest default and the
                             // guest-entry flag added to this entry's flags.
                             return new ConfigBoolValue(guestKey(key_), guestDefault_,
                                                        flags_ | configGuestEntryFlag, topicMask_);
                         });
}

bool ConfigBoolValue::readGuestValue(bool on) {
    if (guestKey(key_).empty())
        return false;
    const std::string k = chooseGuestKey();
    // With on false, this only answers whether chooseGuestKey found a key, after running that
    // lookup.
    if (!on)
        return foundInConfiguration_;
    bool v = guestDefault_;
    // Unparseable guest text leaves value_ unchanged, but the entry is still marked loaded.
    if (readBool(selectForm(k), guestDefault_, v) && checkValue(v))
        value_ = v;
    loaded_ = true;
    return true;
}

} // namespace zon
