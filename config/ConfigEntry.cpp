/*
 * Implements the key bookkeeping shared by all entries and the generic parts of ConfigValue. The
 * constructor splits the dotted key into components and a parent path. chooseKey and selectForm
 * decide which configuration form to read. storedValue and registerSteps wrap each type's
 * readFromConfiguration, and refuseRead and logChange build its warnings and change lines. The
 * explicit instantiations at the end provide the int, bool and string variants that the header
 * declares extern.
 */
#include "config/ConfigEntry.h"

#include "config/DeprecatedKeys.h"
#include "config/EntryRegistry.h"
#include "config/ZonBaseConfig.h"
#include "runtime/Log.h"

#include <Poco/Exception.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

bool defaultOverrideSwitch = false;
bool guestSwitch = false;

namespace {

const std::string guestKeyPrefix = "Server.MultiSession.Guest";

// Splits at every dot and keeps empty parts: "a..b" gives a, an empty part and b, and a key
// without dots gives one part.
std::vector<std::string> splitKey(const std::string& key) {
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;) {
        const auto dot = key.find('.', start);
        if (dot == std::string::npos) {
            parts.push_back(key.substr(start));
            return parts;
        }
        parts.push_back(key.substr(start, dot - start));
        start = dot + 1;
    }
}

} // namespace

// The prefix goes in front of the whole key, so "Server.X" becomes
// "Server.MultiSession.GuestServer.X".
std::string guestKey(const std::string& key) {
    if (key.compare(0, 7, "Server.") != 0)
        return std::string();
    return guestKeyPrefix + key;
}

ConfigEntry::ConfigEntry(std::string key, int flags, TopicMask topicMask)
    : keyComponents_(splitKey(key)), topicMask_(topicMask), key_(std::move(key)), flags_(flags) {
    componentCount_ = static_cast<int>(keyComponents_.size());
    // The parent path joins every component but the last: "Client.Log.FileSize" gives
    // "Client.Log", and a one-part key gives an empty path.
    for (int i = 0; i + 1 < componentCount_; ++i) {
        if (i > 0)
            parentPath_ += ".";
        parentPath_ += keyComponents_[i];
    }
}

std::string ConfigEntry::lastComponent() const {
    return keyComponents_.empty() ? std::string() : keyComponents_.back();
}

void ConfigEntry::publish() {
    // changed_ is set even when there is no configuration to write into.
    changed_ = true;
    if (auto* configuration = appConfiguration())
        configuration->setString(key_, formatValue());
}

void ConfigEntry::publishDefault(Poco::Util::AbstractConfiguration& configuration) {
    if (!configuration.hasProperty(key_))
        configuration.setString(key_, valueText());
}

std::string ConfigEntry::attributeForm() const {
    return parentPath_ + "[@" + lastComponent() + "]";
}

std::string ConfigEntry::chooseKey(const std::string& start, const std::string& attribute) {
    bool found = true;
    std::string k = start;
    // The exact key wins, then the attribute form, and only then the deprecated lookup; only that
    // lookup can clear found.
    if (!hasConfigKey(k)) {
        if (!attribute.empty() && hasConfigKey(attribute))
            k = attribute;
        else
            k = resolveDeprecatedKey(k, found, true);
    }
    foundInConfiguration_ = found;
    return k;
}

std::string ConfigEntry::selectForm(const std::string& k) {
    const std::string osForm = k + osSelector();
    // When the OS-specific form is absent, the neutral "[@OS=]" form is answered whether the
    // configuration holds it or not.
    return hasConfigKey(osForm) ? osForm : k + "[@OS=]";
}

std::string ConfigEntry::chooseGuestKey() {
    // The attribute form is built from the guest key of the parent path; for "Server.A.B" that is
    // "Server.MultiSession.GuestServer.A[@B]".
    return chooseKey(guestKey(key_), guestKey(parentPath_) + "[@" + lastComponent() + "]");
}

bool ConfigEntry::wantsGuestTwin() const {
    // A twin keeps the twin flag in its flag word, so the prefix test is what stops a twin from
    // wanting a twin of its own.
    return (flags_ & configGuestTwinFlag) != 0 &&
           key_.compare(0, guestKeyPrefix.size(), guestKeyPrefix) != 0 && !guestKey(key_).empty();
}

std::string ConfigEntry::rawText(const std::string& form) {
    // Read errors are swallowed so that a warning message can still be built.
    try {
        if (auto* configuration = appConfiguration())
            return configuration->getRawString(form, std::string());
    } catch (const Poco::Exception&) {
    }
    return std::string();
}

void ConfigEntry::warn(const std::string& text) const {
    topicWarning(topicMask_, text);
}

template <typename T>
ConfigValue<T>::ConfigValue(std::string key, T defaultValue, int flags, TopicMask topicMask)
    : ConfigEntry(std::move(key), flags, topicMask), defaultValue_(defaultValue),
      value_(std::move(defaultValue)) {}

template <typename T> bool ConfigValue<T>::setDefault(const T& v) {
    // When setDynamic refuses, the default stays unchanged and false is returned.
    if (!setDynamic(v))
        return false;
    defaultValue_ = v;
    isDefault_ = true;
    return true;
}

template <typename T> T ConfigValue<T>::storedValue() {
    // Reads at most once; loaded_ is also set here because readFromConfiguration can return
    // without setting it.
    if (!loaded_) {
        value_ = readFromConfiguration();
        loaded_ = true;
    }
    return value_;
}

template <typename T>
bool ConfigValue<T>::registerSteps(unsigned options, ConfigChangeCallback callback,
                                   const char* defaultOverride) {
    // A repeat call answers from the first read's validity without reading or registering again.
    if (registered_)
        return !invalid_;
    registered_ = true;
    if (!loaded_) {
        if constexpr (std::is_same_v<T, std::string>) {
            // The override replaces only a string default, and only while defaultOverrideSwitch is
            // on.
            if (defaultOverride != nullptr && defaultOverrideSwitch &&
                defaultValue_ != defaultOverride)
                defaultValue_ = defaultOverride;
        }
        readFromConfiguration();
    }
    registerConfigEntry(this);
    changeCallback_ = callback;
    // Bit i of options sets options_[i] for i from 0 to 3; for example, options 5 gives true,
    // false, true, false.
    for (unsigned bit = 0; bit < options_.size(); ++bit)
        options_[bit] = (options & (1u << bit)) != 0;
    return !invalid_;
}

template <typename T> bool ConfigValue<T>::answerWithoutConfiguration(T& out) {
    if (appConfiguration() != nullptr)
        return false;
    if (!setDynamically_)
        value_ = defaultValue_;
    out = value_;
    return true;
}

template <typename T>
void ConfigValue<T>::refuseRead(const std::string& text, const std::string& defaultText) {
    invalid_ = true;
    warn("Illegal value '" + text + "' for config setting " + key_ + ".  Using default value '" +
         defaultText + "'");
}

template <typename T>
void ConfigValue<T>::logChange(const std::string& newText, bool isDefaultValue, bool quiet) const {
    // Registered entries log as "Configuration" and others as "Dynamic"; with showValue_ false,
    // the value text is replaced by "set".
    std::string line = registered_ ? "Configuration" : "Dynamic";
    line += " value '" + key_ + "' => ";
    if (showValue_)
        line += "'" + newText + (isDefaultValue ? "' (default)" : "'");
    else
        line += "set";
    if (quiet)
        topicTrace(topic::CONF, line);
    else
        topicDebug(topic::CONF, line);
}

// These instantiations supply the template bodies that the header's extern declarations refer to.
template class ConfigValue<int>;
template class ConfigValue<bool>;
template class ConfigValue<std::string>;

} // namespace zon
