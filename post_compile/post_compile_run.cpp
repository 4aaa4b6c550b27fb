#include "post_compile/post_compile_run.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <thread>

#include "base/format_string.h"
#include "base/version.h"
#include "client/messages.h"
#include "post_compile/file_message.h"
#include "post_compile/no_display_hint.h"
#include "post_compile/program_start.h"
#include "post_compile/system_conventions.h"
#include "post_compile/usage.h"

namespace kolbix {

namespace {

constexpr int LOADER_START_TRIES = 20;
constexpr int LOADER_START_PAUSE_MS = 100;
constexpr size_t REPLY_LIMIT = 8192;
constexpr int REPLY_WAIT_MS = 200;

struct Values {
    std::string file;
    std::string path;
    std::string tools;
};

// Guards both places that start a program. The text carries its own line feed and print_line adds
// another, which leaves a blank line before the report request.
bool toolsUnknown(LoaderClient* client, const Values& values) {
    if (!values.tools.empty())
        return false;
    print_line(client->out, "Tools directory is unknown!\n");
    print(client->out, report_this_message(ClientTool::PostCompile));
    print(client->out, usage_text());
    return true;
}

// A timeout, a closed connection and any text other than exactly "Ok" all count as refusal.
bool replyIsOk(LoaderClient* client, int waitMs) {
    std::string reply;
    return read_line(client, &reply, REPLY_LIMIT, waitMs) == 1 && reply == "Ok";
}

// Connects to a running loader, or starts one and waits for it to answer. The exit status on
// failure, else 0.
int reachLoader(LoaderClient* client, const Values& values, const ProgramControl& programs) {
    ConnectResult result = connect_loader(client);
    if (result == ConnectResult::Found)
        return 0;
    // Without a socket, starting a loader would not help, so the run ends here.
    if (result == ConnectResult::NoSocket)
        return 1;
    print_line(client->out, "Opening Kolbix Loader...");
    if (toolsUnknown(client, values))
        return 1;
    std::string loaderPath = tool_program_path(values.tools, "kolbix");
    // True means the program was launched, not that it is listening yet; the loop below finds that
    // out.
    if (!programs.startLoader(loaderPath)) {
        std::fprintf(client->out, "Could not start Kolbix Loader application! (r=%d)\n", 1);
        print(client->out, formatString("  attempted: %s\n", loaderPath.c_str()));
        return 1;
    }
    // Connects first and pauses after each miss. A loader that comes up during the third pause is
    // found by the fourth try, with three pauses spent.
    for (int attempt = 0; attempt < LOADER_START_TRIES; ++attempt) {
        result = connect_loader(client);
        if (result == ConnectResult::Found)
            return 0;
        if (result == ConnectResult::NoSocket)
            return 1;
        programs.sleepMs(LOADER_START_PAUSE_MS);
    }
    print(client->out, not_found_message());
    // An empty displayNamed counts as a display being there, so the hint needs a definite no.
    if (programs.displayNamed && !programs.displayNamed())
        print_line(client->out, no_display_line(values.tools, values.path, values.file));
    return 1;
}

int handOverFile(LoaderClient* client, const Values& values, const std::string& fileMessage) {
    send_text(client, formatString("comment: Kolbixware %s - %s\n", KOLBIX_VERSION, system_word()));
    if (!replyIsOk(client, REPLY_WAIT_MS)) {
        print_line(client->out, "Kolbix Loader error responding to comment");
        return 1;
    }
    send_text(client, fileMessage);
    if (!replyIsOk(client, REPLY_WAIT_MS)) {
        print(client->out,
              formatString("Kolbix Loader could not find the directory %s\n", values.path.c_str()));
        return 1;
    }
    if (!replyIsOk(client, REPLY_WAIT_MS)) {
        print(client->out,
              formatString("Kolbix Loader could not find the file %s\n", values.file.c_str()));
        return 1;
    }
    return 0;
}

int ensureAutomaticMode(LoaderClient* client) {
    if (!read_status(client)) {
        print(client->out, status_error_message(client->settings));
        return 1;
    }
    const LoaderStatus& status = client->loader_status;
    // Checked before the state, so an unreadable file is reported even while the loader is busy.
    if (status.readable == 0) {
        print(client->out, "Kolbix Loader is unable to read your compiled sketch (p) ");
        print(client->out, report_this_message(ClientTool::PostCompile));
        return 1;
    }
    if (status.state != 0) {
        print(client->out, "Kolbix Loader is currently busy with another operation (p).  ");
        print_line(client->out, "Please try again in a few seconds, or restart Kolbix Loader.");
        return 1;
    }
    // Sent only when the mode is off; a loader already in automatic mode gets no further request.
    if (status.auto_mode == 0) {
        send_text(client, "auto:on\n");
        if (!replyIsOk(client, client->settings.statusLineWaitMs)) {
            print(client->out, "Unable to configure Kolbix Loader to Auto mode!  ");
            print(client->out, report_this_message(ClientTool::PostCompile));
            return 1;
        }
    }
    return 0;
}

int handOverToRebootTool(LoaderClient* client, const Values& values,
                         const ProgramControl& programs) {
    if (toolsUnknown(client, values))
        return 1;
    // A successful exec discards this process's memory, including text still buffered in the
    // stream.
    std::fflush(client->out);
    // Does not return when the reboot tool takes over, so the lines after it are the failure path.
    programs.runRebootTool(tool_program_path(values.tools, "kolbix_reboot"));
    std::fprintf(client->out, "Could not run kolbix_reboot utility (r=%d)\n", 0);
    return 1;
}

// Both file_arg and path_arg must hold a value, which run_post_compile checks first. A missing
// tools_arg becomes empty, the same as "-tools=" with nothing after it.
bool stripAll(const PostCompileArguments& arguments, Values* values) {
    try {
        values->file = strip_quotes(*arguments.file_arg);
        values->path = strip_quotes(*arguments.path_arg);
        values->tools = strip_quotes(arguments.tools_arg.value_or(""));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A name that cannot travel in one request line is one the loader cannot find.
int refuseUnsendable(LoaderClient* client, const Values& values) {
    // The directory is tested first, so it is the one named when both values hold a line feed.
    if (breaks_request_line(values.path)) {
        print(client->out,
              formatString("Kolbix Loader could not find the directory %s\n", values.path.c_str()));
    } else {
        print(client->out,
              formatString("Kolbix Loader could not find the file %s\n", values.file.c_str()));
    }
    return 1;
}

}  // namespace

ProgramControl systemProgramControl() {
    ProgramControl programs;
    programs.startLoader = start_detached;
    programs.runRebootTool = run_in_place;
    programs.sleepMs = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    if (loader_needs_display())
        programs.displayNamed = [] { return display_named(std::getenv); };
    return programs;
}

int run_post_compile(const PostCompileArguments& arguments, LoaderClient* client,
                     const ProgramControl& programs) {
    if (!arguments.file_arg || !arguments.path_arg) {
        print(client->out, usage_text());
        return 1;
    }
    Values values;
    if (!stripAll(arguments, &values)) {
        print_line(client->out, "kolbix_post_compile: unable to allocated memory\n");
        print(client->out, report_this_message(ClientTool::PostCompile));
        return 1;
    }
    std::string fileMessage;
    // Done before any connection, so a name that cannot be sent neither reaches a loader nor
    // starts one.
    if (!build_file_message(values.path, values.file, &fileMessage)) {
        return refuseUnsendable(client, values);
    }
    if (int status = reachLoader(client, values, programs); status != 0)
        return status;
    // Tested before the first request, so a loader that is too old receives none.
    if (version_too_old(client->loader_version, client->settings.minimumMinor)) {
        print(client->out, upgrade_message(client->loader_version, client->settings.minimumMinor));
        return 1;
    }
    if (int status = handOverFile(client, values, fileMessage); status != 0)
        return status;
    if (int status = ensureAutomaticMode(client); status != 0)
        return status;
    // Comes before both ways out, since the reboot tool would replace this process and nothing
    // could follow it.
    shutdown_loader(client);
    if (!arguments.reboot_flag)
        return 0;
    return handOverToRebootTool(client, values, programs);
}

}  // namespace kolbix
