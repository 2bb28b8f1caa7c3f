// The AES-128 of the Windows build against a published block and, over
// many blocks and both keys of the streams, against the POSIX build's.
#include "engine/rpt/aes128.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/rpt/aes_blocks.h"
#include "engine/rpt/stream_cipher.h"

namespace oskaran::rpt {
namespace {

// FIPS 197, appendix C.1.
TEST(Aes128, MatchesThePublishedBlock) {
  std::array<std::uint8_t, 16> key{};
  std::vector<std::uint8_t> block(16);
  for (std::uint8_t i = 0; i < 16; ++i) {
    key[i] = i;
    block[i] = static_cast<std::uint8_t>(i * 0x11);
  }
  Aes128(key).Encrypt(block);
  EXPECT_EQ(block, (std::vector<std::uint8_t>{0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30, 0xD8, 0xCD, 0xB7, 0x80,
                                              0x70, 0xB4, 0xC5, 0x5A}));
}

TEST(Aes128, MatchesTheLibraryOverManyBlocks) {
  for (const AesKey& key : {kContentsKey, kQESessionKey}) {
    std::vector<std::uint8_t> ours(16 * 4099);
    for (std::size_t i = 0; i < ours.size(); ++i) ours[i] = static_cast<std::uint8_t>(i * 131 + (i >> 8));
    std::vector<std::uint8_t> library = ours;
    Aes128(key).Encrypt(ours);
    AesBlocks(key).Encrypt(library);
    EXPECT_EQ(ours, library);
  }
}

}  // namespace
}  // namespace oskaran::rpt
