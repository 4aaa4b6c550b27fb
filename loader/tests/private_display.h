#pragma once
// A private X server for one test: Xvfb picks a free display itself (-displayfd), so parallel
// tests never share one.
#include <sys/types.h>

#include <string>
#include <vector>

namespace kolbix {

class PrivateDisplay {
  public:
    PrivateDisplay() = default;
    ~PrivateDisplay();
    PrivateDisplay(const PrivateDisplay&) = delete;
    PrivateDisplay& operator=(const PrivateDisplay&) = delete;

    // Starts the server and sets DISPLAY; false when it did not come up within 10 s.
    bool start();
    const std::string& name() const { return name_; }

  private:
    pid_t pid_ = -1;
    std::string name_;
};

// Runs a program to its end and returns its exit status (-1 when it could not run).
int runProgram(const std::vector<std::string>& arguments);

// Starts a program without waiting; returns its pid, -1 on failure. `stdoutPipe`, when given,
// receives the read end of a pipe connected to the program's standard output.
pid_t startProgram(const std::vector<std::string>& arguments, int* stdoutPipe = nullptr);

// True when the process has ended, filling *status with its exit status (-1 for a signal).
bool hasEnded(pid_t pid, int* status);

void stopProgram(pid_t pid);

}  // namespace kolbix
