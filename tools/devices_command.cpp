// devices: the driver side as the driver route sees it, for support
// engineers: the player driver's present device interfaces and the devices
// the media service manager serves. A diagnostic beside the plug-in, so it
// reaches the driver-route code directly rather than through the plug-in.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "driver_route/findpath2.h"
#include "driver_route/pms_man_bridge.h"
#include "driver_route/syserr.h"
#include "tools/host_commands.h"

namespace host {

namespace {

// Both kinds of exception end here as printed lines, so the manager's part still runs after a
// failure.
void PrintInterfaces()
{
    std::printf("Device interfaces of the player driver:\n");
    try {
        moska::findpath2 list;
        if (list.empty())
            std::printf("  (none present)\n");
        // Entries come in pairs, a path and then its instance ID. The step of two relies on an
        // even number of entries.
        for (auto it = list.begin(); it != list.end(); it += 2)
            std::printf("  path %s\n    instance ID %s\n", it->c_str(), (it + 1)->c_str());
    } catch (moska::syserr *e) {
        // The format has no line end of its own: the message is expected to bring one, and a bare
        // newline stands in when there is no message.
        std::printf("  cannot list them: %s (error %lu): %s", e->where, static_cast<unsigned long>(e->code),
                    e->message ? e->message : "\n");
        delete e;
    } catch (const char *text) {
        std::printf("  cannot list them: %s\n", text);
    }
}

// The bridge is used in a fixed order: Load, Open, BeginQueries, the queries, then the closing
// calls in reverse. An early return undoes only what succeeded, so a failed Open is followed by
// Unload without Close.
void PrintManagerDevices()
{
    std::printf("Media service manager:\n");
    moska::CPmsManBridge bridge;
    int32_t r = bridge.Load();
    if (r != 0) {
        std::printf("  not available (%ld)\n", static_cast<long>(r));
        return;
    }
    r = bridge.Open();
    if (r != 0) {
        std::printf("  cannot open it (%ld)\n", static_cast<long>(r));
        bridge.Unload();
        return;
    }
    bridge.BeginQueries();
    int32_t count = 0;
    r = bridge.GetDeviceCount(&count);
    if (r != 0)
        std::printf("  no device count (%ld)\n", static_cast<long>(r));
    else
        std::printf("  %ld device(s)\n", static_cast<long>(count));
    // Device numbers start at 1. If the count failed, r skips the loop but the closing calls still
    // run.
    for (int32_t n = 1; r == 0 && n <= count; ++n) {
        std::printf("  device %ld\n", static_cast<long>(n));
        uint32_t length = 0;
        // The call without a buffer gets the length. The buffer is one byte longer, to hold the
        // zero written after the path.
        if (bridge.GetDevicePath(n, &length, nullptr) == 0 && length < 0x10000) {
            std::vector<char> path(length + 1);
            uint32_t got = length;
            // A length greater than the one measured is refused, because path[got] would then lie
            // outside the buffer.
            if (bridge.GetDevicePath(n, &got, path.data()) == 0 && got <= length) {
                path[got] = '\0';
                std::printf("    path %s\n", path.data());
            }
        }
        unsigned char info[60] = {};
        if (bridge.GetDeviceInfo(n, info) == 0) {
            // Bytes 16 to 19 hold the word lowest byte first: 01 02 00 10 prints as 0x10000201.
            // The top byte is made unsigned before the shift because 0x80 or more would not fit a
            // signed int.
            uint32_t v = info[16] | info[17] << 8 | info[18] << 16 | static_cast<uint32_t>(info[19]) << 24;
            std::printf("    firmware word 0x%08lx\n", static_cast<unsigned long>(v));
        }
        unsigned char id[16] = {};
        if (bridge.GetUniqueId(n, id) == 0) {
            std::printf("    unique ID ");
            for (unsigned char b : id)
                std::printf("%02x", b);
            std::printf("\n");
        }
    }
    bridge.EndQueries();
    bridge.Close();
    bridge.Unload();
}

}  // namespace

// Problems on either side show up in the listing, not in the exit status.
int RunDevicesCommand()
{
    PrintInterfaces();
    PrintManagerDevices();
    return 0;
}

}  // namespace host
