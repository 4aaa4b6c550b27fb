// The gateway's Windows loop in-process: boards faked by named pipes behind the device
// services (a message per report, an overlapped handle like a HID device's), and real Winsock
// clients on an ephemeral loopback port.
#include <winsock2.h>
// After winsock2.h, which must come first.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/gateway_clients.h"
#include "gateway/gateway_loop.h"
#include "gateway/gateway_state.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

// A vendor stream interface: usage page 0xFFC9, 32-byte input and output reports.
const std::vector<uint8_t> STREAM_DESCRIPTOR = {
    0x06, 0xC9, 0xFF, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08,
    0x95, 0x20, 0x09, 0x75, 0x81, 0x02, 0x95, 0x20, 0x09, 0x76, 0x91, 0x02, 0xC0};

// The seams carry handles as their 32-bit values.
int fdOf(HANDLE handle) {
    return HandleToLong(handle);
}
HANDLE handleOf(int fd) {
    return LongToHandle(fd);
}

// Waits for an overlapped transfer on handle; the bytes moved, or -1.
long finishTransfer(HANDLE handle, BOOL started, OVERLAPPED* transfer) {
    DWORD moved = 0;
    if (!started && ::GetLastError() != ERROR_IO_PENDING) {
        return -1;
    }
    return ::GetOverlappedResult(handle, transfer, &moved, TRUE) ? static_cast<long>(moved) : -1;
}

long transfer(HANDLE handle, bool write, void* bytes, size_t length) {
    OVERLAPPED pending{};
    pending.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    auto size = static_cast<DWORD>(length);
    BOOL started = write ? ::WriteFile(handle, bytes, size, nullptr, &pending)
                         : ::ReadFile(handle, bytes, size, nullptr, &pending);
    long moved = finishTransfer(handle, started, &pending);
    ::CloseHandle(pending.hEvent);
    return moved;
}

// One fake board: a message pipe whose server end is the board's, the client end the host's.
struct FakeBoard {
    platform::HidDeviceInfo info;
    HANDLE boardEnd = INVALID_HANDLE_VALUE;
    HANDLE hostEnd = INVALID_HANDLE_VALUE;
    bool attached = true;
};

class FakeBoards {
  public:
    FakeBoards() { installHooks(); }
    ~FakeBoards() {
        for (auto& board : boards_) {
            ::CloseHandle(board->boardEnd);
        }
    }

    FakeBoard* add(uint16_t productId) {
        auto board = std::make_unique<FakeBoard>();
        std::wstring name = L"\\\\.\\pipe\\kolbix-gateway-test-" +
                            std::to_wstring(::GetCurrentProcessId()) + L"-" +
                            std::to_wstring(boards_.size());
        board->boardEnd = ::CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
        board->hostEnd = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        DWORD mode = PIPE_READMODE_MESSAGE;
        EXPECT_TRUE(::SetNamedPipeHandleState(board->hostEnd, &mode, nullptr, nullptr));
        board->info.nodePath = "board" + std::to_string(boards_.size());
        board->info.vendorId = 0x16C0;
        board->info.productId = productId;
        board->info.descriptorReadable = true;
        board->info.reportDescriptor = STREAM_DESCRIPTOR;
        boards_.push_back(std::move(board));
        return boards_.back().get();
    }
    // The board goes: its end of the pipe closes, and the host's pending read fails.
    void unplug(FakeBoard* board) {
        board->attached = false;
        ::CloseHandle(board->boardEnd);
        board->boardEnd = INVALID_HANDLE_VALUE;
    }

    std::vector<std::string> opened;
    int closes = 0;
    kolbix::testing::FakeDevices fake;

  private:
    void installHooks() {
        fake.onEnumerate = [this](std::vector<platform::HidDeviceInfo>* devices) {
            for (auto& board : boards_) {
                if (board->attached) {
                    devices->push_back(board->info);
                }
            }
            return true;
        };
        fake.onOpen = [this](const platform::HidDeviceInfo& device, bool, int*) {
            opened.push_back(device.nodePath);
            return fdOf(byPath(device.nodePath)->hostEnd);
        };
        fake.onWrite = [](int fd, const uint8_t* report, size_t length) -> ssize_t {
            return transfer(handleOf(fd), true, const_cast<uint8_t*>(report), length);
        };
        fake.onPresent = [this](int fd) {
            for (auto& board : boards_) {
                if (fdOf(board->hostEnd) == fd) {
                    return board->attached;
                }
            }
            return false;
        };
        fake.onClose = [this](int fd) {
            ++closes;
            ::CloseHandle(handleOf(fd));
        };
    }

    FakeBoard* byPath(const std::string& path) {
        for (auto& board : boards_) {
            if (board->info.nodePath == path) {
                return board.get();
            }
        }
        return nullptr;
    }

    std::vector<std::unique_ptr<FakeBoard>> boards_;
};

std::string reportOf(const std::string& data) {
    return std::string(1, '\0') + data;
}

class GatewayServiceWindows : public ::testing::Test {
  protected:
    GatewayServiceWindows() : state(*devices.fake.devices().hid) {
        WSADATA data;
        EXPECT_EQ(::WSAStartup(MAKEWORD(2, 0), &data), 0);
        SOCKET listener = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listener, SOMAXCONN), 0);
        int length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        state.listenSocket = static_cast<SocketId>(listener);
    }
    ~GatewayServiceWindows() override {
        while (state.clientList.head() != nullptr) {
            closeClient(state, state.clientList.head());
        }
        for (SOCKET client : clients) {
            ::closesocket(client);
        }
        ::closesocket(static_cast<SOCKET>(state.listenSocket));
        state.loopParts.reset();  // its pending read ends before the board's handle closes
    }

    // Runs passes until done() holds; false when it does not within a few seconds.
    bool pumpUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            runGatewayPass(state, 10);
        }
        return true;
    }
    void pumpIdle(int passes = 5) {
        for (int i = 0; i < passes; ++i) {
            runGatewayPass(state, 2);
        }
    }

    // Connects, waits until the gateway has taken the client and reads its banner.
    SOCKET connectClient() {
        SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Wine knows the owner of a connection only once its process has used the socket;
        // the gateway looks when it accepts, in the next pass.
        ::send(client, "", 0, 0);
        u_long nonBlocking = 1;
        ::ioctlsocket(client, FIONBIO, &nonBlocking);
        clients.push_back(client);
        size_t before = state.clientList.size();
        EXPECT_TRUE(pumpUntil([&] { return state.clientList.size() > before; }));
        EXPECT_EQ(receive(client, 14), "kolbix_gateway");
        return client;
    }

    std::string receive(SOCKET client, size_t count) {
        std::string got;
        pumpUntil([&] {
            char buffer[4096];
            int n = ::recv(client, buffer, static_cast<int>(count - got.size()), 0);
            if (n > 0) {
                got.append(buffer, static_cast<size_t>(n));
            }
            return got.size() >= count;
        });
        return got;
    }

    static void clientSends(SOCKET client, const std::string& bytes) {
        ASSERT_EQ(::send(client, bytes.data(), static_cast<int>(bytes.size()), 0),
                  static_cast<int>(bytes.size()));
    }
    static void boardSends(FakeBoard* board, std::string report) {
        ASSERT_EQ(transfer(board->boardEnd, true, report.data(), report.size()),
                  static_cast<long>(report.size()));
    }
    // The output reports the board has been sent so far.
    static std::vector<std::string> reportsAt(FakeBoard* board) {
        std::vector<std::string> reports;
        DWORD waiting = 0;
        while (::PeekNamedPipe(board->boardEnd, nullptr, 0, nullptr, nullptr, &waiting) &&
               waiting > 0) {
            std::string report(waiting, '\0');
            long n = transfer(board->boardEnd, false, report.data(), report.size());
            if (n <= 0) {
                break;
            }
            reports.push_back(report.substr(0, static_cast<size_t>(n)));
        }
        return reports;
    }
    std::vector<std::string> reportsUntil(FakeBoard* board, size_t count) {
        std::vector<std::string> reports;
        pumpUntil([&] {
            for (const std::string& r : reportsAt(board)) {
                reports.push_back(r);
            }
            return reports.size() >= count;
        });
        return reports;
    }

    FakeBoards devices;
    GatewayState state;
    sockaddr_in address{};
    std::vector<SOCKET> clients;
};

TEST_F(GatewayServiceWindows, ClientsWaitWithoutABoardAndGetItsBytesOnceOneArrives) {
    SOCKET first = connectClient();
    SOCKET second = connectClient();
    clientSends(first, "dropped while no board is there");
    pumpIdle();
    EXPECT_EQ(state.clientList.size(), 2u);

    FakeBoard* board = devices.add(0x0486);
    state.rescanNeeded = true;  // what a device notification does
    ASSERT_TRUE(pumpUntil([&] { return state.device.node.isOpen(); }));
    EXPECT_TRUE(reportsAt(board).empty()) << "nothing sent before the board came is kept";
    boardSends(board, std::string("\0he\0llo", 7));
    EXPECT_EQ(receive(first, 5), "hello");
    EXPECT_EQ(receive(second, 5), "hello");
}

TEST_F(GatewayServiceWindows, EachClientChunkBecomesItsOwnReportsWithoutZeros) {
    FakeBoard* board = devices.add(0x0488);
    SOCKET client = connectClient();
    std::string forty;
    for (int i = 0; i < 40; ++i) {
        forty += std::string(1, '\0') + static_cast<char>('A' + i % 26);
    }
    clientSends(client, forty);
    std::vector<std::string> reports = reportsUntil(board, 2);
    std::string data;
    for (size_t i = 1; i < forty.size(); i += 2) {
        data += forty[i];
    }
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], reportOf(data.substr(0, 32)));
    EXPECT_EQ(reports[1], reportOf(data.substr(32) + std::string(24, '\0')));
}

// The Windows loop waits on one event for every socket, so no limit of the wait (64 handles)
// leaves a client out.
TEST_F(GatewayServiceWindows, MoreClientsThanOneWaitCanHoldAreAllServed) {
    FakeBoard* board = devices.add(0x0482);
    std::vector<SOCKET> many;
    // A few more than fit; Wine's TCP table costs every accept a look at each connection.
    for (int i = 0; i < 66; ++i) {
        many.push_back(connectClient());
    }
    boardSends(board, reportOf("all"));
    for (SOCKET client : many) {
        EXPECT_EQ(receive(client, 3), "all");
    }
    for (SOCKET client : many) {
        clientSends(client, "m");
    }
    EXPECT_EQ(reportsUntil(board, many.size()).size(), many.size());
}

TEST_F(GatewayServiceWindows, ABoardThatLeavesIsClosedAtTheNextNotificationAndAnotherTaken) {
    FakeBoard* first = devices.add(0x0485);
    FakeBoard* second = devices.add(0x0486);
    SOCKET client = connectClient();
    EXPECT_EQ(devices.opened, (std::vector<std::string>{first->info.nodePath}));

    devices.unplug(first);
    ASSERT_TRUE(pumpUntil([&] { return !state.device.reading; })) << "the failed read stops it";
    EXPECT_EQ(devices.closes, 0) << "closed only by the scan a notification asks for";

    state.rescanNeeded = true;
    pumpIdle();
    EXPECT_EQ(devices.closes, 1);
    EXPECT_EQ(devices.opened,
              (std::vector<std::string>{first->info.nodePath, second->info.nodePath}));
    boardSends(second, reportOf("second"));
    EXPECT_EQ(receive(client, 6), "second");
    EXPECT_EQ(state.clientList.size(), 1u) << "clients outlive boards";
}

TEST_F(GatewayServiceWindows, AClientThatLeavesIsForgotten) {
    FakeBoard* board = devices.add(0x0484);
    SOCKET leaving = connectClient();
    SOCKET staying = connectClient();
    ::closesocket(leaving);
    clients.erase(clients.begin());
    ASSERT_TRUE(pumpUntil([&] { return state.clientList.size() == 1; }));
    boardSends(board, reportOf("still"));
    EXPECT_EQ(receive(staying, 5), "still");
}

}  // namespace
}  // namespace kolbix
