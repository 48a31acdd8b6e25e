// A boolean configuration entry. Also read from the attribute form of its key, and the text
// "default" stands for the built-in default.
#pragma once

#include "config/ConfigEntry.h"

namespace zon {

class ConfigBoolValue final : public ConfigValue<bool> {
public:
    ConfigBoolValue(std::string key, bool defaultValue, int flags, TopicMask topicMask);

    std::string toString() const override { return valueText(); }
    std::string defaultText() const override { return defaultValue_ ? "true" : "false"; }
    int typeCode() const override { return 3; }
    std::string formatValue() const override { return value_ ? "true" : "false"; }
    bool setFromString(const std::string& text) override;

    bool readFromConfiguration() override;
    bool checkValue(const bool& candidate) override;
    // False while forced off.
    bool getValue() override { return forcedOff_ ? false : storedValue(); }
    bool setDynamic(const bool& v) override;

    // Reads the value under the guest key; true when it did.
    bool readGuestValue(bool on);

    bool guestDefault() const { return guestDefault_; }
    bool forcedOff() const { return forcedOff_; }
    void setForcedOff(bool off) { forcedOff_ = off; }

private:
    bool guestStep();
    // The boolean at `form`: "default" gives `fallback`; false when the text is no boolean.
    static bool readBool(const std::string& form, bool fallback, bool& out);

    bool guestDefault_;
    bool forcedOff_ = false;
};

} // namespace zon
