#pragma once

// A kernel-mode double run as a service of Wine's winedevice: its .sys file
// copied from the build's sim folder into the prefix's drivers folder, the
// service created and started, and all of it taken down again.

#include <functional>

namespace sim {

// Throws std::runtime_error; what was done before the failure stays for
// StopKernelService to remove. beforeStart, if given, runs once the service
// (and so its registry key) exists, before the driver loads.
void StartKernelService(const char *service, const char *driverFile,
                        const std::function<void()> &beforeStart = nullptr);
// Stops and deletes the service and removes the file; safe when none is there.
void StopKernelService(const char *service, const char *driverFile);

}  // namespace sim
