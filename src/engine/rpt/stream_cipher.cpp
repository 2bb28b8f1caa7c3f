#include "engine/rpt/stream_cipher.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "engine/object.h"
#include "engine/rpt/aes_blocks.h"

namespace oskaran::rpt {
namespace {

void ReverseWords(std::span<std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    word = word >> 24 | (word >> 8 & 0xFF00u) | (word << 8 & 0xFF0000u) | word << 24;
    std::memcpy(bytes.data() + at, &word, 4);
  }
}

constexpr std::size_t kBlock = kAesBlockBytes;

// CFB encryption goes one block after another: each block's keystream is
// the cipher of the ciphertext block before it (of the IV for block 0).
void EncryptCfb(const AesKey& key, const AesIv& wordIv, std::span<std::uint8_t> data) {
  AesBlocks aes(key);
  std::array<std::uint8_t, kBlock> keystream = wordIv;
  for (std::size_t at = 0; at < data.size(); at += kBlock) {
    aes.Encrypt(keystream);
    const std::size_t bytes = std::min(kBlock, data.size() - at);
    for (std::size_t i = 0; i < bytes; ++i) keystream[i] = data[at + i] ^= keystream[i];
  }
}

// CFB decryption has no chain to wait on: the keystream of block i is the
// block cipher of ciphertext block i - 1 (of the IV for block 0), all known
// at the start. So each run of blocks takes its keystream from one ECB
// call over the ciphertext shifted by a block, which the library runs many
// blocks at a time, where CFB goes one block after another.
void DecryptCfb(const AesKey& key, const AesIv& wordIv, std::span<std::uint8_t> data) {
  constexpr std::size_t kRun = std::size_t{64} << 10;  // a multiple of kBlock
  AesBlocks aes(key);
  // Every byte of it is written before it is read: not zeroed first.
  const auto keystream = std::make_unique_for_overwrite<std::uint8_t[]>(
      std::min(kRun, (data.size() + kBlock - 1) / kBlock * kBlock));
  AesIv previous = wordIv;  // the ciphertext block before the run
  for (std::size_t at = 0; at < data.size(); at += kRun) {
    const std::size_t bytes = std::min(kRun, data.size() - at);
    const std::size_t blocks = (bytes + kBlock - 1) / kBlock;
    std::memcpy(keystream.get(), previous.data(), kBlock);
    std::memcpy(keystream.get() + kBlock, data.data() + at, (blocks - 1) * kBlock);
    if (bytes == kRun) std::memcpy(previous.data(), data.data() + at + kRun - kBlock, kBlock);
    aes.Encrypt({keystream.get(), blocks * kBlock});
    std::uint8_t* plain = data.data() + at;
    for (std::size_t i = 0; i < bytes; ++i) plain[i] ^= keystream[i];
  }
}

}  // namespace

std::vector<std::uint8_t> StreamCipher(CipherDirection direction, const AesKey& key, const AesIv& iv,
                                       std::span<const std::uint8_t> data) {
  AesIv wordIv = iv;
  ReverseWords(wordIv);
  // A short last word is padded at its end, so its bytes sit at the end of
  // the reversed word; the padding is cut off again after the cipher.
  // One buffer, ciphered in place.
  std::vector<std::uint8_t> out;
  out.reserve((data.size() + 3) / 4 * 4);
  out.assign(data.begin(), data.end());
  out.resize((data.size() + 3) / 4 * 4);
  ReverseWords(out);

  if (direction == CipherDirection::Encrypt)
    EncryptCfb(key, wordIv, out);
  else
    DecryptCfb(key, wordIv, out);
  ReverseWords(out);
  out.resize(data.size());
  return out;
}

}  // namespace oskaran::rpt
