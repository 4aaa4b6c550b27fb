#include "loader/core/remote_commands.h"

#include <cinttypes>

#include "base/format_string.h"
#include "base/log.h"
#include "board/board_context.h"
#include "loader/core/control_rules.h"
#include "loader/core/file_use.h"
#include "loader/core/operation.h"
#include "loader/core/remote_file.h"

namespace kolbix {

namespace {

constexpr const char* DIR_WORD = "dir:";
constexpr const char* FILE_WORD = "file:";

bool startsWith(const std::string& line, const char* word) {
    // compare() cuts the count to the line's length, so a line shorter than the word, even an
    // empty one, is simply no match.
    return line.compare(0, std::char_traits<char>::length(word), word) == 0;
}

std::string argumentAfter(const std::string& line, const char* word) {
    // Needs a line that startsWith has matched, or the offset could lie past its end. A bare
    // "dir:" gives an empty argument.
    return line.substr(std::char_traits<char>::length(word));
}

// Holds references only: it lives for one command on the stack of handleRemoteCommand, and a
// handler must not keep it.
struct CommandContext {
    LoaderState& state;
    LoaderUi& ui;
    RemoteConnection& connection;
    RemotePeer& peer;
    const std::string& line;
};

void setPendingDir(CommandContext& c) {
    c.connection.pendingDir = argumentAfter(c.line, DIR_WORD);
    c.peer.send(REPLY_OK);
}

void setFile(CommandContext& c) {
    if (!c.connection.pendingDir) {
        c.peer.send(REPLY_DIR_MUST_PRECEDE_FILE);
        return;
    }
    std::string dir = std::move(*c.connection.pendingDir);
    c.connection.pendingDir.reset();
    std::string name = argumentAfter(c.line, FILE_WORD);
    // Answered now in both cases: a build tool waits only briefly for the reply, and must get
    // it while the loader is busy to tell its user so.
    const bool readable =
        c.state.operationState == OpIdle
            ? useFile(c.state, c.ui, {std::move(dir), std::move(name)}, RememberFile::WhenReadable)
            : holdRemoteFile(c.state, std::move(dir), std::move(name));
    c.peer.send(readable ? REPLY_OK : REPLY_OK_FILE_UNREADABLE);
}

void acceptComment(CommandContext& c) {
    c.peer.send(REPLY_OK);
}

void switchAutoOff(CommandContext& c) {
    if (c.state.operationState != OpIdle) {
        c.peer.send(REPLY_NOT_IDLE);
        return;
    }
    c.state.autoMode = false;
    c.peer.send(REPLY_OK);
    updateControls(c.state, c.ui);
}

void switchAutoOn(CommandContext& c) {
    // Tested before the idle state, so that asking for a mode already on succeeds even during an
    // operation, and starts nothing.
    if (c.state.autoMode) {
        c.peer.send(REPLY_OK);
        return;
    }
    if (c.state.operationState != OpIdle) {
        c.peer.send(REPLY_NOT_IDLE);
        return;
    }
    if (!c.state.file.fileReadable) {
        c.peer.send(REPLY_FILE_NOT_READABLE);
        return;
    }
    c.state.autoMode = true;
    // Answered first: the client hears "Ok" before the operation's dialogs can hold the thread.
    c.peer.send(REPLY_OK);
    // Only an open board can be programmed now; without one, just the controls follow the new
    // mode.
    if (c.state.openDevice) {
        beginOperation(c.state, c.ui, OpProgram);
    } else {
        updateControls(c.state, c.ui);
    }
}

void reportStatus(CommandContext& c) {
    sendStatusReport(c.state, c.peer);
}

struct Command {
    const char* word;
    void (*run)(CommandContext&);
};

// Matched by their first bytes, in this order; the first match wins.
constexpr Command COMMANDS[] = {
    {DIR_WORD, setPendingDir},   {FILE_WORD, setFile},      {"comment:", acceptComment},
    {"auto:off", switchAutoOff}, {"auto:on", switchAutoOn}, {"status", reportStatus},
};

}  // namespace

void handleRemoteCommand(LoaderState& state, LoaderUi& ui, RemoteConnection& connection,
                         RemotePeer& peer, const std::string& line) {
    logLine("remote cmd: \"%s\"", line.c_str());
    CommandContext context{state, ui, connection, peer, line};
    for (const Command& command : COMMANDS) {
        // Only the start has to fit: "auto:on now" runs switchAutoOn, and the rest is ignored.
        if (startsWith(line, command.word)) {
            command.run(context);
            return;
        }
    }
    peer.send(REPLY_UNKNOWN_COMMAND);
}

std::string formatStatusReport(LoaderState& state) {
    // Built whole rather than cut at a fixed line length: a cut path would name another file.
    std::string report;
    report += "dir:" + state.file.fileDir + "\n";
    report += "file:" + state.file.fileName + "\n";
    report += formatString("readable:%d\n", state.file.fileReadable ? 1 : 0);
    report += formatString("auto:%d\n", state.autoMode ? 1 : 0);
    report += formatString("online:%d\n", state.openDevice ? 1 : 0);
    report += formatString("online_count:%" PRIu32 "\n", state.onlineCount);
    report += formatString("offline_count:%" PRIu32 "\n", state.offlineCount);
    report += formatString("state:%d\n", state.operationState);
    report += formatString("code_size:%" PRId32 "\n", currentCodeSize(state.board));
    report += "EOT\n";
    return report;
}

void sendStatusReport(LoaderState& state, RemotePeer& peer) {
    peer.send(formatStatusReport(state));
    logLine("status data sent");
}

}  // namespace kolbix
