#pragma once

// The reference host's commands. Each prints its result on standard output,
// its failures on standard error with the result that caused them, and
// returns the exit status: 0 success, 1 failure, 2 misuse.

namespace host {

// The category the host application looks its plug-ins up in.
extern const char kProductIdentificationCategory[];

// When the category has no plug-in, or cannot be listed, says so on standard
// error under the command's name and gives true.
struct CategoryRun;
bool ReportNoPlugin(const char *command, const CategoryRun &run);

int RunRegisterCommand(const char *file, bool unregister);
int RunListCommand(const char *category);
int RunScanCommand(bool json);
// hostFolder: when not null, the folder of the media software whose pass
// is to be seen: its VLPmsMan.dll is loaded first, as that host would load
// it, and the plug-in uses the copy already loaded.
int RunExplainCommand(bool json, const char *hostFolder = nullptr);
// The host's own version and that of every plug-in file of the category.
int RunVersionCommand();
int RunDevicesCommand();
// Watches every plug-in of the category and prints each arrival and removal
// as it is told, for seconds (0: until Ctrl+C).
int RunWatchCommand(bool json, unsigned long seconds);

}  // namespace host
