#pragma once
// The HTML5 named character references (generated into html_entities_table.cpp by
// scripts/gen-html-entities.py).
#include <cstddef>
#include <string_view>

namespace tarnwick {

struct HtmlEntity {
    std::string_view name;   // without "&" and ";"
    std::string_view value;  // UTF-8
    bool legacy;             // may also stand without its semicolon
};

// Sorted by name, byte by byte.
extern const HtmlEntity HTML_ENTITIES[];
extern const std::size_t HTML_ENTITY_COUNT;

}  // namespace tarnwick
