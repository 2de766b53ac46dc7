/*
 * Answers what the window asks of the filter bar: where a control lies, which one a click or an
 * Alt key means, what its label is and whether it is on. Geometry, fixed labels and keys come from
 * FILTER_BAR_ITEMS, so each lookup walks that one table. No state is kept here: toggled and the
 * two text functions take the present value and return the next one, which the caller has to
 * store.
 */
#include "services/fear_window/list_filter_bar.h"

namespace tarnwick::fear {

const Rect& filter_bar_rect(FilterControl control) {
    for (const auto& item : FILTER_BAR_ITEMS)
        if (item.control == control) return item.rect;
    return FILTER_BAR_ITEMS.front().rect;
}

// Controls without a key hold 0, so that value is skipped and a key_code of 0 finds nothing. The
// comparison is exact: 'E' matches, 'e' does not.
std::optional<FilterControl> filter_control_for_alt_key(int key_code) {
    for (const auto& item : FILTER_BAR_ITEMS)
        if (item.alt_key != 0 && item.alt_key == key_code) return item.control;
    return std::nullopt;
}

std::optional<FilterControl> filter_control_at(int x, int y) {
    for (const auto& item : FILTER_BAR_ITEMS)
        if (item.rect.contains(x, y)) return item.control;
    return std::nullopt;
}

std::string filter_control_label(FilterControl control, const ServerFilter& filter) {
    if (control == FilterControl::ping)
        // As the classic window says it; the shipped table face has no "\u2264".
        return filter.max_ping > 0 ? "Ping " + std::to_string(filter.max_ping) : "Ping any";
    for (const auto& item : FILTER_BAR_ITEMS)
        if (item.control == control) return std::string(item.label);
    return {};
}

bool filter_control_on(FilterControl control, const ServerFilter& filter) {
    switch (control) {
        case FilterControl::hide_empty:
            return filter.hide_empty;
        case FilterControl::hide_full:
            return filter.hide_full;
        case FilterControl::hide_password:
            return filter.hide_password;
        case FilterControl::ping:
            return filter.max_ping > 0;
        case FilterControl::field:
        case FilterControl::close:
            break;
    }
    return false;
}

ServerFilter toggled(ServerFilter filter, FilterControl control) {
    switch (control) {
        case FilterControl::hide_empty:
            filter.hide_empty = !filter.hide_empty;
            break;
        case FilterControl::hide_full:
            filter.hide_full = !filter.hide_full;
            break;
        case FilterControl::hide_password:
            filter.hide_password = !filter.hide_password;
            break;
        case FilterControl::ping:
            // Clicks go from 0 (off) to 50, 100, 150, 250 and back to 0.
            filter.max_ping = next_ping_limit(filter.max_ping);
            break;
        case FilterControl::field:
        case FilterControl::close:
            break;
    }
    return filter;
}

std::string append_filter_text(std::string_view text, std::string_view addition) {
    ServerFilter filter;
    filter.text.assign(text);
    for (char c : addition) {
        // Unsigned, because bytes of a multi-byte character are negative where char is signed and
        // would fail the 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n' || c == '\r' || c == '\t')
            filter.text += ' ';
        else if (byte >= 0x20 && byte != 0x7F)
            filter.text += c;
        // Stop early: a huge paste need not be copied whole only to be cut.
        if (filter.text.size() > FILTER_TEXT_MAX + 4) break;
    }
    // The loop may leave a few bytes more than the limit; normalized makes the real cut, between
    // characters.
    return normalized(std::move(filter)).text;
}

std::string erase_last_character(std::string_view text) {
    if (text.empty()) return {};
    std::size_t end = text.size() - 1;
    // Back over continuation bytes to the sequence's first byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return std::string(text.substr(0, end));
}

}  // namespace tarnwick::fear
