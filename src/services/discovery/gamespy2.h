#pragma once
// The GameSpy 2 status query: a datagram out (sent again while unanswered), one in, turned into
// a ServerRecord.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "net/udp_exchange.h"
#include "services/discovery/server_record.h"

namespace tarnwick {

inline constexpr std::string_view GAMESPY_QUERY = "\\info\\xserverquery";
inline constexpr std::chrono::milliseconds GAMESPY_QUERY_TIMEOUT{2000};
// Query datagrams sent within the one time-out while no answer has come (again at a quarter and
// at half of it), so a datagram lost either way seldom loses the server and costs a quarter of
// the time-out, not all of it, while a silent one costs no more.
inline constexpr int GAMESPY_QUERY_SENDS = 3;
// Larger replies are not read at all.
inline constexpr std::size_t GAMESPY_MAX_DATAGRAM = 2048;

// Asks ip:port for its state and waits at most timeout after the first send (a host name is
// looked up within the same time, through lookup when given). The record carries every key of
// the reply plus ping (milliseconds, from the last send before the answer), ip (as given) and
// port. None when no usable answer came. Never throws.
std::optional<ServerRecord> query_gamespy2(
    const std::string& ip, int port, std::chrono::milliseconds timeout = GAMESPY_QUERY_TIMEOUT,
    const net::NameLookup& lookup = {});

// Reads a reply already decoded to UTF-8 text into a record without ping, ip and port. None (and
// a log line) when numplayers or maxplayers is present and not a whole number. Player indexes
// may be any length of digits: they are compared by value without converting them, so no index
// is lost or merged with another. Never throws.
std::optional<ServerRecord> parse_gamespy2_response(std::string_view text);

// Every byte becomes the character of the same code (ISO 8859-1), written as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace tarnwick
