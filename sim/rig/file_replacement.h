#pragma once

// Rewrites a file the doubles read while they run: the new text goes to a
// file of its own beside the old one and is then renamed over it, so a
// reader opens either the old content or the new, never half of one.

#include <string>

namespace sim {

// Waits while a reader has the old file open (a few seconds at most).
// Throws std::runtime_error when the text cannot be written or put in place;
// the old content then stays.
void ReplaceFileContents(const std::string &path, const std::string &text);

}  // namespace sim
