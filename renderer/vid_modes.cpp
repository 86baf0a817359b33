// The video mode list, the mode choice and the mode descriptions.
#include "renderer/vid_modes.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds the list of video modes and picks one of them, without calling the window system itself.
// The order of calls matters: VID_InitModeList resets the list and fills entry 0,
// VID_ListFullscreenModes appends to it, VID_ChooseMode searches the result and may change or add
// an entry, and VID_ScreenSizeFor turns the choice into a 2-D screen size. nummodes counts the
// filled entries, so valid mode numbers run from 0 to nummodes - 1.
vmode_t modelist[MAX_MODE_LIST];
int nummodes;
int vid_current_desktop;

void VID_InitModeList(const vid_request_t &req) {
    std::memset(modelist, 0, sizeof(modelist));
    vid_current_desktop = 0;
    vmode_t &m = modelist[0];
    m.type = MS_WINDOWED;
    // -width comes before the file's width, and 640 is the last resort. A missing height is three
    // quarters of the width, so a file width of 1024 gives 1024 x 768.
    m.width = req.have_width ? req.width : (req.have_file ? req.file_width : 640);
    m.height = req.have_height ? req.height : m.width * 3 / 4;
    m.modenum = 0;
    m.dib = 1;
    m.fullscreen = 0;
    m.bpp = 0;
    m.halfscreen = 0;
    std::snprintf(m.description, sizeof(m.description), "%dx%d", m.width, m.height);
    nummodes = 1;
}

static bool ModeListed(int width, int height, int bpp) {
    for (int i = 1; i < nummodes; i++)
        if (modelist[i].width == width && modelist[i].height == height && modelist[i].bpp == bpp)
            return true;
    return false;
}

bool VID_AddFullscreenMode(int width, int height, int bpp, bool noadjustaspect) {
    if (nummodes >= MAX_MODE_LIST) return false;
    int halfscreen = 0;
    // A mode more than twice as wide as it is high is stored at half width: 2560 x 1024 becomes
    // 1280 x 1024 with halfscreen set, while 1920 x 1080 stays. The duplicate check comes after
    // this, since the list holds halved widths.
    if (!noadjustaspect && width > height * 2) {
        width >>= 1;
        halfscreen = 1;
    }
    if (ModeListed(width, height, bpp)) return false;
    vmode_t &m = modelist[nummodes];
    m.type = MS_FULLDIB;
    m.width = width;
    m.height = height;
    m.modenum = 0;
    m.dib = 1;
    m.fullscreen = 1;
    m.bpp = bpp;
    m.halfscreen = halfscreen;
    std::snprintf(m.description, sizeof(m.description), "%dx%dx%d", width, height, bpp);
    nummodes++;
    return true;
}

int VID_ListFullscreenModes(const vid_display_mode_t *modes, int count, bool noadjustaspect,
                            bool (*listed)(int, int, int)) {
    const int before = nummodes;
    for (int i = 0; i < count; i++) {
        const vid_display_mode_t &d = modes[i];
        if (d.bpp < 15 || d.width > 10000 || d.height > 10000 || nummodes >= MAX_MODE_LIST)
            continue;
        if (!listed(d.width, d.height, d.bpp)) continue;
        VID_AddFullscreenMode(d.width, d.height, d.bpp, noadjustaspect);
    }
    static const int small_sizes[4][2] = {{320, 200}, {320, 240}, {400, 300}, {512, 384}};
    static const int small_bits[3] = {16, 32, 24};
    for (int b : small_bits)
        for (const auto &s : small_sizes)
            if (nummodes < MAX_MODE_LIST && listed(s[0], s[1], b))
                VID_AddFullscreenMode(s[0], s[1], b, true);
    return nummodes - before;
}

// The first match wins, so without match_height the order of the list decides which height is
// used.
static int FindMode(int width, int height, int bpp, bool match_height) {
    for (int i = 1; i < nummodes; i++)
        if (modelist[i].width == width && modelist[i].bpp == bpp &&
            (!match_height || modelist[i].height == height))
            return i;
    return -1;
}

vid_choice_t VID_ChooseMode(const vid_request_t &req, int desktop_width, int desktop_height) {
    vid_choice_t c;
    // Tested first, so a window can be had even when no full-screen mode exists; a depth of 0 in
    // the file outranks -mode and -current.
    if (req.window || (req.have_file && req.file_bpp == 0)) {
        c.windowed = true;
        c.mode = 0;
        return c;
    }
    if (nummodes <= 1) {
        c.error = "No RGB fullscreen modes available";
        return c;
    }
    if (req.have_mode) {
        c.mode = req.mode;
        return c;
    }
    if (req.current) {
        modelist[1].width = desktop_width;
        modelist[1].height = desktop_height;
        vid_current_desktop = 1;
        c.mode = 1;
        return c;
    }
    const int width = req.have_width ? req.width : (req.have_file ? req.file_width : 640);
    int bpp = 15;
    bool fallback = true;
    if (req.have_bpp) {
        bpp = req.bpp;
        fallback = false;
    } else if (req.have_file) {
        bpp = req.file_bpp;
        fallback = false;
    }
    const bool match_height = req.have_height;
    // -force adds the requested mode without asking the display; whether it can really be set
    // shows only when CreateFullscreen in vid.cpp tries it.
    if (req.force) {
        const int height = req.have_height ? req.height : width * 3 / 4;
        if (nummodes < MAX_MODE_LIST && !ModeListed(width, height, bpp)) {
            vmode_t &m = modelist[nummodes];
            std::memset(&m, 0, sizeof(m));
            m.type = MS_FULLDIB;
            m.width = width;
            m.height = height;
            m.dib = 1;
            m.fullscreen = 1;
            m.bpp = bpp;
            std::snprintf(m.description, sizeof(m.description), "%dx%dx%d", width, height, bpp);
            nummodes++;
        }
    }
    // With no depth from -bpp or the file, 15, 16, 32 and 24 bits are tried in that order: if
    // width 640 is listed only at 32 bits, the third pass finds it. A given depth gets a single
    // pass.
    for (;;) {
        c.mode = FindMode(width, req.height, bpp, match_height);
        if (c.mode >= 0 || !fallback) break;
        if (bpp == 15) bpp = 16;
        else if (bpp == 16) bpp = 32;
        else if (bpp == 32) bpp = 24;
        else break;
    }
    if (c.mode < 0) c.error = "Specified video mode not available";
    return c;
}

void VID_ScreenSizeFor(const vid_request_t &req, const vid_choice_t &choice, int *width,
                       int *height) {
    int w = 0;
    if (req.conwidth) {
        w = req.conwidth;
    } else if (!choice.windowed && !req.have_mode && !req.current && choice.mode > 0) {
        w = modelist[choice.mode].width;
    }
    // Rounds down to a multiple of 8: 1366 becomes 1360, and the height 1020. A window without
    // -conwidth starts from 0 and ends up as 320 x 240.
    w &= ~7;
    if (w < 320) w = 320;
    int h = req.conheight ? req.conheight : static_cast<int>(w * 0.75);
    if (h < 200) h = 200;
    *width = w;
    *height = h;
}

bool VID_ParseStartupFile(const char *text, int *width, int *bpp) {
    int w = 0, b = 0, used = 0;
    // %n stores how far the first number reached, so the second scan goes on from there. A missing
    // depth becomes 0, which asks for a window.
    if (std::sscanf(text, "%i%n", &w, &used) != 1) return false;
    if (std::sscanf(text + used, "%i", &b) != 1) b = 0;
    *width = w;
    *bpp = b;
    return true;
}

void VID_FormatStartupFile(char *out, int size, int width, int bpp) {
    std::snprintf(out, size, "%i\n%i\n// file generated by Korvo, do not modify", width, bpp);
}

// VID_ModeDescription formats into the first buffer and ExtDescription into the second; a returned
// text lasts only until its buffer is formatted again.
static char desc_buf[2][128];

const char *VID_ModeDescription(int mode) {
    if (mode < 0 || mode >= nummodes) return nullptr;
    if (vid_current_desktop && modelist[mode].type == MS_FULLDIB) {
        std::snprintf(desc_buf[0], sizeof(desc_buf[0]), "Desktop resolution (%dx%d)",
                      modelist[1].width, modelist[1].height);
        return desc_buf[0];
    }
    return modelist[mode].description;
}

static const char *ExtDescription(int mode, int current_modestate, bool own) {
    if (mode < 0 || mode >= nummodes) return nullptr;
    const vmode_t &m = modelist[mode];
    if (m.type == MS_FULLDIB) {
        if (vid_current_desktop && !own) return VID_ModeDescription(mode);
        std::snprintf(desc_buf[1], sizeof(desc_buf[1]), "%s fullscreen", m.description);
        return desc_buf[1];
    }
    if (current_modestate == MS_FULLDIB) return "windowed";
    std::snprintf(desc_buf[1], sizeof(desc_buf[1]), "%s windowed", m.description);
    return desc_buf[1];
}

const char *VID_ExtModeDescription(int mode, int current_modestate) {
    return ExtDescription(mode, current_modestate, false);
}

const char *VID_OwnExtModeDescription(int mode, int current_modestate) {
    return ExtDescription(mode, current_modestate, true);
}
