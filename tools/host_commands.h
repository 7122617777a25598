#pragma once

// The reference host's commands. Each prints its result on standard output,
// its failures on standard error with the result that caused them, and
// returns the exit status: 0 success, 1 failure, 2 misuse.

namespace host {

// The category the host application looks its plug-ins up in.
extern const char kProductIdentificationCategory[];

int RunRegisterCommand(const char *file, bool unregister);
int RunListCommand(const char *category);
int RunScanCommand(bool json);
int RunExplainCommand(bool json);
int RunDevicesCommand();

}  // namespace host
