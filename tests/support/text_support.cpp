#include "support/text_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"

namespace fs = std::filesystem;

namespace text_test {

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "miradore-text-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
    path = buf.data();
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
}

void WriteFile(const std::string &path, const std::string &data) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(data.data(), (std::streamsize)data.size());
    if (!f) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

bool FileExists(const std::string &path) { return fs::exists(path); }

namespace {
bool core_started;
std::vector<std::string> core_args;
std::vector<const char *> core_argv;
std::string core_basedir;
}  // namespace

bool StartCore(const std::string &basedir, const std::vector<std::string> &args, bool developer) {
    if (core_started) return false;
    core_started = true;
    core_args = {""};
    core_args.insert(core_args.end(), args.begin(), args.end());
    for (auto &a : core_args) core_argv.push_back(a.data());
    core_argv.push_back(nullptr);
    COM_InitArgv((int)core_args.size(), core_argv.data());

    sys_dedicated = 1;
    core_basedir = basedir;
    host_parms.basedir = core_basedir.c_str();
    host_parms.cachedir = nullptr;
    const int size = 32 * 1024 * 1024;
    host_parms.memsize = size;
    host_parms.membase = malloc(size);
    Memory_Init(host_parms.membase, size);
    if (developer) {
        Cvar_RegisterVariable(&::developer);
        Cvar_Set("developer", "1");
    }
    Cbuf_Init();
    Cmd_Init();
    Cmd_AddCommand("path", COM_Path_f);
    COM_InitFilesystem();
    Con_Init();
    return true;
}

void BeginCapture() {
    fflush(stdout);
    testing::internal::CaptureStdout();
}

std::string EndCapture() {
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream s(text);
    while (std::getline(s, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::string WithoutFileLines(const std::string &text) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string::npos ? text.size() : end + 1;
        std::string line = text.substr(pos, end - pos);
        if (line.rfind("FindFile: ", 0) != 0 && line.rfind("PackFile: ", 0) != 0) out += line;
        pos = end;
    }
    return out;
}

bool HasLine(const std::string &text, const std::string &line) {
    for (const auto &l : Lines(text))
        if (l == line) return true;
    return false;
}

namespace {
void ReadAvailable(int fd, std::string &out, bool &open) {
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0)
        out.append(buf, (size_t)n);
    else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        open = false;
}
}  // namespace

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

RunResult RunEngine(const std::string &dir, const std::vector<std::string> &args, const std::string &input,
                    int timeout_seconds) {
    RunResult r;
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return r;
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("MIRADORE_NONINTERACTIVE", "1", 1);
        unsetenv("DISPLAY");
        std::vector<char *> argv;
        std::string bin = MIRADORE_BIN;
        argv.push_back(bin.data());
        std::vector<std::string> copy = args;
        for (auto &a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
        close(in[1]);
        in[1] = -1;
    }
    bool out_open = true, err_open = true;
    const double start = Now();
    while (out_open || err_open) {
        const double now = Now();
        if (now - start > timeout_seconds) {
            r.timed_out = true;
            kill(pid, SIGKILL);
            break;
        }
        pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out[0], POLLIN, 0};
        if (err_open) fds[n++] = {err[0], POLLIN, 0};
        int inslot = -1;
        if (in[1] != -1) {
            inslot = n;
            fds[n++] = {in[1], POLLOUT, 0};
        }
        if (poll(fds, (nfds_t)n, 20) <= 0) continue;
        for (int i = 0; i < n; i++) {
            if (!fds[i].revents) continue;
            if (i == inslot) {
                ssize_t w = write(in[1], input.data() + written, input.size() - written);
                if (w > 0) written += (size_t)w;
                if (w < 0 || written == input.size()) {
                    close(in[1]);
                    in[1] = -1;
                }
            } else if (fds[i].fd == out[0]) {
                ReadAvailable(out[0], r.out, out_open);
            } else {
                ReadAvailable(err[0], r.err, err_open);
            }
        }
    }
    if (in[1] != -1) close(in[1]);
    close(out[0]);
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!r.timed_out && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    return r;
}

void MakeGameFolder(const std::string &dir, const std::string &korvo_rc) {
    // An empty WAD2: magic, no lumps, the table right behind the header.
    std::string wad("WAD2\0\0\0\0\x0c\0\0\0", 12);
    WriteFile(dir + "/zv1/gfx.wad", wad);
    WriteFile(dir + "/zv1/korvo.rc", korvo_rc);
}

}  // namespace text_test
