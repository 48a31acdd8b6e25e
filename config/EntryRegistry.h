// The registry of configuration entries (unique by key, first wins) and setting an entry by
// its key, with values remembered for keys whose entry is not registered yet.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace zon {

class ConfigEntry;

// Adds the entry unless an entry of its key is registered, then applies a remembered value.
// Answers true for a known key; else whether the remembered value (if any) was accepted.
bool registerConfigEntry(ConfigEntry* entry);

// The first registered entry of the key, or null.
ConfigEntry* findConfigEntry(const std::string& key);

// Sets the registered entry of the key from text (then applies its remembered value again);
// without one, remembers the text when asked. Answers whether an entry took the text.
bool setConfigValueByKey(const std::string& name, const std::string& text, bool remember);

void rememberCommandLineValue(const std::string& key, const std::string& text);

// Applies the remembered value of the entry's key, if any. False when the entry refused it.
bool applyCommandLineOverride(ConfigEntry* entry);

// The key of an option name. No aliases are defined, so the name itself.
std::string resolveOptionAlias(const std::string& name);

// The registered entries in registration order, and the remembered key/value pairs.
const std::vector<ConfigEntry*>& entryRegistry();
const std::vector<std::pair<std::string, std::string>>& pendingCommandLineValues();

// Test seam: empties the registry and forgets the remembered values.
void resetEntryRegistry();

} // namespace zon
