// The piece writer on the caller's thread and on its own alike: the
// pieces in the order handed over, what fails the output, and the bound
// on what waits in memory.
#include "outputs/piece_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <sstream>
#include <streambuf>
#include <string>

namespace oskaran::outputs {
namespace {

// Keeps what it is given and the largest write; refuses writes once told.
class KeptWrites : public std::streambuf {
 public:
  std::string text;
  std::size_t largest = 0;
  bool refuse = false;

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (refuse) return 0;
    text.append(s, static_cast<std::size_t>(n));
    largest = std::max(largest, static_cast<std::size_t>(n));
    return n;
  }
  int_type overflow(int_type c) override {
    if (refuse || traits_type::eq_int_type(c, traits_type::eof())) return traits_type::eof();
    text.push_back(traits_type::to_char_type(c));
    return c;
  }
};

class PieceWriterTest : public ::testing::TestWithParam<bool> {};

// The piece i: its number and a run of letters, some built with the room.
PieceWriter::Piece Numbered(int i) {
  return [i](JsonText& json, std::string& out) {
    json.Int(i);
    out.append(json.Written()).append(static_cast<std::size_t>(i % 7) * 1000, static_cast<char>('a' + i % 26));
    out.push_back(';');
  };
}

TEST_P(PieceWriterTest, WritesThePiecesInTheirOrderThroughABoundedBuffer) {
  KeptWrites kept;
  std::ostream out(&kept);
  std::string expected = "[";
  {
    PieceWriter writer(out, GetParam());
    writer.PostText("[");
    for (int i = 0; i < 2000; ++i) {
      writer.Post(Numbered(i));
      expected.append(std::to_string(i)).append(static_cast<std::size_t>(i % 7) * 1000, static_cast<char>('a' + i % 26));
      expected.push_back(';');
    }
    writer.PostText("]");
    expected.push_back(']');
    ASSERT_TRUE(writer.Drain());
  }
  EXPECT_EQ(kept.text, expected);
  // Six megabytes, never held whole: a write at most the buffer and the
  // piece that filled it.
  EXPECT_LE(kept.largest, (std::size_t{256} << 10) + 7000);
  EXPECT_GT(kept.largest, 0u);
}

TEST_P(PieceWriterTest, APieceThatCannotBeBuiltFailsTheOutputAndTheRestIsWritten) {
  std::ostringstream out;
  PieceWriter writer(out, GetParam());
  writer.PostText("a");
  writer.Post([](JsonText&, std::string&) { throw std::bad_alloc(); });
  writer.PostText("b");
  EXPECT_FALSE(writer.Drain());
  // The stream took everything: the failure is the piece's.
  EXPECT_TRUE(out.good());
  EXPECT_EQ(out.str(), "ab");
}

TEST_P(PieceWriterTest, AStreamThatRefusesFailsTheOutput) {
  KeptWrites kept;
  kept.refuse = true;
  std::ostream out(&kept);
  PieceWriter writer(out, GetParam());
  writer.PostText("a");
  EXPECT_FALSE(writer.Drain());
  EXPECT_TRUE(out.bad());
}

TEST_P(PieceWriterTest, AWriterNotDrainedDropsWhatWaits) {
  std::ostringstream out;
  {
    PieceWriter writer(out, GetParam());
    for (int i = 0; i < 20; ++i) writer.Post(Numbered(i));
  }
  // Whatever was built stays in the buffer: nothing reaches the stream
  // below the buffer's size.
  EXPECT_EQ(out.str(), "");
}

INSTANTIATE_TEST_SUITE_P(OnEitherThread, PieceWriterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("OwnThread") : std::string("CallersThread");
                         });

}  // namespace
}  // namespace oskaran::outputs
