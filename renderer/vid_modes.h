// The video mode list, the mode choice and the mode descriptions.
#pragma once

enum { MS_WINDOWED = 0, MS_FULLDIB = 2 };
constexpr int MAX_MODE_LIST = 30;

struct vmode_t {
    int type;         // MS_WINDOWED or MS_FULLDIB
    int width, height;
    int modenum;
    int dib;
    int fullscreen;
    int bpp;          // 0 for the windowed mode
    int halfscreen;   // the display is set to twice this width
    char description[32];
};

// A display mode as the window system enumerates it.
struct vid_display_mode_t { int width, height, bpp; };

// The switches and the start-up file values that decide the mode.
struct vid_request_t {
    bool window = false, current = false, force = false, noadjustaspect = false;
    bool have_mode = false, have_width = false, have_height = false, have_bpp = false;
    int mode = 0;                     // -mode n
    int width = 0, height = 0;        // -width, -height
    int bpp = 0;                      // -bpp
    int conwidth = 0, conheight = 0;  // -conwidth, -conheight (0: not given)
    bool have_file = false;           // scripts/startup.txt was read
    int file_width = 0, file_bpp = 0;
};

struct vid_choice_t {
    int mode = -1;               // chosen mode number
    bool windowed = false;       // the windowed mode was chosen
    const char *error = nullptr; // fatal text when no mode can be chosen
};

extern vmode_t modelist[MAX_MODE_LIST];
extern int nummodes;
extern int vid_current_desktop;  // -current: mode 1 is the desktop itself

// Empties the list and fills mode 0 (the windowed mode) from the request.
void VID_InitModeList(const vid_request_t &req);
// Adds one full-screen mode the way the enumeration does (halving very wide modes
// unless noadjustaspect, dropping duplicates); returns whether it was added.
bool VID_AddFullscreenMode(int width, int height, int bpp, bool noadjustaspect);
// Lists the full-screen modes: every enumerated mode that passes `listed`, then the
// small classic sizes at 16, 32 and 24 bits when `listed` accepts them.
// Returns the number of modes added.
int VID_ListFullscreenModes(const vid_display_mode_t *modes, int count, bool noadjustaspect,
                            bool (*listed)(int width, int height, int bpp));
// Chooses the mode; with -current, mode 1 takes the desktop size.
vid_choice_t VID_ChooseMode(const vid_request_t &req, int desktop_width, int desktop_height);
// The virtual 2-D screen size for the choice (before the window lowers it).
void VID_ScreenSizeFor(const vid_request_t &req, const vid_choice_t &choice, int *width,
                       int *height);

// Reads the width and bits of a start-up file text; false when no width is there.
bool VID_ParseStartupFile(const char *text, int *width, int *bpp);
// The start-up file text for a mode.
void VID_FormatStartupFile(char *out, int size, int width, int bpp);

// Descriptions: short, extended (the current window kind decides "windowed"),
// and the mode's own (ignoring -current). All null outside the list.
const char *VID_ModeDescription(int mode);
const char *VID_ExtModeDescription(int mode, int current_modestate);
const char *VID_OwnExtModeDescription(int mode, int current_modestate);
