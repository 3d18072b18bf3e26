// A small, allocation-free callable used for every connection between machine
// objects: IO register handlers, interrupt requests, DMA hooks, clock notices.
//
// It stores a trivially copyable functor (a lambda capturing a pointer or two)
// in place and calls it through one plain function pointer, so a call costs an
// indirect jump: no heap, no virtual dispatch, no std::function machinery.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace tavik {

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  // Room for what the machine's connections capture on every ABI: three
  // pointers, or two pointers and two 32-bit values (16 bytes on a 32-bit
  // target, where three pointers would be only 12).
  static constexpr std::size_t kCapacity =
      std::max(3 * sizeof(void*), 2 * sizeof(void*) + 2 * sizeof(std::uint32_t));

  Callback() = default;
  Callback(std::nullptr_t) {}

  template <class F,
            class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Callback> &&
                                     std::is_invocable_r_v<R, F&, Args...>>>
  Callback(F f) {  // NOLINT(google-explicit-constructor): callables convert like std::function
    static_assert(sizeof(F) <= kCapacity, "captured state too large for Callback");
    static_assert(alignof(F) <= alignof(void*), "captured state over-aligned for Callback");
    static_assert(std::is_trivially_copyable_v<F> && std::is_trivially_destructible_v<F>,
                  "Callback holds only trivially copyable functors (capture pointers)");
    ::new (static_cast<void*>(storage_)) F(f);
    call_ = [](const void* self, Args... args) -> R {
      return (*static_cast<F*>(const_cast<void*>(self)))(static_cast<Args>(args)...);
    };
  }

  explicit operator bool() const { return call_ != nullptr; }

  R operator()(Args... args) const { return call_(storage_, static_cast<Args>(args)...); }

 private:
  alignas(void*) unsigned char storage_[kCapacity] = {};
  R (*call_)(const void*, Args...) = nullptr;
};

}  // namespace tavik
