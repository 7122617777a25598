#pragma once

// Set on a thread while it runs a watch's callback: an End from there must
// not wait for another watch's callback, which may be waiting for this one.

namespace moska {

bool InCallback();
void MarkInCallback(bool in);

}  // namespace moska
