#include "config/XmlConfigFile.h"
#include "support/TestSupport.h"

#include <Poco/AutoPtr.h>
#include <Poco/Path.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/MapConfiguration.h>
#include <Poco/Util/XMLConfiguration.h>

#include <gtest/gtest.h>

using namespace zon;

namespace {

// "<config>" holding elements "n" nested to `levels` in all (the root being the first), each
// start tag after `startTag`, the deepest holding `content`; closed or left open.
std::string nested(int levels, bool closed, const std::string& startTag = "<n>",
                   const std::string& content = "v") {
    std::string text = "<config>";
    for (int level = 2; level <= levels; ++level)
        text += startTag;
    text += content;
    if (closed) {
        for (int level = 2; level <= levels; ++level)
            text += "</n>";
        text += "</config>";
    }
    return text;
}

// The key of the deepest element of nested(levels, ...).
std::string deepestKey(int levels) {
    std::string key = "n";
    for (int level = 3; level <= levels; ++level)
        key += ".n";
    return key;
}

// Layered as the application's is: a writeable layer of its own below the files.
Poco::AutoPtr<Poco::Util::LayeredConfiguration> emptyConfiguration() {
    Poco::AutoPtr<Poco::Util::LayeredConfiguration> configuration(
        new Poco::Util::LayeredConfiguration);
    configuration->addWriteable(new Poco::Util::MapConfiguration, -100);
    return configuration;
}

// The display text of the exception that loading `path` throws, or "" when it loads.
std::string loadFailure(const std::string& path) {
    auto configuration = emptyConfiguration();
    try {
        loadXmlConfigFile(*configuration, path, 0);
    } catch (const Poco::XML::SAXParseException& e) {
        return e.displayText();
    }
    return "";
}

} // namespace

TEST(XmlConfigFile, NestingUpToTheBoundLoadsAndDeeperIsRefusedAtItsStartTag) {
    const std::string refusal = "SAXParseException: Elements nested deeper than 256 levels in '";
    // The first element past the bound starts after "<config>" and 255 tags of 3 characters.
    const std::string firstTooDeep = "', line 1 column 773";
    const std::string markup =
        "<!-- <n><n> --><?pi <n><n> ?><![CDATA[<n><n>]]><e a='/> >/' b=\"&lt;n>\"/>";
    struct Case {
        const char* name;
        std::string text;
        bool loads;
    } cases[] = {
        {"AtTheBound", nested(maxConfigFileNesting, true), true},
        // Comments, processing instructions, character data and attribute values hold no
        // element, and an empty element closes itself (one in every level but the deepest).
        {"AtTheBoundWithOtherMarkup", nested(maxConfigFileNesting, true, markup + "<n>"), true},
        {"OnePastTheBound", nested(maxConfigFileNesting + 1, true), false},
        {"DeepAndClosed", nested(200000, true), false},
        {"DeepAndLeftOpen", nested(200000, false), false},
    };
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.write(std::string(c.name) + ".xml", c.text);
        if (c.loads) {
            auto configuration = emptyConfiguration();
            loadXmlConfigFile(*configuration, path, 0);
            EXPECT_EQ(configuration->getString(deepestKey(maxConfigFileNesting)), "v");
        } else {
            EXPECT_EQ(loadFailure(path), refusal + Poco::Path(path).toString() + firstTooDeep);
        }
    }
}

TEST(XmlConfigFile, ReadsAsPocosXmlConfiguration) {
    testsupport::TempDir dir;
    const std::string path =
        dir.write("client.xml", "<config>\n  <Client>\n    <Log>\n      <Format> %t </Format>\n"
                                "    </Log>\n    <Name OS=\"Windows\">w</Name>\n"
                                "    <x:Name xmlns:x=\"urn:x\">prefixed</x:Name>\n"
                                "  </Client>\n</config>\n");
    const Poco::AutoPtr<Poco::Util::XMLConfiguration> poco(new Poco::Util::XMLConfiguration(path));
    auto configuration = emptyConfiguration();
    loadXmlConfigFile(*configuration, path, 0);
    for (const char* key : {"Client", "Client.Log", "Client.Log.Format", "Client.Name",
                            "Client.Name[@OS]", "Client.Name[@OS=Windows]", "Client.x:Name"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(configuration->getString(key), poco->getString(key));
    }
    EXPECT_EQ(configuration->getString("Client.Log.Format"), " %t ");
    EXPECT_EQ(configuration->getString("application.configDir"),
              Poco::Path(path).parent().toString());

    // A malformed file: POCO's own exception and text.
    const std::string malformed = dir.write("malformed.xml", "<config><Client>\n<Log></Client>");
    std::string pocoText;
    try {
        Poco::AutoPtr<Poco::Util::XMLConfiguration> reader(
            new Poco::Util::XMLConfiguration(malformed));
    } catch (const Poco::XML::SAXParseException& e) {
        pocoText = e.displayText();
    }
    EXPECT_EQ(loadFailure(malformed), pocoText);
    EXPECT_NE(pocoText.find("Tag mismatch"), std::string::npos) << pocoText;
}

// POCO's default name pool holds 509 names; a file with more distinct element and attribute names
// loads all the same, and the nesting bound holds in it too.
TEST(XmlConfigFile, LoadsWhateverTheNumberOfItsNames) {
    // "<config>" holding `count` elements of names of their own, each with a value, or with an
    // attribute of a name of its own.
    const auto distinctNames = [](int count, bool attributes) {
        std::string text = "<config>";
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            text += attributes ? "<e" + n + " a" + n + "='v" + n + "'/>"
                               : "<e" + n + ">v" + n + "</e" + n + ">";
        }
        return text + "</config>";
    };
    const struct {
        const char* name;
        int count;
        bool attributes;
    } cases[] = {
        {"FillsTheDefaultPool", 508, false},
        {"OnePastTheDefaultPool", 509, false},
        {"FiveThousandElements", 5000, false},
        {"ElementsAndAttributes", 3000, true},
    };
    testsupport::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            dir.write(std::string(c.name) + ".xml", distinctNames(c.count, c.attributes));
        auto configuration = emptyConfiguration();
        loadXmlConfigFile(*configuration, path, 0);
        for (int i = 0; i < c.count; ++i) {
            const std::string n = std::to_string(i);
            ASSERT_EQ(configuration->getString("e" + n + (c.attributes ? "[@a" + n + "]" : "")),
                      "v" + n);
        }
    }

    // Past the default pool's names, a file nested too deep is refused at the same start tag.
    const std::string names = distinctNames(1000, false);
    const std::string deep = names.substr(0, names.size() - std::string("</config>").size()) +
                             nested(maxConfigFileNesting + 1, true).substr(8);
    const std::string path = dir.write("namesAndDeep.xml", deep);
    const std::size_t column =
        names.size() - std::string("</config>").size() + 3 * (maxConfigFileNesting - 1);
    EXPECT_EQ(loadFailure(path), "SAXParseException: Elements nested deeper than 256 levels in '" +
                                     Poco::Path(path).toString() + "', line 1 column " +
                                     std::to_string(column));
}
