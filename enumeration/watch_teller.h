#pragma once

// The telling thread of a watch: the loop that turns the queued notices into
// looks at the routes and callbacks to the host.

#include <windows.h>

namespace moska {

// parameter: a ThreadStart allocated with new, which the thread deletes.
DWORD WINAPI TellingThread(void *parameter);

}  // namespace moska
