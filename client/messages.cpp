/*
 * Composes the texts for the user and writes them to the stream the caller passes.
 * status_error_message builds on report_this_message, which in turn embeds support_address.
 */
#include "client/messages.h"

#ifndef KOLBIX_SUPPORT_ADDRESS
// A fallback for builds that define no address themselves.
#define KOLBIX_SUPPORT_ADDRESS "kolbix-loader@users.noreply.invalid"
#endif

namespace kolbix {

void print(std::FILE* out, const std::string& text) {
    // Written by length, not as a format, so a percent sign in the text comes out unchanged.
    std::fwrite(text.data(), 1, text.size(), out);
}

void print_line(std::FILE* out, const std::string& text) {
    print(out, text);
    std::fputc('\n', out);
}

const char* support_address() {
    return KOLBIX_SUPPORT_ADDRESS;
}

std::string report_this_message(ClientTool tool) {
    std::string opening = tool == ClientTool::Reboot
                              ? "This error should never happen.  Please report this to "
                              : "This error should never happen (when using Arduino).  Please "
                                "report this to ";
    return opening + support_address() +
           ", hopefully with enough information to reproduce the problem so it can be "
           "understood and fixed!";
}

std::string not_found_message() {
    return "Unable find Kolbix Loader.  Is the Kolbix Loader application running?\n"
           "Is a firewall (eg, ZoneAlarm) blocking localhost communication?\n";
}

std::string status_error_message(const ClientSettings& settings) {
    // The mark joins the next text without a space, as in "(tpc)This error should never happen".
    return std::string("Error reading Kolbix Loader status!  ") + settings.statusMark +
           report_this_message(settings.tool);
}

}  // namespace kolbix
