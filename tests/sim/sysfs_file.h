#pragma once
// Small whole-file reads and writes for sysfs and configfs attributes.
#include <string>

namespace kolbix::sim {

// Writes text in one write(); false (errno kept) when the kernel refuses it.
bool writeAttribute(const std::string& path, const std::string& text);

// Creates or replaces an ordinary file with text.
bool writeNewFile(const std::string& path, const std::string& text);

// The attribute's text without trailing newlines; empty when unreadable.
std::string readAttribute(const std::string& path);

}  // namespace kolbix::sim
