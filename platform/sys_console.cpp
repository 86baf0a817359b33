// The dedicated server's text console on standard input and output.
// On a terminal the input is read key by key without echo (we echo ourselves) and
// the terminal's settings are restored on every way out; from a pipe, plain lines.
#include "core/sys.h"
#include "platform/sys_platform.h"
#include "platform/sys_console.h"
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

bool console_open;
bool console_tty;
bool console_eof;
bool error_wait;
bool termios_saved;
termios saved_termios;

char line[256];
int line_len;  // wraps modulo 256

unsigned char pending[256];
int pending_pos, pending_len;

void RestoreTerminal() {
    if (termios_saved) tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
}

void RestoreOnSignal(int sig) {
    RestoreTerminal();
    signal(sig, SIG_DFL);
    raise(sig);
}

void Write(const char *text, size_t n) {
    while (n > 0) {
        ssize_t w = write(STDOUT_FILENO, text, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        text += w;
        n -= (size_t)w;
    }
}

void Echo(const char *text) {
    if (console_tty) Write(text, strlen(text));
}

}  // namespace

void Sys_ConsoleOpen() {
    console_open = true;
    console_tty = isatty(STDIN_FILENO);
    if (console_tty && tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
        termios raw = saved_termios;
        raw.c_lflag &= ~(tcflag_t)(ICANON | ECHO);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        termios_saved = true;
        atexit(RestoreTerminal);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE})
            signal(sig, RestoreOnSignal);
        tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    }
}

void Sys_ConsoleClose() {
    RestoreTerminal();
    termios_saved = false;
    console_open = false;
}

void Sys_ConsoleWrite(const char *text) { Write(text, strlen(text)); }

void Sys_ConsoleReset() {
    line_len = 0;
    pending_pos = pending_len = 0;
    console_eof = false;
}

bool Sys_ConsoleAtEnd() { return console_eof || !console_open; }

void Sys_SetErrorWait(bool on) { error_wait = on; }

char *Sys_ConsoleKey(int c, bool echo) {
    signed char ch = (signed char)c;
    if (ch == 8 || ch == 127) {  // backspace (terminals send DEL)
        if (echo) Echo("\b \b");
        if (line_len) line_len--;
        return nullptr;
    }
    if (ch == '\r' || ch == '\n') {
        if (echo) Echo("\r\n");
        if (line_len) {
            line[line_len] = 0;
            line_len = 0;
            return line;
        }
        if (error_wait) {
            line[0] = '\r';
            line[1] = 0;
            return line;
        }
        return nullptr;
    }
    if (ch >= 32) {
        if (echo) {
            char s[2] = {(char)ch, 0};
            Echo(s);
        }
        line[line_len] = ch;
        line_len = (line_len + 1) & 255;
    }
    return nullptr;
}

char *Sys_ConsoleInput() {
    if (!sys_dedicated || !console_open) return nullptr;
    for (;;) {
        while (pending_pos < pending_len) {
            char *done = Sys_ConsoleKey(pending[pending_pos++], console_tty);
            if (done) return done;
        }
        if (console_eof) return nullptr;
        pollfd pfd = {STDIN_FILENO, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0) return nullptr;
        ssize_t n = read(STDIN_FILENO, pending, sizeof pending);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) return nullptr;
            console_eof = true;
            return nullptr;
        }
        if (n == 0) {
            console_eof = true;
            if (line_len) {  // the input ended inside a line: that line is complete
                line[line_len] = 0;
                line_len = 0;
                return line;
            }
            return nullptr;
        }
        pending_pos = 0;
        pending_len = (int)n;
    }
}

bool Sys_ConsoleWaitInput(int milliseconds) {
    if (console_eof || pending_pos < pending_len) return true;
    pollfd pfd = {STDIN_FILENO, POLLIN, 0};
    return poll(&pfd, 1, milliseconds) > 0;
}

void Sys_Printf(const char *fmt, ...) {
    if (!sys_dedicated) return;
    char text[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    Write(text, strlen(text));
}
