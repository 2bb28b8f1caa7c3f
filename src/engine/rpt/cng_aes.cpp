// AES blocks from the system's CNG (bcrypt): nothing to ship beside the
// tool, and the provider that Windows keeps up to date.
#include "platform/win32/win32_headers.h"
// After windows.h, which it needs.
#include <bcrypt.h>

#include <algorithm>
#include <mutex>

#include "engine/object.h"
#include "engine/rpt/aes_blocks.h"

namespace oskaran::rpt {
namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// The AES provider in ECB mode, opened once for the process and kept: a
// key made from it may be used on any thread.
BCRYPT_ALG_HANDLE EcbProvider() {
  static BCRYPT_ALG_HANDLE provider = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!Succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_AES_ALGORITHM, nullptr, 0))) return;
    wchar_t mode[] = BCRYPT_CHAIN_MODE_ECB;
    if (!Succeeded(BCryptSetProperty(opened, BCRYPT_CHAINING_MODE, reinterpret_cast<PUCHAR>(mode), sizeof mode, 0))) {
      BCryptCloseAlgorithmProvider(opened, 0);
      return;
    }
    provider = opened;
  });
  return provider;
}

}  // namespace

struct AesBlocks::State {
  BCRYPT_KEY_HANDLE key = nullptr;
  ~State() {
    if (key) BCryptDestroyKey(key);
  }
};

AesBlocks::AesBlocks(const std::array<std::uint8_t, 16>& key) : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE provider = EcbProvider();
  std::array<std::uint8_t, 16> secret = key;
  if (!provider || !Succeeded(BCryptGenerateSymmetricKey(provider, &state_->key, nullptr, 0, secret.data(),
                                                         static_cast<ULONG>(secret.size()), 0)))
    throw engine::Error(engine::ErrorKind::kOperationFailed, "cipher: AES-128 could not be set up");
}

AesBlocks::~AesBlocks() = default;

void AesBlocks::Encrypt(std::span<std::uint8_t> blocks) {
  // ULONG lengths: fed in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 20;
  for (std::size_t at = 0; at < blocks.size(); at += kSlice) {
    const ULONG length = static_cast<ULONG>(std::min(kSlice, blocks.size() - at));
    ULONG written = 0;
    if (!Succeeded(BCryptEncrypt(state_->key, blocks.data() + at, length, nullptr, nullptr, 0, blocks.data() + at,
                                 length, &written, 0)) ||
        written != length)
      throw engine::Error(engine::ErrorKind::kOperationFailed, "cipher: AES-128 failed");
  }
}

}  // namespace oskaran::rpt
