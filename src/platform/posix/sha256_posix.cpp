/*
 * Computes a SHA-256 digest through OpenSSL's EVP interface: the constructor sets up a context,
 * update feeds it bytes in call order, and finish writes the 32-byte result.
 */
#include "platform/sha256.h"

#include <openssl/evp.h>

#include <algorithm>

namespace tarnwick::platform {

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() {
    auto state = std::make_unique<State>();
    state->context = EVP_MD_CTX_new();
    // state_ is set only after the setup has succeeded, so update returns false otherwise.
    if (state->context && EVP_DigestInit_ex(state->context, EVP_sha256(), nullptr) == 1)
        state_ = std::move(state);
}

Sha256::~Sha256() = default;

bool Sha256::update(const void* data, std::size_t size) {
    return state_ && EVP_DigestUpdate(state_->context, data, size) == 1;
}

bool Sha256::finish(unsigned char (&digest)[32]) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    const bool done =
        EVP_DigestFinal_ex(state_->context, bytes, &size) == 1 && size == sizeof digest;
    // The context is spent after the final step; dropping it makes later update calls return
    // false.
    state_.reset();
    if (done) std::copy(bytes, bytes + size, digest);
    return done;
}

}  // namespace tarnwick::platform
