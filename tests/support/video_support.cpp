/*
 * Runs the engine as a child process in a throwaway copy of the game folder and works with its
 * window from outside. The pieces fit together in this order: MakeGameCopy, StartEngine,
 * FindWindow, AskWindowToClose, then WaitEngine for the exit code and RemoveTree for the folder.
 * WaitEngine is what reaps the child, killing it first when the time is up. X requests go through
 * one shared table of functions, loaded from libX11 at run time.
 */
#include "support/video_support.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace video_test {

// Gives "" when the folder cannot be made or the copy fails, so callers need to check before using
// it as a base folder.
std::string MakeGameCopy() {
    char tmpl[] = "/tmp/miradore_video_XXXXXX";
    const char *dir = mkdtemp(tmpl);
    if (!dir) return "";
    const std::string cmd =
        std::string("cp -r '") + MIRADORE_GAME_ROOT + "/zv1' '" + dir + "/zv1'";
    if (std::system(cmd.c_str()) != 0) return "";
    // What earlier runs in the build's folder may have left behind.
    const std::string base = std::string(dir) + "/zv1/";
    for (const char *f : {"scripts/startup.txt", "kconsole.log", "config.cfg"})
        std::remove((base + f).c_str());
    return dir;
}

// The prefix check keeps rm -rf away from an empty string or a folder made elsewhere. It has to
// match the template in MakeGameCopy; if only one changes, the copies stay behind.
void RemoveTree(const std::string &dir) {
    if (dir.rfind("/tmp/miradore_video_", 0) == 0) std::system(("rm -rf '" + dir + "'").c_str());
}

// Returns right after the fork, without knowing whether the engine came up. A failed start shows
// later in WaitEngine: 126 when the folder could not be entered, 127 when the binary could not be
// run, and -1 at once when the fork itself failed.
Engine StartEngine(const std::string &dir, const std::vector<std::string> &args,
                   const std::vector<std::string> &env) {
    Engine e;
    e.dir = dir;
    e.err_path = dir + "/stderr.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        // The child leaves with _exit so that it does not run the test process's exit handlers or
        // flush its copied stdio buffers.
        if (chdir(dir.c_str()) != 0) _exit(126);
        const int fd = open(e.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        const int out = open((dir + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) dup2(out, 1);
        // Reads from standard input then see end of file at once instead of waiting on the test's
        // terminal.
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, 0);
        for (const std::string &kv : env) {
            // putenv keeps the pointer it is given, hence the copy; it needs no free, since execv
            // replaces the whole process.
            if (kv.find('=') == std::string::npos) unsetenv(kv.c_str());
            else putenv(strdup(kv.c_str()));
        }
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(MIRADORE_BIN));
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(MIRADORE_BIN, argv.data());
        _exit(127);
    }
    e.pid = pid;
    return e;
}

// Polls every 20 ms against a steady clock, which changes of the system time do not disturb. Once
// the child is reaped pid becomes -1, so a second call returns -1 and cannot signal another
// process that got the same number.
int WaitEngine(Engine &e, double seconds) {
    if (e.pid <= 0) return -1;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(e.pid, &status, WNOHANG);
        if (r == e.pid) break;
        if (std::chrono::steady_clock::now() > end) {
            kill(e.pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends soon; it keeps the child from
            // staying behind as a zombie.
            waitpid(e.pid, &status, 0);
            e.pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    e.pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

int Shell(const std::string &command) {
    const int r = std::system(command.c_str());
    return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// The title lands in a regular expression inside single quotes, so characters such as a dot or a
// bracket act as pattern signs. The search runs at least once, even with 0 seconds.
unsigned long FindWindow(const std::string &title, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        const std::string cmd = "xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        unsigned long id = 0;
        if (p) {
            // With no match xdotool prints nothing, the scan fails and id 0 leads to another try.
            // With several matches the first id printed is taken.
            if (std::fscanf(p, "%lu", &id) != 1) id = 0;
            pclose(p);
        }
        if (id) return id;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (std::chrono::steady_clock::now() < end);
    return 0;
}

namespace {

// The pointers may be used only after Load has returned true, which it does when the library
// opened and each symbol was found. The library is opened once and stays open; later calls just
// look the symbols up again.
struct X11 {
    void *lib = nullptr;
    Display *(*OpenDisplay)(const char *);
    int (*CloseDisplay)(Display *);
    Atom (*InternAtom)(Display *, const char *, Bool);
    Status (*SendEvent)(Display *, Window, Bool, long, XEvent *);
    int (*SetWindowBackground)(Display *, Window, unsigned long);
    int (*ClearWindow)(Display *, Window);
    int (*Flush)(Display *);
    bool Load() {
        if (!lib) lib = dlopen("libX11.so.6", RTLD_NOW);
        if (!lib) return false;
        OpenDisplay = reinterpret_cast<decltype(OpenDisplay)>(dlsym(lib, "XOpenDisplay"));
        CloseDisplay = reinterpret_cast<decltype(CloseDisplay)>(dlsym(lib, "XCloseDisplay"));
        InternAtom = reinterpret_cast<decltype(InternAtom)>(dlsym(lib, "XInternAtom"));
        SendEvent = reinterpret_cast<decltype(SendEvent)>(dlsym(lib, "XSendEvent"));
        SetWindowBackground =
            reinterpret_cast<decltype(SetWindowBackground)>(dlsym(lib, "XSetWindowBackground"));
        ClearWindow = reinterpret_cast<decltype(ClearWindow)>(dlsym(lib, "XClearWindow"));
        Flush = reinterpret_cast<decltype(Flush)>(dlsym(lib, "XFlush"));
        return OpenDisplay && CloseDisplay && InternAtom && SendEvent && SetWindowBackground &&
               ClearWindow && Flush;
    }
};

X11 x11;

}  // namespace

bool PaintRootWhite() {
    if (!x11.Load()) return false;
    Display *d = x11.OpenDisplay(nullptr);
    if (!d) return false;
    const Window root = RootWindow(d, DefaultScreen(d));
    x11.SetWindowBackground(d, root, WhitePixel(d, DefaultScreen(d)));
    // Setting the background does not repaint what is already shown; the clear fills the window
    // with it.
    x11.ClearWindow(d, root);
    // Xlib buffers requests, and this connection is not closed here, so without the flush they
    // could stay unsent.
    x11.Flush(d);
    // Kept open: the server resets the root window when its last client leaves.
    return true;
}

bool AskWindowToClose(unsigned long window) {
    if (!x11.Load()) return false;
    Display *d = x11.OpenDisplay(nullptr);
    if (!d) return false;
    XEvent ev;
    std::memset(&ev, 0, sizeof(ev));
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = x11.InternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 means the data is read as the longs of data.l: first the protocol asked for, then
    // a timestamp.
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(x11.InternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window. A non-zero
    // status says it was sent, not that the window has closed.
    const Status ok = x11.SendEvent(d, window, False, NoEventMask, &ev);
    x11.Flush(d);
    x11.CloseDisplay(d);
    return ok != 0;
}

// Tests pred at least once, and once more after the deadline, so a condition that came true during
// the last sleep still counts. State reaches pred through arg, as a plain function pointer cannot
// carry captures.
bool WaitFor(double seconds, bool (*pred)(const void *), const void *arg) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    do {
        if (pred(arg)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return pred(arg);
}

}  // namespace video_test
