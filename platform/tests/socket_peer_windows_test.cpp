// The Windows peer check on real loopback connections under the system's own calls.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <gtest/gtest.h>

#include "platform/socket_peer.h"

namespace kolbix::platform {
namespace {

class Winsock : public ::testing::Test {
  protected:
    Winsock() {
        WSADATA data;
        EXPECT_EQ(::WSAStartup(MAKEWORD(2, 0), &data), 0);
        listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, 4), 0);
        int length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        listenAddress = address;
    }
    ~Winsock() override {
        for (SOCKET s : {client, accepted, listener}) {
            if (s != INVALID_SOCKET) {
                ::closesocket(s);
            }
        }
        ::WSACleanup();
    }

    void connectClient() {
        client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_EQ(
            ::connect(client, reinterpret_cast<sockaddr*>(&listenAddress), sizeof listenAddress),
            0);
        // Wine learns which process owns a connection only once that process has used the
        // socket itself; Windows knows it from the start.
        ASSERT_EQ(::send(client, "", 0, 0), 0);
        accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_NE(accepted, INVALID_SOCKET);
    }

    SOCKET listener = INVALID_SOCKET;
    SOCKET client = INVALID_SOCKET;
    SOCKET accepted = INVALID_SOCKET;
    sockaddr_in listenAddress{};
};

TEST_F(Winsock, APeerInThisProcessIsOurUsers) {
    connectClient();
    EXPECT_EQ(peerOwner(static_cast<std::intptr_t>(accepted)), PeerOwner::Ours);
    EXPECT_TRUE(peerIsSameUser(static_cast<std::intptr_t>(accepted)));
}

TEST_F(Winsock, SocketsWithoutAPeerHaveNoOwner) {
    SOCKET unconnected = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    for (SOCKET s : {listener, unconnected, INVALID_SOCKET}) {
        EXPECT_EQ(peerOwner(static_cast<std::intptr_t>(s)), PeerOwner::Unknown);
        EXPECT_FALSE(peerIsSameUser(static_cast<std::intptr_t>(s)));
    }
    ::closesocket(unconnected);
}

}  // namespace
}  // namespace kolbix::platform
