#pragma once

// The receiving thread of a watch: its window, the driver's notifications,
// the device manager's link, and a loop that only queues what they say.

#include <windows.h>

namespace moska {

// parameter: a ThreadStart allocated with new, which the thread deletes.
DWORD WINAPI ReceivingThread(void *parameter);

}  // namespace moska
