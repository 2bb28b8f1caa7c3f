// The compound file library of the POSIX build: libgsf (libgsf-1-dev).
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-impl.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input-proxy.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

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

// A file read where libgsf asks, through its ByteSource: a GsfInput of
// our own, whose reads are the source's positioned reads.
struct SourceInput {
  GsfInput input;
  ByteSource* source;
  guint8* buffer;  // for a read that brings no buffer of its own
  size_t bufferSize;
};

struct SourceInputClass {
  GsfInputClass inputClass;
};

GObjectClass* sourceInputParent = nullptr;

const guint8* SourceInputRead(GsfInput* input, size_t count, guint8* into) {
  auto* self = reinterpret_cast<SourceInput*>(input);
  if (!into) {
    if (self->bufferSize < count) {
      // libgsf chose the size: a read that cannot get it fails, where
      // g_malloc would end the process.
      g_free(self->buffer);
      self->buffer = static_cast<guint8*>(g_try_malloc(count));
      self->bufferSize = self->buffer ? count : 0;
      if (!self->buffer) return nullptr;
    }
    into = self->buffer;
  }
  std::size_t got = 0;
  if (!self->source->ReadAt(static_cast<std::uint64_t>(input->cur_offset), {into, count}, got) || got != count)
    return nullptr;
  return into;
}

// Any position within the file can be read: nothing to move.
gboolean SourceInputSeek(GsfInput*, gsf_off_t, GSeekType) { return FALSE; }

GsfInput* SourceInputDup(GsfInput*, GError**) { return nullptr; }

void SourceInputFinalize(GObject* object) {
  g_free(reinterpret_cast<SourceInput*>(object)->buffer);
  sourceInputParent->finalize(object);
}

void SourceInputClassInit(gpointer klass, gpointer) {
  sourceInputParent = G_OBJECT_CLASS(g_type_class_peek_parent(klass));
  G_OBJECT_CLASS(klass)->finalize = SourceInputFinalize;
  GsfInputClass* input = GSF_INPUT_CLASS(klass);
  input->Read = SourceInputRead;
  input->Seek = SourceInputSeek;
  input->Dup = SourceInputDup;
}

void SourceInputInit(GTypeInstance* instance, gpointer) {
  auto* self = reinterpret_cast<SourceInput*>(instance);
  self->source = nullptr;
  self->buffer = nullptr;
  self->bufferSize = 0;
}

GType SourceInputType() {
  static const GType type = g_type_register_static_simple(
      GSF_INPUT_TYPE, "OskaranSourceInput", sizeof(SourceInputClass), SourceInputClassInit, sizeof(SourceInput),
      SourceInputInit, GTypeFlags{});
  return type;
}

GsfInput* NewSourceInput(ByteSource& source) {
  auto* self = static_cast<SourceInput*>(g_object_new(SourceInputType(), nullptr));
  self->source = &source;
  gsf_input_set_size(&self->input, static_cast<gsf_off_t>(source.Size()));
  return &self->input;
}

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
    for (GType type : {gsf_input_get_type(), gsf_infile_get_type(), SourceInputType(), gsf_input_memory_get_type(),
                       gsf_input_proxy_get_type(), gsf_infile_msole_get_type()})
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

std::unique_ptr<CompoundStorage> OpenCompoundFile(ByteSource& source, std::string& reason) {
  GsfInput* opened;
  const std::span<const std::uint8_t> bytes = source.Memory();
  if (bytes.empty() && source.Size() != 0) {
    // libgsf reads a large file where it needs to: the streams the audit
    // skips (saved data, embeddings) are never loaded.
    opened = NewSourceInput(source);
  } else {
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
