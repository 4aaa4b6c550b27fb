#pragma once
// The texts both tools print about the loader. "Printed" texts carry no added line end; the
// *_line helpers add one.
#include <cstdio>
#include <string>

#include "client/client_settings.h"

namespace kolbix {

void print(std::FILE* out, const std::string& text);
void print_line(std::FILE* out, const std::string& text);

// The support address comes from the build (KOLBIX_SUPPORT_ADDRESS).
const char* support_address();

// Asks the user to report an error that a working loader never causes.
std::string report_this_message(ClientTool tool);

// Three lines: no loader answered.
std::string not_found_message();

// The status report did not come whole: the text, the tool's mark, the report-this message.
std::string status_error_message(const ClientSettings& settings);

}  // namespace kolbix
