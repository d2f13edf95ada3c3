/*
 * Writes and reads the engine's flat configuration XML. write serialises a root element with one
 * line per child, each child an empty element with escaped attributes. parse walks the text with a
 * cursor-based Parser that accepts exactly that shape back. Declarations and comments are skipped
 * between elements, and only the five predefined entities are decoded. Anything else throws
 * EngineError, including text content, nested elements and unknown entities.
 */
#include "persist_xml.h"

#include "engine/types.h"

#include <cctype>

namespace zj8::xml {

// Each character that XML reserves becomes its entity; for example a&"b becomes a&amp;&quot;b.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// Reverses escape; a '&' followed by anything other than the five entities throws, so numeric
// character references are rejected too.
std::string unescape(const std::string& text) {
    static const std::pair<const char*, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool done = false;
        if (text[i] == '&') {
            for (const auto& [name, ch] : entities) {
                // Near the end of the text, compare sees a shorter substring and reports a
                // mismatch, so a trailing "&am" throws instead of reading past the end.
                if (text.compare(i, std::char_traits<char>::length(name), name) == 0) {
                    out += ch;
                    i += std::char_traits<char>::length(name);
                    done = true;
                    break;
                }
            }
            if (!done)
                throw EngineError("configuration file: unknown entity");
        } else {
            out += text[i++];
        }
    }
    return out;
}

class Parser {
  public:
    // Keeps a reference to the text, so the string must outlive the parser.
    explicit Parser(const std::string& t) : t_(t) {}

    void skipSpace() {
        while (p_ < t_.size() && std::isspace(static_cast<unsigned char>(t_[p_])))
            ++p_;
    }
    // Skips the declaration and comments.
    void skipProlog() {
        for (;;) {
            skipSpace();
            // compare clamps at the end of the text, so these prefix tests are simply false there
            // rather than out of range.
            if (t_.compare(p_, 5, "<?xml") == 0) {
                auto e = t_.find("?>", p_);
                if (e == std::string::npos)
                    fault();
                // Resumes after the closing marker; because the loop repeats, any mix of
                // declarations and comments may follow one another.
                p_ = e + 2;
            } else if (t_.compare(p_, 4, "<!--") == 0) {
                auto e = t_.find("-->", p_);
                if (e == std::string::npos)
                    fault();
                p_ = e + 3;
            } else {
                return;
            }
        }
    }
    std::string name() {
        size_t s = p_;
        // Accepts letters, digits and - _ : . only; an empty name throws, so '<' followed by a
        // space or '/' fails here.
        while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) ||
                                  t_[p_] == '-' || t_[p_] == '_' || t_[p_] == ':' || t_[p_] == '.'))
            ++p_;
        if (s == p_)
            fault();
        return t_.substr(s, p_ - s);
    }
    // Reads `<name attrs` and returns true when it closes with "/>".
    bool element(Element& el) {
        if (p_ >= t_.size() || t_[p_] != '<')
            fault();
        ++p_;
        el.name = name();
        for (;;) {
            skipSpace();
            if (p_ >= t_.size())
                fault();
            // Checked first: a lone '/' would otherwise reach name() and throw.
            if (t_.compare(p_, 2, "/>") == 0) {
                p_ += 2;
                return true;
            }
            if (t_[p_] == '>') {
                ++p_;
                return false;
            }
            std::string key = name();
            skipSpace();
            if (p_ >= t_.size() || t_[p_] != '=')
                fault();
            ++p_;
            skipSpace();
            if (p_ >= t_.size() || (t_[p_] != '"' && t_[p_] != '\''))
                fault();
            // Single or double quotes both work, and the value ends at the next matching quote, so
            // the other quote may appear raw inside.
            const char q = t_[p_++];
            auto e = t_.find(q, p_);
            if (e == std::string::npos)
                fault();
            // A repeated attribute keeps its last value.
            el.attributes[key] = unescape(t_.substr(p_, e - p_));
            p_ = e + 1;
        }
    }
    bool at(const char* s) const {
        return t_.compare(p_, std::char_traits<char>::length(s), s) == 0;
    }
    void expect(const std::string& s) {
        if (t_.compare(p_, s.size(), s) != 0)
            fault();
        p_ += s.size();
    }
    bool end() {
        skipSpace();
        return p_ >= t_.size();
    }
    [[noreturn]] void fault() const {
        throw EngineError("configuration file is not a valid engine configuration");
    }

  private:
    const std::string& t_;
    size_t p_ = 0;
};

} // namespace

std::string write(const std::string& root, const std::vector<Element>& children) {
    // The root always carries version="1", which parse reads but never checks.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<" + root + " version=\"1\">\n";
    for (const auto& el : children) {
        out += "  <" + el.name;
        // attributes is a std::map, so attributes are written sorted by key; keys and element
        // names are written without escaping.
        for (const auto& [k, v] : el.attributes)
            out += " " + k + "=\"" + escape(v) + "\"";
        out += "/>\n";
    }
    out += "</" + root + ">\n";
    return out;
}

std::vector<Element> parse(const std::string& text, const std::string& root) {
    Parser p(text);
    p.skipProlog();
    Element top;
    // True when the root is written as <root .../>, which has no children.
    const bool empty = p.element(top);
    if (top.name != root)
        p.fault();
    if (empty)
        return {};
    std::vector<Element> children;
    for (;;) {
        p.skipProlog();
        if (p.at("</")) {
            // After "</" only the root's own name is accepted, then optional spaces and '>'.
            p.expect("</" + root);
            p.skipSpace();
            p.expect(">");
            break;
        }
        Element el;
        if (!p.element(el))
            p.fault(); // only empty elements are ours
        children.push_back(std::move(el));
    }
    // Only whitespace may follow the root's end tag; a trailing comment throws.
    if (!p.end())
        p.fault();
    return children;
}

} // namespace zj8::xml
