// Recursion of any depth for the walks that host code takes part in: deleting a node tree runs
// the host's destructors node by node, and a host filter's doFilter calls back into the library
// for every child. Such walks must keep the order and the frames of plain recursion (a node is a
// whole, living object while its children are destroyed), so they cannot be turned into loops.
//
// `WithStackRoom(fn)` calls `fn` at once while the thread's stack has at least kStackRedZone
// bytes left, and otherwise on a fresh stack segment of this library's own (the technique of
// segmented stacks), returning what `fn` returns and rethrowing what it throws once it is back
// on the caller's stack. A recursion that calls it at every level therefore never overflows,
// whatever the depth and whatever the size of the thread's own stack.
//
// Each thread keeps only trivially destructible state (the bounds of the stack it runs on) and
// at most one spare segment (unmapped when a thread other than the main one ends; the main
// thread's goes with the process), so calls are safe anywhere host code runs, in thread-exit
// and process-exit destructors included. The sanitizers are told of every switch. Built for
// x86-64 Linux.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <type_traits>

namespace platform {

// Room that a call keeps below it on the stack before it moves to a fresh segment: enough for
// any ordinary host destructor or filter.
inline constexpr std::size_t kStackRedZone = std::size_t{128} << 10;
// The usable size of a fresh segment (it has a guard page below it as well).
inline constexpr std::size_t kStackSegmentBytes = std::size_t{1} << 20;

namespace stack_room_detail {

// The stretch [low, high) of the stack the thread runs on, or zeros until it is first asked.
struct StackBounds {
  std::uintptr_t low = 0;
  std::uintptr_t high = 0;
};
extern constinit thread_local StackBounds t_Stack;

// Calls body(context) on this stack when the thread's bounds, once found, show room; on a fresh
// segment otherwise. Throws std::bad_alloc when no segment can be mapped; rethrows what body
// throws.
void RunWithRoom(void (*body)(void*), void* context);

inline bool HasRoom() noexcept {
  const auto sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const StackBounds& bounds = t_Stack;
  return sp < bounds.high && sp >= bounds.low + kStackRedZone;
}

template <typename F>
void Call(void* f) {
  (*static_cast<F*>(f))();
}

}  // namespace stack_room_detail

// Returns fn(), called with at least kStackRedZone bytes of stack below it (see above).
template <typename F>
std::invoke_result_t<F&> WithStackRoom(F&& fn) {
  using R = std::invoke_result_t<F&>;
  static_assert(!std::is_reference_v<R>, "WithStackRoom returns values, not references");
  if (stack_room_detail::HasRoom()) return fn();
  if constexpr (std::is_void_v<R>) {
    stack_room_detail::RunWithRoom(&stack_room_detail::Call<std::remove_reference_t<F>>, &fn);
  } else {
    std::optional<R> result;
    auto store = [&] { result.emplace(fn()); };
    stack_room_detail::RunWithRoom(&stack_room_detail::Call<decltype(store)>, &store);
    return std::move(*result);
  }
}

}  // namespace platform
