// AES blocks from OpenSSL's libcrypto (libssl-dev).
#include <openssl/evp.h>

#include <algorithm>

#include "engine/object.h"
#include "engine/rpt/aes_blocks.h"

namespace oskaran::rpt {

struct AesBlocks::State {
  EVP_CIPHER_CTX* context = nullptr;
  ~State() { EVP_CIPHER_CTX_free(context); }
};

namespace {

// The cipher, looked up once for the process: given the bare EVP_aes_128_ecb(),
// OpenSSL 3 looks the implementation up again for every context, which cost
// more than deciphering a small stream.
const EVP_CIPHER* Cipher() {
#if OPENSSL_VERSION_NUMBER >= 0x30000000L
  static EVP_CIPHER* const fetched = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
  if (fetched) return fetched;
#endif
  return EVP_aes_128_ecb();
}

}  // namespace

AesBlocks::AesBlocks(const std::array<std::uint8_t, 16>& key) : state_(std::make_unique<State>()) {
  state_->context = EVP_CIPHER_CTX_new();
  if (!state_->context) throw engine::Error(engine::ErrorKind::kOperationFailed, "cipher: out of memory");
  if (EVP_EncryptInit_ex(state_->context, Cipher(), nullptr, key.data(), nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(state_->context, 0) != 1)
    throw engine::Error(engine::ErrorKind::kOperationFailed, "cipher: AES-128 could not be set up");
}

AesBlocks::~AesBlocks() = default;

void AesBlocks::Encrypt(std::span<std::uint8_t> blocks) {
  // The library takes int lengths: it is fed in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  for (std::size_t at = 0; at < blocks.size(); at += kSlice) {
    const int length = static_cast<int>(std::min(kSlice, blocks.size() - at));
    int written = 0;
    if (EVP_EncryptUpdate(state_->context, blocks.data() + at, &written, blocks.data() + at, length) != 1 ||
        written != length)
      throw engine::Error(engine::ErrorKind::kOperationFailed, "cipher: AES-128 failed");
  }
}

}  // namespace oskaran::rpt
