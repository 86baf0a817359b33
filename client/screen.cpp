// The screen update: for now a cleared frame with the console (or the modal question,
// or the centre print and notify lines) drawn over it. The full composition of the
// view, status bar, menus and loading screens replaces this frame.
#include "client/screen.h"

#include <GL/gl.h>

#include "client/client.h"
#include "client/keys.h"
#include "core/console.h"
#include "renderer/draw.h"
#include "renderer/draw_text.h"
#include "renderer/vid.h"

int updates_disabled;
int refdef_dirty;
int console_forced_up;

static bool screen_ready;

void SCR_Init() { screen_ready = true; }

void SCR_UpdateScreen() {
    if (updates_disabled || !screen_ready || !Con_Initialized()) return;
    int x, y, w, h;
    GL_BeginRendering(&x, &y, &w, &h);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    GL_Set2D();
    console_forced_up = cls.state != ca_connected || cls.signon < SIGNONS;
    if (modal_message_active) {
        Draw_FadeScreen();
        SCR_DrawModalMessage();
    } else {
        SCR_UpdateCenterPrint();
        if (console_forced_up || key_dest == key_console) {
            Con_CheckResize();
            Con_DrawConsole(screen_height, true);
        }
        else
            Con_DrawNotify();
    }
    GL_EndRendering();
}

void SCR_EndLoadingPlaque() {}
