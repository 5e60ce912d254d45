#include "platform/stack_room.h"

#include <gtest/gtest.h>
#include <ucontext.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "stack_thread.h"

namespace {

using platform::WithStackRoom;

// A recursion that records its order: entry and exit of every level, as plain recursion gives
// them, with some locals in every frame so that segments fill quickly.
struct Walk {
  std::vector<int> order;
  std::uintptr_t deepest = ~std::uintptr_t{0};
  std::uintptr_t shallowest = 0;

  int Down(int level, int depth) {
    volatile char frame[64];
    frame[0] = static_cast<char>(level);
    const auto here = reinterpret_cast<std::uintptr_t>(&frame[0]);
    if (here < deepest) deepest = here;
    if (here > shallowest) shallowest = here;
    if (level % 1000 == 0) order.push_back(level);
    int below = 0;
    if (level < depth) below = WithStackRoom([&] { return Down(level + 1, depth); });
    if (level % 1000 == 0) order.push_back(-level);
    return below + 1 + (frame[0] - static_cast<char>(level));
  }
};

std::vector<int> ExpectedOrder(int depth) {
  std::vector<int> order;
  for (int level = 0; level <= depth; level += 1000) order.push_back(level);
  for (int level = depth / 1000 * 1000; level >= 0; level -= 1000) order.push_back(-level);
  return order;
}

TEST(StackRoomTest, RecursionOfAMillionLevelsKeepsItsOrderOnSmallAndLargeStacks) {
  constexpr int kDepth = 1'000'000;
  for (std::size_t stack : {std::size_t{1} << 20, std::size_t{8} << 20, std::size_t{256} << 10}) {
    Walk walk;
    int levels = 0;
    kxd_test::RunOnThreadWithStack(stack, [&] { levels = walk.Down(0, kDepth); });
    EXPECT_EQ(levels, kDepth + 1) << stack;
    EXPECT_EQ(walk.order, ExpectedOrder(kDepth)) << stack;
    // Far more stack than the thread had was used: the recursion went on in segments.
    EXPECT_GT(walk.shallowest - walk.deepest, stack) << stack;
  }
}

TEST(StackRoomTest, ShallowCallsStayOnTheThreadsStack) {
  int local = 0;
  const auto outer = reinterpret_cast<std::uintptr_t>(&local);
  const std::uintptr_t inner = WithStackRoom([] {
    int here = 0;
    return reinterpret_cast<std::uintptr_t>(&here);
  });
  EXPECT_LT(inner, outer);
  EXPECT_LT(outer - inner, std::uintptr_t{64} << 10);
}

int ThrowAt(int level, int depth) {
  if (level == depth) throw std::runtime_error("at " + std::to_string(level));
  return WithStackRoom([&] { return ThrowAt(level + 1, depth); }) + 1;
}

TEST(StackRoomTest, ExceptionsReachTheCallerThroughEverySegmentAndLeaveNoStateBehind) {
  kxd_test::RunOnThreadWithStack(std::size_t{1} << 20, [] {
    for (int depth : {10, 50'000, 300'000}) {
      try {
        ThrowAt(0, depth);
        ADD_FAILURE() << "nothing thrown at " << depth;
      } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "at " + std::to_string(depth));
      }
    }
    // After the unwinding the thread still knows its own stack: a deep walk works again.
    Walk walk;
    EXPECT_EQ(walk.Down(0, 200'000), 200'001);
  });
}

// Host code may run the library on a stack of its own (a fiber, a coroutine) whose bounds the
// thread's attributes do not give: calls there must move to segments, never run off its end.
ucontext_t g_main_context;
ucontext_t g_fiber_context;
int g_fiber_levels = 0;

void FiberBody() {
  Walk walk;
  g_fiber_levels = walk.Down(0, 100'000);
}

TEST(StackRoomTest, AStackOfUnknownBoundsIsNeverRunOffItsEnd) {
  Walk warm;  // the thread's own bounds are known before the fiber runs
  EXPECT_EQ(warm.Down(0, 10), 11);
  constexpr std::size_t kFiberStack = 64 << 10;
  auto stack = std::make_unique<char[]>(kFiberStack);
  ASSERT_EQ(getcontext(&g_fiber_context), 0);
  g_fiber_context.uc_stack.ss_sp = stack.get();
  g_fiber_context.uc_stack.ss_size = kFiberStack;
  g_fiber_context.uc_link = &g_main_context;
  makecontext(&g_fiber_context, &FiberBody, 0);
  ASSERT_EQ(swapcontext(&g_main_context, &g_fiber_context), 0);
  EXPECT_EQ(g_fiber_levels, 100'001);
}

}  // namespace
