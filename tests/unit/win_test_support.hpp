// One graphics set for the Windows suites: creating a device is slow under a software
// rasteriser, so suites that only draw share it.
#pragma once

#include <gtest/gtest.h>

#include "win/gfx.hpp"

namespace glim::win::testing {

class SharedGfx : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!gfx_) gfx_ = new Gfx;
    if (gfx_->kind == GfxKind::None) {
      const Result<GfxKind> kind = create_gfx(*gfx_);
      if (!kind) error_ = kind.error().text;
    }
  }
  void SetUp() override { ASSERT_NE(gfx_->kind, GfxKind::None) << error_; }
  static Gfx& gfx() { return *gfx_; }

 private:
  static inline Gfx* gfx_ = nullptr;  // lives until the process ends
  static inline std::string error_;
};

}  // namespace glim::win::testing
