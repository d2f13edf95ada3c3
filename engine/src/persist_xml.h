#pragma once

// The small XML dialect of the engine's saved configurations: one root element holding
// empty elements with attributes, e.g.
//   <zj8-live-source version="1"><device category="video" name="Test Signal"/></zj8-live-source>

#include <map>
#include <string>
#include <vector>

namespace zj8::xml {

struct Element {
    std::string name;
    std::map<std::string, std::string> attributes;
    std::string attr(const std::string& key) const {
        auto it = attributes.find(key);
        return it == attributes.end() ? std::string() : it->second;
    }
};

std::string escape(const std::string& text);
// Root element `root` with `children`, as a complete document.
std::string write(const std::string& root, const std::vector<Element>& children);
// The children of the root; throws EngineError when the text is not such a document or the
// root is not `root`.
std::vector<Element> parse(const std::string& text, const std::string& root);

} // namespace zj8::xml
