// Runs a program from this test program's folder as a separate process and
// collects its exit status and both output streams.
#pragma once

#include <windows.h>

#include <cstring>
#include <initializer_list>
#include <string>

namespace moskatest {

struct ProgramRun {
    DWORD status = 0xffffffff;
    std::string out;
    std::string err;
};

inline std::string ProgramFolder()
{
    char exe[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string path(exe, n);
    return path.substr(0, path.find_last_of('\\'));
}

// The plug-in as the build puts it, beside the test programs.
inline std::string ModulePath() { return ProgramFolder() + "\\MOSKA.pid"; }

inline std::string Quote(const std::string &arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    return "\"" + arg + "\"";  // the tests pass no quotes inside arguments
}

class Pipe {
public:
    Pipe()
    {
        SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
        if (CreatePipe(&read, &write, &sa, 0))
            SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }
    ~Pipe()
    {
        closeWrite();
        if (read)
            CloseHandle(read);
    }
    void closeWrite()
    {
        if (write)
            CloseHandle(write);
        write = nullptr;
    }
    // Takes what is in the pipe now, without waiting for more.
    bool takeAvailable(std::string *text)
    {
        DWORD available = 0;
        if (!PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return false;
        std::string buffer(available, '\0');
        DWORD n = 0;
        if (!ReadFile(read, &buffer[0], available, &n, nullptr))
            return false;
        text->append(buffer, 0, n);
        return n > 0;
    }
    HANDLE read = nullptr, write = nullptr;
};

// Starts a program of this test program's folder with the given arguments,
// its output and errors into the pipes (whose write ends are then closed
// here).
inline bool StartProgram(const std::string &program, std::initializer_list<std::string> args, Pipe &out, Pipe &err,
                         PROCESS_INFORMATION *pi)
{
    std::string command = Quote(ProgramFolder() + "\\" + program);
    for (const std::string &a : args)
        command += " " + Quote(a);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out.write;
    si.hStdError = err.write;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    *pi = PROCESS_INFORMATION{};
    const BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, pi);
    out.closeWrite();
    err.closeWrite();
    return started != FALSE;
}

// Runs a program of this test program's folder with the given arguments.
inline ProgramRun RunProgram(const std::string &program, std::initializer_list<std::string> args)
{
    ProgramRun run;
    Pipe out, err;
    PROCESS_INFORMATION pi{};
    if (!StartProgram(program, args, out, err, &pi))
        return run;
    // The pipes are read until the program has exited, not until they close:
    // a process it starts on the way (Wine's desktop, for the window of a COM
    // apartment) inherits them and keeps them open long after.
    for (;;) {
        bool exited = WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
        bool got = out.takeAvailable(&run.out);
        got = err.takeAvailable(&run.err) || got;
        if (exited && !got)
            break;
        if (!got)
            Sleep(5);
    }
    GetExitCodeProcess(pi.hProcess, &run.status);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return run;
}

}  // namespace moskatest
