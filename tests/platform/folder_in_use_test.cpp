// The host system's folders in use: what is asked of a path in one is
// reached from the folder held open, by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/system.h"
#include "temp_dir.h"

namespace oskaran::platform {
namespace {

namespace fs = std::filesystem;

// Once the folders' paths name nothing, a file in the folder in use is
// still opened, measured and told apart from its handle, and from its path
// again, so not at all, once the handle is let go of. A folder is put in
// use from its parent by name.
TEST(FolderInUse, IsReachedFromItsHandleNotItsPath) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "top" / "in");
  std::ofstream(dir.path() / "top" / "in" / "a.rpt") << "abc";
  const std::string top = (dir.path() / "top").string();
  const std::string path = top + "/in/a.rpt";
  HostSystem host;
  const std::shared_ptr<const Folder> parent = host.UseFolder(nullptr, "", top);
  ASSERT_TRUE(parent);
  fs::rename(dir.path() / "top", dir.path() / "moved");
  std::shared_ptr<const Folder> in = host.UseFolder(parent.get(), "in", top + "/in");
  ASSERT_TRUE(in);
  FileId expected;
  ASSERT_TRUE(IdentityOf((dir.path() / "moved" / "in" / "a.rpt").string(), expected));

  FileError error;
  const std::unique_ptr<ByteSource> file = host.OpenForReading(path, error);
  ASSERT_TRUE(file);
  std::uint8_t bytes[8];
  std::size_t got = 0;
  ASSERT_TRUE(file->ReadAt(0, bytes, got));
  EXPECT_EQ(std::string(bytes, bytes + got), "abc");
  FileId id;
  std::uint64_t index = 0, size = 0;
  EXPECT_TRUE(host.IdentityOf(path, id));
  EXPECT_EQ(id, expected);
  EXPECT_TRUE(host.IndexOf(path, index));
  EXPECT_EQ(index, expected.index);
  EXPECT_TRUE(host.SizeOf(path, size));
  EXPECT_EQ(size, 3u);
  // A name the folder does not hold, and the folder itself, which its
  // parent holds.
  EXPECT_FALSE(host.OpenForReading(top + "/in/b.rpt", error));
  EXPECT_EQ(error.kind, PathFailure::kNotFound);
  EXPECT_EQ(error.reason, "No such file or directory");
  EXPECT_TRUE(host.IdentityOf(top + "/in", id));

  in.reset();
  error = {};
  EXPECT_FALSE(host.OpenForReading(path, error));
  EXPECT_EQ(error.kind, PathFailure::kNotFound);
  EXPECT_FALSE(host.IdentityOf(path, id));
  EXPECT_FALSE(host.IndexOf(path, index));
  EXPECT_FALSE(host.SizeOf(path, size));
}

// Where everything is reached by path, no folder is put in use.
TEST(FolderInUse, IsNoneOnASystemOfPaths) {
  testing::TempDir dir;
  System system;
  EXPECT_FALSE(system.UseFolder(nullptr, "", dir.path().string()));
}

}  // namespace
}  // namespace oskaran::platform
