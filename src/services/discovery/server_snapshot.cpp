/*
 * Stores a search result as JSON text and reads it back under strict limits. Saving turns each
 * record into a list of [key, value] pairs, with bytes that are not UTF-8 wrapped as base64, and
 * writes the text in one call. Loading checks the file, then its size, content and nesting, and
 * then lets a SAX reader build the records while a stack of frames tracks where it stands. The
 * first violation stops the parse and its reason reaches the log. Failures come back as an empty
 * optional or false, so a bad snapshot costs the caller no more than the old list.
 */
#include "services/discovery/server_snapshot.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <system_error>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "net/json_util.h"
#include "services/core/display_text.h"
#include "services/core/file_util.h"
#include "services/core/log.h"

namespace tarnwick {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// A reply of at most 2048 bytes holds at most a few hundred pairs; twice that bounds the work a
// damaged file can cause (a record is filled key by key).
constexpr std::size_t MAX_RECORD_ENTRIES = 1024;
// Tested before a field is added, so 64 fields pass and the 65th refuses the file.
constexpr std::size_t MAX_PLAYER_FIELDS = 64;
constexpr std::string_view BASE64_KEY = "base64";
constexpr std::string_view BASE64_ALPHABET =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Packs three bytes into 24 bits and emits them as four 6-bit digits: "Man" becomes "TWFu". A
// remainder of one or two bytes is padded with '=', so "M" becomes "TQ==". Empty input gives empty
// output.
std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The cast to unsigned char comes first because a plain char may be negative, and its sign
        // bits would spill over the other bytes.
        std::uint32_t v = (std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16) |
                          (std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                          std::uint32_t(static_cast<unsigned char>(bytes[i + 2]));
        for (int shift = 18; shift >= 0; shift -= 6) out += BASE64_ALPHABET[(v >> shift) & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t v = std::uint32_t(static_cast<unsigned char>(bytes[i])) << 16;
        if (rest == 2) v |= std::uint32_t(static_cast<unsigned char>(bytes[i + 1])) << 8;
        out += BASE64_ALPHABET[(v >> 18) & 63];
        out += BASE64_ALPHABET[(v >> 12) & 63];
        out += rest == 2 ? BASE64_ALPHABET[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Strict: whole groups of four, padding only at the end.
std::optional<std::string> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    // Maps a character to its digit, with -1 for those outside the alphabet. '=' stays -1 too,
    // which is how padding in the wrong place gets refused.
    std::array<int, 256> value{};
    value.fill(-1);
    for (std::size_t k = 0; k < BASE64_ALPHABET.size(); ++k)
        value[static_cast<unsigned char>(BASE64_ALPHABET[k])] = static_cast<int>(k);
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is recognized in the last group alone. For "TQ==" pad is 2, the digits are 19,
        // 16, 0, 0, v is 0x4D0000, and the single byte 0x4D ("M") comes out.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int digit = k >= 4 - pad ? 0 : value[static_cast<unsigned char>(text[i + k])];
            if (digit < 0) return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(digit);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

// JSON text has to be UTF-8, but these strings may hold arbitrary bytes. Such a string becomes an
// object instead: the single byte 0xFF is stored as {"base64":"/w=="}. SnapshotReader undoes this
// in its base64 frame, so both sides must change together.
ordered_json text_to_json(const std::string& text) {
    if (is_valid_utf8(text)) return text;
    ordered_json encoded = ordered_json::object();
    encoded[std::string(BASE64_KEY)] = base64_encode(text);
    return encoded;
}

// A list of pairs and not a JSON object, because a key may itself need the base64 form, and an
// object cannot serve as a JSON key.
ordered_json player_to_json(const PlayerEntry& player) {
    ordered_json fields = ordered_json::array();
    for (const auto& [key, value] : player)
        fields.push_back(ordered_json::array({text_to_json(key), text_to_json(value)}));
    return fields;
}

// The JSON type carries the value's type: a text is a string or base64 object, a number an
// integer, a player list an array of players. The pairs follow the order of entries(). A new kind
// of value needs a branch here and a matching case in SnapshotReader.
ordered_json record_to_json(const ServerRecord& record) {
    ordered_json pairs = ordered_json::array();
    for (const auto& [key, value] : record.entries()) {
        ordered_json encoded;
        if (const auto* text = std::get_if<std::string>(&value)) {
            encoded = text_to_json(*text);
        } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
            encoded = *number;
        } else {
            encoded = ordered_json::array();
            for (const auto& player : std::get<PlayerList>(value))
                encoded.push_back(player_to_json(player));
        }
        pairs.push_back(ordered_json::array({text_to_json(key), std::move(encoded)}));
    }
    return pairs;
}

// Reads the file text event by event into the snapshot, so that nothing but the snapshot itself
// is built, and refuses the text at the first thing out of place.
class SnapshotReader {
  public:
    using number_integer_t = json::number_integer_t;
    using number_unsigned_t = json::number_unsigned_t;
    using number_float_t = json::number_float_t;
    using string_t = json::string_t;
    using binary_t = json::binary_t;

    ServerSnapshot snapshot;
    // Optional, like searched_at, so that parse_snapshot can tell a missing member from a zero.
    std::optional<std::int64_t> version;
    std::optional<std::int64_t> searched_at;
    bool servers_seen = false;
    std::size_t dropped = 0;  // records past MAX_SNAPSHOT_RECORDS
    std::string why;

    // This and the other public methods are the parser's callbacks: returning false ends the parse
    // at once. The kinds of value that a snapshot does not use go to scalar, which accepts them
    // inside skipped parts and as unknown root members.
    bool null() { return scalar("null"); }
    bool boolean(bool) { return scalar("true or false"); }
    bool number_float(number_float_t, const string_t&) { return scalar("a fraction"); }
    bool binary(binary_t&) { return scalar("binary data"); }
    bool number_unsigned(number_unsigned_t value) {
        // The cast below would turn such a number negative. Through scalar it is still accepted
        // where its value does not matter.
        if (value > static_cast<number_unsigned_t>(INT64_MAX)) return scalar("a number too large");
        return integer(static_cast<std::int64_t>(value));
    }
    bool number_integer(number_integer_t value) { return integer(value); }
    bool string(string_t& value) {
        // Inside an escaped text the string is the encoded form. It is kept until end_object, and
        // a second one is refused.
        if (top() == Frame::base64) {
            auto bytes = base64_decode(value);
            if (!bytes || base64_.has_value()) return fail("a base64 text is malformed");
            base64_ = std::move(*bytes);
            return true;
        }
        return text(std::move(value));
    }

    // Objects are accepted in three roles: the document itself, the value of an unknown root
    // member (or something nested in it), and an escaped text inside a pair.
    bool start_object(std::size_t) {
        switch (top()) {
            case Frame::none:
                if (done_) return fail("more than one document");
                return push(Frame::root);
            case Frame::skip:
                ++skip_depth_;
                return true;
            case Frame::root:
                return unknown_root_key() ? start_skip() : fail("a wrong value for " + root_key_);
            case Frame::pair:
            case Frame::player_pair:
                // Clears what an earlier escaped text left, since these two fields are shared by
                // all of them.
                base64_.reset();
                base64_key_ = false;
                return push(Frame::base64);
            default:
                return fail("an object where a list belongs");
        }
    }
    // At the root the name is remembered, and the callback for the value that follows looks it up
    // in root_key_. An escaped text may hold the one key "base64" and no other.
    bool key(string_t& name) {
        if (top() == Frame::root) {
            root_key_ = std::move(name);
            return true;
        }
        if (top() == Frame::base64) {
            if (base64_key_ || name != BASE64_KEY) return fail("an escaped text is malformed");
            base64_key_ = true;
            return true;
        }
        return top() == Frame::skip;
    }
    bool end_object() {
        switch (top()) {
            case Frame::skip:
                return end_skip();
            case Frame::root:
                stack_.pop_back();
                done_ = true;
                return true;
            case Frame::base64: {
                // Reached for {}, where no string arrived.
                if (!base64_) return fail("an escaped text is empty");
                // The base64 frame must go before text is called, which looks at the top frame to
                // find the pair the decoded string belongs to.
                stack_.pop_back();
                std::string bytes = std::move(*base64_);
                base64_.reset();
                return text(std::move(bytes));
            }
            default:
                return fail("unbalanced");
        }
    }

    // Arrays carry the whole structure below "servers", so the meaning of a '[' depends on the
    // frame it opens in. Each case checks its limit first and then resets the buffer that the new
    // level fills.
    bool start_array(std::size_t) {
        switch (top()) {
            case Frame::skip:
                ++skip_depth_;
                return true;
            case Frame::root:
                if (root_key_ == "servers") {
                    if (servers_seen) return fail("two server lists");
                    servers_seen = true;
                    return push(Frame::servers);
                }
                return unknown_root_key() ? start_skip() : fail("a wrong value for " + root_key_);
            case Frame::servers:
                // A list that is too long is cut and not refused: the surplus records are skipped,
                // and counted for the log line in parse_snapshot.
                if (snapshot.servers.size() >= MAX_SNAPSHOT_RECORDS) {
                    ++dropped;
                    return start_skip();
                }
                record_ = ServerRecord();
                record_keys_.clear();
                return push(Frame::record);
            case Frame::record:
                if (record_.size() >= MAX_RECORD_ENTRIES)
                    return fail("a server with more than " + std::to_string(MAX_RECORD_ENTRIES) +
                                " values");
                return push(Frame::pair);
            case Frame::pair:
                // Position 1 means the key has been read and the value is due. A list at position
                // 0 would be a key, and at position 2 a third element.
                if (position() != 1) return fail("a key that is not a text");
                players_.clear();
                return push(Frame::players);
            case Frame::players:
                // Charged even for a player without fields, so a long run of empty lists uses up
                // the budget too.
                if (!spend(1)) return false;
                player_.clear();
                return push(Frame::player);
            case Frame::player:
                if (player_.size() >= MAX_PLAYER_FIELDS)
                    return fail("a player with too many fields");
                return push(Frame::player_pair);
            default:
                return fail("a list where none belongs");
        }
    }
    bool end_array() {
        switch (top()) {
            case Frame::skip:
                return end_skip();
            case Frame::servers:
                stack_.pop_back();
                return true;
            case Frame::record:
                stack_.pop_back();
                snapshot.servers.push_back(std::move(record_));
                return true;
            case Frame::pair:
            case Frame::player_pair:
                // Catches pairs that are too short: [] stops at position 0 and ["a"] at position
                // 1.
                if (position() != 2) return fail("a value that is not a [key, value] pair");
                stack_.pop_back();
                return true;
            case Frame::players: {
                // As with base64, the frame is popped first so that value finds the pair on top.
                // The list is moved to a local, and the member is cleared because a moved-from
                // container has no promised content.
                stack_.pop_back();
                PlayerList players = std::move(players_);
                players_.clear();
                return value(RecordValue(std::move(players)));
            }
            case Frame::player:
                stack_.pop_back();
                players_.push_back(std::move(player_));
                return true;
            default:
                return fail("unbalanced");
        }
    }

    bool parse_error(std::size_t, const std::string&, const json::exception& e) {
        // Keeps a reason that was set earlier, which is closer to the cause than the parser's
        // message.
        if (why.empty()) why = std::string("invalid JSON: ") + e.what();
        return false;
    }

  private:
    // A valid file nests root, servers, record, pair, players, player, player_pair. A base64 frame
    // can lie on either kind of pair, and skip on root or servers. "none" stands for the empty
    // stack and is not pushed.
    enum class Frame {
        none,
        root,
        servers,
        record,
        pair,
        players,
        player,
        player_pair,
        base64,
        skip
    };
    struct Level {
        Frame frame;
        int position = 0;  // elements seen, in a pair
    };

    Frame top() const { return stack_.empty() ? Frame::none : stack_.back().frame; }
    // Needs a non-empty stack. The reference points into the vector, so it must not be held across
    // a push.
    int& position() { return stack_.back().position; }
    bool push(Frame frame) {
        stack_.push_back({frame, 0});
        return true;
    }
    // Returns false so that a callback can report and stop in one statement. The first reason
    // wins.
    bool fail(std::string reason) {
        if (why.empty()) why = std::move(reason);
        return false;
    }
    bool unknown_root_key() const {
        return root_key_ != "version" && root_key_ != "searched_at" && root_key_ != "servers";
    }
    // Members a later version may add are passed over.
    bool start_skip() {
        // One frame covers the whole skipped value, however deep, and the counter finds its end.
        // For [[1],2] the depth goes 1, 2, 1, 0, and at 0 the frame is popped.
        skip_depth_ = 1;
        return push(Frame::skip);
    }
    bool end_skip() {
        if (--skip_depth_ == 0) stack_.pop_back();
        return true;
    }
    // Every value kept costs from a budget, and so does filling a record (each new key is
    // compared with those before it), so that a hostile file can neither fill the memory nor
    // hold the launch for long.
    bool spend(std::size_t items, std::size_t work = 0) {
        items_ += items;
        work_ += work;
        if (items_ > MAX_ITEMS || work_ > MAX_WORK) return fail("too large to read");
        return true;
    }

    bool scalar(const std::string& what) {
        if (top() == Frame::skip) return true;
        if (top() == Frame::root && unknown_root_key()) return true;
        return fail("unexpected " + what);
    }
    // Shared by the signed and unsigned callbacks. The root members arrive here as well as record
    // values, while players hold text alone, so a number inside a player falls to the default
    // case.
    bool integer(std::int64_t number) {
        switch (top()) {
            case Frame::skip:
                return true;
            case Frame::root:
                if (root_key_ == "version")
                    version = number;
                else if (root_key_ == "searched_at")
                    searched_at = number;
                else if (!unknown_root_key())
                    return fail("a wrong value for " + root_key_);
                return true;
            case Frame::pair:
                if (position() != 1) return fail("a key that is not a text");
                return value(RecordValue(number));
            default:
                return fail("a number where none belongs");
        }
    }
    // Takes plain strings and decoded base64 alike, so a key or value may come in either form. In
    // both kinds of pair, position 0 makes it the key and position 1 the value.
    bool text(std::string content) {
        switch (top()) {
            case Frame::skip:
                return true;
            case Frame::root:
                return unknown_root_key() ? true : fail("a wrong value for " + root_key_);
            case Frame::pair:
                if (position() == 0) {
                    // insert copies the text, which leaves content intact for the move below.
                    // Refusing duplicates also means that each pair adds a new entry, as the work
                    // estimate in value assumes.
                    if (!record_keys_.insert(content).second) return fail("a key appears twice");
                    pair_key_ = std::move(content);
                    ++position();
                    return true;
                }
                return value(RecordValue(std::move(content)));
            case Frame::player_pair:
                if (position() == 0) {
                    field_key_ = std::move(content);
                    ++position();
                    return true;
                }
                if (position() != 1) return fail("a value that is not a [key, value] pair");
                if (!spend(1)) return false;
                // The emplace fails for a key the player already has. field_key_ may be moved
                // from, because the next pair assigns it before use.
                if (!player_.emplace(std::move(field_key_), std::move(content)).second)
                    return fail("a player field appears twice");
                ++position();
                return true;
            default:
                return fail("a text where none belongs");
        }
    }
    // The value of the current record pair.
    bool value(RecordValue content) {
        if (top() != Frame::pair || position() != 1)
            return fail("a value that is not a [key, value] pair");
        // Charged before the insertion, with the current size as work: the first entry costs 0,
        // the tenth 9.
        if (!spend(1, record_.size())) return false;
        record_.set_value(pair_key_, std::move(content));
        ++position();
        return true;
    }

    // Counts record values, players and player fields together over the whole file.
    static constexpr std::size_t MAX_ITEMS = 1000000;
    static constexpr std::size_t MAX_WORK = 64u * 1000 * 1000;

    std::vector<Level> stack_;
    bool done_ = false;
    std::string root_key_;
    std::size_t skip_depth_ = 0;
    ServerRecord record_;
    // The current record's keys, kept beside it so that a duplicate is found by hash and not by a
    // scan.
    std::unordered_set<std::string> record_keys_;
    std::string pair_key_;   // of the record's current pair
    std::string field_key_;  // of the current player's current field
    PlayerList players_;
    PlayerEntry player_;
    // Holds the decoded bytes between the string and the closing brace. Empty optional means that
    // no string has come yet, which differs from a decoded empty text.
    std::optional<std::string> base64_;
    bool base64_key_ = false;
    std::size_t items_ = 0;
    std::size_t work_ = 0;
};

}  // namespace

// Produces one line without spaces, {"version":...,"searched_at":...,"servers":[...]}. The
// punctuation between servers is written by hand, so a new root member has to be added to the
// literals here and to the reader.
std::string format_snapshot(const ServerSnapshot& snapshot) {
    // Written one server at a time, the same text as the whole document's dump: a document of
    // ten thousand servers would take several times the memory of the list itself.
    std::string text = "{\"version\":" + ordered_json(SNAPSHOT_FORMAT_VERSION).dump() +
                       ",\"searched_at\":" + ordered_json(snapshot.searched_at).dump() +
                       ",\"servers\":[";
    // About what a server with a few players takes: the text is not moved as it grows.
    text.reserve(text.size() + snapshot.servers.size() * 640);
    // The comma goes before each server but the first, so an empty list gives "[]" and there is no
    // trailing comma, which JSON forbids.
    bool first = true;
    for (const auto& record : snapshot.servers) {
        if (!first) text += ',';
        first = false;
        const ordered_json server = record_to_json(record);
        // Every text is valid UTF-8 by now, so the strict writer cannot refuse; replacing is
        // only a last resort that would lose bytes rather than throw.
        try {
            text += server.dump();
        } catch (const json::exception&) {
            text += server.dump(-1, ' ', false, json::error_handler_t::replace);
        }
    }
    text += "]}";
    return text;
}

// All or nothing apart from the cut at MAX_SNAPSHOT_RECORDS: a single bad record refuses the whole
// text. On failure error receives the reason, on success it is cleared, and it may be null.
std::optional<ServerSnapshot> parse_snapshot(std::string_view text, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<ServerSnapshot> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    try {
        // The checks on size, NUL and nesting come before the parser, so that oversized or deeply
        // nested text is turned away before records are built.
        if (text.size() > MAX_SNAPSHOT_FILE_BYTES)
            return fail("larger than " + std::to_string(MAX_SNAPSHOT_FILE_BYTES) + " bytes");
        // The parser would take a NUL byte as the end of the text; JSON never holds one.
        if (text.find('\0') != std::string_view::npos) return fail("invalid JSON: NUL byte");
        if (net::json_nesting_depth(text, MAX_SNAPSHOT_DEPTH) > MAX_SNAPSHOT_DEPTH)
            return fail("nested deeper than " + std::to_string(MAX_SNAPSHOT_DEPTH) + " levels");

        SnapshotReader reader;
        if (!json::sax_parse(text.begin(), text.end(), &reader))
            return fail(reader.why.empty() ? "invalid JSON" : reader.why);
        // Checked after the parse and not during it, because the members of a JSON object may come
        // in any order and the version can follow the servers.
        if (!reader.version) return fail("no format version");
        if (*reader.version != SNAPSHOT_FORMAT_VERSION)
            return fail("format version " + std::to_string(*reader.version) +
                        ", this program reads " + std::to_string(SNAPSHOT_FORMAT_VERSION));
        if (!reader.searched_at) return fail("no search time");
        if (!reader.servers_seen) return fail("no server list");
        reader.snapshot.searched_at = *reader.searched_at;
        // dropped is not zero only when the list was cut, so size plus dropped is the count the
        // file held.
        if (reader.dropped > 0)
            log_line("Server snapshot holds " +
                     std::to_string(reader.snapshot.servers.size() + reader.dropped) +
                     " servers; keeping the first " +
                     std::to_string(reader.snapshot.servers.size()) + ".");
        if (error) error->clear();
        return std::move(reader.snapshot);
    } catch (const std::exception& e) {
        return fail(std::string("cannot read: ") + e.what());
    } catch (...) {
        return fail("cannot read");
    }
}

fs::path default_snapshot_path() {
    return _get_cache_path().parent_path() / std::string(SNAPSHOT_FILE_NAME);
}

// Returns false after logging when formatting or writing fails. Building the text happens inside
// the try as well, since it can run out of memory. run_full_search relies on this result to decide
// about the silent list.
bool save_snapshot(const fs::path& path, const ServerSnapshot& snapshot) {
    try {
        // A cache the next search rebuilds: not worth a flush to disk before the list shows.
        FileResult result =
            write_file_atomically(path, format_snapshot(snapshot), FileSync::by_system);
        if (!result.ok) log_line("Error writing server snapshot: " + result.error);
        return result.ok;
    } catch (const std::exception& e) {
        log_line(std::string("Error writing server snapshot: ") + e.what());
        return false;
    } catch (...) {
        log_line("Error writing server snapshot.");
        return false;
    }
}

// Empty for a missing, unusable or refused file, with the reason logged, so callers need no error
// handling of their own.
std::optional<ServerSnapshot> load_snapshot(const fs::path& path) {
    try {
        std::error_code ec;
        const bool exists = fs::exists(path, ec);
        // A file that does not exist leaves ec clear; an error here means that the path could not
        // be examined.
        if (ec) {
            log_line("Cannot read server snapshot " + path.string() + ": " + ec.message());
            return std::nullopt;
        }
        if (!exists) {
            log_line("No server snapshot yet.");
            return std::nullopt;
        }
        // A directory, for instance, exists but cannot hold a snapshot.
        if (!fs::is_regular_file(path, ec)) {
            log_line("Ignoring server snapshot " + path.string() + ": not a file");
            return std::nullopt;
        }
        // Refuses a large file before reading it and names the reason. If the size cannot be
        // determined, the code goes on to read_file, which is given the same limit.
        auto size = fs::file_size(path, ec);
        if (!ec && size > MAX_SNAPSHOT_FILE_BYTES) {
            log_line("Ignoring server snapshot " + path.string() + ": larger than " +
                     std::to_string(MAX_SNAPSHOT_FILE_BYTES) + " bytes");
            return std::nullopt;
        }
        auto text = read_file(path, MAX_SNAPSHOT_FILE_BYTES);
        if (!text) {
            log_line("Cannot read server snapshot " + path.string());
            return std::nullopt;
        }
        std::string why;
        auto snapshot = parse_snapshot(*text, &why);
        if (!snapshot) log_line("Ignoring server snapshot " + path.string() + ": " + why);
        return snapshot;
    } catch (const std::exception& e) {
        log_line(std::string("Cannot read server snapshot: ") + e.what());
        return std::nullopt;
    } catch (...) {
        log_line("Cannot read server snapshot.");
        return std::nullopt;
    }
}

// The addresses that the next search treats as having answered last time. Records that share an
// address collapse into one entry of the set.
AddressSet snapshot_addresses(const ServerSnapshot& snapshot) {
    AddressSet addresses;
    for (const auto& record : snapshot.servers) {
        // has_address has to come first, because the port is dereferenced without a further check.
        if (has_address(record)) addresses.insert({server_ip(record), *server_port(record)});
    }
    return addresses;
}

// Whole seconds, with the fraction cut off: 1000.9 gives 1000. The system clock is used because
// the value is stored and must still mean something in a later run, which a steady clock does not
// offer.
std::int64_t unix_seconds_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace tarnwick
