// Window and video modes: mode choice, the window, activation, presentation and the
// vid_* commands. The window system itself is reached through platform/sdl_*.
#include "renderer/vid.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "client/keys.h"
#include "client/in_input.h"
#include "client/screen.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/sys.h"
#include "platform/sdl_gl.h"
#include "platform/sdl_video.h"
#include "renderer/gl_vid.h"
#include "renderer/vid_modes.h"
#include "renderer/vid_window.h"
#include "sound/sound.h"

// Turns the command line and scripts/startup.txt into a window, a video mode and a GL context,
// then keeps them in step with the window's messages. VID_Init must come first: it fills the mode
// list and screen size that VID_SetMode relies on, and the context is created once VID_SetMode has
// opened the window. Afterwards the platform calls the VID_*Message functions, which pass input on
// or update position and activation. modestate, set when a window is created, decides how
// activation, focus loss and GL_EndRendering treat the mouse and the desktop mode.
int ActiveApp;
int Minimized;

int window_width, window_height;
int window_center_x, window_center_y;
vid_rect_t window_rect;
int screen_width, screen_height;

static int modestate = MS_WINDOWED;
static int vid_modenum = -1;
static int window_x, window_y;
static bool vid_initialized;
static bool windowed_engine;   // -window or the windowed choice: only mode 0 is allowed
// While this is 0, VID_AppActivate leaves the display mode alone; VID_Init sets it last and
// VID_Shutdown clears it first.
static int vid_can_alt_tab;
static int vid_was_suspended;
static int sound_active;
// Set while _windowed_mouse is on, so that GL_EndRendering releases the mouse once when the cvar
// is turned off.
static bool windowed_mouse_held;

static cvar_t VidCvar(const char *name, const char *value, int archive) {
    cvar_t v{};
    v.name = name;
    v.string = const_cast<char *>(value);
    v.archive = archive;
    return v;
}

static cvar_t vid_mode = VidCvar("vid_mode", "0", 0);
static cvar_t _vid_default_mode = VidCvar("_vid_default_mode", "0", 1);
static cvar_t _vid_default_mode_win = VidCvar("_vid_default_mode_win", "3", 1);
static cvar_t vid_wait = VidCvar("vid_wait", "0", 0);
static cvar_t vid_nopageflip = VidCvar("vid_nopageflip", "0", 1);
static cvar_t _vid_wait_override = VidCvar("_vid_wait_override", "0", 1);
static cvar_t vid_config_x = VidCvar("vid_config_x", "800", 1);
static cvar_t vid_config_y = VidCvar("vid_config_y", "600", 1);
static cvar_t vid_stretch_by_2 = VidCvar("vid_stretch_by_2", "1", 1);
static cvar_t _windowed_mouse = VidCvar("_windowed_mouse", "1", 1);

// ---------------------------------------------------------------------------
// Key translation

static const unsigned char scantokey[128] = {
    0,   27,  49,  50,  51,  52,  53,  54,  55,  56,  57,  48,  45,  61,  127, 9,
    113, 119, 101, 114, 116, 121, 117, 105, 111, 112, 91,  93,  13,  133, 97,  115,
    100, 102, 103, 104, 106, 107, 108, 59,  39,  96,  134, 92,  122, 120, 99,  118,
    98,  110, 109, 44,  46,  47,  134, 42,  132, 32,  0,   135, 136, 137, 138, 139,
    140, 141, 142, 143, 144, 255, 0,   151, 128, 150, 45,  130, 53,  131, 43,  152,
    129, 149, 147, 148, 0,   0,   0,   145, 146, 0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
    0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
};

// The range test keeps the index inside scantokey. A code in range without a key also gives 0, but
// leaves a developer message.
int VID_MapKey(int scancode) {
    if (scancode < 0 || scancode > 127) return 0;
    const int key = scantokey[scancode];
    if (key == 0) Con_DPrintf("key 0x%02x has no translation\n", scancode);
    return key;
}

// With MIRADORE_KEYLOG set, every key and button event from the window is written to
// stderr (the window tests read it).
static bool KeyLog() {
    static const bool on = std::getenv("MIRADORE_KEYLOG") != nullptr;
    return on;
}

// Key messages and wheel turns both pass through here and can be logged; VID_ClearAllStates calls
// Key_Event directly, so its releases are not.
static void SendKey(int key, int down) {
    if (KeyLog()) std::fprintf(stderr, "keylog: key %d %s\n", key, down ? "down" : "up");
    Key_Event(key, down);
}

// ---------------------------------------------------------------------------
// Window messages, as translated by the platform's event dispatcher

void VID_KeyMessage(int scancode, int down) { SendKey(VID_MapKey(scancode), down); }

// A wheel turn has no release of its own, so a press is followed at once by one; otherwise the key
// would stay down. Only the sign of delta counts: 120 and 240 both send key 239 once.
void VID_WheelMessage(int delta) {
    const int key = delta > 0 ? 239 : 240;
    SendKey(key, 1);
    SendKey(key, 0);
}

void VID_MouseMessage(unsigned buttons) {
    if (KeyLog()) std::fprintf(stderr, "keylog: mouse %u\n", buttons);
    IN_MouseEvent(static_cast<int>(buttons));
}

// Call this after changing the window's position or size, as the rectangle, the centre and the
// cursor clip depend on both. A 640 x 480 window at (100, 50) gives right 740, bottom 530 and
// centre (420, 290).
static void UpdateWindowRect() {
    window_rect.left = window_x;
    window_rect.top = window_y;
    window_rect.right = window_x + window_width;
    window_rect.bottom = window_y + window_height;
    window_center_x = window_x + window_width / 2;
    window_center_y = window_y + window_height / 2;
    IN_UpdateClipCursor();
}

void VID_MoveMessage(int x, int y) {
    window_x = x;
    window_y = y;
    UpdateWindowRect();
}

// A key held while the focus changes may be released in another window, so the key states are
// cleared after each change.
void VID_ActivateMessage(int active, int minimized) {
    VID_AppActivate(active, minimized);
    VID_ClearAllStates();
}

void VID_FocusLostMessage() {
    if (modestate == MS_FULLDIB) SDLVID_MinimizeWindow();
}

void VID_CloseMessage() {
    if (SDLVID_AskYesNo("Confirm Exit", "Are you sure you want to quit?")) Sys_Quit();
}

// ---------------------------------------------------------------------------
// Activation

void VID_ClearAllStates() {
    for (int i = 0; i < 256; i++) Key_Event(i, 0);
    Key_ClearStates();
    IN_ClearStates();
}

static void TakeMouse() {
    IN_ActivateMouse();
    IN_HideMouse();
}

static void LeaveMouse() {
    IN_DeactivateMouse();
    IN_ShowMouse();
}

// Full screen takes the mouse on activation without conditions, while a window takes it only with
// _windowed_mouse on and key_dest at key_game. VID_Shutdown also calls this, to block the sound
// and let the mouse go.
void VID_AppActivate(int active, int minimized) {
    ActiveApp = active;
    Minimized = minimized;
    if (!active && sound_active) {
        SNDDMA_Block();
        sound_active = 0;
    } else if (active && !sound_active) {
        SNDDMA_Unblock();
        sound_active = 1;
    }
    if (active) {
        if (modestate == MS_FULLDIB) {
            TakeMouse();
            // Only a suspension recorded by the inactive branch below is resumed, so the first
            // activation does not try to resume anything.
            if (vid_can_alt_tab && vid_was_suspended) {
                vid_was_suspended = 0;
                SDLVID_ResumeFullscreen();
            }
        } else if (_windowed_mouse.value != 0 && key_dest == key_game) {
            TakeMouse();
        }
    } else {
        if (modestate == MS_FULLDIB) {
            LeaveMouse();
            if (vid_can_alt_tab) {
                SDLVID_RestoreDesktopMode();
                vid_was_suspended = 1;
            }
        } else if (_windowed_mouse.value != 0) {
            LeaveMouse();
        }
    }
}

void VID_ReleaseMouse() { IN_DeactivateMouse(); }

// ---------------------------------------------------------------------------
// Presentation

void GL_BeginRendering(int *x, int *y, int *width, int *height) {
    *x = *y = 0;
    *width = window_width;
    *height = window_height;
}

// Besides swapping, this is where a window follows changes of key_dest: once a frame the mouse is
// taken when keys go to the game and released when they go elsewhere.
void GL_EndRendering() {
    if (!scr_skipupdate) SDLGL_SwapBuffers();
    if (modestate == MS_FULLDIB) return;
    if (_windowed_mouse.value != 0) {
        windowed_mouse_held = true;
        // Without the ActiveApp test, a background window would grab the mouse again in the frame
        // after VID_AppActivate released it.
        if (key_dest == key_game && !IN_MouseActive() && ActiveApp) {
            TakeMouse();
        } else if (IN_MouseActive() && key_dest != key_game) {
            LeaveMouse();
        }
    } else if (windowed_mouse_held) {
        LeaveMouse();
        windowed_mouse_held = false;
    }
}

// ---------------------------------------------------------------------------
// Modes and windows

int VID_NumModes() { return nummodes; }
const char *VID_GetModeDescription(int mode) { return VID_ModeDescription(mode); }
const char *VID_GetExtModeDescription(int mode) { return VID_ExtModeDescription(mode, modestate); }

// Only lowers the virtual screen, so the size from VID_ScreenSizeFor must be in place before a
// window is created. A 1360 x 1020 screen in a 1366 x 768 mode becomes 1360 x 768.
static void LowerScreenToWindow(int width, int height) {
    if (screen_height > height) screen_height = height;
    if (screen_width > width) screen_width = width;
}

static void CreateWindowed(const vmode_t &m) {
    int dw, dh, dbpp;
    SDLVID_DesktopMode(&dw, &dh, &dbpp);
    int x = (dw - m.width) / 2;
    int y = (dh - m.height) / 2;
    // A 640 x 480 window on a 2048 x 768 desktop gives x = 704 and y = 144; 288 is less than 704,
    // so x becomes 352 and the window ends at 992, inside the left 1024 pixels. On 1024 x 768, x =
    // 192 is kept.
    if (2 * y < x) x /= 2;  // a desktop spanning two screens
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (SDLVID_CreateWindow("VuoKorvo", x, y, m.width, m.height, SDLVID_WINDOWED, 0) !=
        SDLVID_OK)
        Sys_Error("Couldn't create DIB window");
    SDLVID_ShowWindow();
    SDLVID_GetWindowPosition(&window_x, &window_y);
    modestate = MS_WINDOWED;
    LowerScreenToWindow(m.width, m.height);
}

static void CreateFullscreen(const vmode_t &m) {
    int result;
    if (vid_current_desktop) {
        result = SDLVID_CreateWindow("Miradore", 0, 0, m.width, m.height,
                                     SDLVID_FULLSCREEN_DESKTOP, m.bpp);
    } else {
        // A halfscreen entry holds half the real width, so it is doubled again to name a mode the
        // display has: 1280 x 1024 is requested as 2560 x 1024.
        result = SDLVID_CreateWindow("Miradore", 0, 0, m.halfscreen ? m.width * 2 : m.width,
                                     m.height, SDLVID_FULLSCREEN, m.bpp);
        if (result == SDLVID_NO_MODE) Sys_Error("Couldn't set fullscreen DIB mode");
    }
    if (result != SDLVID_OK) Sys_Error("Couldn't create DIB window");
    modestate = MS_FULLDIB;
    SDLVID_ShowWindow();
    LowerScreenToWindow(m.width, m.height);
    window_x = window_y = 0;
}

int VID_SetMode(int modenum, unsigned char *palette) {
    // A number given with -mode comes through VID_ChooseMode unchecked, so its range is enforced
    // here, before it indexes modelist.
    if (windowed_engine ? modenum != 0 : (modenum < 1 || modenum >= nummodes))
        Sys_Error("Bad video mode\n");
    // The old value is put back at the end instead of 0, so a caller that had already stopped
    // updates keeps them stopped.
    const int held_updates = updates_disabled;
    updates_disabled = 1;

    const vmode_t &m = modelist[modenum];
    if (m.type == MS_FULLDIB) {
        CreateFullscreen(m);
        TakeMouse();
    } else if (m.type == MS_WINDOWED) {
        // The mouse is let go before the new window opens but can be taken only once the window
        // exists, hence the two orders.
        if (_windowed_mouse.value == 0 || key_dest != key_game) {
            LeaveMouse();
            CreateWindowed(m);
        } else {
            CreateWindowed(m);
            TakeMouse();
        }
    } else {
        Sys_Error("VID_SetMode: Bad mode type in modelist");
    }

    window_width = m.width;
    window_height = m.height;
    UpdateWindowRect();

    SDLVID_RaiseWindow();
    VID_SetPalette(palette);
    vid_modenum = modenum;
    Cvar_SetValue("vid_mode", static_cast<float>(vid_modenum));

    // Messages the new window has caused are handled before it is raised again. The key states are
    // cleared after that, so a key press among them does not stay held.
    Sys_PumpMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    SDLVID_ShowWindow();
    SDLVID_RaiseWindow();
    VID_ClearAllStates();

    Con_SafePrintf("Video mode %s initialized.\n", VID_GetModeDescription(vid_modenum));
    VID_SetPalette(palette);
    refdef_dirty = 1;  // the screen computes its view rectangle again

    updates_disabled = held_updates;
    return 1;
}

// ---------------------------------------------------------------------------
// Commands

static void VID_NumModes_f() {
    if (nummodes == 1) Con_Printf("%d video mode is available\n", nummodes);
    else Con_Printf("%d video modes are available\n", nummodes);
}

static void VID_DescribeCurrentMode_f() {
    const char *d = VID_GetExtModeDescription(vid_modenum);
    Con_Printf("%s\n", d ? d : "");
}

static void VID_DescribeMode_f() {
    // A number outside the list has no description: an empty line.
    const char *d = VID_OwnExtModeDescription(Com_atoi(Cmd_Argv(1)), modestate);
    Con_Printf("%s\n", d ? d : "");
}

static void VID_DescribeModes_f() {
    // Mode 0 is left out. With -current, the ordinary descriptions would show the desktop text for
    // each full-screen mode, so the own ones are used.
    for (int i = 1; i < nummodes; i++)
        Con_Printf("%2d: %s\n", i, VID_OwnExtModeDescription(i, modestate));
}

// Saves width and colour depth for ReadStartupFile to pick up at the next start. Mode 0 has depth
// 0, which VID_ChooseMode takes as a request for a window, so a saved window comes back as a
// window.
static void VID_SaveCurrentMode_f() {
    if (vid_modenum < 0 || vid_modenum >= nummodes) return;
    char path[1100];
    std::snprintf(path, sizeof(path), "%s/scripts", com_gamedir);
    Sys_MakeDirectory(path);
    std::snprintf(path, sizeof(path), "%s/scripts/startup.txt", com_gamedir);
    FILE *f = std::fopen(path, "wb");
    if (!f) Sys_Error("Could not write startup-resolution file, check diskspace or user-rights");
    char text[128];
    VID_FormatStartupFile(text, sizeof(text), modelist[vid_modenum].width,
                          modelist[vid_modenum].bpp);
    std::fputs(text, f);
    std::fclose(f);
}

// ---------------------------------------------------------------------------
// Start-up and shutdown

static bool ParmInt(const char *name, int *value) {
    // COM_CheckParm gives the position of the switch, or 0 when it is absent. A switch at the very
    // end has no value and counts as not given; *value then keeps its default.
    const int i = COM_CheckParm(name);
    if (!i || i + 1 >= com_argc) return false;
    *value = Com_atoi(com_argv[i + 1]);
    return true;
}

static void ReadStartupFile(vid_request_t *req) {
    FILE *f = nullptr;
    const int len = COM_FOpenFile("scripts/startup.txt", &f);
    if (!f) return;
    char text[256];
    // At most 255 bytes are read, which leaves room for the closing zero; the two numbers stand at
    // the front of the file.
    const int n = len < 0 ? 0 : len < 255 ? len : 255;
    const size_t got = std::fread(text, 1, static_cast<size_t>(n), f);
    text[got] = 0;
    std::fclose(f);
    int width, bpp;
    if (!VID_ParseStartupFile(text, &width, &bpp)) return;
    req->have_file = true;
    req->file_width = width;
    req->file_bpp = bpp;
}

static bool ListedForMode(int width, int height, int bpp) {
    return SDLVID_ModeListed(width, height, bpp);
}

void VID_Init(unsigned char *palette) {
    Cvar_RegisterVariable(&vid_mode);
    Cvar_RegisterVariable(&vid_wait);
    Cvar_RegisterVariable(&vid_nopageflip);
    Cvar_RegisterVariable(&_vid_wait_override);
    Cvar_RegisterVariable(&_vid_default_mode);
    Cvar_RegisterVariable(&_vid_default_mode_win);
    Cvar_RegisterVariable(&vid_config_x);
    Cvar_RegisterVariable(&vid_config_y);
    Cvar_RegisterVariable(&vid_stretch_by_2);
    Cvar_RegisterVariable(&_windowed_mouse);
    Cmd_AddCommand("vid_nummodes", VID_NumModes_f);
    Cmd_AddCommand("vid_describecurrentmode", VID_DescribeCurrentMode_f);
    Cmd_AddCommand("vid_describemode", VID_DescribeMode_f);
    Cmd_AddCommand("vid_describemodes", VID_DescribeModes_f);
    Cmd_AddCommand("vid_savecurrentmode", VID_SaveCurrentMode_f);

    // The window system here has no window icon resource, no common controls to start
    // and no registered wheel message (wheel turns arrive as their own events); the
    // window-system start stands for registering the window class.
    const char *why = nullptr;
    if (!SDLVID_Init(&why)) {
        Con_Printf("%s\n", why ? why : "");
        Sys_Error("Couldn't register window class");
    }

    vid_request_t req;
    req.window = COM_CheckParm("-window") != 0;
    req.current = COM_CheckParm("-current") != 0;
    req.force = COM_CheckParm("-force") != 0;
    req.noadjustaspect = COM_CheckParm("-noadjustaspect") != 0;
    req.have_mode = ParmInt("-mode", &req.mode);
    req.have_width = ParmInt("-width", &req.width);
    req.have_height = ParmInt("-height", &req.height);
    req.have_bpp = ParmInt("-bpp", &req.bpp);
    ParmInt("-conwidth", &req.conwidth);
    ParmInt("-conheight", &req.conheight);
    ReadStartupFile(&req);

    // Must come before the full-screen modes are added, as it resets the list, and after
    // ReadStartupFile, as the file's width may size the window.
    VID_InitModeList(req);
    sdl_display_mode_t shown[64];
    const int count = SDLVID_DisplayModes(shown, 64);
    vid_display_mode_t modes[64];
    for (int i = 0; i < count; i++) modes[i] = {shown[i].width, shown[i].height, shown[i].bpp};
    if (VID_ListFullscreenModes(modes, count, req.noadjustaspect, ListedForMode) == 0)
        Con_SafePrintf("No fullscreen DIB modes found\n");

    int dw, dh, dbpp;
    SDLVID_DesktopMode(&dw, &dh, &dbpp);
    const vid_choice_t choice = VID_ChooseMode(req, dw, dh);
    if (choice.windowed && SDLVID_DesktopIsPalettized()) Sys_Error("Can't run in non-RGB mode");
    if (choice.error) Sys_Error("%s", choice.error);
    // VID_SetMode checks the mode number against this flag and lowers the screen size set on the
    // next line, so both must be ready before it runs.
    windowed_engine = choice.windowed;
    VID_ScreenSizeFor(req, choice, &screen_width, &screen_height);

    VID_ApplyGamma(palette);
    VID_SetPalette(palette);
    vid_initialized = true;
    VID_SetupPixelFormat();
    VID_SetMode(choice.mode, palette);

    if (!SDLGL_CreateContext(&why))
        Sys_Error("Could not initialize GL (wglCreateContext failed).\n\nMake sure you in are "
                  "65535 color mode, and try running -window.");
    if (!SDLGL_MakeCurrent()) Sys_Error("wglMakeCurrent failed");
    GL_Init();
    GL_ClearToBlack();  // shown black until the first frame is drawn
    vid_can_alt_tab = 1;
}

void VID_Shutdown() {
    if (!vid_initialized) return;
    // Cleared first: otherwise VID_AppActivate(0, 0) below would restore the desktop mode a second
    // time and mark the window as suspended.
    vid_can_alt_tab = 0;
    SDLGL_ReleaseCurrent();
    SDLGL_DeleteContext();
    if (modestate == MS_FULLDIB) SDLVID_RestoreDesktopMode();
    VID_AppActivate(0, 0);
    SDLVID_DestroyWindow();
    vid_initialized = false;
}
