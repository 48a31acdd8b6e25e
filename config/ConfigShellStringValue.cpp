/*
 * Provides two text entries whose values may hold ${NAME} references. ConfigShellStringValue keeps
 * the unexpanded text in value_ and caches its expansion (nativePath over expandVariables) in
 * expandedValue_; formatValue fills that cache lazily and setText fills it eagerly.
 * expandedDefault_ is filled on the first checkValue, and isDefault_ compares expansions, not raw
 * texts. ConfigShellPathValue overrides the virtual setText to store the expanded folder itself
 * with a trailing separator, and both setFromString and readFromConfiguration reach that override.
 */
#include "config/ConfigShellStringValue.h"

#include "config/EntryRegistry.h"
#include "config/EnvironmentReferences.h"
#include "config/PathForms.h"

#include <Poco/Exception.h>
#include <Poco/Util/AbstractConfiguration.h>

namespace zon {

namespace {

std::string expandedText(const std::string& text) {
    return nativePath(expandVariables(text));
}

// The expanded folder text: "." when empty, with a trailing separator.
std::string expandedFolder(const std::string& text) {
    std::string folder = expandVariables(text);
    // An empty expansion becomes the current folder: "" yields "." plus a separator.
    if (folder.empty())
        folder = ".";
    return withTrailingSeparator(folder);
}

} // namespace

ConfigShellStringValue::ConfigShellStringValue(std::string key, std::string defaultValue, int flags,
                                               TopicMask topicMask)
    : ConfigValue<std::string>(std::move(key), defaultValue, flags, topicMask),
      rawDefault_(std::move(defaultValue)) {}

std::string ConfigShellStringValue::formatValue() const {
    // expandedValue_ is mutable, so this const method can fill the cache on first use. An
    // expansion that is itself empty is recomputed on every call.
    if (expandedValue_.empty())
        expandedValue_ = expandedText(value_);
    return expandedValue_;
}

bool ConfigShellStringValue::checkValue(const std::string& candidate) {
    const std::string expanded = expandedText(candidate);
    if (expandedDefault_.empty())
        expandedDefault_ = expandedText(rawDefault_);
    // Every text is accepted; checkValue only logs and sets isDefault_ by comparing expansions, so
    // "${HOME}/x" counts as default when the default expands to the same path.
    if (expanded != expandedDefault_ && (flags_ & configQuietFlag) == 0 && !setDynamically_)
        logChange(candidate, false, false);
    isDefault_ = expanded == expandedDefault_;
    return true;
}

bool ConfigShellStringValue::setText(const std::string& text) {
    // The same raw text returns early, with no change line and no re-expansion.
    if (text == value_)
        return true;
    checkValue(text);
    expandedValue_ = expandedText(text);
    value_ = text;
    return true;
}

bool ConfigShellStringValue::setFromString(const std::string& text) {
    if (!setText(text))
        return false;
    mark();
    return true;
}

std::string ConfigShellStringValue::readFromConfiguration() {
    std::string out;
    if (answerWithoutConfiguration(out))
        return out;
    const std::string form = selectForm(chooseKey(key_, std::string()));
    std::string t = rawDefault_;
    bool converted = true;
    try {
        // On a read failure the raw text is reported and the raw default is stored instead.
        t = appConfiguration()->getString(form, rawDefault_);
    } catch (const Poco::Exception&) {
        // A reference that POCO cannot resolve (one that refers to itself) must not end the run.
        converted = false;
    }
    loaded_ = true;
    // A dynamically set value is kept, though loaded_ is already set.
    if (!setDynamically_) {
        if (!converted) {
            refuseRead(rawText(form), rawDefault_);
            t = rawDefault_;
        }
        setText(t);
    }
    return value_;
}

ConfigShellPathValue::ConfigShellPathValue(std::string key, std::string defaultValue, int flags,
                                           TopicMask topicMask)
    : ConfigShellStringValue(std::move(key), std::move(defaultValue), flags, topicMask) {}

void ConfigShellPathValue::writeText(std::string& out) const {
    // The stored value is written through relativeRunPath.
    out = relativeRunPath(value_);
}

bool ConfigShellPathValue::setText(const std::string& text) {
    const std::string folder = expandedFolder(text);
    // Defaults are compared as expanded folders. A quiet entry always counts as default and writes
    // no change line.
    if (folder == expandedFolder(rawDefault_) || (flags_ & configQuietFlag) != 0) {
        isDefault_ = true;
    } else {
        logChange(text, false, false);
        isDefault_ = false;
    }
    // Unlike the base class, value_ holds the expansion, so toString shows the expanded folder.
    value_ = folder;
    expandedValue_ = folder;
    return true;
}

bool ConfigShellPathValue::set(const std::string& text) {
    if (!setFromString(text))
        return false;
    // If an entry of key_ is registered, it is set from the text again and its remembered value is
    // reapplied; otherwise the text is remembered for a later registration.
    setConfigValueByKey(key_, text, true);
    return true;
}

} // namespace zon
