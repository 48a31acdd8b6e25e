// Reading a product configuration file (XML) into the application's configuration, with the
// nesting of its elements bounded. POCO's DOM frees a tree one call deeper per level, so a file
// nested deep enough overflows the stack when its tree goes (on Windows the program's threads have
// 2 MB, the linker's default; a tree left open by a malformed file goes as soon as parsing fails).
// Such a file is refused while it is parsed, as a malformed one is. The document's name pool
// (one entry per distinct element or attribute name, of a size fixed when it is made) is sized
// for the file, so that a file loads whatever the number of its names.
#pragma once

#include <string>

namespace Poco::Util {
class LayeredConfiguration;
}

namespace zon {

// The deepest element nesting accepted, the root element being level 1. The product's own files
// nest a handful of levels.
constexpr int maxConfigFileNesting = 256;

// Adds the XML file at `path` to `configuration` as POCO's Application::loadConfiguration does
// (at `priority`, read-only, application.configDir set to the file's folder unless it is set).
// Throws Poco::XML::SAXParseException for a malformed file and for one whose elements nest
// deeper than maxConfigFileNesting, and POCO's exceptions for a file it cannot read.
void loadXmlConfigFile(Poco::Util::LayeredConfiguration& configuration, const std::string& path,
                       int priority);

} // namespace zon
