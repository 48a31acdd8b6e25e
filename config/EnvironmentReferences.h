// References of the form ${NAME} in configuration texts, expanded from the environment.
#pragma once

#include <string>

namespace zon {

// The value of an environment variable, else of the configuration's "system.env." + name.
bool getEnvironmentVariable(const std::string& name, std::string& value);

// The text with its references expanded, one per pass from the left. A name without a value
// stops the expansion; "${HOME}" falls back to the home folder. Passes are bounded, so that a
// value that refers to itself ends (with a warning) at the text of the last pass.
std::string expandVariables(const std::string& text);

// Upper bound of the passes of expandVariables.
constexpr int maxExpansionPasses = 64;

} // namespace zon
