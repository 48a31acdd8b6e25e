#include "config/XmlConfigFile.h"

#include <Poco/AutoPtr.h>
#include <Poco/DOM/DOMBuilder.h>
#include <Poco/DOM/Document.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/SAX/Attributes.h>
#include <Poco/SAX/DefaultHandler.h>
#include <Poco/SAX/InputSource.h>
#include <Poco/SAX/SAXException.h>
#include <Poco/SAX/SAXParser.h>
#include <Poco/SAX/WhitespaceFilter.h>
#include <Poco/URIStreamOpener.h>
#include <Poco/Util/LayeredConfiguration.h>
#include <Poco/Util/XMLConfiguration.h>
#include <Poco/XML/NamePool.h>
#include <Poco/XML/XMLException.h>

#include <iterator>
#include <memory>
#include <sstream>
#include <unordered_set>

namespace zon {

namespace {

// POCO's whitespace filter, as XMLConfiguration parses with it, that also counts the open
// elements and stops the parse at the first one past the bound. The parser reports the
// exception with the file's name, line and column, as it reports a malformed file; so it does
// a name that finds no room in the document's name pool, which POCO would report bare.
class NestingLimitFilter : public Poco::XML::WhitespaceFilter {
public:
    explicit NestingLimitFilter(Poco::XML::XMLReader* parent) : WhitespaceFilter(parent) {}

    void startElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                      const Poco::XML::XMLString& qname,
                      const Poco::XML::Attributes& attributes) override {
        if (++depth_ > maxConfigFileNesting)
            throw Poco::XML::XMLException("Elements nested deeper than " +
                                          std::to_string(maxConfigFileNesting) + " levels");
        try {
            WhitespaceFilter::startElement(uri, localName, qname, attributes);
        } catch (const Poco::PoolOverflowException& e) {
            namePoolFull_ = true;
            throw Poco::XML::XMLException(e.displayText());
        }
    }

    void endElement(const Poco::XML::XMLString& uri, const Poco::XML::XMLString& localName,
                    const Poco::XML::XMLString& qname) override {
        --depth_;
        WhitespaceFilter::endElement(uri, localName, qname);
    }

    bool namePoolFull() const { return namePoolFull_; }

private:
    int depth_ = 0;
    bool namePoolFull_ = false;
};

// The parser as XMLConfiguration's own load sets it up: no namespaces, so that the document's
// name pool holds one name per distinct element or attribute name.
void setUpParser(Poco::XML::SAXParser& parser) {
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACES, false);
    parser.setFeature(Poco::XML::XMLReader::FEATURE_NAMESPACE_PREFIXES, true);
}

// The document built from `source` (whitespace between elements dropped), through the nesting
// bound, with a name pool of `poolSize` names. A file with more distinct names answers null,
// unless `lastTry`: then it is refused at the element whose name found no room.
Poco::AutoPtr<Poco::XML::Document> parseWithNamePool(Poco::XML::InputSource& source,
                                                     unsigned long poolSize, bool lastTry) {
    Poco::XML::SAXParser parser;
    setUpParser(parser);
    NestingLimitFilter filter(&parser);
    Poco::AutoPtr<Poco::XML::NamePool> names(new Poco::XML::NamePool(poolSize));
    Poco::XML::DOMBuilder builder(filter, names.get());
    try {
        return Poco::AutoPtr<Poco::XML::Document>(builder.parse(&source));
    } catch (const Poco::XML::SAXParseException&) {
        if (lastTry || !filter.namePoolFull())
            throw;
    }
    return {};
}

// Collects the distinct element and attribute names of a document, the names its pool holds.
class NameCounter : public Poco::XML::DefaultHandler {
public:
    void startElement(const Poco::XML::XMLString&, const Poco::XML::XMLString&,
                      const Poco::XML::XMLString& qname,
                      const Poco::XML::Attributes& attributes) override {
        names_.insert(qname);
        for (int i = 0; i < attributes.getLength(); ++i)
            names_.insert(attributes.getQName(i));
    }

    std::size_t count() const { return names_.size(); }

private:
    std::unordered_set<Poco::XML::XMLString> names_;
};

std::size_t countNames(const std::string& text, const std::string& path) {
    Poco::XML::SAXParser parser;
    setUpParser(parser);
    NestingLimitFilter filter(&parser);
    NameCounter counter;
    filter.setContentHandler(&counter);
    std::istringstream stream(text);
    Poco::XML::InputSource source(stream);
    source.setSystemId(path);
    filter.parse(&source);
    return counter.count();
}

// The document of the file at `path`. POCO's default pool holds the names of any ordinary
// product file; a file with more is read once into memory, its names counted, and parsed again
// from that same text with a pool of twice their number, so that a name is found at once.
Poco::AutoPtr<Poco::XML::Document> parseConfigDocument(const std::string& path) {
    Poco::XML::InputSource file(path);
    if (auto document = parseWithNamePool(file, POCO_XML_NAMEPOOL_DEFAULT_SIZE, false))
        return document;

    const std::unique_ptr<std::istream> stream(Poco::URIStreamOpener::defaultOpener().open(path));
    const std::string text{std::istreambuf_iterator<char>(*stream),
                           std::istreambuf_iterator<char>()};
    const std::size_t names = countNames(text, path);
    std::istringstream textStream(text);
    Poco::XML::InputSource source(textStream);
    source.setSystemId(path);
    return parseWithNamePool(source, static_cast<unsigned long>(2 * names + 1), true);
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
