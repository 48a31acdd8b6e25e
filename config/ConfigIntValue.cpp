/*
 * Holds an integer configuration entry with inclusive bounds, where a bound equal to configNoLimit
 * is not checked. setFromString parses text, setDynamic takes a number, and readFromConfiguration
 * reads the application configuration. All three pass through checkValue, which warns and rejects
 * out-of-range values and otherwise logs the change and updates isDefault_. readFromConfiguration
 * calls guestStep first; guestStep may read a second value under a guest key, and when it reports
 * true the main key's value is read but not applied. guestDefault_ starts equal to the
 * constructor's default and seeds the guest twin.
 */
#include "config/ConfigIntValue.h"

#include <Poco/Exception.h>
#include <Poco/NumberParser.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

// guestDefault_ copies the same default, so a guest twin starts with the main entry's default.
ConfigIntValue::ConfigIntValue(std::string key, int defaultValue, int minValue, int maxValue,
                               int flags, TopicMask topicMask)
    : ConfigValue<int>(std::move(key), defaultValue, flags, topicMask), minValue_(minValue),
      maxValue_(maxValue), guestDefault_(defaultValue) {}

bool ConfigIntValue::hasLimits() const {
    // True when at least one bound is set; both bounds at configNoLimit means the entry is
    // unbounded.
    return !(minValue_ == configNoLimit && maxValue_ == configNoLimit);
}

bool ConfigIntValue::checkValue(const int& candidate) {
    // Bounds are inclusive: with min 1 and max 10, both 1 and 10 pass, 0 warns "too low" and 11
    // warns "too high". A rejected value changes neither value_ nor isDefault_.
    if (minValue_ != configNoLimit && candidate < minValue_) {
        warn(lastComponent() + " value '" + std::to_string(candidate) + "' is set too low.");
        return false;
    }
    if (maxValue_ != configNoLimit && candidate > maxValue_) {
        warn(lastComponent() + " value '" + std::to_string(candidate) + "' is set too high.");
        return false;
    }
    // No change line for quiet entries, dynamically set entries or an unchanged value, but
    // isDefault_ is still updated below.
    if (candidate != value_ && (flags_ & configQuietFlag) == 0 && !setDynamically_)
        logChange(std::to_string(candidate), false, false);
    isDefault_ = candidate == defaultValue_;
    return true;
}

bool ConfigIntValue::setDynamic(const int& v) {
    // Checking first means a rejected value neither marks the entry nor replaces value_.
    if (!checkValue(v))
        return false;
    mark();
    value_ = v;
    return true;
}

bool ConfigIntValue::setFromString(const std::string& text) {
    int number = 0;
    // ',' is accepted as thousands separator, so "1,000" parses to 1000. A syntax error returns
    // false without setting invalid_.
    if (!Poco::NumberParser::tryParse(text, number, ',')) {
        warn("Illegal number syntax in value '" + text + "' for config setting " + key_ +
             ".  Keeping value '" + std::to_string(value_) + "'");
        return false;
    }
    if (checkValue(number)) {
        value_ = number;
        mark();
        return true;
    }
    warn("Illegal value '" + text + "' for config setting " + key_ + ".  Keeping value '" +
         std::to_string(value_) + "'");
    // Only a parsed value that fails the bounds sets invalid_.
    invalid_ = true;
    return false;
}

int ConfigIntValue::readFromConfiguration() {
    int out = 0;
    // When answerWithoutConfiguration answers, nothing is read and loaded_ stays as it was.
    if (answerWithoutConfiguration(out))
        return out;
    // The guest read runs before the main key, and its result decides below whether the main key's
    // value is applied.
    const bool fromGuest = guestStep();
    const std::string form = selectForm(chooseKey(key_, std::string()));
    loaded_ = true;
    int v = defaultValue_;
    bool converted = true;
    try {
        // getInt gives defaultValue_ when the chosen form is absent, so a missing key is accepted
        // as the default.
        v = appConfiguration()->getInt(form, defaultValue_);
    } catch (const Poco::Exception&) {
        // A text that is no number (blanks around it, empty, "default") must not end the run.
        converted = false;
    }
    // The main key has still been read and loaded_ set, but a dynamically set value or a guest
    // answer keeps value_.
    if (setDynamically_ || fromGuest)
        return value_;
    if (!converted) {
        value_ = defaultValue_;
        // There is no number to show, so the raw configured text goes into the refusal.
        refuseRead(rawText(form), std::to_string(defaultValue_));
    } else if (checkValue(v)) {
        value_ = v;
        // changed_ is set only on this accepted path.
        changed_ = true;
    } else {
        value_ = defaultValue_;
        refuseRead(std::to_string(v), std::to_string(defaultValue_));
    }
    return value_;
}

bool ConfigIntValue::guestStep() {
    // The second lambda builds a twin under guestKey(key_) with the same bounds and guest default,
    // flagged configGuestEntryFlag.
    return guestTwinStep([this] { return readGuestValue(true); },
                         [this] {
                             return new ConfigIntValue(guestKey(key_), guestDefault_, minValue_,
                                                       maxValue_, flags_ | configGuestEntryFlag,
                                                       topicMask_);
                         });
}

bool ConfigIntValue::readGuestValue(bool on) {
    // An empty guest key means there is no guest value at all.
    if (guestKey(key_).empty())
        return false;
    const std::string k = chooseGuestKey();
    // With on false nothing is read; the answer is foundInConfiguration_ as it stands after
    // chooseGuestKey.
    if (!on)
        return foundInConfiguration_;
    const std::string form = selectForm(k);
    int v = guestDefault_;
    bool converted = true;
    try {
        auto* configuration = appConfiguration();
        // The literal text "default" keeps guestDefault_ without parsing.
        if (configuration->getString(form, std::string()) != "default")
            v = configuration->getInt(form, guestDefault_);
    } catch (const Poco::Exception&) {
        converted = false;
    }
    // Unparsable text and out-of-range numbers both fall back to guestDefault_ and set invalid_.
    // The warning shows the raw text when nothing was parsed.
    if (converted && checkValue(v)) {
        value_ = v;
        changed_ = true;
    } else {
        value_ = guestDefault_;
        invalid_ = true;
        warn("Illegal value '" + (converted ? std::to_string(v) : rawText(form)) +
             "' for config setting " + key_ + ".  Using default value '" +
             std::to_string(guestDefault_) + "' (alt.)");
    }
    loaded_ = true;
    // True after any read, valid or not.
    return true;
}

} // namespace zon
