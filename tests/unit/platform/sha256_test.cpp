/*
 * Checks the SHA-256 class against published digests and pins down its life cycle. Input goes in
 * through repeated `update` calls and the hex digest comes out of `finish_hex`, which also ends
 * the object's use, so each case builds a new one.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace tarnwick::platform {
namespace {

// Known digests (FIPS 180-2 examples), each fed in pieces of several sizes so the running state
// is checked, not only a one-shot call.
TEST(Sha256, GivesTheKnownDigestsWhateverTheSizeOfThePieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const Case& c : cases) {
        // A SHA-256 block is 64 bytes, so 63-byte pieces keep crossing block edges, while 4096 is
        // exactly 64 blocks.
        for (const std::size_t piece : {std::size_t{1}, std::size_t{63}, std::size_t{4096}}) {
            if (piece == 1 && c.input.size() > 100000) continue;  // slow and proves nothing more
            Sha256 hash;
            ASSERT_TRUE(hash.ok());
            // The empty input makes no `update` call, so its digest comes from an untouched
            // object.
            for (std::size_t at = 0; at < c.input.size(); at += piece)
                ASSERT_TRUE(hash.update(c.input.data() + at, std::min(piece, c.input.size() - at)));
            EXPECT_EQ(hash.finish_hex().value_or("none"), c.digest)
                << c.input.size() << " bytes in pieces of " << piece;
        }
    }
}

TEST(Sha256, GivesItsDigestOnceOnly) {
    Sha256 hash;
    ASSERT_TRUE(hash.update("abc", 3));
    EXPECT_TRUE(hash.finish_hex().has_value());
    // The first call used up the state, so neither a second digest nor more input is accepted.
    EXPECT_FALSE(hash.finish_hex().has_value());
    EXPECT_FALSE(hash.update("abc", 3));
}

}  // namespace
}  // namespace tarnwick::platform
