// The window's event dispatcher: SDL events become the key, mouse, wheel, activation
// and close messages of the video module.
#include "platform/sdl_events.h"

#include <SDL.h>

#include "core/sys.h"
#include "platform/sdl_video.h"
#include "renderer/vid_window.h"

// Translates SDL input and window events into calls of the VID_ message functions. VID_HandleEvent
// picks the path by event type: keys pass through the scan code mapping, mouse buttons become bits
// of button_mask, and window events go to HandleWindowEvent. The flags minimized and button_mask
// carry over from one event to the next, so events have to be handed over in the order SDL
// delivered them.
int VID_SDLScancodeToSet1(int sc) {
    // Letters a..z in SDL's order.
    static const unsigned char letters[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    // SDL numbers the letters alphabetically while set 1 follows the keyboard rows, so a table is
    // needed: Q is index 16 and gives 0x10, A is index 0 and gives 0x1E.
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
    // Both orders run 1 to 9 and then 0, so an offset is enough: the 0 key is nine places after 1
    // and gives 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return 0x02 + (sc - SDL_SCANCODE_1);
    // The run ends at F10, which gives 0x44. F11 and F12 do not continue it in set 1 and have
    // their own cases below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return 0x3B + (sc - SDL_SCANCODE_F1);
    switch (sc) {
    case SDL_SCANCODE_RETURN: return 0x1C;
    case SDL_SCANCODE_ESCAPE: return 0x01;
    case SDL_SCANCODE_BACKSPACE: return 0x0E;
    case SDL_SCANCODE_TAB: return 0x0F;
    case SDL_SCANCODE_SPACE: return 0x39;
    case SDL_SCANCODE_MINUS: return 0x0C;
    case SDL_SCANCODE_EQUALS: return 0x0D;
    case SDL_SCANCODE_LEFTBRACKET: return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET: return 0x1B;
    case SDL_SCANCODE_BACKSLASH: return 0x2B;
    case SDL_SCANCODE_NONUSHASH: return 0x2B;
    case SDL_SCANCODE_SEMICOLON: return 0x27;
    case SDL_SCANCODE_APOSTROPHE: return 0x28;
    case SDL_SCANCODE_GRAVE: return 0x29;
    case SDL_SCANCODE_COMMA: return 0x33;
    case SDL_SCANCODE_PERIOD: return 0x34;
    case SDL_SCANCODE_SLASH: return 0x35;
    case SDL_SCANCODE_CAPSLOCK: return 0x3A;
    case SDL_SCANCODE_F11: return 0x57;
    case SDL_SCANCODE_F12: return 0x58;
    case SDL_SCANCODE_PRINTSCREEN: return 0x37;
    case SDL_SCANCODE_SCROLLLOCK: return 0x46;
    // Pause and Num Lock both give 0x45, so the receiver of the code cannot tell them apart.
    case SDL_SCANCODE_PAUSE: return 0x45;
    case SDL_SCANCODE_NUMLOCKCLEAR: return 0x45;
    // The navigation block shares the keypad's codes.
    case SDL_SCANCODE_INSERT: return 0x52;
    case SDL_SCANCODE_HOME: return 0x47;
    case SDL_SCANCODE_PAGEUP: return 0x49;
    case SDL_SCANCODE_DELETE: return 0x53;
    case SDL_SCANCODE_END: return 0x4F;
    case SDL_SCANCODE_PAGEDOWN: return 0x51;
    case SDL_SCANCODE_RIGHT: return 0x4D;
    case SDL_SCANCODE_LEFT: return 0x4B;
    case SDL_SCANCODE_DOWN: return 0x50;
    case SDL_SCANCODE_UP: return 0x48;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_ENTER: return 0x1C;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_NONUSBACKSLASH: return 0x56;
    case SDL_SCANCODE_APPLICATION: return 0x5D;
    case SDL_SCANCODE_LCTRL: return 0x1D;
    case SDL_SCANCODE_RCTRL: return 0x1D;
    case SDL_SCANCODE_LSHIFT: return 0x2A;
    case SDL_SCANCODE_RSHIFT: return 0x36;
    case SDL_SCANCODE_LALT: return 0x38;
    case SDL_SCANCODE_RALT: return 0x38;
    case SDL_SCANCODE_LGUI: return 0x5B;
    case SDL_SCANCODE_RGUI: return 0x5C;
    default: return 0;
    }
}

// Changed only by the minimized and restored events; the focus events pass it on as the second
// argument of VID_ActivateMessage.
static bool minimized;
// Buttons held now: 1 left, 2 right, 4 middle.
static unsigned button_mask;

// SDL numbers the middle button 2 and the right one 3, so shifting by the button number would swap
// their bits. Other buttons give 0.
static unsigned ButtonBit(Uint8 button) {
    switch (button) {
    case SDL_BUTTON_LEFT: return 1;
    case SDL_BUTTON_RIGHT: return 2;
    case SDL_BUTTON_MIDDLE: return 4;
    default: return 0;
    }
}

// This window system sends no multimedia (CD) notification messages.
static void HandleWindowEvent(const SDL_WindowEvent &w) {
    // SDLVID_WindowID gives 0 when there is no window, an id SDL never assigns, so events still
    // queued for a destroyed window are dropped here too.
    if (w.windowID != SDLVID_WindowID()) return;
    switch (w.event) {
    case SDL_WINDOWEVENT_SHOWN:
        // Without a window manager no focus event may ever come: the shown window
        // counts as the active one.
        VID_ActivateMessage(1, 0);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        VID_ActivateMessage(1, minimized);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        VID_ActivateMessage(0, minimized);
        VID_FocusLostMessage();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        minimized = true;
        VID_ActivateMessage(0, 1);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // SDL also reports a restore when a window leaves the maximized state; only the end of a
        // minimized state counts as activation.
        if (minimized) {
            minimized = false;
            VID_ActivateMessage(1, 0);
        }
        break;
    case SDL_WINDOWEVENT_MOVED:
        VID_MoveMessage(w.data1, w.data2);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        VID_CloseMessage();
        break;
    default:
        break;
    }
}

void VID_HandleEvent(const SDL_Event *e) {
    switch (e->type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        // The repeat flag is not looked at, so a held key yields further down messages. A key
        // without a set-1 code is still reported, with code 0.
        VID_KeyMessage(VID_SDLScancodeToSet1(e->key.keysym.scancode), e->type == SDL_KEYDOWN);
        break;
    case SDL_MOUSEMOTION: {
        unsigned mask = 0;
        if (e->motion.state & SDL_BUTTON_LMASK) mask |= 1;
        if (e->motion.state & SDL_BUTTON_RMASK) mask |= 2;
        if (e->motion.state & SDL_BUTTON_MMASK) mask |= 4;
        // A motion event carries the state of all buttons, so the mask is replaced, not merged. A
        // press or release that never arrived is corrected by the next movement.
        button_mask = mask;
        VID_MouseMessage(button_mask);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const unsigned bit = ButtonBit(e->button.button);
        // Extra buttons have no bit and cause no message.
        if (!bit) break;
        if (e->type == SDL_MOUSEBUTTONDOWN) button_mask |= bit;
        else button_mask &= ~bit;
        VID_MouseMessage(button_mask);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int y = e->wheel.y;
        // With flipped scrolling SDL reports the opposite sign, so negating it keeps positive
        // values meaning away from the user: a flipped -1 becomes 1.
        if (e->wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        if (y != 0) VID_WheelMessage(y);  // a sideways wheel has no key
        break;
    }
    case SDL_WINDOWEVENT:
        HandleWindowEvent(e->window);
        break;
    case SDL_QUIT:
        Sys_Quit();
    default:
        break;
    }
}
