// The compound file library of the Windows build: the system's structured
// storage (ole32). The file reaches it through an ILockBytes of our own
// over the ByteSource, so that a file held in memory and one read where
// needed are opened the same way (StgOpenStorageOnILockBytes); entries
// are listed with IStorage::EnumElements and read through IStream.
#include "platform/win32/win32_headers.h"

#include <algorithm>
#include <limits>
#include <map>

#include "engine/object.h"
#include "engine/rpt/compound_storage.h"

namespace oskaran::rpt {
namespace {

// Owns one reference to a COM interface.
template <typename T>
class Ref {
 public:
  Ref() = default;
  // Takes over the reference the caller holds and adds none, so the pointer passed in must not be
  // released again by the caller.
  explicit Ref(T* object) : object_(object) {}
  ~Ref() {
    if (object_) object_->Release();
  }
  // A copy would hold the same pointer without an AddRef, and the two destructors would release
  // one reference twice.
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return object_; }
  // For calls that return an interface through a pointer. Use it only while empty: the old pointer
  // is overwritten without a Release.
  T** out() { return &object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

std::string Utf8(const wchar_t* text) {
  // With a length of -1 the count includes the closing null: "ab" gives 3, and the result is cut
  // back to 2. A count of 1 is an empty text and 0 a failed conversion; both return an empty
  // string.
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (bytes <= 1) return {};
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), bytes, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(bytes - 1));
  return out;
}

std::string HResultText(HRESULT hr) {
  char text[32];
  // At most 18 characters and the null, within the 32: E_FAIL gives "HRESULT 0x80004005".
  wsprintfA(text, "HRESULT 0x%08lX", static_cast<unsigned long>(hr));
  return text;
}

// The file as structured storage reads it: read only.
class SourceLockBytes final : public ILockBytes {
 public:
  explicit SourceLockBytes(ByteSource& source) : source_(source) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ILockBytes)) {
      *out = static_cast<ILockBytes*>(this);
      // The pointer handed out carries its own reference, which the receiver releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object may be gone by the time it is returned.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // The number of bytes got is reported on failure too, so the reader never takes the untouched
  // rest of its buffer for data.
  HRESULT STDMETHODCALLTYPE ReadAt(ULARGE_INTEGER offset, void* into, ULONG count, ULONG* read) override {
    std::size_t got = 0;
    const bool ok = source_.ReadAt(offset.QuadPart, {static_cast<std::uint8_t*>(into), count}, got);
    if (read) *read = static_cast<ULONG>(got);
    return ok ? S_OK : STG_E_READFAULT;
  }
  HRESULT STDMETHODCALLTYPE WriteAt(ULARGE_INTEGER, const void*, ULONG, ULONG* written) override {
    if (written) *written = 0;
    return STG_E_ACCESSDENIED;
  }
  HRESULT STDMETHODCALLTYPE Flush() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
  // Stat leaves grfLocksSupported at zero, which tells structured storage that no region locking
  // is offered; these two refusals agree with it.
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG* stat, DWORD) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    *stat = STATSTG{};
    stat->type = STGTY_LOCKBYTES;
    stat->cbSize.QuadPart = source_.Size();
    stat->grfMode = STGM_READ;
    return S_OK;
  }

 private:
  // Private, so that the object can only live on the heap and end through Release.
  ~SourceLockBytes() = default;

  // Not owned: the source must outlive every storage and stream opened from it, since their reads
  // end here.
  ByteSource& source_;
  // Starts at 1 for the creator, whose Ref adopts it without an AddRef.
  LONG references_ = 1;
};

class Win32Stream final : public CompoundStream {
 public:
  // Adopts the stream's reference.
  Win32Stream(IStream* stream, std::uint64_t size) : stream_(stream), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  // Fills the whole span or fails. It reads on from the stream's current position, as nothing here
  // seeks; an empty span succeeds without a read.
  bool ReadAll(std::span<std::uint8_t> into) override {
    std::size_t got = 0;
    while (got < into.size()) {
      // Read takes a 32-bit count, so each request is capped at 1 GiB: 2.5 GiB takes at least
      // three reads.
      const ULONG ask = static_cast<ULONG>(std::min<std::size_t>(into.size() - got, ULONG{1} << 30));
      ULONG read = 0;
      const HRESULT hr = stream_->Read(into.data() + got, ask, &read);
      // A successful read of no bytes means the stream ended early; without this test the loop
      // would not end.
      if (FAILED(hr) || read == 0) return false;
      got += read;
    }
    return true;
  }

 private:
  Ref<IStream> stream_;
  std::uint64_t size_;
};

// The entries are listed once, on construction, and later opens look names up in that list, so an
// unknown name or a wrong type is answered without asking ole32.
class Win32Storage final : public CompoundStorage {
 public:
  // Throws engine::Error when the entries cannot be listed.
  explicit Win32Storage(IStorage* storage) : storage_(storage) {
    Ref<IEnumSTATSTG> entries;
    const HRESULT hr = storage_->EnumElements(0, nullptr, 0, entries.out());
    if (FAILED(hr)) throw engine::Error(engine::ErrorKind::kMalformed, "entries cannot be listed (" + HResultText(hr) + ")");
    for (;;) {
      STATSTG stat{};
      ULONG fetched = 0;
      const HRESULT next = entries->Next(1, &stat, &fetched);
      if (FAILED(next))
        throw engine::Error(engine::ErrorKind::kMalformed, "entries cannot be listed (" + HResultText(next) + ")");
      // The end of the list is S_FALSE, a success code that FAILED lets through.
      if (next != S_OK || fetched == 0) break;
      if (stat.pwcsName) {
        std::string name = Utf8(stat.pwcsName);
        // Must come before the move below, which empties name. A repeated name stays in names_
        // each time, but opens reach its first entry.
        if (!entries_.count(name)) entries_.emplace(name, Entry{stat.pwcsName, stat.type, stat.cbSize.QuadPart});
        names_.push_back(std::move(name));
        // The enumerator allocates each name and leaves it to the caller to free; both copies are
        // made by now.
        CoTaskMemFree(stat.pwcsName);
      }
    }
  }

  const std::vector<std::string>& Names() const override { return names_; }

  Open OpenStream(const std::string& name, std::unique_ptr<CompoundStream>& out) override {
    const auto entry = entries_.find(name);
    if (entry == entries_.end()) return Open::kUnreadable;
    if (entry->second.type != STGTY_STREAM) return Open::kOtherType;
    Ref<IStream> stream;
    // Structured storage requires exclusive sharing for streams and storages opened inside another
    // storage.
    if (FAILED(storage_->OpenStream(entry->second.name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0,
                                    stream.out())))
      return Open::kUnreadable;
    STATSTG stat{};
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return Open::kUnreadable;
    out = std::make_unique<Win32Stream>(stream.get(), stat.cbSize.QuadPart);
    // The new Win32Stream adopted the pointer that the local Ref will release on return, so this
    // second reference keeps it alive.
    stream.get()->AddRef();
    return Open::kOpened;
  }

  // Opening lists the inner storage's entries at once, so this can also throw engine::Error.
  Open OpenStorage(const std::string& name, std::unique_ptr<CompoundStorage>& out) override {
    const auto entry = entries_.find(name);
    if (entry == entries_.end()) return Open::kUnreadable;
    if (entry->second.type != STGTY_STORAGE) return Open::kOtherType;
    IStorage* storage = nullptr;
    if (FAILED(storage_->OpenStorage(entry->second.name.c_str(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                     0, &storage)) ||
        !storage)
      return Open::kUnreadable;
    out = std::make_unique<Win32Storage>(storage);
    return Open::kOpened;
  }

 private:
  struct Entry {
    // The name as the storage spells it, used for opening so that the UTF-8 form is never
    // converted back.
    std::wstring name;
    DWORD type;
    std::uint64_t size;
  };

  Ref<IStorage> storage_;
  std::vector<std::string> names_;
  std::map<std::string, Entry> entries_;  // the first of each name
};

}  // namespace

// Nothing to set up here: OpenCompoundFile calls ole32 directly.
void PrepareCompoundLibrary() {}

// Null with the HRESULT in reason when the file does not open as structured storage; a root that
// opens but cannot be listed throws engine::Error instead.
std::unique_ptr<CompoundStorage> OpenCompoundFile(ByteSource& source, std::string& reason) {
  // This reference is dropped on return; an opened root keeps its own on the lock bytes.
  Ref<ILockBytes> bytes(new SourceLockBytes(source));
  IStorage* root = nullptr;
  const HRESULT hr =
      StgOpenStorageOnILockBytes(bytes.get(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &root);
  if (FAILED(hr) || !root) {
    reason = HResultText(hr);
    return nullptr;
  }
  return std::make_unique<Win32Storage>(root);
}

}  // namespace oskaran::rpt
