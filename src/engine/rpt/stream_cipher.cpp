#include "engine/rpt/stream_cipher.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/object.h"

namespace oskaran::rpt {
namespace {

void ReverseWords(std::span<std::uint8_t> bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    std::uint32_t word;
    std::memcpy(&word, bytes.data() + at, 4);
    word = __builtin_bswap32(word);
    std::memcpy(bytes.data() + at, &word, 4);
  }
}

struct ContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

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

  std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
  if (!context) throw engine::Error("cipher: out of memory");
  int encrypt = direction == CipherDirection::Encrypt ? 1 : 0;
  if (EVP_CipherInit_ex(context.get(), EVP_aes_128_cfb128(), nullptr, key.data(), wordIv.data(), encrypt) != 1)
    throw engine::Error("cipher: AES-128-CFB could not be set up");
  // The library takes int lengths: feed it in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  for (std::size_t at = 0; at < out.size(); at += kSlice) {
    int length = static_cast<int>(std::min(kSlice, out.size() - at));
    int written = 0;
    if (EVP_CipherUpdate(context.get(), out.data() + at, &written, out.data() + at, length) != 1 || written != length)
      throw engine::Error("cipher: AES-128-CFB failed");
  }
  ReverseWords(out);
  out.resize(data.size());
  return out;
}

}  // namespace oskaran::rpt
