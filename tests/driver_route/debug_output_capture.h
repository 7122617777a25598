/*
 * Gathers debugger texts in one static list, because the handler is a plain callback that gets no
 * pointer to the object.
 */
#pragma once

// Collects what the process sends to the debugger output: OutputDebugStringA
// raises DBG_PRINTEXCEPTION_C, which a vectored handler sees first.

#include <windows.h>

#include <string>
#include <vector>

namespace moska_test {

class DebugOutputCapture {
public:
    DebugOutputCapture()
    {
        // Emptied before the handler is registered, so each capture starts without old lines.
        // Captures must not overlap: a second one would clear the first one's lines.
        texts().clear();
        handler_ = AddVectoredExceptionHandler(1, Handler);
    }
    ~DebugOutputCapture() { RemoveVectoredExceptionHandler(handler_); }
    DebugOutputCapture(const DebugOutputCapture &) = delete;
    DebugOutputCapture &operator=(const DebugOutputCapture &) = delete;

    const std::vector<std::string> &lines() const { return texts(); }

private:
    static std::vector<std::string> &texts()
    {
        static std::vector<std::string> t;
        return t;
    }
    static LONG CALLBACK Handler(EXCEPTION_POINTERS *p)
    {
        const EXCEPTION_RECORD *r = p->ExceptionRecord;
        if (r->ExceptionCode == DBG_PRINTEXCEPTION_C && r->NumberParameters >= 2 && r->ExceptionInformation[1])
            texts().emplace_back(reinterpret_cast<const char *>(r->ExceptionInformation[1]));
        // The exception is only observed; its normal handling goes on.
        return EXCEPTION_CONTINUE_SEARCH;
    }
    void *handler_;
};

}  // namespace moska_test
