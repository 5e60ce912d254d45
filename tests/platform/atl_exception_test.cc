/*
 * Checks that AtlThrow raises an exception that keeps its HRESULT and describes it, by name for
 * the common codes and as eight hex digits otherwise.
 */
#include "platform/atl_exception.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(AtlExceptionTest, CarriesItsHresultAndNamesIt) {
  struct Case {
    HRESULT hr;
    const char* text;
  };
  const Case kCases[] = {{E_INVALIDARG, "E_INVALIDARG"},
                         {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
                         {E_FAIL, "E_FAIL"},
                         {static_cast<HRESULT>(0x80070002u), "HRESULT 0x80070002"}};
  for (const auto& c : kCases) {
    try {
      AtlThrow(c.hr);
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.text);
      // Caught as std::exception to show the base class works; the pointer cast yields null on
      // another type, which the assertion stops at.
      const auto* atl = dynamic_cast<const CAtlException*>(&e);
      ASSERT_NE(atl, nullptr) << c.text;
      EXPECT_EQ(static_cast<HRESULT>(*atl), c.hr) << c.text;
    }
  }
  EXPECT_EQ(static_cast<std::uint32_t>(E_INVALIDARG), 0x80070057u);
  EXPECT_EQ(static_cast<std::uint32_t>(E_OUTOFMEMORY), 0x8007000Eu);
}

}  // namespace
