/*
 * Parses and matches the narrow WQL form described in the header, using a small cursor-based
 * reader. Matching ignores case through wqlEquals and wqlLike.
 */
#include "platform/host/usb/WqlQuery.h"

#include <cctype>

namespace platform {

namespace {

// The cast to unsigned char keeps bytes of 0x80 and above from reaching tolower as negative
// values.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Reads the query from left to right.
class Reader {
public:
    // Keeps a reference, so the text must outlive the reader.
    explicit Reader(const std::string& text) : text_(text) {}

    void skipBlanks() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    bool atEnd() {
        skipBlanks();
        return at_ == text_.size();
    }
    // A name: letters, digits and "_", or "*".
    std::string name() {
        skipBlanks();
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '*')
            return text_.substr(at_++, 1);
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        return text_.substr(start, at_ - start);
    }
    // Reads a whole name, so "SELECTX" does not match "SELECT". On a mismatch the cursor goes back
    // so that another word can be tried.
    bool keyword(const char* word) {
        const std::size_t start = at_;
        if (wqlEquals(name(), word))
            return true;
        at_ = start;
        return false;
    }
    bool symbol(char c) {
        skipBlanks();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    // Text without a closing quote fails, and so does a backslash at the very end.
    bool quoted(std::string& value) {
        if (!symbol('\''))
            return false;
        value.clear();
        while (at_ < text_.size()) {
            char c = text_[at_++];
            if (c == '\'')
                return true;
            if (c == '\\' && at_ < text_.size())
                c = text_[at_++];
            value += c;
        }
        return false;
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

// Only the exact "*" or one of the three property names, ignoring case.
bool knownProperty(const std::string& name) {
    return name == "*" || wqlEquals(name, "DeviceID") || wqlEquals(name, "Name") ||
           wqlEquals(name, "Service");
}

} // namespace

bool WqlQuery::selects(const std::string& property) const {
    if (wqlEquals(property, "DeviceID"))
        return true;
    for (const auto& selected : properties)
        if (selected == "*" || wqlEquals(selected, property))
            return true;
    return false;
}

// For example "select name, service from win32_pnpentity where deviceid like 'USB%' and not
// service = 'x'" parses. Repeated properties are kept.
bool parseWqlQuery(const std::string& text, WqlQuery& query) {
    Reader reader(text);
    query = WqlQuery();
    if (!reader.keyword("SELECT"))
        return false;
    do {
        const std::string property = reader.name();
        if (!knownProperty(property))
            return false;
        query.properties.push_back(property);
    } while (reader.symbol(','));
    if (!reader.keyword("FROM") || !reader.keyword("Win32_PnPEntity") || !reader.keyword("WHERE") ||
        !reader.keyword("DeviceID") || !reader.keyword("LIKE") ||
        !reader.quoted(query.deviceIdPattern))
        return false;
    if (reader.keyword("AND")) {
        std::string service;
        if (!reader.keyword("NOT") || !reader.keyword("Service") || !reader.symbol('=') ||
            !reader.quoted(service))
            return false;
        query.excludedService = service;
    }
    // Any text left after the query makes it fail.
    return reader.atEnd();
}

// Example: text "abc", pattern "a%c". 'a' matches, the '%' is recorded at starT 1, and 'b' fails
// against 'c'. The match then resumes at t 2, where 'c' matches. An '_' matches any character,
// including a literal "_" in an id.
bool wqlLike(const std::string& text, const std::string& pattern) {
    // Greedy matching with one back-track point: the last "%" seen.
    std::size_t t = 0, p = 0, starP = std::string::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '_' || lower(pattern[p]) == lower(text[t]))) {
            ++t;
            ++p;
        } else if (starP != std::string::npos) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Trailing '%' signs match an empty rest, so an empty text matches only a pattern made
    // entirely of '%'.
    while (p < pattern.size() && pattern[p] == '%')
        ++p;
    return p == pattern.size();
}

// Texts of different lengths are never equal.
bool wqlEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

} // namespace platform
