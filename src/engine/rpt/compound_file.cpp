#include "engine/rpt/compound_file.h"

#include <fcntl.h>
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-proxy.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/object.h"
#include "engine/rpt/compound_directory.h"
#include "engine/rpt/rpt_format.h"
#include "engine/rpt/stream_decoder.h"

namespace oskaran::rpt {
namespace {

using compound::kSignature;
using compound::kSubdocumentPrefix;

// Once per process, before any file is opened:
// - libgsf registers a class the first time one is made, unguarded, so
//   every class met in reading is made ready here: files are read on
//   several threads;
// - libgsf warns on stderr about every damaged file it meets; the damage is
//   reported as an error of ours instead.
void PrepareLibgsf() {
  static std::once_flag once;
  std::call_once(once, [] {
    gsf_init();
    for (GType type : {gsf_input_get_type(), gsf_infile_get_type(), gsf_input_stdio_get_type(),
                       gsf_input_memory_get_type(), gsf_input_proxy_get_type(), gsf_infile_msole_get_type()})
      g_type_class_unref(g_type_class_ref(type));
    auto ignore = [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {};
    // libgsf logs without a domain of its own.
    for (const char* domain : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "GLib-GObject", "GLib"})
      g_log_set_handler(domain, static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL |
                                                            G_LOG_LEVEL_MESSAGE | G_LOG_FLAG_FATAL |
                                                            G_LOG_FLAG_RECURSION),
                        ignore, nullptr);
  });
}

// Owns one GObject reference.
template <typename T>
class GRef {
 public:
  explicit GRef(T* object = nullptr) : object_(object) {}
  ~GRef() {
    if (object_) g_object_unref(object_);
  }
  GRef(const GRef&) = delete;
  GRef& operator=(const GRef&) = delete;
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_;
};

class GErrorHolder {
 public:
  ~GErrorHolder() {
    if (error_) g_error_free(error_);
  }
  GError** out() { return &error_; }
  std::string Message() const { return error_ && error_->message ? error_->message : "unknown reason"; }

 private:
  GError* error_ = nullptr;
};

bool HasEntry(GsfInfile* storage, const char* entry);
bool HoldsSubdocument(GsfInfile* storage);

// Whether the file ends inside its header or inside a sector (of the size
// its header states, 512 or 4096 bytes): every compound file is a whole
// number of sectors unless it was cut.
bool EndsInsideASector(std::span<const std::uint8_t> head, std::uint64_t fileBytes) {
  if (head.size() < compound::kSectorShiftAt + 2) return true;
  const unsigned shift = head[compound::kSectorShiftAt] | head[compound::kSectorShiftAt + 1] << 8;
  if (shift != compound::kSectorShift512 && shift != compound::kSectorShift4096) return false;  // a damaged header
  return fileBytes < (std::uint64_t{1} << shift) || fileBytes % (std::uint64_t{1} << shift) != 0;
}

// Failures carry no file name: ReadReportFile and ReadReportBytes add it.
struct Reader {
  // Structures that libgsf cannot follow are taken for the file's end when
  // the file stops inside a sector.
  bool cut = false;
  std::size_t decodedBytes = 0;

  [[noreturn]] static void Fail(engine::ErrorKind kind, const std::string& what) { throw engine::Error(kind, what); }
  engine::ErrorKind Damage() const { return cut ? engine::ErrorKind::kTruncated : engine::ErrorKind::kMalformed; }

  // missing: the kind of failure when the storage lacks the entry.
  std::vector<std::uint8_t> ReadStream(GsfInfile* storage, const char* entry, engine::ErrorKind missing) const {
    GRef<GsfInput> input(gsf_infile_child_by_name(storage, entry));
    // libgsf opens no child whose sector chain loops or runs short of its
    // stated size: tell that from a stream that is not there.
    if (!input) {
      if (HasEntry(storage, entry)) Fail(Damage(), std::string(entry) + " stream is damaged (sector chain or size)");
      Fail(missing, "no " + std::string(entry) + " stream");
    }
    if (GSF_IS_INFILE(input.get()) && gsf_infile_num_children(GSF_INFILE(input.get())) >= 0)
      Fail(engine::ErrorKind::kMalformed, std::string(entry) + " is a storage, not a stream");
    gsf_off_t size = gsf_input_size(input.get());
    if (size < 0 || static_cast<std::uint64_t>(size) > kMaxRawStreamBytes)
      Fail(engine::ErrorKind::kBoundExceeded,
           std::string(entry) + " stream is too large (" + std::to_string(size) + " bytes)");
    std::vector<std::uint8_t> stored(static_cast<std::size_t>(size));
    if (size > 0 && !gsf_input_read(input.get(), stored.size(), stored.data()))
      Fail(Damage(), std::string(entry) + " stream cannot be read in full");
    return stored;
  }

  // A compound file whose root holds entries, but neither stream nor any
  // subdocument, is some other kind of document. A report that lacks one of
  // them, a subdocument that does, or a root that holds nothing (libgsf
  // drops the entries it cannot follow) is a damaged report.
  ReportStreams ReadStorage(GsfInfile* storage, bool root) {
    const bool other = root && gsf_infile_num_children(storage) > 0 && !HasEntry(storage, compound::kContents) &&
                       !HasEntry(storage, compound::kQESession) && !HoldsSubdocument(storage);
    const engine::ErrorKind missing = other ? engine::ErrorKind::kNotAReportFile : Damage();
    ReportStreams streams;
    auto contents = ReadStream(storage, compound::kContents, missing);
    auto session = ReadStream(storage, compound::kQESession, missing);
    streams.contents = DecodeStream(StreamKind::Contents, contents, Budget());
    decodedBytes += streams.contents.size();
    streams.qeSession = DecodeStream(StreamKind::QESession, session, Budget());
    decodedBytes += streams.qeSession.size();
    return streams;
  }

  std::size_t Budget() const {
    return std::min(kMaxDecodedStreamBytes, kMaxDecodedFileBytes - std::min(decodedBytes, kMaxDecodedFileBytes));
  }

  static void CheckEntryCount(GsfInfile* storage) {
    int count = gsf_infile_num_children(storage);
    if (count < 0) Fail(engine::ErrorKind::kMalformed, "not a storage");
    if (static_cast<std::size_t>(count) > kMaxDirectoryEntries)
      Fail(engine::ErrorKind::kBoundExceeded,
           "more than " + std::to_string(kMaxDirectoryEntries) + " directory entries");
  }
};

bool HasEntry(GsfInfile* storage, const char* entry) {
  int count = gsf_infile_num_children(storage);
  for (int i = 0; i < count; ++i) {
    const char* name = gsf_infile_name_by_index(storage, i);
    if (name && std::strcmp(name, entry) == 0) return true;
  }
  return false;
}

// N of "Subdocument N", or nothing for any other name.
std::optional<std::uint32_t> SubdocumentNumber(const char* name) {
  std::string_view text(name);
  if (text.substr(0, kSubdocumentPrefix.size()) != kSubdocumentPrefix) return std::nullopt;
  text.remove_prefix(kSubdocumentPrefix.size());
  std::uint32_t number = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return number;
}

bool HoldsSubdocument(GsfInfile* storage) {
  const int count = gsf_infile_num_children(storage);
  for (int i = 0; i < count; ++i)
    if (const char* name = gsf_infile_name_by_index(storage, i); name && SubdocumentNumber(name)) return true;
  return false;
}

}  // namespace

bool IsCompoundFile(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::uint8_t head[8];
  bool yes = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && read(fd, head, sizeof head) == sizeof head &&
             std::memcmp(head, kSignature, sizeof head) == 0;
  close(fd);
  return yes;
}

namespace {

// Closes a stdio file when dropped.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

ReportFileStreams ReadSource(GsfInput* source, bool cut) {
  Reader reader{cut};
  // libgsf walks the directory recursively: it is bounded first.
  CheckDirectory(static_cast<std::uint64_t>(gsf_input_size(source)), [source](std::uint64_t at, auto out) {
    return !gsf_input_seek(source, static_cast<gsf_off_t>(at), G_SEEK_SET) &&
           gsf_input_read(source, out.size(), out.data()) != nullptr;
  });
  GErrorHolder error;
  GRef<GsfInfile> root(gsf_infile_msole_new(source, error.out()));
  if (!root) reader.Fail(reader.Damage(), "not a readable compound file (" + error.Message() + ")");
  reader.CheckEntryCount(root.get());

  ReportFileStreams file;
  file.main = reader.ReadStorage(root.get(), /*root=*/true);
  int count = gsf_infile_num_children(root.get());
  for (int i = 0; i < count; ++i) {
    const char* entry = gsf_infile_name_by_index(root.get(), i);
    if (!entry) continue;
    auto number = SubdocumentNumber(entry);
    if (!number) continue;
    if (file.subdocuments.count(*number))
      reader.Fail(engine::ErrorKind::kMalformed, std::string(entry) + " appears twice");
    if (file.subdocuments.size() == kMaxSubdocuments)
      reader.Fail(engine::ErrorKind::kBoundExceeded, "more than " + std::to_string(kMaxSubdocuments) + " subdocuments");
    try {
      GRef<GsfInput> child(gsf_infile_child_by_index(root.get(), i));
      if (!child || !GSF_IS_INFILE(child.get())) reader.Fail(reader.Damage(), "cannot be read");
      GsfInfile* storage = GSF_INFILE(child.get());
      reader.CheckEntryCount(storage);
      file.subdocuments.emplace(*number, reader.ReadStorage(storage, /*root=*/false));
    } catch (const engine::Error& e) {
      throw e.WithContext(entry);
    }
  }
  return file;
}

bool HasSignature(std::span<const std::uint8_t> head) {
  return head.size() >= sizeof kSignature && std::memcmp(head.data(), kSignature, sizeof kSignature) == 0;
}

ReportFileStreams ReadFile(const std::string& path) {
  // Only regular files, opened without blocking: a FIFO never stalls the run.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw engine::Error(engine::ErrorKind::kIo, "cannot be opened");
  std::unique_ptr<std::FILE, FileCloser> file(fdopen(fd, "rb"));
  if (!file) {
    close(fd);
    throw engine::Error(engine::ErrorKind::kIo, "cannot be opened");
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    throw engine::Error(engine::ErrorKind::kIo, "not a regular file");
  const auto size = static_cast<std::uint64_t>(info.st_size);
  if (size > kMaxFileBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  std::uint8_t head[compound::kSectorShiftAt + 2] = {};
  const std::size_t headBytes = std::fread(head, 1, sizeof head, file.get());
  if (!HasSignature({head, headBytes})) throw engine::Error(engine::ErrorKind::kNotAReportFile, "not a compound file");
  const bool cut = EndsInsideASector({head, headBytes}, size);
  std::rewind(file.get());
  if (size <= kWholeFileBytes) {
    // libgsf reads a compound file sector by sector, each a seek and a read
    // through stdio (which refills its whole buffer after every seek): a
    // file of usual size costs less read whole from memory.
    const auto bytes = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
    const std::size_t read = std::fread(bytes.get(), 1, static_cast<std::size_t>(size), file.get());
    if (std::ferror(file.get())) throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
    GRef<GsfInput> source(gsf_input_memory_new(bytes.get(), static_cast<gsf_off_t>(read), FALSE));
    if (!source) throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
    return ReadSource(source.get(), cut);
  }
  // libgsf reads a large file where it needs to: the streams the audit
  // skips (saved data, embeddings) are never loaded.
  GRef<GsfInput> source(gsf_input_stdio_new_FILE(path.c_str(), file.get(), TRUE));
  if (!source) throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
  return ReadSource(source.get(), cut);
}

ReportFileStreams ReadBytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxFileBytes)
    throw engine::Error(engine::ErrorKind::kBoundExceeded, "larger than " + std::to_string(kMaxFileBytes) + " bytes");
  if (!HasSignature(bytes)) throw engine::Error(engine::ErrorKind::kNotAReportFile, "not a compound file");
  GRef<GsfInput> source(gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE));
  if (!source) throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
  return ReadSource(source.get(), EndsInsideASector(bytes, bytes.size()));
}

}  // namespace

ReportFileStreams ReadReportFile(const std::string& path) {
  PrepareLibgsf();
  try {
    return ReadFile(path);
  } catch (const engine::Error& e) {
    throw e.WithContext(path);
  }
}

ReportFileStreams ReadReportBytes(std::span<const std::uint8_t> bytes, const std::string& name) {
  PrepareLibgsf();
  try {
    return ReadBytes(bytes);
  } catch (const engine::Error& e) {
    throw e.WithContext(name);
  }
}

}  // namespace oskaran::rpt
