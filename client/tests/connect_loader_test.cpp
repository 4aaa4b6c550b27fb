#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "client/loader_client.h"
#include "client/tests/fake_server.h"

namespace kolbix {
namespace {

using testing::FakeConnection;
using testing::FakeServer;
using testing::RefusingPort;

testing::Conversation sends(std::string bytes, int pauseMs = 0) {
    return [bytes, pauseMs](FakeConnection& c) {
        if (pauseMs > 0)
            c.pause(pauseMs);
        c.send(bytes);
        std::string line;
        while (c.readLine(&line, 1000)) {
        }
    };
}

ClientSettings withPorts(ClientSettings settings, std::vector<uint16_t> ports) {
    settings.ports = std::move(ports);
    return settings;
}

TEST(ConnectLoader, BothFormsFindALoaderOnTheFirstPortWithOneConnection) {
    for (ClientSettings settings : {rebootToolSettings(), postCompileToolSettings()}) {
        FakeServer loader(sends("Kolbix Loader 1.24\r\n"));
        RefusingPort unused;
        LoaderClient client(withPorts(settings, {loader.port(), unused.port()}));
        ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
        EXPECT_GE(client.loader_socket, 0);
        EXPECT_EQ(client.loader_version.major, 1);
        EXPECT_EQ(client.loader_version.minor, 24);
        EXPECT_EQ(loader.acceptedCount(), 1);
    }
}

TEST(ConnectLoader, OnlyTheRebootFormLooksPastAPortThatRefuses) {
    RefusingPort refusing;
    FakeServer loader(sends("Kolbix Loader 1.24\r\n"));
    std::vector<uint16_t> ports = {refusing.port(), loader.port()};

    LoaderClient reboot(withPorts(rebootToolSettings(), ports));
    EXPECT_EQ(connect_loader(&reboot), ConnectResult::Found);

    LoaderClient postCompile(withPorts(postCompileToolSettings(), ports));
    EXPECT_EQ(connect_loader(&postCompile), ConnectResult::NotFound);
    EXPECT_EQ(postCompile.loader_socket, -1);
    EXPECT_EQ(loader.acceptedCount(), 1);  // the reboot tool's connection only
}

TEST(ConnectLoader, BothFormsPassOverAPeerThatIsNoLoader) {
    struct Case {
        const char* name;
        std::string bytes;
        int pauseMs;
    };
    const Case cases[] = {
        {"silent", "", 0},
        {"banner after 300 ms", "Kolbix Loader 1.24\r\n", 300},
        {"another program", "SSH-2.0-something\r\n", 0},
        {"no version", "Kolbix Loader x.y\r\n", 0},
    };
    for (const Case& c : cases) {
        for (ClientSettings settings : {rebootToolSettings(), postCompileToolSettings()}) {
            FakeServer stranger(sends(c.bytes, c.pauseMs));
            FakeServer loader(sends("Kolbix Loader 1.30\r\n"));
            LoaderClient client(withPorts(settings, {stranger.port(), loader.port()}));
            ASSERT_EQ(connect_loader(&client), ConnectResult::Found) << c.name;
            EXPECT_EQ(client.loader_version.minor, 30) << c.name;
            EXPECT_EQ(stranger.acceptedCount(), 1) << c.name;
        }
    }
}

TEST(ConnectLoader, ReportsNotFoundWhenNothingAnswersAsALoader) {
    FakeServer late(sends("Kolbix Loader 1.24\r\n", 300));
    RefusingPort refusing;
    LoaderClient client(withPorts(rebootToolSettings(), {late.port(), refusing.port()}));
    EXPECT_EQ(connect_loader(&client), ConnectResult::NotFound);
    EXPECT_EQ(client.loader_socket, -1);
}

TEST(ConnectLoader, KeepsBytesThatFollowTheBannerForTheNextRead) {
    FakeServer loader(sends("Kolbix Loader 1.24\r\nOk\r\n"));
    LoaderClient client(withPorts(rebootToolSettings(), {loader.port()}));
    ASSERT_EQ(connect_loader(&client), ConnectResult::Found);
    std::string line;
    EXPECT_EQ(read_line(&client, &line, 256, 200), 1);
    EXPECT_EQ(line, "Ok");
}

TEST(ConnectLoader, RebootFormLogsEachPortItTries) {
    std::vector<std::string> lines;
    bindLog([&](const std::string& line) { lines.push_back(line); });
    RefusingPort refusing;
    FakeServer loader(sends("Kolbix Loader 1.24\r\n"));
    LoaderClient client(withPorts(rebootToolSettings(), {refusing.port(), loader.port()}));
    connect_loader(&client);
    LoaderClient quiet(withPorts(postCompileToolSettings(), {loader.port()}));
    connect_loader(&quiet);
    bindLog(nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"trying port " + std::to_string(refusing.port()),
                                               "trying port " + std::to_string(loader.port())}));
}

}  // namespace
}  // namespace kolbix
