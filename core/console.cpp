// Console: output, the text ring with word wrap, notify lines, logs and dumps.
//
// The ring holds totallines lines of linewidth characters; the current line grows without
// bound and its row is current modulo totallines. Empty positions hold blanks; a character
// with bit 7 set is drawn from the alternate half of the character set.
#include "core/console.h"

#include "core/cmd.h"
#include "core/common.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "renderer/vid.h"
#include "client/client.h"
#include "client/keys.h"
#include "client/screen.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Formats text, sends it to the system console and an optional log, and lays it out in a ring of
// rows that the drawing code reads through the accessors. Con_Printf hands its text to Con_Print,
// which wraps words and opens rows through Con_Linefeed, stamping them with the time so that fresh
// ones can appear as notify lines. Con_Resize cuts the same fixed buffer into rows of a new width.
// Con_Init has to allocate that buffer before the first resize, and until it has finished
// Con_Printf leaves the ring alone.
char *con_text;
int con_current;
// Column of the next character; 0 means that the next character handled first opens a new row.
int con_x;
int con_backscroll;
int con_linewidth = -1;
int con_totallines;
double con_times[NUM_CON_TIMES];
// Set by '\r': the next character reuses the current row instead of opening another.
bool con_cr;
bool con_initialized;
bool con_debuglog;
FILE *con_debugfile;

cvar_t con_notifytime = {"con_notifytime", (char *)"3", 0, 0, 0, nullptr, 0, nullptr};

// Maps a line number to its row. The remainder of a negative number is negative in C++, so it is
// shifted up: with 840 rows, line -1 gives row 839. Without rows it returns 0 rather than dividing
// by zero.
int Row(int line) {
    if (con_totallines <= 0) return 0;
    int r = line % con_totallines;
    return r < 0 ? r + con_totallines : r;
}

// The talk sound of texts that begin with byte 1 comes with the sound module.
void Con_TalkSound() {}

// Before Con_Init has set con_debuglog the command line is asked directly, so early messages are
// logged too once the game directory is known.
bool LogWanted() { return con_debuglog || (com_gamedir[0] && COM_CheckParm("-condebug")); }

// Opens and closes the file for each message, so no handle stays open between calls. Failures are
// silent, since reporting one through Con_Printf would lead back here.
void AppendLog(const char *text) {
    char path[sizeof com_gamedir + 32];
    int n = snprintf(path, sizeof path, "%s/kconsole.log", com_gamedir);
    if (n < 0 || (size_t)n >= sizeof path) return;
    FILE *f = fopen(path, "a");
    if (!f) return;
    fputs(text, f);
    fclose(f);
}

void Con_ToggleConsole_f() {
    if (key_dest != key_console) {
        key_dest = key_console;
    } else if (cls.state == ca_connected) {
        key_dest = key_game;
        // Ends the edit line after its first character and puts the cursor right behind it,
        // dropping whatever was typed.
        edit_history[edit_line_index & 31][1] = 0;
        edit_cursor = 1;
    } else {
        // Here the main menu opens; it comes with the menu module.
    }
    SCR_EndLoadingPlaque();
    Con_ClearNotify();
}
void Con_MessageMode_f() {
    key_dest = key_message;
    chat_to_team = 0;
}
void Con_MessageMode2_f() {
    key_dest = key_message;
    chat_to_team = 1;
}
void Con_MessageMode3_f() {
    key_dest = key_fastcmd;
    chat_to_team = 1;
}

}  // namespace

bool Con_Initialized() { return con_initialized; }
int Con_CurrentLine() { return con_current; }
int Con_LineWidth() { return con_linewidth; }
int Con_TotalLines() { return con_totallines; }
int Con_Column() { return con_x; }
int Con_BackScroll() { return con_backscroll; }
void Con_SetBackScroll(int lines) { con_backscroll = lines < 0 ? 0 : lines; }
const char *Con_LineText(int line) { return con_text + Row(line) * con_linewidth; }
double Con_NotifyTime(int line) {
    int slot = line % NUM_CON_TIMES;
    return con_times[slot < 0 ? slot + NUM_CON_TIMES : slot];
}

void Con_ClearNotify() {
    for (double &t : con_times) t = 0;
}

// Blanks the text but keeps the current line and column, so output goes on where it was.
void Con_Clear_f() {
    if (con_text) memset(con_text, ' ', CON_TEXTSIZE);
}

void Con_CheckResize() { Con_Resize(Con_VideoWidth()); }

void Con_Resize(int video_width) {
    // Characters are 8 pixels wide and two columns are left free: 640 pixels give 78 characters,
    // and 65535 / 78 gives 840 rows.
    int width = video_width / 8 - 2;
    if (width == con_linewidth) return;

    // Widths below 24 would leave no column at all (16 / 8 - 2 is 0), so a fixed width of 78 is
    // used. This is also the path for a dedicated server, whose video width is 0.
    if (video_width < 24) {
        con_linewidth = 78;
        con_totallines = CON_TEXTSIZE / con_linewidth;
        memset(con_text, ' ', CON_TEXTSIZE);
    } else {
        int oldwidth = con_linewidth;
        int oldtotallines = con_totallines;
        con_linewidth = width;
        con_totallines = CON_TEXTSIZE / con_linewidth;

        int numlines = oldtotallines < con_totallines ? oldtotallines : con_totallines;
        int numchars = oldwidth < con_linewidth ? oldwidth : con_linewidth;
        // On the first call there is no old layout; copying nothing also avoids the remainder by
        // zero below.
        if (oldwidth <= 0 || oldtotallines <= 0) numlines = 0;

        // Old and new rows overlap in the same buffer, so the copy has to come from a snapshot.
        std::vector<char> old(con_text, con_text + CON_TEXTSIZE);
        memset(con_text, ' ', CON_TEXTSIZE);
        for (int i = 0; i < numlines; i++) {
            // Walks back from the newest line and fills the new ring from its last row upwards.
            // Lines longer than the new width are cut, not wrapped again.
            int oldrow = (con_current - i) % oldtotallines;
            if (oldrow < 0) oldrow += oldtotallines;
            memcpy(con_text + (con_totallines - 1 - i) * con_linewidth, old.data() + oldrow * oldwidth,
                   (size_t)numchars);
        }
        // The lines are about to be renumbered, so the stored times would belong to the wrong
        // ones.
        Con_ClearNotify();
    }
    con_backscroll = 0;
    con_current = con_totallines - 1;
}

void Con_Init() {
    if (COM_CheckParm("-condebug")) {
        con_debuglog = true;
        char path[sizeof com_gamedir + 32];
        snprintf(path, sizeof path, "%s/miradore.debug.log", com_gamedir);
        con_debugfile = fopen(path, "w");
    }

    con_text = (char *)Hunk_AllocName(CON_TEXTSIZE, "context");
    memset(con_text, ' ', CON_TEXTSIZE);
    // A width that no usable layout has, so that Con_Resize does not return early and leave the
    // ring without rows.
    con_linewidth = -1;
    Con_CheckResize();

    Con_Printf("Console initialized.\n");

    Cvar_RegisterVariable(&con_notifytime);
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f);
    Cmd_AddCommand("messagemode", Con_MessageMode_f);
    Cmd_AddCommand("messagemode2", Con_MessageMode2_f);
    Cmd_AddCommand("messagemode3", Con_MessageMode3_f);
    Cmd_AddCommand("clear", Con_Clear_f);
    Cmd_AddCommand("condump", Con_Dump_f);
    // Set last, so the message printed above reaches the system console and the log but not the
    // ring.
    con_initialized = true;
}

void Con_CloseDebugLog() {
    if (con_debugfile) fclose(con_debugfile);
    con_debugfile = nullptr;
}

void Con_Linefeed() {
    // A view that is scrolled back moves one line further back, so it stays on the same text while
    // new lines arrive.
    if (con_backscroll) con_backscroll++;
    con_x = 0;
    con_current++;
    memset(con_text + Row(con_current) * con_linewidth, ' ', (size_t)con_linewidth);
}

// Places text in the ring one character at a time. A line break just resets con_x; the new row is
// opened when the next character arrives, so a final '\n' leaves no empty row behind, while
// "a\n\nb" does leave one between the two letters.
void Con_Print(const char *txt) {
    if (!con_text || con_linewidth <= 0) return;
    int mask = 0;
    if (txt[0] == 1) {
        mask = 128;
        Con_TalkSound();
        txt++;
    } else if (txt[0] == 2) {
        mask = 128;
        txt++;
    }

    while (char c = *txt) {
        // A word shorter than a line that does not fit in the rest of this one moves
        // whole to the next line.
        int l;
        // Compared as signed, characters from 128 up are negative and end a word just as blanks
        // and the terminator do.
        for (l = 0; l < con_linewidth; l++)
            if ((signed char)txt[l] <= ' ') break;
        // At width 78 and column 75, a word of 5 would end at 80, so it starts a new row; from
        // column 73 it fits exactly.
        if (l != con_linewidth && con_x + l > con_linewidth) con_x = 0;

        txt++;
        if (con_cr) {
            // Stepping back cancels the increment in Con_Linefeed, which then blanks the same row
            // for the text that replaces it.
            con_current--;
            con_cr = false;
        }
        if (!con_x) {
            Con_Linefeed();
            if (con_current >= 0) con_times[con_current % NUM_CON_TIMES] = realtime;
        }

        switch (c) {
        case '\n':
            con_x = 0;
            break;
        case '\r':
            con_x = 0;
            con_cr = true;
            break;
        default:
            con_text[Row(con_current) * con_linewidth + con_x] = (char)(c | mask);
            con_x++;
            if (con_x >= con_linewidth) con_x = 0;
            break;
        }
    }
}

void Con_Printf(const char *fmt, ...) {
    // Longer messages are cut to fit this buffer.
    char msg[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);

    // The system console formats into a smaller buffer: hand it the text in pieces.
    size_t len = strlen(msg);
    for (size_t ofs = 0; ofs < len; ofs += 1000) Sys_Printf("%.1000s", msg + ofs);

    if (LogWanted()) AppendLog(msg);

    if (!con_initialized || sys_dedicated) return;
    Con_Print(msg);
}

void Con_DPrintf(const char *fmt, ...) {
    if (!developer.value) return;
    char msg[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // The text is already formatted; passing it through "%s" keeps percent signs in it from being
    // read as formats.
    Con_Printf("%s", msg);
}

void Con_SafePrintf(const char *fmt, ...) {
    char msg[16384];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    // The earlier state is put back afterwards rather than simply enabling updates, so a caller
    // that already holds them off is not disturbed.
    int saved = Con_HoldScreenUpdates();
    Con_Printf("%s", msg);
    Con_RestoreScreenUpdates(saved);
}

void Con_Dump_f() {
    char name[sizeof com_gamedir + 32];
    snprintf(name, sizeof name, "%s/condump.txt", com_gamedir);
    COM_CreatePath(name);
    FILE *f = fopen(name, "w");
    if (!f) {
        Con_Printf("ERROR: couldn't open file.\n");
        return;
    }

    auto blank = [](const char *line) {
        for (int x = 0; x < con_linewidth; x++)
            if (line[x] != ' ') return false;
        return true;
    };
    // The oldest line still in the ring. Blank lines at the start are skipped, but later ones are
    // written as empty lines.
    int l = con_current - con_totallines + 1;
    while (l <= con_current && blank(Con_LineText(l))) l++;

    std::string out;
    for (; l <= con_current; l++) {
        const char *line = Con_LineText(l);
        int len = con_linewidth;
        while (len > 0 && line[len - 1] == ' ') len--;
        out.assign(line, (size_t)len);
        // Drops the bit that selects the alternate characters, leaving plain text in the file.
        for (char &ch : out) ch = (char)(ch & 0x7f);
        out += '\n';
        fwrite(out.data(), 1, out.size(), f);
    }
    fclose(f);
    Con_Printf("Dumped console text to %s.\n", name);
}

void Con_BuildInputLine(const char *edit_line, int cursor, bool insert, bool blink_on, int linewidth, char *out) {
    if (linewidth <= 0) {
        out[0] = 0;
        return;
    }
    if (cursor < 0) cursor = 0;
    // Pad to the line width too: a console wider than the edit line must not show
    // characters from beyond it.
    size_t n = 256;
    if ((size_t)linewidth > n) n = (size_t)linewidth;
    // The cursor position must exist in the text, and the window copied below ends right at it
    // once the line scrolls.
    if ((size_t)cursor + 1 > n) n = (size_t)cursor + 1;
    std::string text(edit_line, strnlen(edit_line, n));
    text.resize(n, ' ');
    if (blink_on) text[(size_t)cursor] = (char)(insert ? 141 : 11);
    // With a width of 78 and the cursor at 80 the window starts at 3, which puts the cursor in the
    // last column, 77.
    size_t start = cursor >= linewidth ? (size_t)(cursor - linewidth + 1) : 0;
    memcpy(out, text.data() + start, (size_t)linewidth);
    out[linewidth] = 0;
}

int Con_VideoWidth() { return sys_dedicated ? 0 : screen_width; }

int Con_HoldScreenUpdates() {
    int saved = updates_disabled;
    updates_disabled = 1;
    return saved;
}

void Con_RestoreScreenUpdates(int saved) { updates_disabled = saved; }
