// Global operator new and delete for the fuzz targets that build a machine per
// input (fuzz_pfi, fuzz_core, fuzz_save) or load a saved state per input
// (fuzz_machine, fuzz_state). A machine holds a few large buffers
// (flash contents, SRAM, save memory, the IO table); the sanitizer's allocator
// maps every block over 128 KiB afresh and unmaps it on free, so each input
// paid for hundreds of page faults while the buffers were zero-filled, more
// than half of the time of a run. Here a freed large block is kept, poisoned,
// and handed out again for the next request of the same size: its pages stay
// resident. Blocks still come from the sanitizer's malloc, so a read or write
// past either end hits its redzones, and a use after delete hits the poison.
// Lost: the sanitizer's check that new pairs with delete and new[] with
// delete[] (both end in free here).
#include <sanitizer/asan_interface.h>
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kLargeBlock = 64 * 1024;
constexpr int kKept = 16;

struct Kept {
  void* block = nullptr;
  std::size_t size = 0;
};
Kept kept[kKept];
int next_victim = 0;
std::atomic_flag busy = ATOMIC_FLAG_INIT;  // the fuzzer's watchdog threads allocate too

struct Hold {
  Hold() {
    while (busy.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Hold() { busy.clear(std::memory_order_release); }
};

void* take(std::size_t size) {
  if (size >= kLargeBlock) {
    const Hold hold;
    for (Kept& k : kept) {
      if (k.block && k.size == size) {
        void* p = k.block;
        k.block = nullptr;
        ASAN_UNPOISON_MEMORY_REGION(p, size);
        return p;
      }
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

void give_back(void* p) {
  if (!p) return;
  const std::size_t size = __sanitizer_get_allocated_size(p);
  if (size < kLargeBlock) {
    std::free(p);
    return;
  }
  const Hold hold;
  for (Kept& k : kept) {
    if (!k.block) {
      k = {p, size};
      ASAN_POISON_MEMORY_REGION(p, size);
      return;
    }
  }
  Kept& k = kept[next_victim];
  next_victim = (next_victim + 1) % kKept;
  ASAN_UNPOISON_MEMORY_REGION(k.block, k.size);
  std::free(k.block);
  k = {p, size};
  ASAN_POISON_MEMORY_REGION(p, size);
}

void* take_or_throw(std::size_t size) {
  void* p = take(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void* take_aligned(std::size_t size, std::align_val_t align) {
  void* p = nullptr;
  const std::size_t a = static_cast<std::size_t>(align) < sizeof(void*) ? sizeof(void*)
                                                                         : static_cast<std::size_t>(align);
  if (posix_memalign(&p, a, size == 0 ? 1 : size) != 0) return nullptr;
  return p;
}

}  // namespace

void* operator new(std::size_t n) { return take_or_throw(n); }
void* operator new[](std::size_t n) { return take_or_throw(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n); }
void operator delete(void* p) noexcept { give_back(p); }
void operator delete[](void* p) noexcept { give_back(p); }
void operator delete(void* p, std::size_t) noexcept { give_back(p); }
void operator delete[](void* p, std::size_t) noexcept { give_back(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give_back(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give_back(p); }

// Over-aligned requests are rare here and go straight to the sanitizer.
void* operator new(std::size_t n, std::align_val_t a) {
  void* p = take_aligned(n, a);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](std::size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_aligned(n, a);
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return take_aligned(n, a);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
