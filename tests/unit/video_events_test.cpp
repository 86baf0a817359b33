// The event dispatcher: SDL input events become the window's key and button events.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/sdl_events.h"

namespace {

// Feeds hand-built SDL events to VID_HandleEvent and compares the key log it writes to stderr with
// exact text. Wheel, Key and Button fill a zeroed SDL_Event with the fields their event type
// needs. Dispatch then switches the log on through MIRADORE_KEYLOG and captures stderr around the
// whole batch, so missing, extra or reordered lines fail a test as well.
std::string Dispatch(const std::vector<SDL_Event> &events) {
    setenv("MIRADORE_KEYLOG", "1", 1);
    testing::internal::CaptureStderr();
    for (const SDL_Event &e : events) VID_HandleEvent(&e);
    return testing::internal::GetCapturedStderr();
}

SDL_Event Wheel(int y, bool flipped = false, int x = 0) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return e;
}

SDL_Event Key(SDL_Scancode sc, bool down, int repeat = 0) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = sc;
    e.key.repeat = static_cast<Uint8>(repeat);
    return e;
}

SDL_Event Button(Uint8 button, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    return e;
}

}  // namespace

// The size of a turn does not count: -2 gives one press and release of 240, not two. A flipped +1
// has its sign reversed and so also ends as 240.
TEST(VideoEvents, WheelTurnsBecomeKeyPressAndRelease) {
    EXPECT_EQ(Dispatch({Wheel(1), Wheel(-2), Wheel(1, true), Wheel(0, false, 3)}),
              "keylog: key 239 down\nkeylog: key 239 up\n"
              "keylog: key 240 down\nkeylog: key 240 up\n"
              "keylog: key 240 down\nkeylog: key 240 up\n");  // a sideways turn has no key
}

// A release needs no earlier press: keypad 9 goes up without having gone down and is still logged.
TEST(VideoEvents, KeysAndRepeatsReachTheKeyHandler) {
    EXPECT_EQ(Dispatch({Key(SDL_SCANCODE_RCTRL, true), Key(SDL_SCANCODE_BACKSPACE, true),
                        Key(SDL_SCANCODE_BACKSPACE, true, 1), Key(SDL_SCANCODE_BACKSPACE, false),
                        Key(SDL_SCANCODE_KP_9, false)}),
              "keylog: key 133 down\nkeylog: key 127 down\nkeylog: key 127 down\n"
              "keylog: key 127 up\nkeylog: key 150 up\n");
}

// Left is 1, right 2 and middle 4, so the presses log 1, 3, 7 and the releases 6, 4, 0. The X1
// button has no bit and logs nothing, hence six lines for seven events.
TEST(VideoEvents, ButtonsKeepAMask) {
    EXPECT_EQ(Dispatch({Button(SDL_BUTTON_LEFT, true), Button(SDL_BUTTON_RIGHT, true),
                        Button(SDL_BUTTON_MIDDLE, true), Button(SDL_BUTTON_LEFT, false),
                        Button(SDL_BUTTON_X1, true), Button(SDL_BUTTON_RIGHT, false),
                        Button(SDL_BUTTON_MIDDLE, false)}),
              "keylog: mouse 1\nkeylog: mouse 3\nkeylog: mouse 7\nkeylog: mouse 6\n"
              "keylog: mouse 4\nkeylog: mouse 0\n");
}
