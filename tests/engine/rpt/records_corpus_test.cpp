// Every real report file of ../shared/corpus (boyum and rpt-samples): each
// stream of each report definition decodes, and its records account for
// every byte (encoding the parsed records gives the stream back). A cut or a
// flipped byte in a real file is an error or a good read, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "engine/object.h"
#include "engine/rpt/compound_file.h"
#include "engine/rpt/records.h"
#include "expect_error.h"
#include "rpt_writer.h"
#include "shared_files.h"
#include "test_system.h"

namespace oskaran::rpt {
namespace {

namespace fs = std::filesystem;

// The corpus's report files in a stable order.
std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  for (const char* folder : {"boyum", "rpt-samples"}) {
    fs::path root = testing::SharedCorpus() / folder;
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file() && entry.path().extension() == ".rpt") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

void ExpectFramed(const std::vector<std::uint8_t>& stream, StreamKind kind, const std::string& where) {
  std::vector<Record> records;
  try {
    records = ParseRecords(stream, kind);
  } catch (const engine::Error& e) {
    ADD_FAILURE() << where << ": " << e.what();
    return;
  }
  EXPECT_FALSE(records.empty()) << where;
  EXPECT_TRUE(testing::EncodeRecords(records) == stream) << where << ": the records do not give the stream back";
}

TEST(RecordsCorpus, EveryStreamDecodesAndIsFramedToTheLastByte) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  auto files = CorpusFiles();
  ASSERT_FALSE(files.empty());
  std::size_t definitions = 0;
  for (const std::string& path : files) {
    ReportFileStreams file;
    try {
      file = ReadReportFile(testing::RealSystem(), path);
    } catch (const engine::Error& e) {
      ADD_FAILURE() << e.what();
      continue;
    }
    ExpectFramed(file.main.contents, StreamKind::Contents, path + " Contents");
    ExpectFramed(file.main.qeSession, StreamKind::QESession, path + " QESession");
    ++definitions;
    for (const auto& [n, streams] : file.subdocuments) {
      std::string where = path + " Subdocument " + std::to_string(n);
      ExpectFramed(streams.contents, StreamKind::Contents, where + " Contents");
      ExpectFramed(streams.qeSession, StreamKind::QESession, where + " QESession");
      ++definitions;
    }
  }
  RecordProperty("files", static_cast<int>(files.size()));
  RecordProperty("definitions", static_cast<int>(definitions));
}

// The smallest real file, cut at every 512-byte step and at odd lengths,
// and with bytes flipped throughout.
TEST(RecordsCorpus, DamagedRealFileIsAnErrorNeverACrash) {
  OSKARAN_REQUIRE_SHARED_CORPUS();
  auto files = CorpusFiles();
  ASSERT_FALSE(files.empty());
  auto smallest = *std::min_element(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return fs::file_size(a) < fs::file_size(b);
  });
  auto file = testing::ReadFileBytes(smallest);
  ASSERT_NO_THROW(ReadReportBytes(file, smallest));
  EXPECT_THROW(ReadReportBytes({}, "cut.rpt"), engine::Error);
  for (std::size_t size = 211; size < file.size(); size += (size % 512 == 0 ? 211 : 512 - size % 512)) {
    std::vector<std::uint8_t> cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_TRUE(testing::FailsAsCut([&] { ReadReportBytes(cut, "cut.rpt"); }, size));
  }
  for (std::size_t at = 0; at < file.size(); at += 29) {
    auto flipped = file;
    flipped[at] ^= 0xA5;
    try {
      auto streams = ReadReportBytes(flipped, "flipped.rpt");
      ParseRecords(streams.main.contents, StreamKind::Contents);
      ParseRecords(streams.main.qeSession, StreamKind::QESession);
    } catch (const engine::Error&) {
    }
  }
}

}  // namespace
}  // namespace oskaran::rpt
