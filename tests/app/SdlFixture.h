#pragma once
// SDL with no display: the dummy video driver and the software renderer, so
// that windows, renderers and the event queue work the same on every
// machine and a frame can be read back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace testing_app {

inline void useHeadlessSdl() {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_RENDER_DRIVER", "software", 1);
}

class SdlTest : public ::testing::Test {
protected:
    void SetUp() override {
        useHeadlessSdl();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

}  // namespace testing_app
