// The tool's operator new and delete on Windows: a few heaps, each thread
// taking its own by its id, in place of the C library's one heap, whose
// lock every allocation of every worker took. Under wine the workers
// spent more time waiting on it than reading (a third of the run's time
// with eight workers). A block is freed into the heap that gave it,
// whichever thread frees it: each heap keeps its own lock.
//
// Linked into the executable itself, so that it replaces the library's.
// Blocks are aligned as the C library's malloc aligns them here (8).
#include "platform/win32/win32_headers.h"

#include <cstddef>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t kHeaps = 16;
// Before each block: the heap it came from, in a header that keeps the
// heap's own alignment.
constexpr std::size_t kHeader = 8;

struct Heaps {
  HANDLE heap[kHeaps] = {};
  Heaps() {
    for (HANDLE& each : heap) {
      each = HeapCreate(0, 0, 0);
      if (!each) each = GetProcessHeap();
    }
  }
};

// Built on first use, before any static object that allocates; never
// destroyed, as blocks may be freed until the process ends.
Heaps& TheHeaps() {
  alignas(Heaps) static unsigned char storage[sizeof(Heaps)];
  static Heaps* heaps = new (storage) Heaps();
  return *heaps;
}

// Thread ids are multiples of 4, given out in turn.
std::size_t HeapOfThisThread() { return (GetCurrentThreadId() >> 2) % kHeaps; }

void* Allocate(std::size_t bytes) noexcept {
  if (bytes > SIZE_MAX - kHeader) return nullptr;
  const std::size_t index = HeapOfThisThread();
  auto* block = static_cast<unsigned char*>(HeapAlloc(TheHeaps().heap[index], 0, bytes + kHeader));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = index;
  return block + kHeader;
}

void Free(void* pointer) noexcept {
  if (!pointer) return;
  auto* block = static_cast<unsigned char*>(pointer) - kHeader;
  HeapFree(TheHeaps().heap[*reinterpret_cast<std::size_t*>(block)], 0, block);
}

// As the standard's operator new: the new handler until it gives up.
void* AllocateOrThrow(std::size_t bytes) {
  for (;;) {
    if (void* pointer = Allocate(bytes == 0 ? 1 : bytes)) return pointer;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}

void* AllocateOrNull(std::size_t bytes) noexcept {
  try {
    return AllocateOrThrow(bytes);
  } catch (...) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new[](std::size_t bytes) { return AllocateOrThrow(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return AllocateOrNull(bytes); }
void operator delete(void* pointer) noexcept { Free(pointer); }
void operator delete[](void* pointer) noexcept { Free(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { Free(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
void operator delete[](void* pointer, const std::nothrow_t&) noexcept { Free(pointer); }
