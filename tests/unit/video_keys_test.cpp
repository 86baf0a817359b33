// Keys: SDL scan codes through the set-1 codes to the engine's key numbers.
#include <SDL.h>
#include <gtest/gtest.h>

#include "platform/sdl_events.h"
#include "renderer/vid.h"

// Checks the key translation in its two steps: VID_SDLScancodeToSet1 gives a set-1 code, and
// VID_MapKey turns that into a key number, with 0 for no key. The first test hands raw codes to
// VID_MapKey, while the second goes through KeyOf, which chains both steps as a key event would
// need.
static int KeyOf(SDL_Scancode sc) { return VID_MapKey(VID_SDLScancodeToSet1(sc)); }

TEST(VideoKeys, ScanCodeTableEdges) {
    EXPECT_EQ(VID_MapKey(0x39), 32);   // space
    EXPECT_EQ(VID_MapKey(0x1D), 133);  // ctrl
    EXPECT_EQ(VID_MapKey(0x45), 255);  // pause
    // The codes from 0x59 up have no key, and numbers outside 0 to 255 must give 0 too instead of
    // reading beyond a table.
    for (int code = 0x59; code < 256; code++) EXPECT_EQ(VID_MapKey(code), 0) << code;
    EXPECT_EQ(VID_MapKey(-1), 0);
    EXPECT_EQ(VID_MapKey(1000), 0);
}

TEST(VideoKeys, SdlKeysReachTheirKeyNumbers) {
    // SDL numbers the letters A to Z without gaps, so an offset from A reaches each of them.
    for (int i = 0; i < 26; i++)
        EXPECT_EQ(KeyOf(static_cast<SDL_Scancode>(SDL_SCANCODE_A + i)), 'a' + i) << i;
    // SDL puts 0 after 9, so the string ends with the zero.
    const char digits[] = "1234567890";
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(KeyOf(static_cast<SDL_Scancode>(SDL_SCANCODE_1 + i)), digits[i]) << i;
    // F1 to F10 give 135 to 144; F11 and F12 go on with 145 and 146 in the table below.
    for (int i = 0; i < 10; i++)
        EXPECT_EQ(KeyOf(static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + i)), 135 + i) << i;

    struct Case {
        SDL_Scancode sc;
        int key;
    };
    // Several scan codes may share one key number, so the mapping cannot be reversed: keypad 8 and
    // the up arrow both give 128.
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 27},     {SDL_SCANCODE_RETURN, 13},    {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_BACKSPACE, 127}, {SDL_SCANCODE_SPACE, 32},     {SDL_SCANCODE_GRAVE, 96},
        {SDL_SCANCODE_MINUS, '-'},     {SDL_SCANCODE_EQUALS, '='},   {SDL_SCANCODE_SEMICOLON, ';'},
        {SDL_SCANCODE_APOSTROPHE, 39}, {SDL_SCANCODE_BACKSLASH, 92}, {SDL_SCANCODE_SLASH, '/'},
        {SDL_SCANCODE_COMMA, ','},     {SDL_SCANCODE_PERIOD, '.'},   {SDL_SCANCODE_LEFTBRACKET, '['},
        {SDL_SCANCODE_F11, 145},       {SDL_SCANCODE_F12, 146},      {SDL_SCANCODE_PAUSE, 255},
        {SDL_SCANCODE_LSHIFT, 134},    {SDL_SCANCODE_RSHIFT, 134},   {SDL_SCANCODE_LALT, 132},
        // Extended keys share the codes of their twins.
        {SDL_SCANCODE_LCTRL, 133},     {SDL_SCANCODE_RCTRL, 133},    {SDL_SCANCODE_RALT, 132},
        {SDL_SCANCODE_UP, 128},        {SDL_SCANCODE_KP_8, 128},     {SDL_SCANCODE_DOWN, 129},
        {SDL_SCANCODE_LEFT, 130},      {SDL_SCANCODE_RIGHT, 131},    {SDL_SCANCODE_INSERT, 147},
        {SDL_SCANCODE_KP_0, 147},      {SDL_SCANCODE_DELETE, 148},   {SDL_SCANCODE_PAGEDOWN, 149},
        {SDL_SCANCODE_PAGEUP, 150},    {SDL_SCANCODE_HOME, 151},     {SDL_SCANCODE_END, 152},
        {SDL_SCANCODE_KP_ENTER, 13},   {SDL_SCANCODE_KP_DIVIDE, '/'}, {SDL_SCANCODE_KP_MINUS, '-'},
        {SDL_SCANCODE_KP_PLUS, '+'},   {SDL_SCANCODE_KP_5, '5'},     {SDL_SCANCODE_KP_MULTIPLY, '*'},
        // Keys the table has no number for.
        {SDL_SCANCODE_CAPSLOCK, 0},    {SDL_SCANCODE_LGUI, 0},       {SDL_SCANCODE_APPLICATION, 0},
        {SDL_SCANCODE_VOLUMEUP, 0},
    };
    // The SDL name is printed because the loop would otherwise not show which row failed.
    for (const Case &c : cases) EXPECT_EQ(KeyOf(c.sc), c.key) << SDL_GetScancodeName(c.sc);
}
