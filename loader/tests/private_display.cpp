/*
 * Starts, waits for and stops child processes for tests with fork and exec, among them an Xvfb
 * server. The server reports its display number through a pipe; the parent turns that into a name
 * and exports it as DISPLAY, so programs started afterwards inherit it. The destructor ends the
 * server through the same stop routine that tests can call for their own programs.
 */
#include "loader/tests/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace kolbix {

namespace {

// The pointers borrow the strings' storage, so the arguments must outlive the result; execvp needs
// the closing null.
std::vector<char*> argv(const std::vector<std::string>& arguments) {
    std::vector<char*> pointers;
    for (const std::string& argument : arguments)
        pointers.push_back(const_cast<char*>(argument.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

void silenceStderr() {
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0)
        ::dup2(null, 2);
}

}  // namespace

PrivateDisplay::~PrivateDisplay() {
    stopProgram(pid_);
}

bool PrivateDisplay::start() {
    int fds[2];
    if (::pipe(fds) != 0)
        return false;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        silenceStderr();
        std::string fd = std::to_string(fds[1]);
        std::vector<std::string> command = {"Xvfb", "-displayfd", fd,  "-nolisten",
                                            "tcp",  "-screen",    "0", "1280x1024x24"};
        ::execvp("Xvfb", argv(command).data());
        ::_exit(127);
    }
    ::close(fds[1]);
    // Reads up to the newline, so "99\n" gives ":99". If Xvfb cannot be executed, the pipe closes
    // and the number stays empty.
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 10000) == 1) {
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty())
        return false;
    name_ = ":" + number;
    ::setenv("DISPLAY", name_.c_str(), 1);
    return true;
}

int runProgram(const std::vector<std::string>& arguments) {
    pid_t pid = startProgram(arguments);
    if (pid < 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return -1;
    // A program that could not be executed shows up as 127, one killed by a signal as -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t startProgram(const std::vector<std::string>& arguments, int* stdoutPipe) {
    int fds[2] = {-1, -1};
    if (stdoutPipe && ::pipe(fds) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        if (stdoutPipe) {
            ::dup2(fds[1], 1);
            ::close(fds[0]);
            ::close(fds[1]);
        }
        ::execvp(arguments[0].c_str(), argv(arguments).data());
        ::_exit(127);
    }
    if (stdoutPipe) {
        ::close(fds[1]);
        *stdoutPipe = fds[0];
    }
    return pid;
}

bool hasEnded(pid_t pid, int* status) {
    int raw = 0;
    // WNOHANG gives 0 while the process runs; success reaps it, so the pid must not be used again.
    if (::waitpid(pid, &raw, WNOHANG) != pid)
        return false;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return true;
}

void stopProgram(pid_t pid) {
    // kill would treat 0 or -1 as a group of processes, not one child.
    if (pid <= 0)
        return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace kolbix
