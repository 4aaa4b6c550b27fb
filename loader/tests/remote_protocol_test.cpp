#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/settings_store.h"
#include "loader/core/file_commands.h"
#include "loader/core/picture_kind.h"
#include "loader/core/picture_rules.h"
#include "loader/core/remote_commands.h"
#include "loader/core/remote_connection.h"
#include "loader/core/remote_lines.h"
#include "loader/core/testing/recording_ui.h"
#include "loader/tests/log_collector.h"
#include "loader/tests/test_files.h"
#include "platform/testing/fake_devices.h"

namespace kolbix {
namespace {

// Collects what would go to the socket; `room` replies fit before the client "stops reading".
class StringPeer : public RemotePeer {
  public:
    void send(const std::string& bytes) override {
        received += bytes;
        ++sends;
    }
    // Counts calls to send, not bytes: with room = 2 the peer takes two replies, however long, and
    // refuses the third. The default of 1 << 30 amounts to no limit in these tests.
    bool canTakeReply() const override { return sends < room; }

    std::string received;
    int sends = 0;
    int room = 1 << 30;
};

// One connection as the socket layer drives it: bytes arrive in segments and wait, as in the
// kernel, until the buffer has room and the connection is not waiting; the lines are served
// after every read.
struct Client {
    // Held by pointer, so the connection lives on the heap, and replaced for every Client: no half
    // line or pending dir carries over from an earlier one.
    std::unique_ptr<RemoteConnection> connection = std::make_unique<RemoteConnection>();
    StringPeer peer;
    std::string unread;
    RemoteProgress last = RemoteProgress::Drained;

    void receive(LoaderState& state, LoaderUi& ui, const std::string& segment) {
        // While the last result was not Drained, the segment only queues up here, because pump
        // does not enter its loop. It is handed over after a resume that drains the buffer.
        unread += segment;
        pump(state, ui);
    }
    void resume(LoaderState& state, LoaderUi& ui) {
        // Serves before copying anything, because complete lines may still sit in the connection's
        // buffer from when the peer stopped reading. Only if that leaves it Drained does pump go
        // on with the unread bytes.
        last = serveRemoteLines(state, ui, *connection, peer);
        pump(state, ui);
    }
    // Empties the text but leaves the peer's send count alone, so room limits the replies over the
    // client's whole life and not per exchange.
    std::string takeReplies() { return std::exchange(peer.received, std::string()); }

  private:
    void pump(LoaderState& state, LoaderUi& ui) {
        while (!unread.empty() && last == RemoteProgress::Drained) {
            // Takes no more than the buffer has room for, so a long segment goes in over several
            // rounds with the lines served in between. The loop relies on a Drained connection
            // having room again: a count of zero would never shrink unread.
            size_t count = std::min(receiveRoom(*connection), unread.size());
            unread.copy(receiveSpace(*connection), count);
            unread.erase(0, count);
            bytesReceived(*connection, count);
            last = serveRemoteLines(state, ui, *connection, peer);
        }
    }
};

// Builds the full expected report for a loader with no boards, hence the fixed zeros for the
// online and offline fields. Its code_size matches the 64512 that the fixture puts into the
// settings.
std::string statusReport(const std::string& dir, const std::string& file, int readable,
                         int autoMode, int state = 0) {
    return "dir:" + dir + "\nfile:" + file + "\nreadable:" + std::to_string(readable) +
           "\nauto:" + std::to_string(autoMode) +
           "\nonline:0\nonline_count:0\noffline_count:0\nstate:" + std::to_string(state) +
           "\ncode_size:64512\nEOT\n";
}

class RemoteProtocol : public ::testing::Test {
  protected:
    MemorySettingsStore settings;
    testing::FakeDevices devices;
    // Members are initialised in the order they are declared, so settings and devices must stay
    // above state, whose constructor is given both.
    LoaderState state{settings, devices.devices()};
    RecordingUi ui;
    LogCollector log;
    TempDir folder;

    // A code size remembered from an earlier run, so that the settings see only our writes.
    RemoteProtocol() { settings.values["code_size"] = "64512"; }

    // Writes a hex file with the given number of data bytes into the test's folder. It returns the
    // bare name so that the call can be nested, as in startOperationOn(writeHex("old.hex", 100)).
    std::string writeHex(const std::string& name, int bytes) {
        writeTextFile(folder.file(name), hexWithBytes(0, bytes));
        return name;
    }
    // `name` becomes the loaded file, read into the image, and an operation starts on it.
    void startOperationOn(const std::string& name) {
        // The file is read while the loader is still idle, and operationState is set last: a file
        // command that comes during an operation is put off instead of being applied. The copies
        // made in between are the reference for expectOldFileStillInUse.
        state.file.fileDir = folder.dir();
        state.file.fileName = name;
        refreshFileStatus(state, ui);
        ASSERT_TRUE(state.file.fileReadable);
        imageBefore = std::make_unique<FirmwareImage>(*state.image);
        statusBefore = ui.statusText;
        flushesBefore = settings.flushCount;
        state.operationState = OpProgram;
    }
    void expectOldFileStillInUse() {
        // Requires an earlier startOperationOn("old.hex"), since it reads imageBefore and compares
        // with that very name. The image is compared both in its data and in which bytes are
        // present, so a new file read too early would show even if the name had stayed.
        EXPECT_EQ(std::memcmp(imageBefore->present, state.image->present, IMAGE_SIZE), 0);
        EXPECT_EQ(std::memcmp(imageBefore->data, state.image->data, IMAGE_SIZE), 0);
        EXPECT_EQ(state.file.fileName, "old.hex");
        EXPECT_TRUE(state.file.fileReadable);
        EXPECT_EQ(ui.statusText, statusBefore);
        EXPECT_EQ(settings.flushCount, flushesBefore);
    }
    std::unique_ptr<FirmwareImage> imageBefore;
    std::string statusBefore;
    int flushesBefore = 0;

    // Sends the lines as one segment and returns what came back.
    std::string exchange(Client& client, const std::string& bytes) {
        // Replies come back only for lines that were complete and that the peer had room for. An
        // empty result therefore means that nothing was answered yet.
        client.receive(state, ui, bytes);
        return client.takeReplies();
    }
};

TEST_F(RemoteProtocol, SingleLinesOfAFreshConnection) {
    const std::string freshStatus = statusReport("", "", 0, 0);
    struct Case {
        const char* request;
        std::string reply;
    };
    // Commands match by their beginning, so "auto:offline" acts as "auto:off" and "statusreport
    // please" as "status", while "auto:of" is too short and "Status" differs in case. A carriage
    // return is not stripped: "\r" alone is an unknown command, yet "status\r" still begins with
    // "status".
    const Case cases[] = {
        {"comment: build 7 of blink", "Ok\r\n"},
        {"comment:", "Ok\r\n"},
        {"dir:", "Ok\r\n"},
        {"dir:/tmp/fw/", "Ok\r\n"},
        {"", "Err, unknown command\r\n"},
        {"\r", "Err, unknown command\r\n"},
        {"Status", "Err, unknown command\r\n"},
        {"auto:of", "Err, unknown command\r\n"},
        {"auto:", "Err, unknown command\r\n"},
        {"comment", "Err, unknown command\r\n"},
        {" status", "Err, unknown command\r\n"},
        {"hello", "Err, unknown command\r\n"},
        {"file:blink.hex", "Err, dir must precede file\r\n"},
        {"auto:off", "Ok\r\n"},
        {"auto:offline", "Ok\r\n"},
        {"auto:on", "Err, file not readable\r\n"},
        {"status", freshStatus},
        {"status\r", freshStatus},
        {"statusreport please", freshStatus},
    };
    for (const Case& c : cases) {
        // A new connection for each case keeps the dir from "dir:/tmp/fw/" from reaching
        // "file:blink.hex", which has to fail for want of one.
        Client client;
        EXPECT_EQ(exchange(client, std::string(c.request) + "\n"), c.reply) << c.request;
        EXPECT_EQ(log.count("remote cmd: \"" + std::string(c.request) + "\""), 1) << c.request;
        log.lines.clear();
    }
    EXPECT_FALSE(state.autoMode);
    EXPECT_EQ(state.file.fileName, "");
    // None of the requests may write settings, not even the accepted dir lines: a dir alone is
    // only remembered by its connection.
    EXPECT_EQ(settings.writeCount, 0);
}

TEST_F(RemoteProtocol, TheStatusReportHasTenLinesEndingWithEot) {
    Client client;
    std::string report = exchange(client, "status\n");
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t feed; (feed = report.find('\n', start)) != std::string::npos; start = feed + 1)
        lines.push_back(report.substr(start, feed - start));
    // After the loop, start is one past the last line feed. Being equal to the report's size, it
    // proves that nothing follows the line feed after EOT.
    EXPECT_EQ(start, report.size());
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines.back(), "EOT");
    // The report uses bare line feeds, unlike the one-line replies, which end in "\r\n".
    EXPECT_EQ(report.find('\r'), std::string::npos);
    EXPECT_EQ(log.count("status data sent"), 1);
}

TEST_F(RemoteProtocol, DirThenFileSetsTheFileAndRemembersAReadableOne) {
    writeHex("blink.hex", 6451);
    Client client;
    EXPECT_EQ(exchange(client, "dir:" + folder.dir() + "\nfile:blink.hex\n"), "Ok\r\nOk\r\n");
    EXPECT_EQ(state.file.fileDir, folder.dir());
    EXPECT_EQ(state.file.fileName, "blink.hex");
    EXPECT_TRUE(state.file.fileReadable);
    EXPECT_EQ(settings.values["dir"], folder.dir());
    EXPECT_EQ(settings.values["file"], "blink.hex");
    // The dir and the file are stored together with a single flush.
    EXPECT_EQ(settings.flushCount, 1);
    // Pins the rounding: 6451 of 64512 bytes is 9.9997 percent, which must show as 10 and would
    // show as 9 if the fraction were cut off.
    EXPECT_EQ(ui.statusText, "blink.hex, 10% used");
    EXPECT_TRUE(ui.controls.autoEnabled);
    EXPECT_EQ(exchange(client, "status\n"), statusReport(folder.dir(), "blink.hex", 1, 0));
    // The file line used up the dir, so another file line needs a dir of its own.
    EXPECT_FALSE(client.connection->pendingDir);
}

TEST_F(RemoteProtocol, TheLastDirIsUsedAndOnlyOnce) {
    writeHex("blink.hex", 100);
    Client client;
    // The second dir replaces the first, and the first file line consumes it. The repeated file
    // line is therefore refused, although the file it names is already loaded, and the flush count
    // of 1 shows that it stored nothing.
    EXPECT_EQ(exchange(client,
                       "dir:/nowhere/\ndir:" + folder.dir() + "\nfile:blink.hex\nfile:blink.hex\n"),
              "Ok\r\nOk\r\nOk\r\nErr, dir must precede file\r\n");
    EXPECT_EQ(state.file.fileDir, folder.dir());
    EXPECT_EQ(settings.flushCount, 1);
}

TEST_F(RemoteProtocol, APendingDirBelongsToItsConnection) {
    writeHex("blink.hex", 100);
    Client first;
    Client second;
    // The two conversations are interleaved on purpose. If the pending dir were kept in the shared
    // state, the second client's file line would succeed, and its later "/elsewhere/" would
    // replace the dir that the first client is about to use.
    EXPECT_EQ(exchange(first, "dir:" + folder.dir() + "\n"), "Ok\r\n");
    EXPECT_EQ(exchange(second, "file:blink.hex\n"), "Err, dir must precede file\r\n");
    EXPECT_EQ(state.file.fileName, "");
    EXPECT_EQ(exchange(second, "dir:/elsewhere/\n"), "Ok\r\n");
    EXPECT_EQ(exchange(first, "file:blink.hex\n"), "Ok\r\n");
    EXPECT_EQ(state.file.fileDir, folder.dir());
    EXPECT_EQ(second.connection->pendingDir, "/elsewhere/");
}

TEST_F(RemoteProtocol, AnUnreadableFileIsSetButNotRemembered) {
    writeTextFile(folder.file("broken.hex"), ":10000000garbage\n");
    // Stands for the file remembered from before. It has to survive both requests, so that a bad
    // name sent remotely does not displace the last one that could be read.
    settings.values["file"] = "old.hex";
    Client client;
    const std::string conversation =
        "dir:" + folder.dir() + "\nfile:missing.hex\ndir:" + folder.dir() + "\nfile:broken.hex\n";
    // A file that does not exist and one whose content cannot be parsed get the same answer. The
    // reply still begins with "Ok" because the name is taken over in either case.
    EXPECT_EQ(exchange(client, conversation),
              "Ok\r\nOk, file unreadable\r\nOk\r\nOk, file unreadable\r\n");
    EXPECT_EQ(state.file.fileName, "broken.hex");
    EXPECT_FALSE(state.file.fileReadable);
    EXPECT_EQ(ui.statusText, "broken.hex (unreadable)");
    EXPECT_EQ(settings.values["file"], "old.hex");
    EXPECT_EQ(settings.flushCount, 0);
}

TEST_F(RemoteProtocol, ACarriageReturnStaysPartOfTheLine) {
    writeHex("blink.hex", 100);
    Client client;
    // The carriage returns become part of the dir and of the name, so the path no longer leads to
    // the blink.hex that does exist, and the reply says unreadable.
    EXPECT_EQ(exchange(client, "dir:" + folder.dir() + "\r\nfile:blink.hex\r\n"),
              "Ok\r\nOk, file unreadable\r\n");
    EXPECT_EQ(state.file.fileDir, folder.dir() + "\r");
    EXPECT_EQ(state.file.fileName, "blink.hex\r");
}

TEST_F(RemoteProtocol, ALineEndsAtAZeroByte) {
    writeHex("blink.hex", 100);
    Client client;
    // The zero byte is added as a std::string of length one, because a zero inside a literal would
    // end the text there and "junk" would never be sent. The rest of the line up to its line feed
    // is dropped and gets no reply of its own.
    EXPECT_EQ(exchange(client, "dir:" + folder.dir() + "\nfile:blink.hex" + std::string(1, '\0') +
                                   "junk\n"),
              "Ok\r\nOk\r\n");
    EXPECT_EQ(state.file.fileName, "blink.hex");
    EXPECT_EQ(log.count("remote cmd: \"file:blink.hex\""), 1);
}

TEST_F(RemoteProtocol, AutomaticModeFollowsTheIdleAndFileRules) {
    struct Case {
        const char* name;
        bool autoMode;
        int operationState;
        bool readable;
        const char* request;
        const char* reply;
        bool autoAfter;
    };
    // A request that changes nothing is answered "Ok" before the other rules are looked at:
    // "already on and running" passes although the loader is busy and the file unreadable. A real
    // change needs an idle loader, and switching on also needs a readable file.
    const Case cases[] = {
        {"on, idle, readable", false, OpIdle, true, "auto:on", "Ok\r\n", true},
        {"on, unreadable", false, OpIdle, false, "auto:on", "Err, file not readable\r\n", false},
        {"on, running", false, OpProgram, true, "auto:on", "Err, not idle\r\n", false},
        {"on, already on and running", true, OpProgram, false, "auto:on", "Ok\r\n", true},
        {"off, idle", true, OpIdle, true, "auto:off", "Ok\r\n", false},
        {"off, running", true, OpReboot, true, "auto:off", "Err, not idle\r\n", true},
    };
    for (const Case& c : cases) {
        // All cases share one state, so each sets all three inputs again.
        state.autoMode = c.autoMode;
        state.operationState = c.operationState;
        state.file.fileReadable = c.readable;
        const int updatesBefore = ui.controlUpdates;
        Client client;
        EXPECT_EQ(exchange(client, std::string(c.request) + "\n"), c.reply) << c.name;
        EXPECT_EQ(state.autoMode, c.autoAfter) << c.name;
        EXPECT_EQ(state.operationState, c.operationState) << c.name;
        const bool changed = c.autoMode != c.autoAfter;
        // The controls are refreshed exactly once for a real change and not at all for a refused
        // or needless request.
        EXPECT_EQ(ui.controlUpdates - updatesBefore, changed ? 1 : 0) << c.name;
        if (changed)
            EXPECT_EQ(ui.controls.autoChecked, c.autoAfter) << c.name;
    }
}

TEST_F(RemoteProtocol, AutoOnWithABoardWaitingAnswersBeforeProgrammingBegins) {
    // Set directly, without a file on disk, as this is the condition that "auto:on" checks.
    state.file.fileReadable = true;
    state.openDevice = new HidDevice{DeviceHandle(), 27, 100, "/dev/null"};
    Client client;
    // The reply must already be on its way when the operation starts.
    bindLog([&](const std::string& line) { log.lines.push_back(client.peer.received + line); });
    // Each line logged during this call is stored behind the replies received so far. That works
    // because exchange takes the replies only after the lines have been served.
    EXPECT_EQ(exchange(client, "auto:on\n"), "Ok\r\n");
    EXPECT_TRUE(state.autoMode);
    bindLog(nullptr);
    // Starts at 1 because the first line logged is the command itself, which comes before its
    // reply. Every later line must already have the "Ok" in front of it.
    for (size_t i = 1; i < log.lines.size(); ++i)
        EXPECT_EQ(log.lines[i].rfind("Ok\r\n", 0), 0u) << log.lines[i];
}

TEST_F(RemoteProtocol, LinesFollowTheirLineFeedsNotTheSegments) {
    const std::string report = statusReport("", "", 0, 0);
    Client client;
    EXPECT_EQ(exchange(client, "sta"), "");
    EXPECT_EQ(exchange(client, "tus\n"), report);
    EXPECT_EQ(exchange(client, "status\ncomment:x\n"), report + "Ok\r\n");
    EXPECT_EQ(exchange(client, "comment:x\nstat"), "Ok\r\n");
    // Completes the "stat" left over from the previous segment. The second line feed then ends an
    // empty line, which is answered as an unknown command and not skipped.
    EXPECT_EQ(exchange(client, "us\n\n"), report + "Err, unknown command\r\n");

    // Byte by byte gives the same as all at once.
    const std::string conversation = "comment:a\ndir:/x/\nfile:y.hex\nstatus\nauto:on\n";
    Client whole;
    Client bytewise;
    // Both clients work on the same state, so the second run begins with the file that the first
    // one set. The results can still be equal because the status is asked for only after the dir
    // and file lines.
    const std::string expected = exchange(whole, conversation);
    for (char c : conversation)
        bytewise.receive(state, ui, std::string(1, c));
    EXPECT_EQ(bytewise.takeReplies(), expected);
}

TEST_F(RemoteProtocol, AnOverlongLineIsAnsweredOnceAndTheConnectionGoesOn) {
    const std::string report = statusReport("", "", 0, 0);
    // The 8 is the length of "comment:" and the 1 leaves space for the line feed, so the line and
    // its line feed together come to exactly REMOTE_LINE_LIMIT bytes.
    const std::string longest = "comment:" + std::string(REMOTE_LINE_LIMIT - 1 - 8, 'x');
    struct Case {
        const char* name;
        std::string line;
        std::string reply;
    };
    // The 100 KB line begins with "status" and is still unknown: an overlong line is not matched
    // by its beginning. The status request sent after each line shows that reading picks up again
    // right behind the line feed.
    const Case cases[] = {
        {"fits with its line feed", longest, "Ok\r\n"},
        {"one byte too long", longest + "x", "Err, unknown command\r\n"},
        {"100 KB", "status" + std::string(100000, 's'), "Err, unknown command\r\n"},
    };
    for (const Case& c : cases) {
        Client client;
        log.lines.clear();
        EXPECT_EQ(exchange(client, c.line + "\nstatus\n"), c.reply + report) << c.name;
        // Also when the line feed comes in a later segment.
        EXPECT_EQ(exchange(client, c.line), "") << c.name;
        EXPECT_EQ(exchange(client, "\nstatus\n"), c.reply + report) << c.name;
        // The excess is dropped as it arrives and not collected, so the stored length stays within
        // the limit however long the line is.
        EXPECT_LE(client.connection->lineLength, REMOTE_LINE_LIMIT);
    }
    // The log is cleared at the start of each case, so this counts the last case only: its line
    // was sent twice, and each sending is logged once, not once per segment.
    EXPECT_EQ(log.countStartingWith("remote line longer than 16383 bytes"), 2);
}

TEST_F(RemoteProtocol, FileDuringAnOperationIsAnsweredAtOnceAndTakenWhenItEnds) {
    startOperationOn(writeHex("old.hex", 100));
    writeHex("new.hex", 200);
    Client client;
    // The file line gets its "Ok" at once, but the status behind it still names old.hex and the
    // running operation, since the file in use must not change under it.
    EXPECT_EQ(exchange(client, "dir:" + folder.dir() + "\nfile:new.hex\nstatus\n"),
              "Ok\r\nOk\r\n" + statusReport(folder.dir(), "old.hex", 1, 0, OpProgram));
    // The dir is consumed when the file line is answered, not when the file is applied later.
    EXPECT_FALSE(client.connection->pendingDir);
    EXPECT_EQ(log.count("remote file command applies when the operation has ended"), 1);
    expectOldFileStillInUse();

    // Ending the operation applies the waiting file with everything an idle loader would do: read
    // the image, store the settings, refresh the status. Here 200 of 64512 bytes is about 0.3
    // percent and shows as 0.
    endOperation(state, ui, DownloadComplete, 100);
    EXPECT_EQ(state.file.fileName, "new.hex");
    EXPECT_TRUE(state.file.fileReadable);
    EXPECT_EQ(state.image->byteCount, 200);
    EXPECT_EQ(settings.values["dir"], folder.dir());
    EXPECT_EQ(settings.values["file"], "new.hex");
    EXPECT_EQ(settings.flushCount, 1);
    EXPECT_EQ(ui.statusText, "new.hex, 0% used");
    EXPECT_FALSE(state.pendingFile);
    EXPECT_EQ(exchange(client, "status\n"), statusReport(folder.dir(), "new.hex", 1, 0));
}

TEST_F(RemoteProtocol, TheLastFileNamedDuringAnOperationIsTakenAsAnIdleLoaderWould) {
    writeHex("new.hex", 200);
    writeTextFile(folder.file("broken.hex"), ":10000000garbage\n");
    struct Case {
        const char* name;
        std::vector<std::string> files;  // each from a connection of its own
        std::string replies;             // to each connection's "dir:" and "file:", in turn
        bool readable;
        const char* statusLine;
    };
    // Whether a file is readable is told while the operation still runs, and the last name wins
    // even if it is the unreadable one. In the second case new.hex was answered "Ok", yet it is
    // neither loaded nor remembered.
    const Case cases[] = {
        {"readable last",
         {"missing.hex", "new.hex"},
         "Ok\r\nOk, file unreadable\r\nOk\r\nOk\r\n",
         true,
         "new.hex, 0% used"},
        {"unreadable last",
         {"new.hex", "broken.hex"},
         "Ok\r\nOk\r\nOk\r\nOk, file unreadable\r\n",
         false,
         "broken.hex (unreadable)"},
    };
    for (const Case& c : cases) {
        // The settings outlive a case, so they are cleared here. Otherwise the entry stored by the
        // first case would make the second look as if it had remembered its unreadable file.
        settings.values.erase("dir");
        settings.values.erase("file");
        settings.flushCount = 0;
        startOperationOn(writeHex("old.hex", 100));
        std::string replies;
        for (const std::string& file : c.files) {
            // The client is destroyed at the end of each round, before the operation ends. The
            // waiting file must therefore be kept in the loader state and not in the connection.
            Client client;
            replies += exchange(client, "dir:" + folder.dir() + "\nfile:" + file + "\n");
        }
        EXPECT_EQ(replies, c.replies) << c.name;
        expectOldFileStillInUse();

        endOperation(state, ui, DownloadComplete, 100);
        EXPECT_EQ(state.file.fileName, c.files.back()) << c.name;
        EXPECT_EQ(state.file.fileReadable, c.readable) << c.name;
        EXPECT_EQ(ui.statusText, c.statusLine) << c.name;
        EXPECT_EQ(settings.values.count("file"), c.readable ? 1u : 0u) << c.name;
        EXPECT_EQ(settings.flushCount, c.readable ? 1 : 0) << c.name;
    }
}

TEST_F(RemoteProtocol, LinesWaitForAClientThatDoesNotRead) {
    Client client;
    client.peer.room = 2;
    // Two replies use up the room, so "comment:3" stays in the buffer unserved, with the
    // unfinished "stat" behind it.
    EXPECT_EQ(exchange(client, "comment:1\ncomment:2\ncomment:3\nstat"), "Ok\r\nOk\r\n");
    EXPECT_EQ(client.last, RemoteProgress::WaitingForPeer);
    client.peer.room = 100;
    client.resume(state, ui);
    EXPECT_EQ(client.last, RemoteProgress::Drained);
    // The "Ok" in front belongs to "comment:3": resume served that line, but its reply was not
    // taken until now. The status report shows that "stat" survived the wait and was completed by
    // "us".
    EXPECT_EQ(exchange(client, "us\n"), "Ok\r\n" + statusReport("", "", 0, 0));
}

// Scripts send their lines and close at once: once the client is gone, whatever it sent is
// still carried out, whether already buffered or still queued, in pieces of any size.
TEST_F(RemoteProtocol, LinesOfAGoneClientAreStillCarriedOut) {
    struct Case {
        const char* name;
        int repliesSent;  // taken by the client before it went
        size_t piece;     // bytes the socket layer hands over at a time
        std::string before;
    };
    writeHex("blink.hex", 300);
    // The commands depend on each other, so one lost line shows in the result: without the dir the
    // file is refused, and without the file "auto:on" is refused.
    const std::string lines = "dir:" + folder.dir() + "\nfile:blink.hex\nauto:on\nstat";
    const std::string overlong = "comment:" + std::string(REMOTE_LINE_LIMIT + 4000, 'c') + "\n";
    for (const Case& c : {
             Case{"gone before the first reply", 0, 1 << 20, ""},
             Case{"gone after the first reply", 1, 1 << 20, ""},
             Case{"the rest in small pieces", 1, 3, ""},
             Case{"behind a line longer than the buffer", 0, 5000, overlong},
         }) {
        // Reset for each case, so that the file and mode left by the previous one cannot pass for
        // this one's result.
        state.file = {};
        state.autoMode = false;
        const int statusReportsBefore = log.count("status data sent");
        Client client;
        // From this number of replies on, the peer takes nothing more, which stops the normal
        // serving partway.
        client.peer.room = c.repliesSent;
        client.receive(state, ui, c.before + lines);
        // Takes no peer, so the remaining lines run without anywhere to send replies. The callback
        // stands in for reading the socket: it fills at most the given room and returns 0 once
        // nothing is left.
        finishRemoteLines(state, ui, *client.connection, [&](char* space, size_t room) {
            const size_t count = std::min({room, c.piece, client.unread.size()});
            client.unread.copy(space, count);
            client.unread.erase(0, count);
            return count;
        });
        EXPECT_EQ(client.takeReplies(), c.repliesSent ? "Ok\r\n" : "") << c.name;
        EXPECT_EQ(state.file.fileDir, folder.dir()) << c.name;
        EXPECT_EQ(state.file.fileName, "blink.hex") << c.name;
        EXPECT_TRUE(state.file.fileReadable) << c.name;
        EXPECT_TRUE(state.autoMode) << c.name;
        // The last line never got its line feed: it is no request.
        EXPECT_EQ(log.count("status data sent"), statusReportsBefore) << c.name;
        // The unfinished "stat" is discarded, not left in the buffer.
        EXPECT_EQ(client.connection->lineLength, 0u) << c.name;
    }
}

TEST_F(RemoteProtocol, LongNamesAreReportedWhole) {
    const std::string dir = "/" + std::string(1500, 'd') + "/";
    const std::string name = std::string(1200, 'n') + ".hex";
    Client client;
    exchange(client, "dir:" + dir + "\nfile:" + name + "\n");
    // The names alone come to 1502 and 1204 bytes, so a report put together in a small fixed
    // buffer would be cut short. No such file exists, hence readable is 0, but the names are
    // reported all the same.
    EXPECT_EQ(exchange(client, "status\n"), statusReport(dir, name, 0, 0));
}

// Handled lines are passed over and their bytes stay until the next read: a client that takes
// one reply at a time gets every line of a full buffer in order, and a line begun behind them
// still has the whole buffer, up to the same limit.
TEST_F(RemoteProtocol, LinesBehindHandledOnesAreServedAsBefore) {
    std::string lines;
    int count = 0;
    while (lines.size() + 16 < REMOTE_LINE_LIMIT)
        lines += "comment:" + std::to_string(count++) + "\n";
    Client slow;
    slow.peer.room = 1;
    std::string replies = exchange(slow, lines + "stat");
    while (slow.last == RemoteProgress::WaitingForPeer) {
        slow.peer.room = slow.peer.sends + 1;
        slow.resume(state, ui);
        replies += slow.takeReplies();
    }
    std::string everyOk;
    for (int i = 0; i < count; ++i)
        everyOk += "Ok\r\n";
    EXPECT_EQ(replies, everyOk);
    EXPECT_EQ(exchange(slow, "us\n"), statusReport("", "", 0, 0));

    const std::string longest = "comment:" + std::string(REMOTE_LINE_LIMIT - 1 - 8, 'x');
    struct Case {
        const char* name;
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {"fits with its line feed", longest, "Ok\r\n"},
        {"one byte too long", longest + "x", "Err, unknown command\r\n"},
    };
    for (const Case& c : cases) {
        Client client;
        log.lines.clear();
        EXPECT_EQ(exchange(client, "comment:1\ncomment:2\n" + c.line.substr(0, 5000)),
                  "Ok\r\nOk\r\n")
            << c.name;
        EXPECT_EQ(exchange(client, c.line.substr(5000) + "\nstatus\n"),
                  c.reply + statusReport("", "", 0, 0))
            << c.name;
        EXPECT_EQ(log.countStartingWith("remote line longer than"), c.reply == "Ok\r\n" ? 0 : 1)
            << c.name;
    }
}

// Each "file:" during an operation is read aside into one image kept for them, never into the
// live one; what one of them left there does not show in the answer to the next.
TEST_F(RemoteProtocol, FilesNamedDuringAnOperationShareOneImageAside) {
    writeHex("new.hex", 200);
    writeTextFile(folder.file("broken.hex"), ":10000000garbage\n");
    startOperationOn(writeHex("old.hex", 100));
    const FirmwareImage* aside = nullptr;
    for (const char* name : {"new.hex", "broken.hex", "new.hex", "missing.hex"}) {
        Client client;
        const bool readable = std::string(name) == "new.hex";
        EXPECT_EQ(exchange(client, "dir:" + folder.dir() + "\nfile:" + name + "\n"),
                  readable ? "Ok\r\nOk\r\n" : "Ok\r\nOk, file unreadable\r\n")
            << name;
        ASSERT_NE(state.asideImage, nullptr);
        if (!aside)
            aside = state.asideImage.get();
        EXPECT_EQ(state.asideImage.get(), aside) << name << ": taken again";
        expectOldFileStillInUse();
    }
}

}  // namespace
}  // namespace kolbix
