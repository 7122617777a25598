#include "sim/rig/file_replacement.h"

#include <windows.h>

#include <stdexcept>

#include "platform/kernel_handle.h"

namespace sim {
namespace {

const ULONGLONG kPatienceMs = 5000;

}  // namespace

void ReplaceFileContents(const std::string &path, const std::string &text)
{
    // One name per writer: two threads or processes replacing the same file
    // never share a half-written copy.
    const std::string fresh =
        path + ".new." + std::to_string(GetCurrentProcessId()) + "." + std::to_string(GetCurrentThreadId());
    {
        moska::KernelHandle file(CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (!file.valid() ||
            !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
            written != text.size()) {
            const DWORD error = GetLastError();
            file.reset();
            DeleteFileA(fresh.c_str());
            throw std::runtime_error("cannot write " + fresh + ", error " + std::to_string(error));
        }
    }
    // A file that someone has open cannot be replaced, whatever sharing they
    // allowed: the doubles hold theirs only while they read it, so try again
    // until they let go.
    const ULONGLONG giveUp = GetTickCount64() + kPatienceMs;
    for (unsigned attempt = 0; !MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING); ++attempt) {
        const DWORD error = GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || GetTickCount64() > giveUp) {
            DeleteFileA(fresh.c_str());
            throw std::runtime_error("cannot replace " + path + ", error " + std::to_string(error));
        }
        Sleep(attempt < 16 ? 0 : 1);
    }
}

}  // namespace sim
