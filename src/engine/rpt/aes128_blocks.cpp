// AES blocks of the Windows build from aes128.h: under wine, CNG's AES
// cost a cipher set-up per 16-byte block (aes128.h says why).
#include "engine/rpt/aes128.h"
#include "engine/rpt/aes_blocks.h"

namespace oskaran::rpt {

struct AesBlocks::State {
  Aes128 cipher;
};

AesBlocks::AesBlocks(const std::array<std::uint8_t, 16>& key) : state_(std::make_unique<State>(State{Aes128(key)})) {}

AesBlocks::~AesBlocks() = default;

void AesBlocks::Encrypt(std::span<std::uint8_t> blocks) { state_->cipher.Encrypt(blocks); }

}  // namespace oskaran::rpt
