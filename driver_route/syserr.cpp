#include "driver_route/syserr.h"

#include <windows.h>

namespace moska {

const char kSyserrWithoutText[] = "syserr, FormatMessage failed";

// The code is captured first, before FormatMessageA can change the thread's last error.
syserr::syserr(const char *w) : code(GetLastError()), message(nullptr), where(w)
{
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS |
                                 FORMAT_MESSAGE_FROM_SYSTEM,
                             nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&message), 0, nullptr);
    if (n == 0) {
        if (message)
            LocalFree(message);
        message = nullptr;
        // A constructor that throws never reaches its destructor, so any text had to be freed
        // above.
        throw kSyserrWithoutText;
    }
}

syserr::~syserr()
{
    if (message)
        LocalFree(message);
}

}  // namespace moska
