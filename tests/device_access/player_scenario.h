#pragma once

// The simulated players every device access test program works with. Their
// serial numbers are this library's own, so they cannot clash with players of
// other scenarios.

namespace sim_test {

constexpr const char kPlayerA[] = "USB\\VID_0F3A&PID_411E\\DA0001";   // chunk limit 16
constexpr const char kPlayerB[] = "USB\\VID_0F3A&PID_411E\\DA0002";   // chunk limit 16, bracketed bulk
constexpr const char kPlayerC[] = "USB\\VID_0F3A&PID_411E\\DA0003";   // echoes requests
constexpr const char kPlayerBig[] = "USB\\VID_0F3A&PID_411E\\DA0004"; // chunk limit 4096
constexpr const char kPlayerGone[] = "USB\\VID_0F3A&PID_411E\\DA0005"; // unplugged

constexpr const char kScenario[] =
    "[player]\n"
    "instance = USB\\VID_0F3A&PID_411E\\DA0001\n"
    "present = yes\n"
    "driver_chunk_limit = 16\n"
    "[player]\n"
    "instance = USB\\VID_0F3A&PID_411E\\DA0002\n"
    "present = yes\n"
    "driver_chunk_limit = 16\n"
    "driver_flags = 1\n"
    "[player]\n"
    "instance = USB\\VID_0F3A&PID_411E\\DA0003\n"
    "present = yes\n"
    "driver_echo = yes\n"
    "[player]\n"
    "instance = USB\\VID_0F3A&PID_411E\\DA0004\n"
    "present = yes\n"
    "driver_chunk_limit = 4096\n"
    "[player]\n"
    "instance = USB\\VID_0F3A&PID_411E\\DA0005\n"
    "present = no\n";

}  // namespace sim_test
