// A text configuration entry, optionally limited to a list of allowed values (compared
// exactly).
#pragma once

#include "config/ConfigEntry.h"

namespace zon {

class ConfigStringValue final : public ConfigValue<std::string> {
public:
    // An empty list allows any text.
    ConfigStringValue(std::string key, std::string defaultValue, std::vector<std::string> choices,
                      int flags, TopicMask topicMask);

    std::string toString() const override { return valueText(); }
    std::string defaultText() const override { return defaultValue_; }
    bool hasChoices() const override { return !choiceList_.empty(); }
    const std::vector<std::string>* choices() const override { return &choiceList_; }
    std::string formatValue() const override { return value_; }
    bool setFromString(const std::string& text) override;

    std::string readFromConfiguration() override;
    bool checkValue(const std::string& candidate) override;
    bool setDynamic(const std::string& v) override { return setFromString(v); }
    // Sets the value without a change line.
    virtual bool setText(const std::string& text);

    // Whether the value equals the text exactly.
    bool compare(const std::string& text) const { return value_ == text; }

    // Reads the value under the guest key; true when it did.
    bool readGuestValue(bool on);

    const std::string& guestDefault() const { return guestDefault_; }

private:
    bool guestStep();

    std::vector<std::string> choiceList_;
    std::string guestDefault_;
};

} // namespace zon
