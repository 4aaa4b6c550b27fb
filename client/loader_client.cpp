#include "client/loader_client.h"

#include <ctime>

#include "base/log.h"
#include "base/retry_eintr.h"
#include "client/socket_calls.h"

namespace kolbix {

namespace {

using namespace socket_calls;

constexpr int MAX_WAIT_FAILURES = 12;

// A connect that a signal interrupted goes on in the kernel, and calling connect() again
// only answers EALREADY; its outcome is awaited as that of a non-blocking one.
bool finishInterruptedConnect(int fd) {
    SocketEvents events;
    if (retryEintr([&] { return waitForSocket(fd, true, -1, &events); }) < 0)
        return false;
    return events.ready && noPendingError(fd);
}

bool connectBlocking(int fd, uint16_t port) {
    switch (startLoopbackConnect(fd, port)) {
        case ConnectStart::Connected:
            return true;
        case ConnectStart::Pending:
            return finishInterruptedConnect(fd);
        case ConnectStart::Failed:
            break;
    }
    return false;
}

// Waits for a started connect. Writable alone does not prove success on Linux (a refused
// connect is writable too), so the socket's pending error decides.
bool awaitConnect(int fd, int waitMs, std::FILE* out) {
    SocketEvents events;
    int ready = waitForSocket(fd, true, waitMs, &events);
    if (ready <= 0)
        return false;
    if (!events.ready && !events.failed) {
        std::fputs("opps, select unknown result - this isn't supposed to happen!!\n", out);
        return false;
    }
    return noPendingError(fd) && events.ready;
}

bool connectBounded(int fd, uint16_t port, int waitMs, std::FILE* out) {
    if (!setNonBlocking(fd, true))
        return false;
    bool made = false;
    switch (startLoopbackConnect(fd, port)) {
        case ConnectStart::Connected:
            made = true;
            break;
        case ConnectStart::Pending:
            made = awaitConnect(fd, waitMs, out);
            break;
        case ConnectStart::Failed:
            break;
    }
    return setNonBlocking(fd, false) && made;
}

// A connection that did not lead to the loader is not used again.
bool takeIfLoader(LoaderClient* client, int fd) {
    ReceiveBuffer buffer(client->settings.receiveBufferSize);
    std::string banner;
    LoaderVersion version;
    if (read_line(fd, &buffer, &banner, client->settings.bannerLimit,
                  client->settings.bannerWaitMs) == 1 &&
        parse_banner(banner, &version)) {
        client->loader_socket = fd;
        client->buffer = std::move(buffer);
        client->loader_version = version;
        return true;
    }
    return false;
}

void logStatusRequestTime() {
    char when[64] = "";
    std::time_t now = std::time(nullptr);
    if (ctime_r(&now, when) == nullptr)
        when[0] = '\0';
    std::string text = when;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    logLine("send: status - at %s", text.c_str());
}

}  // namespace

LoaderClient::~LoaderClient() {
    if (loader_socket >= 0)
        closeSocket(loader_socket);
}

bool init_network() {
    return startNetwork();
}

ConnectResult connect_loader(LoaderClient* client) {
    const ClientSettings& settings = client->settings;
    for (uint16_t port : settings.ports) {
        int fd = openStream();
        if (fd < 0)
            return ConnectResult::NoSocket;
        bool connected;
        if (settings.boundedConnect) {
            connected = connectBounded(fd, port, settings.connectWaitMs, client->out);
        } else {
            logLine("trying port %d", port);
            connected = connectBlocking(fd, port);
        }
        if (!connected) {
            closeSocket(fd);
            if (settings.boundedConnect)
                return ConnectResult::NotFound;
            continue;
        }
        if (takeIfLoader(client, fd))
            return ConnectResult::Found;
        closeSocket(fd);
    }
    return ConnectResult::NotFound;
}

int read_line(int socket, ReceiveBuffer* buffer, std::string* text, size_t limit, int wait_ms) {
    int waitFailures = 0;
    for (;;) {
        if (buffer->takeLine(text, limit))
            return 1;
        if (buffer->full())
            return 0;
        SocketEvents events;
        int ready = waitForSocket(socket, false, wait_ms, &events);
        if (ready == 0)
            return 0;
        if (ready < 0) {
            if (++waitFailures >= MAX_WAIT_FAILURES)
                return 0;
            continue;
        }
        // The loader answers two request lines that came in one piece with two small replies;
        // with delayed acknowledgements here the second waits about 40 ms in its send queue.
        acknowledgeAtOnce(socket);
        const long count = receiveSome(socket, buffer->freeSpace(), buffer->freeCount());
        if (count <= 0)
            return 0;
        buffer->added(static_cast<size_t>(count));
    }
}

int read_line(LoaderClient* client, std::string* text, size_t limit, int wait_ms) {
    if (client->loader_socket < 0)
        return 0;
    return read_line(client->loader_socket, &client->buffer, text, limit, wait_ms);
}

bool send_text(LoaderClient* client, const std::string& text) {
    if (client->loader_socket < 0)
        return false;
    size_t sent = 0;
    while (sent < text.size()) {
        const long count = sendSome(client->loader_socket, text.data() + sent, text.size() - sent);
        if (count <= 0)
            return false;
        sent += static_cast<size_t>(count);
    }
    return true;
}

bool read_status(LoaderClient* client) {
    if (client->settings.tool == ClientTool::Reboot)
        logStatusRequestTime();
    // A failed send shows up as the missing report below.
    send_text(client, "status\n");
    std::string line;
    for (;;) {
        if (read_line(client, &line, client->settings.statusLineLimit,
                      client->settings.statusLineWaitMs) == 0) {
            return false;
        }
        if (line == "EOT")
            return true;
        apply_status_line(line, &client->loader_status);
    }
}

void shutdown_loader(LoaderClient* client) {
    if (client->loader_socket < 0)
        return;
    shutdownBoth(client->loader_socket);
    closeSocket(client->loader_socket);
    client->loader_socket = -1;
}

}  // namespace kolbix
