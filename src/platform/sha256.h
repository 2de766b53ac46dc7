#pragma once
// SHA-256 through the system's own cryptography: OpenSSL where the program is built against it,
// BCrypt on Windows (so the Windows program carries no TLS library of its own).
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace tarnwick::platform {

class Sha256 {
  public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // False when the system could not set up the hash; nothing else then works.
    bool ok() const { return state_ != nullptr; }
    // False when the system refused the data (the digest is then unusable).
    bool update(const void* data, std::size_t size);
    // The digest of everything given, in lower-case hex; none on a failure. Once only.
    std::optional<std::string> finish_hex();

  private:
    // The system's side: the 32 bytes of the digest, and the state let go; false on a failure.
    bool finish(unsigned char (&digest)[32]);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnwick::platform
