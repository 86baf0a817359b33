// Layout of the 2-D drawing: where text, centre prints and pictures land. Nothing here
// touches OpenGL, so every rule can be checked without a window.
#include <cstdint>
#include <cstring>

#include "renderer/draw.h"
#include "renderer/draw_text.h"

const char *Draw_VersionText() { return "VuoK 02:09:20 Oct 17 2002"; }

static int32_t ReadInt32(const unsigned char *p) {
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

bool Draw_CheckPicFile(const unsigned char *data, int size, int *width, int *height) {
    if (!data || size < 8) return false;
    const int32_t w = ReadInt32(data), h = ReadInt32(data + 4);
    if (w <= 0 || h <= 0) return false;
    if ((int64_t)w * h > (int64_t)size - 8) return false;
    *width = w;
    *height = h;
    return true;
}

void Draw_TranslatePlayerPixels(const unsigned char *pixels, int w, int h, const unsigned char *translation,
                                const unsigned int *palette, unsigned int out[64 * 64]) {
    for (int r = 0; r < 64; r++) {
        const unsigned char *row = pixels + (size_t)((r * h) >> 6) * w;
        for (int c = 0; c < 64; c++) {
            const unsigned char i = row[(c * w) >> 6];
            if (i == 255) {
                // bytes 255, 0, 0, 0: alpha 0
                out[r * 64 + c] = 0x000000ffu;
            } else {
                out[r * 64 + c] = palette[translation[i]];
            }
        }
    }
}

// ---- Strings ----

static float Clamp01(float v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

bool Draw_LayoutString(int x, int y, const char *text, int count, int size, bool alt, int screen_w,
                       std::vector<draw_glyph_t> &out) {
    if (y < -7 || !text) return true;
    float r = 1, g = 1, b = 1;
    const float a = 1;
    const bool limited = count > 0;
    const char *p = text;
    while (*p && (!limited || count > 0)) {
        if (p[0] == '&' && p[1] == 'f') {
            for (int k = 2; k <= 7; k++)
                if (!p[k]) return false;  // cut code: stop at once
            r = Clamp01((p[2] - '0') / 9.0f);
            g = Clamp01((p[3] - '0') / 9.0f);
            b = Clamp01((p[4] - '0') / 9.0f);
            p += 7;
            count -= 7;
            continue;
        }
        if (p[0] == '&' && p[1] == 'r') {
            if (!p[2] || !p[3]) return false;
            r = g = b = 1;
            p += 2;
            count -= 2;
            continue;
        }
        const int c = (unsigned char)*p;
        if (c != ' ') out.push_back({x, y, size, alt ? (c | 128) : c, r, g, b, a});
        x += size;
        if (x > screen_w - 16) y += size;
        p++;
        count--;
    }
    return true;
}

int Draw_ScaledCharSize(int size) { return 8 * (size / 5 > 1 ? size / 5 : 1); }

// ---- Centre print ----

void SCR_LayoutCenterPrint(const char *text, int lines, double elapsed, bool intermission, bool fade,
                           float printspeed, int screen_w, int screen_h, std::vector<draw_glyph_t> &out) {
    const char mode = text[0] == '/' ? text[1] : 0;
    const bool moded = mode && std::strchr("YDAHNOT", mode) != nullptr;
    int remaining = 9999;
    if (intermission || mode == 'T') remaining = (int)(printspeed * elapsed);
    if (remaining < 0) return;  // a clock behind the start shows nothing yet
    float alpha = 1;
    if (!intermission && fade) alpha = Clamp01(elapsed < 1 ? (float)elapsed : (float)(2 - elapsed));
    const int maxlen = mode == 'O' ? 4090 : 40;
    const int skip = !moded ? 0 : (mode == 'N' ? 4 : 2);

    int y = lines > 4 ? 48 : (int)(screen_h * 0.35);
    const char *start = text;
    for (;;) {
        int l = 0;
        while (l < maxlen && start[l] && start[l] != '\n') l++;
        const int x0 = (int)((unsigned)(screen_w - 8 * l) >> 1);
        int dx = 0, dy = 0;
        if (mode == 'N') {
            dx = l > 2 ? start[2] - '0' : 0;
            dy = l > 3 ? start[3] - '0' : 0;
        }
        const int m = screen_w / 8 - 16;
        for (int j = skip; j < l; j++) {
            const int i = j - skip;  // index among the characters drawn
            int cx, cy;
            switch (moded ? mode : 0) {
                case 'Y': cx = y; cy = x0 + 8 * j; break;
                case 'D': cx = 16 * i + 20; cy = y + (int)(screen_h * 0.4); break;
                case 'A':
                case 'H': cx = 8 * i + 20; cy = y + (int)(screen_h * 0.4); break;
                case 'N':
                    cx = 8 * i + (int)(screen_w * dx * 0.1);
                    cy = (int)(screen_h * dy * 0.1);
                    break;
                case 'O':
                    cx = m > 0 ? 8 * i - 8 * m * (i / m) + 4 : 4;
                    cy = (int)(screen_h * 0.4) + (m > 0 ? 12 * (i / m) : 0);
                    break;
                default: cx = x0 + 8 * j; cy = y; break;
            }
            const int c = (unsigned char)start[j];
            if (c != ' ' && cy >= -7) out.push_back({cx, cy, 8, c, 1, 1, 1, alpha});
            if (--remaining == -1) return;
        }
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) return;
        start++;
    }
}

void SCR_LayoutModalMessage(const char *text, int screen_w, int screen_h, std::vector<modal_line_t> &out) {
    int y = (int)(screen_h * 0.35);
    const char *start = text;
    for (;;) {
        int l = 0;
        while (l < 40 && start[l] && start[l] != '\n') l++;
        // An empty line only moves down (a count of 0 would mean the whole text).
        if (l > 0) out.push_back({(screen_w - 8 * l) / 2, y, (int)(start - text), l});
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) return;
        start++;
    }
}
