/*
 * Turns a Windows command line into arguments and arguments back into a command line. The splitter
 * walks the text once, tracking the argument built so far, whether it is inside quotes, and how
 * many backslashes came just before. The quoting side doubles backslashes only where a quote
 * follows, so the splitter's halving restores them.
 */
#include "platform/command_line.h"

namespace tarnwick::platform {

namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<std::wstring> split_windows_command_line(const std::wstring& line) {
    std::vector<std::wstring> args;
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) return args;

    // The program name: no escapes at all.
    std::wstring program;
    if (line[i] == L'"') {
        ++i;
        while (i < n && line[i] != L'"') program += line[i++];
        if (i < n) ++i;  // the closing quote
    } else {
        while (i < n && !is_blank(line[i])) program += line[i++];
    }
    args.push_back(std::move(program));

    while (i < n && is_blank(line[i])) ++i;
    if (i == n) return args;

    std::wstring current;
    bool quoted = false;
    // Backslashes go into current at once and are counted, since only a following quote decides
    // whether half of them must go again.
    std::size_t backslashes = 0;
    while (i < n) {
        wchar_t c = line[i];
        if (is_blank(c) && !quoted) {
            args.push_back(std::move(current));
            current.clear();
            backslashes = 0;
            while (i < n && is_blank(line[i])) ++i;
            if (i == n) return args;
            continue;
        }
        if (c == L'\\') {
            current += c;
            ++backslashes;
            ++i;
            continue;
        }
        if (c != L'"') {
            current += c;
            backslashes = 0;
            ++i;
            continue;
        }
        // A quote: the backslashes before it are halved.
        current.resize(current.size() - backslashes / 2);
        // With three backslashes before the quote, one was removed above and the last of the
        // remaining two becomes the quote, leaving one backslash and a literal quote.
        if (backslashes % 2 == 1) {
            current.back() = L'"';
            backslashes = 0;
            ++i;
            continue;
        }
        backslashes = 0;
        ++i;
        if (!quoted) {
            quoted = true;
        } else if (i < n && line[i] == L'"') {
            current += L'"';
            quoted = false;
            ++i;
        } else {
            quoted = false;
        }
    }
    // Added even when empty, so a trailing pair of quotes gives an empty argument; an unclosed
    // quote ends with the line.
    args.push_back(std::move(current));
    return args;
}

std::wstring quote_windows_argument(const std::wstring& argument) {
    // An empty argument needs quotes or it would vanish between the blanks.
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"') {
            // One backslash before a quote becomes three: two stand for the backslash, the third
            // escapes the quote.
            out.append(backslashes * 2 + 1, L'\\');
        } else {
            out.append(backslashes, L'\\');
        }
        backslashes = 0;
        out += c;
    }
    // Backslashes before the closing quote must not escape it.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

std::wstring build_windows_command_line(const std::wstring& program,
                                        const std::vector<std::wstring>& args) {
    // Nothing is escaped here, because the splitter reads the program name literally up to the
    // next quote; program must therefore contain none.
    std::wstring line = L"\"" + program + L"\"";
    for (const std::wstring& arg : args) {
        line += L' ';
        line += quote_windows_argument(arg);
    }
    return line;
}

}  // namespace tarnwick::platform
