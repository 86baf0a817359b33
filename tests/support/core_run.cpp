/*
 * Runs the engine or a shell command as a child process and collects what it prints, and builds
 * throwaway game folders for it to run in. An engine run goes through three pipes: input is
 * written and closed first, then both outputs are drained together until they end or time runs
 * out, and last the child is reaped.
 */
#include "core_run.h"
#include <chrono>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

RunResult RunEngine(const std::string &dir, const std::vector<std::string> &args, const std::string &input,
                    double timeout, const std::vector<std::string> &extra_env) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) throw std::runtime_error("pipe");
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // The child must drop its copy of in[1] too, or its standard input would never reach end
        // of file.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("MIRADORE_NONINTERACTIVE", "1", 1);
        for (auto &e : extra_env) {
            if (!e.empty() && e[0] == '-')
                unsetenv(e.c_str() + 1);
            else
                putenv(strdup(e.c_str()));
        }
        std::vector<char *> argv;
        argv.push_back((char *)MIRADORE_BIN);
        for (auto &a : args) argv.push_back((char *)a.c_str());
        argv.push_back(nullptr);
        execv(MIRADORE_BIN, argv.data());
        _exit(127);
    }
    // With the write ends still open here, reads of the output would never return 0 and each run
    // would last until the timeout.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Writing to a child that has already exited must not kill the test process. Set after the
    // fork, because an ignored signal would stay ignored across execv.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty()) {
        ssize_t w = write(in[1], input.data(), input.size());
        (void)w;
    }
    close(in[1]);

    RunResult r;
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (elapsed > timeout) {
            kill(pid, SIGKILL);
            r.timed_out = true;
            break;
        }
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        // The 50 ms limit brings the loop back to the timeout check even when the child is silent.
        poll(fds, 2, 50);
        char buf[4096];
        for (int i = 0; i < 2; i++) {
            bool &open = i == 0 ? out_open : err_open;
            if (!open) continue;
            // Both pipes are tried whatever poll reported; an empty one gives -1 without blocking
            // and stays open, and only 0 closes it.
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0)
                (i == 0 ? r.out : r.err).append(buf, (size_t)n);
            else if (n == 0)
                open = false;
        }
    }
    close(out[0]);
    close(err[0]);
    int status = 0;
    // Also reaps a child that was just killed, so no zombie is left.
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!r.timed_out && WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    return r;
}

ShellResult RunShell(const std::string &command) {
    ShellResult r;
    FILE *p = popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    const int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

TempFolder::TempFolder() {
    char tmpl[] = "/tmp/miradore_test_XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    path = tmpl;
}

TempFolder::~TempFolder() {
    std::string cmd = "rm -rf '" + path + "'";
    int rc = std::system(cmd.c_str());
    (void)rc;
}

void TempFolder::Write(const std::string &relative, const std::string &bytes) const {
    std::string full = path + "/" + relative;
    // Starts past the folder's own slash: "a/b/c.txt" makes a, then a/b. A folder that already
    // exists just makes mkdir fail, which is ignored.
    for (size_t i = path.size() + 1; (i = full.find('/', i)) != std::string::npos; i++)
        mkdir(full.substr(0, i).c_str(), 0777);
    FILE *f = fopen(full.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + full);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool TempFolder::Exists(const std::string &relative) const {
    struct stat st;
    return stat((path + "/" + relative).c_str(), &st) == 0;
}

void MakeMinimalGame(const TempFolder &folder, const std::string &korvo_rc) {
    // The explicit length 12 keeps the zero bytes, which would otherwise end the string after
    // "WAD2".
    folder.Write("zv1/gfx.wad", std::string("WAD2\0\0\0\0\x0c\0\0\0", 12));
    folder.Write("zv1/korvo.rc", korvo_rc);
}
