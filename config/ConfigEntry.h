// Configuration entries: one object per configuration key with its default, its limits or
// allowed values, a flag word and a log-topic mask. An entry reads the application's
// configuration once, on first use or at registration, and serves the cached value afterwards.
#pragma once

#include "config/ZonBaseConfig.h"
#include "runtime/LogTopics.h"

#include <array>
#include <string>
#include <type_traits>
#include <vector>

namespace Poco::Util {
class AbstractConfiguration;
}

namespace zon {

// Change callback stored by registration; nothing calls it.
using ConfigChangeCallback = bool (*)(void* context, std::string text);

// Flag bits that the entries interpret.
constexpr int configQuietFlag = 0x08;      // no change lines (trace level for strings)
constexpr int configGuestTwinFlag = 0x40;  // keys under "Server." keep a guest twin
constexpr int configGuestEntryFlag = 0x04; // added to the flag word of every guest twin
// Bits that the entries' flag words carry without any operation interpreting them.
constexpr int configCarriedFlag01 = 0x01;
constexpr int configCarriedFlag02 = 0x02;
constexpr int configCarriedFlag04 = 0x04;
constexpr int configCarriedFlag80 = 0x80;
constexpr int configCarriedFlag100 = 0x100;
constexpr int configCarriedFlag200 = 0x200;

// "No limit" on one side of an integer entry, and the answer of entries without limits.
constexpr int configNoLimit = -42;

// Process-wide switches of the configuration; nothing in this program turns them on.
extern bool defaultOverrideSwitch;
extern bool guestSwitch;

class ConfigEntry {
public:
    // Value as text for storing.
    virtual std::string toString() const = 0;
    virtual std::string defaultText() const = 0;
    // 0 text, 1 integer, 3 boolean.
    virtual int typeCode() const { return 0; }
    virtual bool hasLimits() const { return false; }
    virtual int minimum() const { return configNoLimit; }
    virtual int maximum() const { return configNoLimit; }
    virtual bool hasChoices() const { return false; }
    // The allowed values, or null.
    virtual const std::vector<std::string>* choices() const { return nullptr; }
    virtual void writeText(std::string& out) const { out = toString(); }
    virtual std::string formatValue() const = 0;
    virtual std::string valueText() const { return formatValue(); }
    virtual bool setFromString(const std::string& text) = 0;
    // Copies the value into the application's configuration.
    virtual void publish();

    std::string key() const { return key_; }
    const std::vector<std::string>& keyComponents() const { return keyComponents_; }
    int componentCount() const { return componentCount_; }
    const std::string& parentPath() const { return parentPath_; }
    // The last key component ("FileSize" of "Client.Log.FileSize").
    std::string lastComponent() const;
    TopicMask topicMask() const { return topicMask_; }
    int flags() const { return flags_; }

    bool isChanged() const { return changed_; }
    bool isLoaded() const { return loaded_; }
    bool foundInConfiguration() const { return foundInConfiguration_; }
    bool isDefault() const { return isDefault_; }
    bool isRegistered() const { return registered_; }
    bool isMarked() const { return marked_; }
    bool isSetDynamically() const { return setDynamically_; }
    const std::array<bool, 4>& options() const { return options_; }
    ConfigChangeCallback changeCallback() const { return changeCallback_; }

    // Marks the value as read, so that a later registration does not read the configuration.
    void markLoaded() { loaded_ = true; }

    // Writes the value text under the key when the configuration does not hold the key.
    void publishDefault(Poco::Util::AbstractConfiguration& configuration);

protected:
    ConfigEntry(std::string key, int flags, TopicMask topicMask);
    ~ConfigEntry() = default;

    // The key to read, starting from `start`: itself when present, else the attribute form
    // (when one is given and present), else a deprecated key. Records whether it was found.
    std::string chooseKey(const std::string& start, const std::string& attributeForm);
    // `k` followed by the selector of this system when the configuration holds that form, else
    // by the neutral selector.
    static std::string selectForm(const std::string& k);
    // `parentPath` + "[@" + last component + "]".
    std::string attributeForm() const;

    // The key to read for the guest twin of this entry.
    std::string chooseGuestKey();
    // Whether reads of this entry keep a guest twin.
    bool wantsGuestTwin() const;
    // The configured text at `form` without expansion, for messages; empty when unreadable.
    static std::string rawText(const std::string& form);
    // A warning about a value of this entry, with the entry's topics.
    void warn(const std::string& text) const;
    void mark() {
        changed_ = true;
        setDynamically_ = true;
    }

    std::vector<std::string> keyComponents_;
    int componentCount_ = 0;
    TopicMask topicMask_;
    std::string key_;
    std::string parentPath_;
    bool changed_ = true;
    bool loaded_ = false;
    bool foundInConfiguration_ = false;
    bool isDefault_ = true;
    bool registered_ = false;
    int flags_;
    ConfigChangeCallback changeCallback_ = nullptr;
    std::array<bool, 4> options_{true, false, false, false};
    bool marked_ = false;
    bool setDynamically_ = false;
};

template <typename T> class ConfigValue : public ConfigEntry {
public:
    ConfigValue(std::string key, T defaultValue, int flags, TopicMask topicMask);

    virtual T readFromConfiguration() = 0;
    virtual bool queryFlag() const { return false; }
    // Checks a candidate (limits, allowed values) and logs a change; stores nothing.
    virtual bool checkValue(const T& candidate) = 0;
    virtual T getValue() { return storedValue(); }
    // Sets the value and makes it the default.
    virtual bool setDefault(const T& v);
    virtual bool setDynamic(const T& v) = 0;
    // The value, read from the configuration on first use.
    virtual T storedValue();

    // Registration of a text entry: reads when not loaded, adds the entry to the registry,
    // stores the callback and the option bits 0..3. Answers false when the read refused the
    // configured value. A second call only answers.
    template <typename U = T, typename = std::enable_if_t<std::is_same_v<U, std::string>>>
    bool registerEntry(unsigned options, ConfigChangeCallback callback = nullptr,
                       const char* defaultOverride = nullptr) {
        return registerSteps(options, callback, defaultOverride);
    }
    // The same steps for integer and boolean entries, as their users do them inline: options
    // (true, false, false, false), no callback.
    bool registerInline() { return registerSteps(1, nullptr, nullptr); }

    const T& defaultValue() const { return defaultValue_; }
    bool isBusy() const { return busy_; }
    // While busy, text entries write no change line.
    void setBusy(bool busy) { busy_ = busy; }
    bool showValue() const { return showValue_; }
    bool isInvalid() const { return invalid_; }

protected:
    ~ConfigValue() = default;
    bool registerSteps(unsigned options, ConfigChangeCallback callback,
                       const char* defaultOverride);
    // Answers the value without reading when there is no configuration yet.
    bool answerWithoutConfiguration(T& out);
    // The guest twin step of a read: true when `readGuest` took the value from the guest key;
    // else the twin that `makeTwin` answers is published and registered.
    template <typename ReadGuest, typename MakeTwin>
    bool guestTwinStep(ReadGuest readGuest, MakeTwin makeTwin) {
        if (!wantsGuestTwin())
            return false;
        if (guestSwitch && readGuest())
            return true;
        ConfigValue<T>* twin = makeTwin();
        twin->publishDefault(*appConfiguration());
        twin->registerSteps(0, nullptr, nullptr);
        return false;
    }
    // The warning for a configured text that is refused at a read.
    void refuseRead(const std::string& text, const std::string& defaultText);
    // A change line: kind, key and new value text; `quiet` writes it at trace level.
    void logChange(const std::string& newText, bool isDefaultValue, bool quiet) const;

    T defaultValue_;
    T value_;
    bool busy_ = false;
    bool showValue_ = true;
    bool invalid_ = false;
};

extern template class ConfigValue<int>;
extern template class ConfigValue<bool>;
extern template class ConfigValue<std::string>;

// "Server.MultiSession.Guest" + key for keys under "Server.", else the empty text.
std::string guestKey(const std::string& key);

} // namespace zon
