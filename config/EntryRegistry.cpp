/*
 * Keeps a process-wide list of ConfigEntry pointers plus key/text pairs remembered for keys with
 * no registered entry. Registration adds an entry only when its key is new, then applies any
 * remembered text. Setting by key either sets the registered entry and reapplies its remembered
 * text, so a command line value wins, or stores the text for a later registration. Both lists live
 * in function-local statics and hold no ownership.
 */
#include "config/EntryRegistry.h"

#include "config/ConfigEntry.h"
#include "runtime/LogTopics.h"

#include <algorithm>

namespace zon {

namespace {

// Function-local, so that entries may register from any unit's static initialisers.
std::vector<ConfigEntry*>& registry() {
    // The registry holds pointers only and never deletes them.
    static std::vector<ConfigEntry*> entries;
    return entries;
}

std::vector<std::pair<std::string, std::string>>& pending() {
    static std::vector<std::pair<std::string, std::string>> values;
    return values;
}

} // namespace

const std::vector<ConfigEntry*>& entryRegistry() {
    return registry();
}

const std::vector<std::pair<std::string, std::string>>& pendingCommandLineValues() {
    return pending();
}

bool registerConfigEntry(ConfigEntry* entry) {
    // A duplicate key returns true without adding or applying anything; the first entry of that
    // key stays.
    if (findConfigEntry(entry->key()) != nullptr)
        return true;
    registry().push_back(entry);
    return applyCommandLineOverride(entry);
}

ConfigEntry* findConfigEntry(const std::string& key) {
    // Linear search in registration order.
    for (ConfigEntry* entry : registry())
        if (entry->key() == key)
            return entry;
    return nullptr;
}

bool setConfigValueByKey(const std::string& name, const std::string& text, bool remember) {
    const std::string key = resolveOptionAlias(name);
    if (ConfigEntry* entry = findConfigEntry(key)) {
        if (!entry->setFromString(text))
            return false;
        // The remembered text is reapplied so a command line value overrides the text just set.
        // The answer stays true even if the entry refuses it.
        applyCommandLineOverride(entry);
        return true;
    }
    if (remember)
        rememberCommandLineValue(key, text);
    return false;
}

void rememberCommandLineValue(const std::string& key, const std::string& text) {
    auto& values = pending();
    auto it = std::find_if(values.begin(), values.end(),
                           [&key](const auto& pair) { return pair.first == key; });
    // One text per key: a later text replaces the earlier one.
    if (it != values.end())
        it->second = text;
    else
        values.emplace_back(key, text);
}

bool applyCommandLineOverride(ConfigEntry* entry) {
    const std::string key = entry->key();
    // Only the first pair with the key is considered; rememberCommandLineValue keeps keys unique
    // anyway.
    for (const auto& [rememberedKey, text] : pending()) {
        if (rememberedKey != key)
            continue;
        // If setFromString remembers a new key, emplace_back may reallocate pending() and
        // invalidate the reference text.
        const std::string value = text; // the entry may remember again while it is set
        if (entry->setFromString(value)) {
            topicDebug(topic::CONF, key + " set by command line option");
            return true;
        }
        topicWarning(topic::CONF,
                     key + ": invalid command line option, reverting to " + entry->valueText());
        return false;
    }
    // A key with no remembered text counts as accepted.
    return true;
}

std::string resolveOptionAlias(const std::string& name) {
    return name;
}

void resetEntryRegistry() {
    // Clears only the pointers and pairs; the entries themselves are untouched.
    registry().clear();
    pending().clear();
}

} // namespace zon
