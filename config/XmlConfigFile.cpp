#include "config/XmlConfigFile.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/Document.h>
#include <Poco/Path.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/WhitespaceFilter.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/XMLConfiguration.h>
#include <Poco/XML/NamePool.h>
#include <Poco/XML/XMLException.h>

namespace zon {

namespace {

// POCO's whitespace filter, as XMLConfiguration parses with it, that also counts the open
// elements and stops the parse at the first one past the bound. The parser reports the
// exception with the file's name, line and column, as it reports a malformed file.
class NestingLimitFilter : public Poco::XML::WhitespaceFilter {
public:
    explicit NestingLimitFilter(Poco::XML::XMLReader* parent) : WhitespaceFilter(parent) {}

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname,
                      const Poco::XML::Attributes& attributes) override {
        if (++depth_ > maxConfigFileNesting)
            throw Poco::XML::XMLException("Elements nested deeper than " +
                                          std::to_string(maxConfigFileNesting) + " levels");
        WhitespaceFilter::startElement(uri, localName, qname, attributes);
    }

    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override {
        --depth_;
        WhitespaceFilter::endElement(uri, localName, qname);
    }

private:
    int depth_ = 0;
};

// The document as XMLConfiguration's own load builds it (no namespaces, whitespace between
// elements dropped), through the nesting bound.
Poco::AutoPtr<Poco::XML::Document> parseConfigDocument(const std::string& path) {
    Poco::XML::SAXParser parser;
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
    NestingLimitFilter filter(&parser);
    Poco::AutoPtr<Poco::XML::NamePool> names(
        new Poco::XML::NamePool(POCO_XML_NAMEPOOL_DEFAULT_SIZE));
    Poco::XML::DOMBuilder builder(filter, names.get());
    Poco::XML::InputSource source(path);
    return Poco::AutoPtr<Poco::XML::Document>(builder.parse(&source));
}

} // namespace

void loadXmlConfigFile(Poco::Util::LayeredConfiguration& configuration, const std::string& path,
                       int priority) {
    // POCO reads the file by its path's normal form (".." resolved), which its messages name.
    const Poco::Path file(path);
    const Poco::AutoPtr<Poco::XML::Document> document = parseConfigDocument(file.toString());
    configuration.add(new Poco::Util::XMLConfiguration(document.get()), priority, false);
    if (!configuration.has("application.configDir"))
        configuration.setString("application.configDir", file.isAbsolute()
                                                             ? file.parent().toString()
                                                             : file.absolute().parent().toString());
}

} // namespace zon
