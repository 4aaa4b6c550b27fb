// How long kolbix_post_compile takes with a loader running: the whole run (connect, comment,
// dir/file, status, auto:on) in process against a stand-in loader, and the real program as a
// build would run it. Prints figures; it is no test.
//
//   post_compile_bench [--runs N] [--program PATH] [--path DIR]
//
// DIR holds blink.hex for the real program's runs (default /tmp/build).
//
// The program runs against whatever answers on the remote-control ports: a stand-in is put on
// the first port when it is free, else (a real loader running there) that loader is timed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/remote_ports.h"
#include "client/tests/captured_output.h"
#include "client/tests/fake_loader.h"
#include "client/tests/run_program.h"
#include "post_compile/post_compile_run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
    double median = 0, p90 = 0, max = 0;
};

Figures summarise(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    Figures f;
    if (ms.empty())
        return f;
    f.median = ms[ms.size() / 2];
    f.p90 = ms[std::min(ms.size() - 1, ms.size() * 9 / 10)];
    f.max = ms.back();
    return f;
}

void report(const char* what, const std::vector<double>& ms, int failures) {
    Figures f = summarise(ms);
    std::printf("%-44s runs %4zu  median %7.3f ms  p90 %7.3f ms  max %7.3f ms  failed %d\n", what,
                ms.size(), f.median, f.p90, f.max, failures);
}

int boundToFirstRemotePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kolbix::REMOTE_PORTS[0]);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0)
        ::close(fd);
    return -1;
}

void benchInProcess(int runs, bool noDelay) {
    kolbix::testing::FakeLoader loader;
    loader.setNoDelay(noDelay);
    kolbix::PostCompileArguments arguments =
        kolbix::parse_arguments({"-file=blink", "-path=/tmp/build", "-tools=/opt/kolbix"});
    kolbix::ProgramControl programs = kolbix::systemProgramControl();
    std::vector<double> ms;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        kolbix::testing::CapturedOutput out;
        kolbix::ClientSettings settings = kolbix::postCompileToolSettings();
        settings.ports = {loader.port()};
        kolbix::LoaderClient client(settings, out.file());
        auto start = Clock::now();
        int status = kolbix::run_post_compile(arguments, &client, programs);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        failures += status != 0;
    }
    report(noDelay ? "run_post_compile, stand-in loader, TCP_NODELAY"
                   : "run_post_compile, stand-in loader",
           ms, failures);
}

void benchProgram(const std::string& program, const std::string& path, int runs) {
    std::unique_ptr<kolbix::testing::FakeLoader> standIn;
    int fd = boundToFirstRemotePort();
    if (fd >= 0)
        standIn =
            std::make_unique<kolbix::testing::FakeLoader>(kolbix::testing::FakeLoaderState{}, fd);
    std::vector<double> ms;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        kolbix::testing::ProgramResult result =
            kolbix::testing::runProgram(program, {"-file=blink", "-path=" + path});
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        failures += result.status != 0;
    }
    report(standIn ? "kolbix_post_compile, stand-in loader" : "kolbix_post_compile, running loader",
           ms, failures);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 200;
    std::string program;
    std::string path = "/tmp/build";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--program") == 0)
            program = argv[i + 1];
        if (std::strcmp(argv[i], "--path") == 0)
            path = argv[i + 1];
    }
    benchInProcess(runs, false);
    benchInProcess(runs, true);
    if (!program.empty())
        benchProgram(program, path, runs);
    return 0;
}
