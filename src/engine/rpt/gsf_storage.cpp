// The compound file library of the POSIX build: libgsf (libgsf-1-dev).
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

#include <cerrno>
#include <cstdio>
#include <mutex>

#include "engine/object.h"
#include "engine/rpt/compound_storage.h"

namespace oskaran::rpt {
namespace {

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

// The open file, as a descriptor for positioned reads and as the stdio
// stream that libgsf reads a large file through.
class PosixFile final : public ByteSource {
 public:
  PosixFile(std::FILE* file, std::uint64_t size) : file_(file), size_(size) {}
  ~PosixFile() override { std::fclose(file_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::span<std::uint8_t> into, std::size_t& got) override {
    got = 0;
    while (got < into.size()) {
      const ssize_t n = pread(fileno(file_), into.data() + got, into.size() - got, static_cast<off_t>(offset + got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::FILE* file() const { return file_; }

 private:
  std::FILE* file_;
  std::uint64_t size_;
};

class GsfStream final : public CompoundStream {
 public:
  explicit GsfStream(GsfInput* input) : input_(input) {}
  std::uint64_t Size() const override {
    const gsf_off_t size = gsf_input_size(input_.get());
    return size < 0 ? UINT64_MAX : static_cast<std::uint64_t>(size);
  }
  bool ReadAll(std::span<std::uint8_t> into) override {
    return into.empty() || gsf_input_read(input_.get(), into.size(), into.data()) != nullptr;
  }

 private:
  GRef<GsfInput> input_;
};

class GsfStorage final : public CompoundStorage {
 public:
  explicit GsfStorage(GsfInfile* storage) : storage_(storage) {
    const int count = gsf_infile_num_children(storage);
    for (int i = 0; i < count; ++i)
      if (const char* name = gsf_infile_name_by_index(storage, i)) names_.emplace_back(name);
  }

  const std::vector<std::string>& Names() const override { return names_; }

  Open OpenStream(const std::string& name, std::unique_ptr<CompoundStream>& out) override {
    // libgsf opens no child whose sector chain loops or runs short of its
    // stated size.
    GsfInput* input = gsf_infile_child_by_name(storage_.get(), name.c_str());
    if (!input) return Open::kUnreadable;
    if (GSF_IS_INFILE(input) && gsf_infile_num_children(GSF_INFILE(input)) >= 0) {
      g_object_unref(input);
      return Open::kOtherType;
    }
    out = std::make_unique<GsfStream>(input);
    return Open::kOpened;
  }

  Open OpenStorage(const std::string& name, std::unique_ptr<CompoundStorage>& out) override {
    GRef<GsfInput> child(gsf_infile_child_by_name(storage_.get(), name.c_str()));
    if (!child || !GSF_IS_INFILE(child.get())) return Open::kUnreadable;
    if (gsf_infile_num_children(GSF_INFILE(child.get())) < 0) return Open::kOtherType;
    out = std::make_unique<GsfStorage>(GSF_INFILE(g_object_ref(child.get())));
    return Open::kOpened;
  }

 private:
  GRef<GsfInfile> storage_;
  std::vector<std::string> names_;
};

}  // namespace

// Once per process, before any file is opened:
// - libgsf registers a class the first time one is made, unguarded, so
//   every class met in reading is made ready here: files are read on
//   several threads;
// - libgsf warns on stderr about every damaged file it meets; the damage is
//   reported as an error of ours instead.
void PrepareCompoundLibrary() {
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

std::unique_ptr<ByteSource> OpenFileSource(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw engine::Error(engine::ErrorKind::kIo, "cannot be opened");
  std::FILE* file = fdopen(fd, "rb");
  if (!file) {
    close(fd);
    throw engine::Error(engine::ErrorKind::kIo, "cannot be opened");
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    std::fclose(file);
    throw engine::Error(engine::ErrorKind::kIo, "not a regular file");
  }
  return std::make_unique<PosixFile>(file, static_cast<std::uint64_t>(info.st_size));
}

std::unique_ptr<CompoundStorage> OpenCompoundFile(ByteSource& source, std::string& reason) {
  GsfInput* opened;
  if (auto* file = dynamic_cast<PosixFile*>(&source)) {
    // libgsf reads a large file where it needs to: the streams the audit
    // skips (saved data, embeddings) are never loaded.
    std::rewind(file->file());
    opened = gsf_input_stdio_new_FILE("", file->file(), TRUE);
  } else {
    const std::span<const std::uint8_t> bytes = source.Memory();
    opened = gsf_input_memory_new(bytes.data(), static_cast<gsf_off_t>(bytes.size()), FALSE);
  }
  GRef<GsfInput> input(opened);
  if (!input) throw engine::Error(engine::ErrorKind::kIo, "cannot be read");
  GErrorHolder error;
  GsfInfile* root = gsf_infile_msole_new(input.get(), error.out());
  if (!root) {
    reason = error.Message();
    return nullptr;
  }
  return std::make_unique<GsfStorage>(root);
}

}  // namespace oskaran::rpt
