/*
 * Computes a SHA-256 digest piece by piece through Windows CNG, with both handles held in a State
 * that exists only while hashing can go on.
 */
#include "platform/sha256.h"

#include <climits>

#include "platform/windows/win_util.h"
// After windows.h.
#include <bcrypt.h>

namespace tarnwick::platform {

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // The hash is destroyed before the provider it was created from. Null handles are skipped,
    // which covers a constructor that failed halfway.
    ~State() {
        if (hash) BCryptDestroyHash(hash);
        if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() {
    auto state = std::make_unique<State>();
    // A provider of its own rather than the shared pseudo-handle, which Windows 7 and 8 lack.
    if (BCryptOpenAlgorithmProvider(&state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) >= 0 &&
        BCryptCreateHash(state->algorithm, &state->hash, nullptr, 0, nullptr, 0, 0) >= 0)
        state_ = std::move(state);
}

Sha256::~Sha256() = default;

bool Sha256::update(const void* data, std::size_t size) {
    if (!state_) return false;
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    while (size > 0) {
        // CNG takes a 32-bit length. On a 64-bit build 5368709120 bytes go in as 4294967295 and
        // then 1073741825.
        const ULONG part = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        if (BCryptHashData(state_->hash, bytes, part, 0) < 0) return false;
        bytes += part;
        size -= part;
    }
    return true;
}

bool Sha256::finish(unsigned char (&digest)[32]) {
    const bool done = BCryptFinishHash(state_->hash, digest, sizeof digest, 0) >= 0;
    // A finished hash takes no more data; without a state, a later update returns false.
    state_.reset();
    return done;
}

}  // namespace tarnwick::platform
