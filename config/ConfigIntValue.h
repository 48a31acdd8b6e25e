// An integer configuration entry with inclusive limits (-42 on a side: no limit there).
#pragma once

#include "config/ConfigEntry.h"

namespace zon {

class ConfigIntValue final : public ConfigValue<int> {
public:
    ConfigIntValue(std::string key, int defaultValue, int minValue, int maxValue, int flags,
                   TopicMask topicMask);

    std::string toString() const override { return valueText(); }
    std::string defaultText() const override { return std::to_string(defaultValue_); }
    int typeCode() const override { return 1; }
    bool hasLimits() const override;
    int minimum() const override { return minValue_; }
    int maximum() const override { return maxValue_; }
    std::string formatValue() const override { return std::to_string(value_); }
    bool setFromString(const std::string& text) override;

    int readFromConfiguration() override;
    bool checkValue(const int& candidate) override;
    bool setDynamic(const int& v) override;

    // Reads the value under the guest key; true when it did.
    bool readGuestValue(bool on);

    int minValue() const { return minValue_; }
    int maxValue() const { return maxValue_; }
    int guestDefault() const { return guestDefault_; }

private:
    bool guestStep();

    int minValue_;
    int maxValue_;
    int guestDefault_;
};

} // namespace zon
