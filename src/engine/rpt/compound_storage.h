// The compound file library behind compound_file.h, one for each build:
// libgsf on POSIX (gsf_storage.cpp), the system's structured storage on
// Windows (win32_storage.cpp: IStorage and IStream from ole32). Both
// answer the few questions the reader asks of a storage; what each makes
// of a damaged file is the library's own, and the reader turns it into
// its errors.
//
// A report file reaches the library as a ByteSource, as the system opened
// it: the whole file in memory, or the open file read where the library
// asks. A check of the file's own structures that runs before the library
// opens it takes the same ByteSource.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/byte_source.h"

namespace oskaran::rpt {

using platform::ByteSource;  // platform/byte_source.h
using platform::MemorySource;

class CompoundStream {
 public:
  virtual ~CompoundStream() = default;
  // The size the directory states.
  virtual std::uint64_t Size() const = 0;
  // Reads the whole stream into into (Size() bytes): false when the
  // library cannot give all of them.
  virtual bool ReadAll(std::span<std::uint8_t> into) = 0;
};

class CompoundStorage {
 public:
  enum class Open {
    kOpened,
    kUnreadable,  // not there, or the library would not open it
    kOtherType,   // a storage where a stream was asked, or the reverse
  };

  virtual ~CompoundStorage() = default;
  // The names of the entries the library lists, in UTF-8 and its order.
  virtual const std::vector<std::string>& Names() const = 0;
  virtual Open OpenStream(const std::string& name, std::unique_ptr<CompoundStream>& out) = 0;
  virtual Open OpenStorage(const std::string& name, std::unique_ptr<CompoundStorage>& out) = 0;
};

// The root storage of the compound file in source, which must outlive it;
// nothing, with the library's reason, when the library cannot open it.
std::unique_ptr<CompoundStorage> OpenCompoundFile(ByteSource& source, std::string& reason);

// Once per process, before the first file is opened on any thread.
void PrepareCompoundLibrary();

}  // namespace oskaran::rpt
