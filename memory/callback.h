// A small, allocation-free callable used for every connection between machine
// objects: IO register handlers, interrupt requests, DMA hooks, clock notices.
//
// It stores a trivially copyable functor (a lambda capturing a pointer or two)
// in place and calls it through one plain function pointer, so a call costs an
// indirect jump: no heap, no virtual dispatch, no std::function machinery.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>

template <class Signature>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  static constexpr std::size_t kCapacity = 3 * sizeof(void*);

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
