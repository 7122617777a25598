/* Controls of the player presence double: the kernel-mode owner of the
 * player driver's device interfaces for players that have no device of the
 * player driver double. Plugging a player enables its interface
 * (IoSetDeviceInterfaceState), pulling it disables it, so SetupAPI's list
 * and the arrival and removal messages a program receives come from the
 * kernel, as on Windows. Shared by the driver (C) and the rig (C++). */
#ifndef SIM_PRESENCE_PROTOCOL_H
#define SIM_PRESENCE_PROTOCOL_H

/* The control device, as user mode opens it. */
#define SIM_PRESENCE_DEVICE_PATH "\\\\.\\MoskaSimPresence"

#define SIM_PRESENCE_CTL(fn) ((0x22u << 16) | ((fn) << 2))

/* Input: the player's device instance ID, UTF-16 with or without its
 * terminating NUL ("USB\VID_0F3A&PID_411E\SER001"), whose device the rig has
 * registered (SetupDiCreateDeviceInfo and SetupDiRegisterDeviceInfo). The
 * first plug registers the interface. Plugging a plugged player or pulling
 * a pulled one changes nothing and sends nothing. */
#define SIM_IOCTL_PRESENCE_PLUG SIM_PRESENCE_CTL(0xA00u)
#define SIM_IOCTL_PRESENCE_PULL SIM_PRESENCE_CTL(0xA01u)

/* The most players one driver load owns. */
#define SIM_PRESENCE_MAX_PLAYERS 512

#endif
