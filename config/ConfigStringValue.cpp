/*
 * Holds a text configuration entry, optionally limited to an exact list of choices. setFromString,
 * setDynamic and readFromConfiguration all check candidates through checkValue. checkValue rejects
 * text outside a non-empty list, writes a change line unless busy_ is set, and updates isDefault_.
 * setText raises busy_ around setFromString to silence that line. As with the integer entry,
 * guestStep may read a guest key first, and when it answers the main key's value is not applied.
 */
#include "config/ConfigStringValue.h"

#include <Poco/Exception.h>
#include <Poco/Util/AbstractConfiguration.h>

#include <algorithm>

namespace zon {

ConfigStringValue::ConfigStringValue(std::string key, std::string defaultValue,
                                     std::vector<std::string> choices, int flags,
                                     TopicMask topicMask)
    : ConfigValue<std::string>(std::move(key), std::move(defaultValue), flags, topicMask),
      choiceList_(std::move(choices)) {}

bool ConfigStringValue::checkValue(const std::string& candidate) {
    // The comparison is exact and case-sensitive. An empty list accepts any text, including empty
    // text.
    if (!choiceList_.empty() &&
        std::find(choiceList_.begin(), choiceList_.end(), candidate) == choiceList_.end())
        return false;
    if (candidate != value_ && !busy_)
        logChange(candidate, false, value_.empty() || (flags_ & configQuietFlag) != 0);
    isDefault_ = candidate == defaultValue_;
    return true;
}

bool ConfigStringValue::setFromString(const std::string& text) {
    if (checkValue(text)) {
        value_ = text;
        mark();
        return true;
    }
    warn("Illegal value '" + text + "' for config setting " + key_ + ".  Keeping value '" + value_ +
         "'");
    // A rejected text keeps the old value and sets invalid_.
    invalid_ = true;
    return false;
}

bool ConfigStringValue::setText(const std::string& text) {
    // busy_ is true only while setFromString runs, so checkValue skips the change line for this
    // call alone.
    busy_ = true;
    const bool accepted = setFromString(text);
    busy_ = false;
    return accepted;
}

std::string ConfigStringValue::readFromConfiguration() {
    std::string out;
    if (answerWithoutConfiguration(out))
        return out;
    const bool fromGuest = guestStep();
    const std::string form = selectForm(chooseKey(key_, std::string()));
    loaded_ = true;
    std::string t = defaultValue_;
    bool converted = true;
    try {
        t = appConfiguration()->getString(form, defaultValue_);
    } catch (const Poco::Exception&) {
        // A reference that POCO cannot resolve (one that refers to itself) must not end the run.
        converted = false;
        // With no resolved text, the raw configured text is kept so refuseRead can show it.
        t = rawText(form);
    }
    // A dynamically set value or a guest answer keeps value_; otherwise a failed read or a
    // rejected choice falls back to defaultValue_.
    if (!fromGuest && !setDynamically_) {
        if (converted && checkValue(t)) {
            value_ = t;
        } else {
            refuseRead(t, defaultValue_);
            value_ = defaultValue_;
        }
    }
    return value_;
}

bool ConfigStringValue::guestStep() {
    return guestTwinStep([this] { return readGuestValue(true); },
                         [this] {
                             return new ConfigStringValue(
                                 guestKey(key_), guestDefault_, choiceList_,
                                 flags_ | configGuestEntryFlag, topicMask_);
                         });
}

bool ConfigStringValue::readGuestValue(bool on) {
    if (guestKey(key_).empty())
        return false;
    const std::string k = chooseGuestKey();
    if (!on)
        return foundInConfiguration_;
    std::string t = guestDefault_;
    try {
        // Exceptions are swallowed, and t keeps guestDefault_.
        t = appConfiguration()->getString(selectForm(k), guestDefault_);
    } catch (const Poco::Exception&) {
    }
    if (t == "default")
        t = guestDefault_;
    // A text outside the choices falls back to guestDefault_ without a warning and without setting
    // invalid_.
    value_ = checkValue(t) ? t : guestDefault_;
    loaded_ = true;
    return true;
}

} // namespace zon
