// The POSIX system's listing of a folder and opening of a file: what each
// gives, and why it fails.
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"

namespace oskaran::platform {
namespace {

namespace fs = std::filesystem;

// The slash puts each entry's kind into its name, so one comparison checks names, kinds and order
// together.
std::vector<std::string> Names(const FolderListing& listing) {
  std::vector<std::string> names;
  for (const FolderEntry& entry : listing.entries)
    names.push_back(entry.name + (entry.folder ? "/" : ""));
  return names;
}

// A link that leads nowhere is listed as a file, and the listing still
// ends normally: nothing the link's lookup leaves behind is taken for a
// failure of the listing.
TEST(FolderListing, ADanglingLinkIsAFileAndTheListingEndsNormally) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "b.rpt").put('x');
  fs::create_directory(dir.path() / "sub");
  fs::create_symlink(dir.path() / "missing", dir.path() / "x.rpt");
  // A link to a folder counts as a folder, hence "a/" below. It is made last but listed before
  // b.rpt, so the expected order is by name, not by creation.
  fs::create_directory_symlink(dir.path() / "sub", dir.path() / "a");
  const FolderListing listing = ListFolder(dir.path().string());
  EXPECT_TRUE(listing.begun);
  EXPECT_EQ(listing.end, ListingEnd::kNoMore);
  EXPECT_EQ(Names(listing), (std::vector<std::string>{"./", "../", "a/", "b.rpt", "sub/", "x.rpt"}));
}

TEST(FolderListing, AFolderThatCannotBeListedSaysWhy) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "plain").put('x');
  // Each part is short here and only the whole is over the limit, whereas the 300-character name
  // below is too long as a single part. Both must give kPathTooLong.
  std::string overPathMax = dir.path().string();
  while (overPathMax.size() <= PATH_MAX) overPathMax += "/sub";
  struct Case {
    std::string path;
    ListingEnd why;
    std::uint32_t code;  // Windows' for it
  };
  // A plain file given as the folder is reported just like a missing one, with kNotFound and code
  // 3.
  for (const Case& c : std::vector<Case>{{(dir.path() / "missing").string(), ListingEnd::kNotFound, 3},
                                         {(dir.path() / "plain").string(), ListingEnd::kNotFound, 3},
                                         {(dir.path() / std::string(300, 'n')).string(), ListingEnd::kPathTooLong, 206},
                                         {overPathMax, ListingEnd::kPathTooLong, 206}}) {
    // The trace is cut because the last path is longer than PATH_MAX.
    SCOPED_TRACE(c.path.substr(0, 80));
    const FolderListing listing = ListFolder(c.path);
    EXPECT_FALSE(listing.begun);
    EXPECT_EQ(listing.end, c.why);
    EXPECT_EQ(listing.code, c.code);
    EXPECT_TRUE(listing.entries.empty());
  }
}

TEST(OpenForReading, GivesTheFileOrWhyNot) {
  testing::TempDir dir;
  std::ofstream(dir.path() / "file") << "abc";
  // Nothing ever writes to this fifo, so an open for reading that blocks would hang the test
  // rather than fail it.
  ASSERT_EQ(mkfifo((dir.path() / "fifo").c_str(), 0600), 0);
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling");
  FileError error;
  const std::unique_ptr<ByteSource> file = OpenForReading((dir.path() / "file").string(), error);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->Size(), 3u);
  std::uint8_t bytes[8];
  std::size_t got = 0;
  // Eight bytes are asked for from offset 1 of a three-byte file: a read that meets the end still
  // succeeds, and got is 2.
  ASSERT_TRUE(file->ReadAt(1, bytes, got));
  EXPECT_EQ(std::string(bytes, bytes + got), "bc");

  struct Case {
    std::string name;
    PathFailure kind;
    std::string reason;
  };
  // The kind may be shared while the reason differs: "file/below" is kNotFound like "missing", but
  // says that a parent is not a directory. POSIX lets a folder be opened read-only, so "." is
  // refused for its type, not by a failed open.
  for (const Case& c : std::vector<Case>{{"missing", PathFailure::kNotFound, "No such file or directory"},
                                         {"dangling", PathFailure::kNotFound, "No such file or directory"},
                                         {"file/below", PathFailure::kNotFound, "Not a directory"},
                                         {".", PathFailure::kNotAFile, "not a regular file"},
                                         {"fifo", PathFailure::kNotAFile, "not a regular file"},
                                         {std::string(300, 'n'), PathFailure::kPathTooLong, "File name too long"}}) {
    SCOPED_TRACE(c.name);
    // The error is reset so that a case cannot pass on the kind and reason left by the one before.
    error = {};
    EXPECT_FALSE(OpenForReading((dir.path() / c.name).string(), error));
    EXPECT_EQ(error.kind, c.kind);
    EXPECT_EQ(error.reason, c.reason);
  }
}

}  // namespace
}  // namespace oskaran::platform
