// A text entry whose references of the form ${NAME} are expanded from the environment. The
// unexpanded text is the value; the expansion is cached beside it.
#pragma once

#include "config/ConfigEntry.h"

namespace zon {

class ConfigShellStringValue : public ConfigValue<std::string> {
public:
    ConfigShellStringValue(std::string key, std::string defaultValue, int flags,
                           TopicMask topicMask);

    std::string toString() const override { return value_; }
    std::string defaultText() const override { return rawDefault_; }
    // The expanded value in the platform's path form.
    std::string formatValue() const override;
    bool setFromString(const std::string& text) override;

    std::string readFromConfiguration() override;
    bool checkValue(const std::string& candidate) override;
    bool setDynamic(const std::string& v) override { return setText(v); }
    // Stores the text and refreshes the expansion; always true.
    virtual bool setText(const std::string& text);

    const std::string& expandedDefault() const { return expandedDefault_; }
    const std::string& expandedValue() const { return expandedValue_; }
    const std::string& rawDefault() const { return rawDefault_; }

protected:
    std::string expandedDefault_;
    mutable std::string expandedValue_;
    std::string rawDefault_;
};

// A folder path: stored expanded, with a trailing separator.
class ConfigShellPathValue final : public ConfigShellStringValue {
public:
    ConfigShellPathValue(std::string key, std::string defaultValue, int flags, TopicMask topicMask);

    // The value with the current folder (or its parent) written as a relative prefix.
    void writeText(std::string& out) const override;
    bool setText(const std::string& text) override;

    // Sets the entry and then sets it by its key, so that the value is remembered for a
    // registration that comes later.
    bool set(const std::string& text);
};

} // namespace zon
