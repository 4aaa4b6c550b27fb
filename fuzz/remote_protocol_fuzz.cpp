// The loader's side of the remote control: whatever local clients send, in whatever pieces and
// however slowly they read, every complete line gets exactly one well-formed reply, in order,
// and neither the line buffer nor the replies kept back grow past their bounds.
//
// Input: byte 0 picks the size of each connection's kernel send window (32 bytes to 64 KiB: how
// much of the replies the socket takes before the client reads), then a stream of steps:
//   0x00-0xEF  a segment of (byte + 1) bytes that the current client sends
//   0xF0       an operation starts or ends (the loader is busy or idle); the image must not
//              change while it runs, and a file named meanwhile is taken when it ends
//   0xF1       the current client reads what has reached it
//   0xF2 H L B the current client sends (H * 256 + L) bytes B in one go (overlong lines)
//   0xF3       the next connection becomes the current one
//   0xF4       the current client goes away and a new one connects in its place
//   0xF5       the server's wait timer: waiting connections go on where they can
// At the end the loader is made idle and every client reads until nothing is left.
// fuzz/remote_protocol_seeds.py writes the seed corpus.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "base/settings_store.h"
#include "loader/core/file_commands.h"
#include "loader/core/loader_state.h"
#include "loader/core/remote_commands.h"
#include "loader/core/remote_connection.h"
#include "loader/core/remote_file.h"
#include "loader/core/remote_lines.h"
#include "loader/core/remote_peer.h"
#include "loader/core/testing/recording_ui.h"
#include "platform/devices.h"

namespace {

using namespace kolbix;

constexpr size_t CONNECTIONS = 3;
// A status report naming a directory and a file of the longest lines a connection takes.
constexpr size_t LONGEST_REPLY = 2 * REMOTE_LINE_LIMIT + 256;
// Relative to the working folder, so that seeds can name it on any machine.
constexpr const char* FILES_DIR = "remote_protocol_files";

void require(bool condition, const char* what) {
    if (condition)
        return;
    std::fprintf(stderr, "remote_protocol: %s\n", what);
    __builtin_trap();
}

void writeFixture(const std::string& name, const char* text) {
    const std::string path = std::string(FILES_DIR) + "/" + name;
    const std::string scratch = path + "." + std::to_string(::getpid());
    if (FILE* file = std::fopen(scratch.c_str(), "w")) {
        std::fputs(text, file);
        std::fclose(file);
        std::rename(scratch.c_str(), path.c_str());
    }
}

// Bytes taken from the front and added at the back. Dropping from the front of a plain string
// would move the rest each time: the fuzzer's time would go into its own bookkeeping.
class ByteQueue {
  public:
    void append(const char* bytes, size_t count) { bytes_.append(bytes, count); }
    void append(size_t count, char byte) { bytes_.append(count, byte); }
    const char* data() const { return bytes_.data() + at_; }
    size_t size() const { return bytes_.size() - at_; }
    bool empty() const { return size() == 0; }
    void drop(size_t count) {
        at_ += count;
        if (at_ == bytes_.size() || at_ > 65536) {
            bytes_.erase(0, at_);
            at_ = 0;
        }
    }

  private:
    std::string bytes_;
    size_t at_ = 0;
};

// The client's end of one connection and the kernel's send window in between: the server
// writes what fits, keeps the rest back as the socket layer does, and the client reads.
class FakeSocket final : public RemotePeer {
  public:
    explicit FakeSocket(size_t window) : window_(window) {}

    void send(const std::string& bytes) override {
        if (!unsent_.empty()) {
            unsent_.append(bytes.data(), bytes.size());
        } else {
            const size_t taken = std::min(bytes.size(), window_ - inWindow_.size());
            inWindow_.append(bytes, 0, taken);
            delivered_ += taken;
            unsent_.append(bytes.data() + taken, bytes.size() - taken);
        }
        require(unsent_.size() <= LONGEST_REPLY, "replies kept back grow without bound");
    }
    bool canTakeReply() const override { return unsent_.empty(); }

    // Moves what the window now takes of the replies kept back; true when none is left.
    bool flush() {
        const size_t taken = std::min(unsent_.size(), window_ - inWindow_.size());
        inWindow_.append(unsent_.data(), taken);
        delivered_ += taken;
        unsent_.drop(taken);
        return unsent_.empty();
    }
    // What the client reads, valid until the window is next written; it is empty again then.
    std::string_view clientReads() {
        read_.swap(inWindow_);
        inWindow_.clear();
        return read_;
    }
    bool idle() const { return unsent_.empty() && inWindow_.empty(); }
    // All bytes that ever entered the window: it grows whenever the socket takes a reply.
    size_t delivered() const { return delivered_; }

  private:
    size_t window_;
    std::string inWindow_;
    std::string read_;  // kept so that its room serves the next read
    ByteQueue unsent_;
    size_t delivered_ = 0;
};

enum class Reply { Ok, FileSet, DirFirst, AutoOff, AutoOn, Status, Unknown };

// Follows the bytes a client sends and notes, for each line it completes, which replies the
// protocol allows. A connection's pending directory depends on its own lines alone.
class LineTracker {
  public:
    void feed(const char* bytes, size_t count) {
        const char* end = bytes + count;
        while (bytes < end) {
            const void* feed = std::memchr(bytes, '\n', static_cast<size_t>(end - bytes));
            const char* lineEnd = feed ? static_cast<const char*>(feed) : end;
            addToLine(bytes, static_cast<size_t>(lineEnd - bytes));
            if (!feed)
                break;
            endLine();
            bytes = lineEnd + 1;
        }
    }
    // `count` bytes `byte` at once: a flood of line feeds is that many empty lines.
    void feedRun(size_t count, char byte) {
        if (byte != '\n') {
            const std::string head(std::min<size_t>(count, 8), byte);
            addToLine(head.data(), head.size());
            length_ += count - head.size();
            return;
        }
        for (size_t i = 0; i < count; ++i)
            endLine();
    }
    std::deque<Reply> expected;

  private:
    bool starts(const char* word) const { return words_.rfind(word, 0) == 0; }

    // Only the first bytes before a zero decide what a line is.
    void addToLine(const char* bytes, size_t count) {
        length_ += count;
        if (zeroSeen_ || words_.size() >= 8)
            return;
        const size_t take = std::min(count, 8 - words_.size());
        const void* zero = std::memchr(bytes, '\0', take);
        words_.append(bytes, zero ? static_cast<const char*>(zero) - bytes : take);
        zeroSeen_ = zero != nullptr;
    }
    void endLine() {
        expected.push_back(classify());
        length_ = 0;
        words_.clear();
        zeroSeen_ = false;
    }

    // Lines are matched up to their first zero byte; one that cannot fit the buffer with its
    // line feed is dropped and answered as unknown.
    Reply classify() {
        if (length_ >= REMOTE_LINE_LIMIT)
            return Reply::Unknown;
        if (starts("dir:")) {
            pendingDir_ = true;
            return Reply::Ok;
        }
        if (starts("file:")) {
            const bool had = pendingDir_;
            pendingDir_ = false;
            return had ? Reply::FileSet : Reply::DirFirst;
        }
        if (starts("comment:"))
            return Reply::Ok;
        if (starts("auto:off"))
            return Reply::AutoOff;
        if (starts("auto:on"))
            return Reply::AutoOn;
        if (starts("status"))
            return Reply::Status;
        return Reply::Unknown;
    }

    size_t length_ = 0;
    std::string words_;
    bool zeroSeen_ = false;
    bool pendingDir_ = false;
};

// The status report's lines after "dir:" and "file:", by their fixed starts; a number must
// follow each, and nothing else.
bool isNumberLine(const std::string& line, const char* key, bool binary) {
    const size_t keyLength = std::strlen(key);
    if (line.compare(0, keyLength, key) != 0 || line.size() == keyLength)
        return false;
    const std::string digits = line.substr(keyLength);
    if (binary)
        return digits == "0" || digits == "1";
    return digits.find_first_not_of("0123456789") == std::string::npos;
}

// Reads the replies from what a client received and checks each against what its line allows.
class ReplyChecker {
  public:
    void take(std::string_view bytes, std::deque<Reply>& expected) {
        received_ += bytes;
        size_t at = 0;
        if (!bannerSeen_) {
            const size_t length = std::strlen(REMOTE_BANNER);
            if (received_.size() < length)
                return;
            require(received_.compare(0, length, REMOTE_BANNER) == 0, "no banner first");
            at = length;
            bannerSeen_ = true;
        }
        while (at < received_.size()) {
            require(!expected.empty(), "a reply without a request line");
            const size_t used = oneReply(std::string_view(received_).substr(at), expected.front());
            if (used == 0)
                break;  // the rest of this reply has not arrived yet
            at += used;
            expected.pop_front();
        }
        received_.erase(0, at);
    }
    bool empty() const { return received_.empty(); }

  private:
    // Length of the complete reply at the front of `rest`, 0 while it is incomplete.
    size_t oneReply(std::string_view rest, Reply allowed) {
        if (allowed == Reply::Status)
            return statusReport(rest);
        const Allowed texts = repliesFor(allowed);
        for (size_t i = 0; i < texts.count; ++i) {
            const std::string_view text = texts.texts[i];
            const size_t have = std::min(text.size(), rest.size());
            if (rest.substr(0, have) != text.substr(0, have))
                continue;
            return have == text.size() ? have : 0;
        }
        require(false, "a reply the request line does not allow");
        return 0;
    }

    struct Allowed {
        const char* texts[3];
        size_t count;
    };
    static Allowed repliesFor(Reply allowed) {
        switch (allowed) {
            case Reply::Ok:
                return {{REPLY_OK}, 1};
            case Reply::FileSet:
                return {{REPLY_OK, REPLY_OK_FILE_UNREADABLE}, 2};
            case Reply::DirFirst:
                return {{REPLY_DIR_MUST_PRECEDE_FILE}, 1};
            case Reply::AutoOff:
                return {{REPLY_OK, REPLY_NOT_IDLE}, 2};
            case Reply::AutoOn:
                return {{REPLY_OK, REPLY_NOT_IDLE, REPLY_FILE_NOT_READABLE}, 3};
            case Reply::Unknown:
            case Reply::Status:
                break;
        }
        return {{REPLY_UNKNOWN_COMMAND}, 1};
    }

    // The report is checked once its ten lines are there; until then only its line feeds are
    // counted, so that a long report read in small pieces is not scanned again each time.
    size_t statusReport(std::string_view rest) {
        const size_t head = std::min<size_t>(4, rest.size());
        require(rest.substr(0, head) == std::string_view("dir:").substr(0, head),
                "a reply other than the status report to \"status\"");
        while (feeds_ < 10) {
            const size_t feed = rest.find('\n', scanned_);
            if (feed == std::string_view::npos) {
                scanned_ = rest.size();
                return 0;
            }
            ++feeds_;
            scanned_ = feed + 1;
        }
        const size_t length = scanned_;
        feeds_ = 0;
        scanned_ = 0;
        checkStatusLines(rest.substr(0, length));
        return length;
    }

    static void checkStatusLines(std::string_view report) {
        static const struct {
            const char* key;
            bool binary;
        } numbers[] = {{"readable:", true},      {"auto:", true},           {"online:", true},
                       {"online_count:", false}, {"offline_count:", false}, {"state:", false},
                       {"code_size:", false}};
        std::vector<std::string> lines;
        for (size_t start = 0, feed; (feed = report.find('\n', start)) != std::string::npos;
             start = feed + 1)
            lines.emplace_back(report.substr(start, feed - start));
        require(lines[0].rfind("dir:", 0) == 0 && lines[1].rfind("file:", 0) == 0,
                "a status report that does not begin with dir: and file:");
        for (size_t i = 0; i < 7; ++i)
            require(isNumberLine(lines[2 + i], numbers[i].key, numbers[i].binary),
                    "a malformed number line in the status report");
        require(lines[9] == "EOT", "a status report without EOT as its tenth line");
    }

    std::string received_;  // what the client has read and not yet matched to its line
    bool bannerSeen_ = false;
    size_t feeds_ = 0;    // line feeds of the unfinished status report at the front
    size_t scanned_ = 0;  // how far it has been searched
};

// One client, its connection record on the loader's side and the bytes between them.
// A record taken over from an earlier connection, as an allocator would hand out the same
// memory again: the bytes after lineLength are whatever that connection left there.
RemoteConnection& reused(RemoteConnection& record) {
    record.lineStart = 0;
    record.lineLength = 0;
    record.lineBuffer[0] = '\0';
    record.pendingDir.reset();
    record.skippingLongLine = false;
    return record;
}

struct Link {
    Link(RemoteConnection& record, size_t window) : connection(&reused(record)), peer(window) {
        peer.send(REMOTE_BANNER);
    }
    RemoteConnection* connection;
    FakeSocket peer;
    LineTracker lines;
    ReplyChecker replies;
    ByteQueue unread;  // sent by the client, not read by the loader yet
    RemoteProgress progress = RemoteProgress::Drained;
};

// The loader's state lives across inputs (it holds half a megabyte of image); each input
// starts it afresh as a loader that has just started without a file.
struct Loader {
    Loader() : state(settings, platform::linuxDevices()) {}
    void restart() {
        settings.values = {{"code_size", "64512"}};
        state.operationState = OpIdle;
        state.autoMode = false;
        state.onlineCount = 0;
        state.offlineCount = 0;
        state.file = LoadedFile{};  // the image is emptied by the next file read
        state.pendingFile.reset();
    }
    MemorySettingsStore settings;
    LoaderState state;
    // The image as the running operation found it.
    std::unique_ptr<FirmwareImage> imageAtStart = std::make_unique<FirmwareImage>();
    // Zero-filling 16 KiB per connection and input would take most of the fuzzer's time.
    RemoteConnection records[CONNECTIONS];
};

Loader& loader() {
    static auto* instance = new Loader;
    return *instance;
}

class Session {
  public:
    Session(Loader& loader, size_t window)
        : window_(window), loader_(loader), state_(loader.state) {
        for (size_t i = 0; i < CONNECTIONS; ++i)
            links_.push_back(std::make_unique<Link>(loader_.records[i], window_));
    }

    void clientSends(const char* bytes, size_t count) {
        Link& link = *links_[current_];
        link.lines.feed(bytes, count);
        link.unread.append(bytes, count);
        readAndServe(link);
    }
    void clientFloods(size_t count, char byte) {
        Link& link = *links_[current_];
        link.lines.feedRun(count, byte);
        link.unread.append(count, byte);
        readAndServe(link);
    }
    void toggleOperation() {
        if (busy()) {
            endOperation();
        } else {
            *loader_.imageAtStart = *state_.image;
            state_.operationState = OpProgram;
        }
    }
    void clientReads() { clientReads(*links_[current_]); }
    void nextConnection() { current_ = (current_ + 1) % links_.size(); }
    void reconnect() {
        links_[current_] = std::make_unique<Link>(loader_.records[current_], window_);
    }
    void waitTimer() {
        for (auto& link : links_)
            resume(*link);
    }

    // The loader goes idle and every client reads until all its lines are answered. However
    // many rounds a small send window needs, each one moves something; a round that moves
    // nothing while bytes are still unread or replies owed is a stall, caught by the checks.
    void finish() {
        if (busy())
            endOperation();
        while (!allSettled() && settlingRound()) {
        }
        for (auto& link : links_) {
            clientReads(*link);
            require(link->unread.empty(), "received bytes never read by the loader");
            require(link->progress == RemoteProgress::Drained, "a connection still waits");
            require(link->lines.expected.empty(), "a complete line without its reply");
            require(link->replies.empty(), "an unfinished reply");
            require(link->peer.idle(), "replies kept back after the client read everything");
        }
    }

  private:
    bool busy() const { return state_.operationState != OpIdle; }

    void endOperation() {
        const FirmwareImage& before = *loader_.imageAtStart;
        const FirmwareImage& now = *state_.image;
        require(std::memcmp(before.data, now.data, sizeof now.data) == 0 &&
                    std::memcmp(before.present, now.present, sizeof now.present) == 0,
                "the image changed while an operation ran");
        state_.operationState = OpIdle;
        applyPendingFile(state_, ui_);
    }
    bool allSettled() const {
        for (const auto& link : links_) {
            if (link->progress != RemoteProgress::Drained || !link->unread.empty() ||
                !link->peer.idle())
                return false;
        }
        return true;
    }

    // What the socket layer does on input: read as much as the line buffer has room for and
    // serve the complete lines, for as long as the connection is not waiting.
    void readAndServe(Link& link) {
        while (!link.unread.empty() && link.progress == RemoteProgress::Drained) {
            const size_t count = std::min(receiveRoom(*link.connection), link.unread.size());
            require(count > 0, "a drained connection with no room to read");
            std::memcpy(receiveSpace(*link.connection), link.unread.data(), count);
            link.unread.drop(count);
            bytesReceived(*link.connection, count);
            serve(link);
        }
    }

    void serve(Link& link) {
        link.progress = serveRemoteLines(state_, ui_, *link.connection, link.peer);
        const RemoteConnection& connection = *link.connection;
        require(connection.lineLength <= REMOTE_LINE_LIMIT, "line buffer overrun");
        require(connection.lineStart <= connection.lineLength, "handled bytes past the end");
        require(connection.lineBuffer[connection.lineLength] == '\0', "no zero after the bytes");
        if (link.progress == RemoteProgress::WaitingForPeer)
            require(!link.peer.canTakeReply(), "waiting for a client that can take replies");
    }

    void resume(Link& link) {
        if (link.progress == RemoteProgress::Drained)
            return;
        if (!link.peer.flush())
            return;
        serve(link);
        readAndServe(link);
    }

    // Every client reads and every waiting connection goes on; true when any bytes moved.
    bool settlingRound() {
        bool moved = false;
        for (auto& link : links_) {
            const size_t unread = link->unread.size();
            const size_t delivered = link->peer.delivered();
            moved |= clientReads(*link) > 0;
            resume(*link);
            moved |= link->unread.size() != unread || link->peer.delivered() != delivered;
        }
        return moved;
    }

    size_t clientReads(Link& link) {
        const std::string_view bytes = link.peer.clientReads();
        link.replies.take(bytes, link.lines.expected);
        return bytes.size();
    }

    size_t window_;
    Loader& loader_;
    LoaderState& state_;
    RecordingUi ui_;
    std::vector<std::unique_ptr<Link>> links_;
    size_t current_ = 0;
};

void runSteps(Session& session, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const uint8_t step = data[at++];
        if (step < 0xF0) {
            const size_t count = std::min<size_t>(step + 1u, size - at);
            session.clientSends(reinterpret_cast<const char*>(data + at), count);
            at += count;
            continue;
        }
        switch (step) {
            case 0xF0:
                session.toggleOperation();
                break;
            case 0xF1:
                session.clientReads();
                break;
            case 0xF2:
                if (size - at < 3)
                    return;
                session.clientFloods(data[at] * 256u + data[at + 1],
                                     static_cast<char>(data[at + 2]));
                at += 3;
                break;
            case 0xF3:
                session.nextConnection();
                break;
            case 0xF4:
                session.reconnect();
                break;
            case 0xF5:
                session.waitTimer();
                break;
            default:
                break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::mkdir(FILES_DIR, 0755);
    writeFixture("blink.hex",
                 ":100000000C945C000C946E000C946E000C946E00CA\n"
                 ":00000001FF\n");
    writeFixture("broken.hex", ":10000000garbage\n");
    // The log formats every request line; the lines themselves are not looked at.
    kolbix::bindLog([](const std::string& line) { require(!line.empty(), "an empty log line"); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    // From a socket that takes little more than the banner before its client reads, to a
    // roomy one. (A fresh socket always takes the whole banner.)
    loader().restart();
    Session session(loader(), size_t{32} << (data[0] % 12));
    runSteps(session, data + 1, size - 1);
    session.finish();
    return 0;
}
