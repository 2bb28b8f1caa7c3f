// The cipher's word order against a published AES block, the stream headers
// and their checks, and inflating within bounds.
#include "engine/rpt/stream_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/object.h"
#include "expect_error.h"
#include "rpt_writer.h"

namespace oskaran::rpt {
namespace {

using testing::Bytes;

// Turns standard byte order into the stored one and, being its own inverse, back again: 00 01 02
// 03 becomes 03 02 01 00. A tail shorter than four bytes is left as it is.
Bytes ReverseWords(Bytes bytes) {
  for (std::size_t at = 0; at + 4 <= bytes.size(); at += 4) std::reverse(bytes.begin() + at, bytes.begin() + at + 4);
  return bytes;
}

// The first block of the CFB128-AES128 example of NIST SP 800-38A (F.3.13).
const AesKey kNistKey = {0x2B, 0x7E, 0x15, 0x16, 0x28, 0xAE, 0xD2, 0xA6,
                         0xAB, 0xF7, 0x15, 0x88, 0x09, 0xCF, 0x4F, 0x3C};
// IV, plaintext and ciphertext are kept in the standard's byte order; each test reverses their
// words itself where it needs the stored form.
const Bytes kNistIv = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                       0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
const Bytes kNistPlain = {0x6B, 0xC1, 0xBE, 0xE2, 0x2E, 0x40, 0x9F, 0x96,
                          0xE9, 0x3D, 0x7E, 0x11, 0x73, 0x93, 0x17, 0x2A};
const Bytes kNistCipher = {0x3B, 0x3F, 0xD9, 0x2E, 0xB7, 0x2D, 0xAD, 0x20,
                           0x33, 0x34, 0x49, 0xF8, 0xE8, 0x3C, 0xFB, 0x4A};

// The copy has no bound of its own, so callers pass no more bytes than an AES block holds, 16. A
// shorter input would leave the rest zero.
AesIv Iv(const Bytes& bytes) {
  AesIv iv{};
  std::copy(bytes.begin(), bytes.end(), iv.begin());
  return iv;
}

// Stored words are little-endian: the standard vector holds once every word
// of IV, data and result is reversed; the key is used as it is.
TEST(StreamCipher, MatchesAPublishedBlockInTheFilesWordOrder) {
  // Both calls below start from this one iv, so the second expectation also shows that the first
  // call did not advance it.
  AesIv iv = Iv(ReverseWords(kNistIv));
  EXPECT_EQ(StreamCipher(CipherDirection::Decrypt, kNistKey, iv, ReverseWords(kNistCipher)),
            ReverseWords(kNistPlain));
  EXPECT_EQ(StreamCipher(CipherDirection::Encrypt, kNistKey, iv, ReverseWords(kNistPlain)),
            ReverseWords(kNistCipher));
}

// A short last word is taken as padded at its end: its two stored bytes are
// the last two of the reversed word.
TEST(StreamCipher, ShortLastWordTakesTheEndOfItsReversedWord) {
  AesIv iv = Iv(ReverseWords(kNistIv));
  Bytes stored = ReverseWords(kNistCipher);
  // Fourteen bytes are three whole words and the first two bytes of the fourth, 4A FB, which are
  // ciphertext bytes 15 and 14.
  stored.resize(14);
  Bytes expected = ReverseWords(kNistPlain);
  expected.resize(12);
  // Padded and reversed, 4A FB becomes 00 00 FB 4A, so the two bytes meet the keystream of
  // positions 14 and 15. They decrypt to 17 2A, stored in reverse as 2A 17. Reversing the short
  // word without padding would use positions 12 and 13 and give other bytes.
  expected.push_back(kNistPlain[15]);
  expected.push_back(kNistPlain[14]);
  EXPECT_EQ(StreamCipher(CipherDirection::Decrypt, kNistKey, iv, stored), expected);
}

// The small lengths cover empty input, partial words and partial blocks. 65533 ends one byte into
// a word just before a run's end, 65540 is one word past it, and the last length adds a block and
// a byte to three full runs, so feedback lost between runs would show.
TEST(StreamCipher, EncryptThenDecryptGivesEveryLengthBack) {
  // Decryption goes in runs of 64 KiB: lengths about their ends too.
  for (std::size_t length : {0, 1, 2, 3, 5, 16, 17, 31, 100, 65533, 65536, 65540, 3 * 65536 + 17}) {
    Bytes data(length);
    // 37 is odd, so all 256 byte values occur before the pattern repeats. The cast wraps: i = 7
    // gives 260, stored as 4.
    for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 1);
    // The IV's words are not reversed here: a round trip holds for any IV, as long as both
    // directions use the same one.
    AesIv iv = Iv(kNistIv);
    Bytes stored = StreamCipher(CipherDirection::Encrypt, kContentsKey, iv, data);
    // The cipher adds no padding to what is stored, even when the last word is short.
    EXPECT_EQ(stored.size(), length);
    EXPECT_EQ(StreamCipher(CipherDirection::Decrypt, kContentsKey, iv, stored), data) << length;
  }
}

// Cases below depend on the size of eight bytes: stated lengths of 7 and 9 are each off by one.
const Bytes kRecords = {0x38, 0x06, 0x07, 0x00, 0x38, 0x07, 0x07, 0x00};

TEST(DecodeStream, DecodesWhatTheWriterStores) {
  EXPECT_EQ(DecodeStream(StreamKind::Contents, testing::StoreContents(kRecords)), kRecords);
  EXPECT_EQ(DecodeStream(StreamKind::QESession, testing::StoreQESession(kRecords)), kRecords);
}

// The header bytes are part of the format: checked byte for byte here.
TEST(DecodeStream, WriterLaysOutBothHeaders) {
  Bytes contents = testing::StoreContents(kRecords);
  // The last three pairs are big-endian and inverted: 0x0001 is stored as FF FE and 0x0100 as FE
  // FF. The comparison stops at byte 16, where the IV begins.
  const Bytes contentsHead = {0xFC, 0x00, 0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x00, 0x18,
                              0xFF, 0xFE, 0xFE, 0xFF, 0xFF, 0xFE};  // 1, 0x0100, 1 inverted
  EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 16), contentsHead);
  Bytes session = testing::StoreQESession(kRecords);
  // Byte 9 holds the header length, 0x26, and byte 17 the low byte of the inflated length, 8 for
  // kRecords. A change to kRecords' size must be followed here.
  const Bytes sessionHead = {'Q', 'E', 'N', 'G', 0x01, 0x00, 0x00, 0x00, 0x00, 0x26, 0x00,
                             0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x08, 0x01, 0x00, 0x01, 0x00};
  EXPECT_EQ(Bytes(session.begin(), session.begin() + 22), sessionHead);
}

// One damaged stream and the error it must raise. Many cases share an error kind, so the message
// is needed to tell which check refused the stream.
struct HeaderCase {
  // Used as the test's name suffix, so it must be unique and hold no spaces or punctuation.
  const char* name;
  // A function rather than bytes, so a stream is built only when its own test runs.
  std::function<Bytes()> stored;
  StreamKind kind;
  engine::ErrorKind error;
  const char* message;
};

class BadHeaders : public ::testing::TestWithParam<HeaderCase> {};

// The stream is built inside the checked call, so an exception from the builder would be judged
// there too and not pass for the expected error unless kind and message agreed.
TEST_P(BadHeaders, AreRefused) {
  const HeaderCase& c = GetParam();
  EXPECT_TRUE(testing::FailsWith([&] { DecodeStream(c.kind, c.stored()); }, c.error, c.message));
}

// Starts from the default header and lets the case alter a field before the writer lays it out, so
// the rest of the stream stays as the writer makes it.
Bytes Contents(std::function<void(testing::ContentsHeader&)> change) {
  testing::ContentsHeader header;
  change(header);
  return testing::StoreContents(kRecords, header);
}
Bytes Session(std::function<void(testing::QESessionHeader&)> change) {
  testing::QESessionHeader header;
  change(header);
  return testing::StoreQESession(kRecords, header);
}
// Edits a stream already stored, at an offset from its first byte. An offset past the end throws
// instead of writing.
Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes.at(at) = value;
  return bytes;
}
// The size must be below the stream's own, since resize would otherwise append zeros.
Bytes Cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

using E = engine::ErrorKind;

// The cuts sit on the edges: a Contents header takes 34 bytes, so 33 is a short header and 34 a
// whole one without data, while a QESession header takes 0x26, so 0x25 is one short. A stated
// length of 7 or 9 is a mismatch, but 0xFFFFFFFF must be reported as over the limit instead. The
// last case shows that the caller's kind decides the layout expected, not the stream's content.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadHeaders,
    ::testing::Values(
        HeaderCase{"ContentsVersion", [] { return Contents([](auto& h) { h.version = 0x0200; }); },
                   StreamKind::Contents, E::kUnknownHeader, "unknown stream version 0x0200"},
        HeaderCase{"ContentsOlderVersion", [] { return Contents([](auto& h) { h.version = 0x00FF; }); },
                   StreamKind::Contents, E::kUnknownHeader, "unknown stream version 0x00FF"},
        HeaderCase{"ContentsNotEncrypted", [] { return Contents([](auto& h) { h.encrypted = 0; }); },
                   StreamKind::Contents, E::kUnknownHeader, "Contents: not an encrypted stream (0x0000)"},
        HeaderCase{"ContentsOwnKey", [] { return Contents([](auto& h) { h.fixedKey = 0xAB02; }); },
                   StreamKind::Contents, E::kUnknownHeader, "Contents: not encrypted with the fixed key (0xAB02)"},
        HeaderCase{"ContentsHeaderType", [] { return Changed(testing::StoreContents(kRecords), 2, 0xFE); },
                   StreamKind::Contents, E::kUnknownHeader, "unknown stream header"},
        HeaderCase{"ContentsHeaderLength", [] { return Changed(testing::StoreContents(kRecords), 9, 0x19); },
                   StreamKind::Contents, E::kUnknownHeader, "unknown stream header"},
        HeaderCase{"ContentsHeaderCut", [] { return Cut(testing::StoreContents(kRecords), 33); }, StreamKind::Contents,
                   E::kTruncated, "shorter than its header"},
        HeaderCase{"ContentsNoData", [] { return Cut(testing::StoreContents(kRecords), 34); }, StreamKind::Contents,
                   E::kTruncated, "compressed data cut short"},
        HeaderCase{"ContentsCutData", [] { return Cut(testing::StoreContents(kRecords), 40); }, StreamKind::Contents,
                   E::kTruncated, "Contents: "},
        HeaderCase{"ContentsWrongIv", [] { return Changed(testing::StoreContents(kRecords), 16, 0x00); },
                   StreamKind::Contents, E::kMalformed, "Contents: "},
        HeaderCase{"SessionMagic", [] { return Changed(testing::StoreQESession(kRecords), 0, 'X'); },
                   StreamKind::QESession, E::kUnknownHeader, "unknown stream header"},
        HeaderCase{"SessionVersion", [] { return Session([](auto& h) { h.version = 0x0101; }); }, StreamKind::QESession,
                   E::kUnknownHeader, "unknown stream version 0x0101"},
        HeaderCase{"SessionHeaderLength", [] { return Session([](auto& h) { h.headerLength = 0x28; }); },
                   StreamKind::QESession, E::kUnknownHeader, "unknown stream header"},
        HeaderCase{"SessionMarks", [] { return Changed(testing::StoreQESession(kRecords), 18, 0x00); },
                   StreamKind::QESession, E::kUnknownHeader, "unknown stream header"},
        HeaderCase{"SessionLengthShort", [] { return Session([](auto& h) { h.statedLength = 7; }); },
                   StreamKind::QESession, E::kCountMismatch,
                   "QESession: inflates to more than the 7 bytes its header states"},
        HeaderCase{"SessionLengthLong", [] { return Session([](auto& h) { h.statedLength = 9; }); },
                   StreamKind::QESession, E::kCountMismatch, "inflates to 8 bytes, its header states 9"},
        HeaderCase{"SessionLengthHuge", [] { return Session([](auto& h) { h.statedLength = 0xFFFFFFFF; }); },
                   StreamKind::QESession, E::kBoundExceeded, "over the limit"},
        HeaderCase{"SessionCut", [] { return Cut(testing::StoreQESession(kRecords), 0x25); }, StreamKind::QESession,
                   E::kTruncated, "shorter than its header"},
        HeaderCase{"SessionAsContents", [] { return testing::StoreQESession(kRecords); }, StreamKind::Contents,
                   E::kUnknownHeader, "unknown stream header"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Inflate, StopsAtItsBound) {
  Bytes data(5000, 0x41);
  Bytes deflated = testing::Deflate(data);
  // The bound is inclusive: output of exactly 5000 bytes passes, and one byte less of room fails.
  EXPECT_EQ(Inflate(deflated, 5000), data);
  EXPECT_TRUE(testing::FailsWith([&] { Inflate(deflated, 4999); }, E::kBoundExceeded, "more than 4999 bytes"));
  // The same bound given to DecodeStream must reach the inflater, and the error then also names
  // the stream.
  EXPECT_TRUE(
      testing::FailsWith([&] { DecodeStream(StreamKind::Contents, testing::StoreContentsDeflated(deflated), 4999); },
                         E::kBoundExceeded, "Contents: inflates to more than 4999 bytes"));
}

// A few kilobytes that would inflate past the bound fail without the memory.
TEST(Inflate, BombIsAnError) {
  // One byte over the limit is the smallest output that has to be refused.
  Bytes zeros(kMaxDecodedStreamBytes + 1);
  Bytes bomb = testing::Deflate(zeros, 9);
  // Checked first, because the test only means something if the compressed input is small.
  ASSERT_LT(bomb.size(), 100000u);
  EXPECT_TRUE(testing::FailsWith([&] { DecodeStream(StreamKind::Contents, testing::StoreContentsDeflated(bomb)); },
                                 E::kBoundExceeded, "inflates to more than"));
}

TEST(Inflate, RefusesTrailingBytesAndBrokenData) {
  Bytes deflated = testing::Deflate(kRecords);
  Bytes trailing = deflated;
  // The compressed data before this byte is complete, and the bound of 100 is far above its eight
  // bytes, so only the extra byte can cause the failure.
  trailing.push_back(0);
  EXPECT_TRUE(testing::FailsWith([&] { Inflate(trailing, 100); }, E::kMalformed, "bytes after the compressed data"));
  Bytes broken = deflated;
  broken[0] = 0x00;  // not a zlib header
  EXPECT_TRUE(testing::FailsWith([&] { Inflate(broken, 100); }, E::kMalformed, "bad compressed data"));
  Bytes badCheck = deflated;
  // Flipping a bit changes the byte whatever its value, which a fixed value might not. The data
  // itself still inflates, so only the checksum can refuse it.
  badCheck.back() ^= 1;  // adler32
  EXPECT_TRUE(testing::FailsWith([&] { Inflate(badCheck, 100); }, E::kMalformed, "bad compressed data"));
  // Empty input counts as cut short, not as an empty result.
  EXPECT_TRUE(testing::FailsWith([&] { Inflate({}, 100); }, E::kTruncated, "cut short"));
}

}  // namespace
}  // namespace oskaran::rpt
