#include "engine/rpt/aes128.h"

#include <cstddef>

namespace oskaran::rpt {
namespace {

// Multiplication by x in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr std::uint8_t Twice(std::uint8_t b) {
  return static_cast<std::uint8_t>((b << 1) ^ ((b & 0x80) ? 0x1B : 0x00));
}

constexpr std::uint8_t RotateLeft(std::uint8_t b, int by) {
  return static_cast<std::uint8_t>((b << by) | (b >> (8 - by)));
}

// The S-box: the inverse in GF(2^8) (0 for 0), then the affine map. The
// inverses come from the powers of 3, which run through every non-zero
// element: the inverse of 3^i is 3^(255 - i).
constexpr std::array<std::uint8_t, 256> MakeSBox() {
  std::array<std::uint8_t, 256> power{};
  std::array<std::uint8_t, 256> exponent{};
  std::uint8_t a = 1;
  for (int i = 0; i < 255; ++i) {
    power[static_cast<std::size_t>(i)] = a;
    exponent[a] = static_cast<std::uint8_t>(i);
    a = static_cast<std::uint8_t>(a ^ Twice(a));
  }
  std::array<std::uint8_t, 256> box{};
  for (unsigned value = 0; value < 256; ++value) {
    const std::uint8_t inverse = value == 0 ? 0 : power[(255 - exponent[value]) % 255];
    box[value] = static_cast<std::uint8_t>(inverse ^ RotateLeft(inverse, 1) ^ RotateLeft(inverse, 2) ^
                                           RotateLeft(inverse, 3) ^ RotateLeft(inverse, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<std::uint8_t, 256> kSBox = MakeSBox();
static_assert(kSBox[0x00] == 0x63 && kSBox[0x01] == 0x7C && kSBox[0x53] == 0xED && kSBox[0xFF] == 0x16);

constexpr std::uint32_t RotateRight(std::uint32_t word, int by) { return by == 0 ? word : (word >> by) | (word << (32 - by)); }

// One table per row of a column: SubBytes and MixColumns of a byte at once,
// the state's columns held as big-endian words.
using Table = std::array<std::uint32_t, 256>;
constexpr std::array<Table, 4> MakeRoundTables() {
  std::array<Table, 4> tables{};
  for (unsigned value = 0; value < 256; ++value) {
    const std::uint8_t s = kSBox[value];
    const std::uint32_t column = std::uint32_t{Twice(s)} << 24 | std::uint32_t{s} << 16 | std::uint32_t{s} << 8 |
                                 std::uint32_t{static_cast<std::uint8_t>(Twice(s) ^ s)};
    for (std::size_t row = 0; row < 4; ++row) tables[row][value] = RotateRight(column, static_cast<int>(8 * row));
  }
  return tables;
}

constexpr std::array<Table, 4> kRound = MakeRoundTables();

constexpr std::uint32_t SubWord(std::uint32_t word) {
  return std::uint32_t{kSBox[word >> 24]} << 24 | std::uint32_t{kSBox[(word >> 16) & 0xFF]} << 16 |
         std::uint32_t{kSBox[(word >> 8) & 0xFF]} << 8 | std::uint32_t{kSBox[word & 0xFF]};
}

std::uint32_t LoadBigEndian(const std::uint8_t* bytes) {
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void StoreBigEndian(std::uint32_t word, std::uint8_t* bytes) {
  bytes[0] = static_cast<std::uint8_t>(word >> 24);
  bytes[1] = static_cast<std::uint8_t>(word >> 16);
  bytes[2] = static_cast<std::uint8_t>(word >> 8);
  bytes[3] = static_cast<std::uint8_t>(word);
}

// Byte row of column word c: row 0 is its top byte.
constexpr std::uint8_t Row(std::uint32_t c, int row) { return static_cast<std::uint8_t>(c >> (24 - 8 * row)); }

}  // namespace

Aes128::Aes128(const std::array<std::uint8_t, 16>& key) {
  for (std::size_t i = 0; i < 4; ++i) roundKeys_[i] = LoadBigEndian(key.data() + 4 * i);
  std::uint8_t constant = 0x01;
  for (std::size_t i = 4; i < roundKeys_.size(); ++i) {
    std::uint32_t word = roundKeys_[i - 1];
    if (i % 4 == 0) {
      word = SubWord(word << 8 | word >> 24) ^ std::uint32_t{constant} << 24;
      constant = Twice(constant);
    }
    roundKeys_[i] = roundKeys_[i - 4] ^ word;
  }
}

void Aes128::Encrypt(std::span<std::uint8_t> blocks) const {
  const std::uint32_t* keys = roundKeys_.data();
  for (std::size_t at = 0; at + 16 <= blocks.size(); at += 16) {
    std::uint8_t* block = blocks.data() + at;
    std::uint32_t s[4];
    for (int c = 0; c < 4; ++c) s[c] = LoadBigEndian(block + 4 * c) ^ keys[c];
    // ShiftRows takes row r of column c from column c + r.
    for (int round = 1; round < 10; ++round) {
      std::uint32_t t[4];
      for (int c = 0; c < 4; ++c)
        t[c] = kRound[0][Row(s[c], 0)] ^ kRound[1][Row(s[(c + 1) % 4], 1)] ^ kRound[2][Row(s[(c + 2) % 4], 2)] ^
               kRound[3][Row(s[(c + 3) % 4], 3)] ^ keys[4 * round + c];
      for (int c = 0; c < 4; ++c) s[c] = t[c];
    }
    for (int c = 0; c < 4; ++c) {
      const std::uint32_t last = std::uint32_t{kSBox[Row(s[c], 0)]} << 24 |
                                 std::uint32_t{kSBox[Row(s[(c + 1) % 4], 1)]} << 16 |
                                 std::uint32_t{kSBox[Row(s[(c + 2) % 4], 2)]} << 8 | kSBox[Row(s[(c + 3) % 4], 3)];
      StoreBigEndian(last ^ keys[40 + c], block + 4 * c);
    }
  }
}

}  // namespace oskaran::rpt
