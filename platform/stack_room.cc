#include "platform/stack_room.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define KXD_ASAN_FIBERS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KXD_ASAN_FIBERS 1
#endif
#endif
#if defined(KXD_ASAN_FIBERS)
#include <sanitizer/common_interface_defs.h>
#endif

#if !defined(__x86_64__)
#error "platform/stack_room.cc switches stacks for x86-64 only"
#endif

// kxd_call_on_stack(arg, fn, top): calls fn(arg) with the stack pointer at `top` (16-byte
// aligned) and returns on the caller's stack. The frame pointer keeps the way back, and the
// unwind table says so, so that debuggers and sanitizer reports see through the switch.
asm(R"(
  .text
  .p2align 4
  .globl kxd_call_on_stack
  .hidden kxd_call_on_stack
  .type kxd_call_on_stack, @function
kxd_call_on_stack:
  .cfi_startproc
  endbr64
  pushq %rbp
  .cfi_def_cfa_offset 16
  .cfi_offset %rbp, -16
  movq %rsp, %rbp
  .cfi_def_cfa_register %rbp
  movq %rdx, %rsp
  callq *%rsi
  movq %rbp, %rsp
  popq %rbp
  .cfi_def_cfa %rsp, 8
  retq
  .cfi_endproc
  .size kxd_call_on_stack, .-kxd_call_on_stack
)");

extern "C" void kxd_call_on_stack(void* arg, void (*fn)(void*), void* top);

namespace platform {
namespace stack_room_detail {

constinit thread_local StackBounds t_Stack;

namespace {

std::size_t Page() {
  static const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return page;
}

std::size_t MappingBytes() { return Page() + kStackSegmentBytes; }

// Learns the bounds of the thread's own stack. Where they cannot be read, no stretch is known
// and every call moves to a segment, which is always safe.
void FindThreadStack() noexcept {
  StackBounds bounds{0, 1};
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    void* address = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    if (pthread_attr_getstack(&attr, &address, &size) == 0 && size > 0) {
      pthread_attr_getguardsize(&attr, &guard);
      const auto low = reinterpret_cast<std::uintptr_t>(address);
      bounds = {low + std::max(guard, Page()), low + size};
    }
    pthread_attr_destroy(&attr);
  }
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here < bounds.low || here >= bounds.high) bounds = {0, 1};  // not on the stack we read
  t_Stack = bounds;
}

// One spare segment a thread, kept under a key so that it is unmapped when the thread ends
// (after every thread-local destructor has run).
void FreeSpare(void* base) {
  if (base != nullptr) munmap(base, MappingBytes());
}

struct SpareKey {
  pthread_key_t key{};
  bool valid = false;
};

const SpareKey& Spare() {
  static const SpareKey spare = [] {
    SpareKey s;
    s.valid = pthread_key_create(&s.key, &FreeSpare) == 0;
    return s;
  }();
  return spare;
}

void* TakeSegment() {
  const SpareKey& spare = Spare();
  if (spare.valid) {
    if (void* base = pthread_getspecific(spare.key)) {
      pthread_setspecific(spare.key, nullptr);
      return base;
    }
  }
  void* base = mmap(nullptr, MappingBytes(), PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) throw std::bad_alloc();
  if (mprotect(base, Page(), PROT_NONE) != 0) {
    munmap(base, MappingBytes());
    throw std::bad_alloc();
  }
  return base;
}

void GiveSegment(void* base) noexcept {
  const SpareKey& spare = Spare();
  if (spare.valid && pthread_getspecific(spare.key) == nullptr &&
      pthread_setspecific(spare.key, base) == 0) {
    return;
  }
  munmap(base, MappingBytes());
}

struct Switch {
  void (*body)(void*);
  void* context;
  std::exception_ptr error;
  const void* outer_bottom = nullptr;
  std::size_t outer_size = 0;
};

// The first frame on a segment: runs the body and keeps what it throws for the caller's stack,
// so that no exception ever unwinds through the switch.
void Enter(void* arg) {
  auto* s = static_cast<Switch*>(arg);
#if defined(KXD_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(nullptr, &s->outer_bottom, &s->outer_size);
#endif
  try {
    s->body(s->context);
  } catch (...) {
    s->error = std::current_exception();
  }
#if defined(KXD_ASAN_FIBERS)
  // The segment's frames are done: its fake stack goes with them.
  __sanitizer_start_switch_fiber(nullptr, s->outer_bottom, s->outer_size);
#endif
}

}  // namespace

void RunWithRoom(void (*body)(void*), void* context) {
  if (t_Stack.high == 0) {
    FindThreadStack();
    if (HasRoom()) {
      body(context);
      return;
    }
  }
  void* base = TakeSegment();
  const auto low = reinterpret_cast<std::uintptr_t>(base) + Page();
  const std::uintptr_t top = low + kStackSegmentBytes;
  Switch s{body, context, nullptr};
  const StackBounds outer = t_Stack;
  t_Stack = {low, top};
#if defined(KXD_ASAN_FIBERS)
  void* fake_stack = nullptr;
  __sanitizer_start_switch_fiber(&fake_stack, reinterpret_cast<const void*>(low),
                                 kStackSegmentBytes);
#endif
  kxd_call_on_stack(&s, &Enter, reinterpret_cast<void*>(top & ~std::uintptr_t{15}));
#if defined(KXD_ASAN_FIBERS)
  __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr);
#endif
  t_Stack = outer;
  GiveSegment(base);
  if (s.error) std::rethrow_exception(s.error);
}

}  // namespace stack_room_detail
}  // namespace platform
