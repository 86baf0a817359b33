// Window, display modes, cursor and message boxes on SDL2.
#include "platform/sdl_video.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/sdl_gl.h"

// Owns the SDL video subsystem and a single main window. SDLVID_Init has to succeed first: until
// then mode queries come back empty or zero. SDLVID_CreateWindow replaces any earlier window and
// leaves the new one hidden until SDLVID_ShowWindow. For an exclusive fullscreen window it also
// stores the display mode, which SDLVID_RestoreDesktopMode and SDLVID_ResumeFullscreen use to
// leave and re-enter that mode.
static SDL_Window *main_window;
static bool video_started;
// True only while the window was created as SDLVID_FULLSCREEN; fullscreen_mode is meaningful only
// then.
static bool have_fullscreen_mode;
static SDL_DisplayMode fullscreen_mode;

// The SDL format RGB888 has 24 colour bits in 4 bytes and is reported as 32, while RGB565 stays
// 16. Listing and searching both use this value, so a listed depth can be found again.
static int ModeBits(Uint32 format) {
    // Four-byte pixels count as 32 bits whatever the padding (as the desktop reports).
    return SDL_BYTESPERPIXEL(format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(format));
}

bool SDLVID_Init(const char **why) {
    if (video_started) return true;
    // Activation and closing are the engine's to handle.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Otherwise closing the last window would also raise SDL_QUIT, which VID_HandleEvent answers
    // with Sys_Quit, bypassing VID_CloseMessage.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        if (why) *why = SDL_GetError();
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; those only when
    // asked for by name.
    const char *driver = SDL_GetCurrentVideoDriver();
    if (!std::getenv("SDL_VIDEODRIVER") && driver &&
        (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy"))) {
        // Balances the init above: video_started is still false, so SDLVID_Quit would not do it.
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        if (why) *why = "no display to open a window on";
        return false;
    }
    video_started = true;
    return true;
}

void SDLVID_Quit() {
    SDLVID_DestroyWindow();
    if (video_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    video_started = false;
}

int SDLVID_DisplayModes(sdl_display_mode_t *out, int max) {
    if (!video_started) return 0;
    const int n = SDL_GetNumDisplayModes(0);
    int count = 0;
    // Unreadable modes are skipped, so the count can be below n. Modes that differ only in refresh
    // rate appear as equal entries.
    for (int i = 0; i < n && count < max; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        out[count++] = {m.w, m.h, ModeBits(m.format)};
    }
    return count;
}

// Needs an exact match of size and depth. The first match wins, and as SDL lists higher refresh
// rates first, that is the fastest one.
static bool FindDisplayMode(int width, int height, int bpp, SDL_DisplayMode *found) {
    if (!video_started) return false;
    const int n = SDL_GetNumDisplayModes(0);
    for (int i = 0; i < n; i++) {
        SDL_DisplayMode m;
        if (SDL_GetDisplayMode(0, i, &m) != 0) continue;
        if (m.w == width && m.h == height && ModeBits(m.format) == bpp) {
            if (found) *found = m;
            return true;
        }
    }
    return false;
}

bool SDLVID_ModeListed(int width, int height, int bpp) {
    return FindDisplayMode(width, height, bpp, nullptr);
}

void SDLVID_DesktopMode(int *width, int *height, int *bpp) {
    SDL_DisplayMode m{};
    if (!video_started || SDL_GetDesktopDisplayMode(0, &m) != 0) {
        *width = *height = *bpp = 0;
        return;
    }
    *width = m.w;
    *height = m.h;
    *bpp = ModeBits(m.format);
}

bool SDLVID_DesktopIsPalettized() {
    SDL_DisplayMode m{};
    if (!video_started || SDL_GetDesktopDisplayMode(0, &m) != 0) return false;
    return SDL_ISPIXELFORMAT_INDEXED(m.format);
}

int SDLVID_CreateWindow(const char *title, int x, int y, int width, int height, int kind,
                         int bpp) {
    // Takes the old context down as well, so the caller has to create a new one after each call.
    SDLVID_DestroyWindow();
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN;
    if (kind != SDLVID_WINDOWED) flags |= SDL_WINDOW_BORDERLESS;
    main_window = SDL_CreateWindow(title, x, y, width, height, flags);
    if (!main_window) {
        // No visual with the requested depth bits: ask for 24.
        SDLGL_RequestPixelFormat(24);
        main_window = SDL_CreateWindow(title, x, y, width, height, flags);
    }
    if (!main_window) return SDLVID_NO_WINDOW;
    have_fullscreen_mode = false;
    if (kind == SDLVID_FULLSCREEN) {
        // The mode must be set before fullscreen is entered, since that is the mode SDL switches
        // to. If any step fails the window is destroyed, so SDLVID_NO_MODE means that no window is
        // left.
        if (!FindDisplayMode(width, height, bpp, &fullscreen_mode) ||
            SDL_SetWindowDisplayMode(main_window, &fullscreen_mode) != 0 ||
            SDL_SetWindowFullscreen(main_window, SDL_WINDOW_FULLSCREEN) != 0) {
            SDLVID_DestroyWindow();
            return SDLVID_NO_MODE;
        }
        have_fullscreen_mode = true;
    } else if (kind == SDLVID_FULLSCREEN_DESKTOP) {
        // This kind keeps the desktop's resolution and stores no mode, so the restore and resume
        // functions leave it alone.
        SDL_SetWindowFullscreen(main_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    return SDLVID_OK;
}

void SDLVID_DestroyWindow() {
    if (!main_window) return;
    // The context was made for this window and has to go while the window still exists.
    SDLGL_DeleteContext();
    SDL_DestroyWindow(main_window);
    main_window = nullptr;
    have_fullscreen_mode = false;
}

SDL_Window *SDLVID_Window() { return main_window; }
unsigned SDLVID_WindowID() { return main_window ? SDL_GetWindowID(main_window) : 0; }

void SDLVID_ShowWindow() {
    if (main_window) SDL_ShowWindow(main_window);
}

void SDLVID_RaiseWindow() {
    if (main_window) SDL_RaiseWindow(main_window);
}

void SDLVID_MinimizeWindow() {
    if (main_window) SDL_MinimizeWindow(main_window);
}

void SDLVID_MoveWindow(int x, int y) {
    if (main_window) SDL_SetWindowPosition(main_window, x, y);
}

void SDLVID_GetWindowPosition(int *x, int *y) {
    *x = *y = 0;
    if (main_window) SDL_GetWindowPosition(main_window, x, y);
}

bool SDLVID_WindowShown() {
    return main_window && (SDL_GetWindowFlags(main_window) & SDL_WINDOW_SHOWN);
}

// have_fullscreen_mode stays set, which is what lets SDLVID_ResumeFullscreen return to the same
// mode later.
void SDLVID_RestoreDesktopMode() {
    if (main_window && have_fullscreen_mode) SDL_SetWindowFullscreen(main_window, 0);
}

// Returns false for windowed and desktop-fullscreen windows as well as on an SDL failure, so false
// does not always mean an error.
bool SDLVID_ResumeFullscreen() {
    if (!main_window || !have_fullscreen_mode) return false;
    if (SDL_SetWindowDisplayMode(main_window, &fullscreen_mode) != 0 ||
        SDL_SetWindowFullscreen(main_window, SDL_WINDOW_FULLSCREEN) != 0)
        return false;
    SDL_ShowWindow(main_window);
    SDL_SetWindowPosition(main_window, 0, 0);
    return true;
}

void SDLVID_ShowCursor(bool show) {
    if (video_started) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

void SDLVID_CaptureMouse(bool capture) {
    // The grab confines the pointer to the window; it does not hide it, which is the task of
    // SDLVID_ShowCursor.
    if (main_window) SDL_SetWindowGrab(main_window, capture ? SDL_TRUE : SDL_FALSE);
}

void SDLVID_WarpMouse(int x, int y) {
    if (main_window) SDL_WarpMouseInWindow(main_window, x, y);
}

void SDLVID_GetMouse(int *x, int *y) {
    *x = *y = 0;
    if (video_started) SDL_GetMouseState(x, y);
}

unsigned SDLVID_MouseButtons() {
    if (!video_started) return 0;
    const Uint32 b = SDL_GetMouseState(nullptr, nullptr);
    unsigned mask = 0;
    // Same bits as button_mask in the event dispatcher. SDL orders them left, middle, right, so a
    // held right button reads as 4 and becomes 2.
    if (b & SDL_BUTTON_LMASK) mask |= 1;
    if (b & SDL_BUTTON_RMASK) mask |= 2;
    if (b & SDL_BUTTON_MMASK) mask |= 4;
    return mask;
}

// Only the presence of the variable counts: even an empty value turns the boxes off.
static bool Interactive() {
    return !std::getenv("MIRADORE_NONINTERACTIVE") && video_started;
}

// Without interaction the question goes to stderr and counts as answered yes, so unattended runs
// never wait here. Callers should ask only where yes is an acceptable default.
bool SDLVID_AskYesNo(const char *title, const char *text) {
    if (!Interactive()) {
        std::fprintf(stderr, "%s: %s (yes)\n", title, text);
        return true;
    }
    const SDL_MessageBoxButtonData buttons[2] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    const SDL_MessageBoxData box = {SDL_MESSAGEBOX_INFORMATION, main_window, title, text, 2,
                                    buttons, nullptr};
    int answer = 0;
    if (SDL_ShowMessageBox(&box, &answer) != 0) return true;  // no box possible: go ahead
    // Only the Yes button has id 1; any other result counts as no.
    return answer == 1;
}
