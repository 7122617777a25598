#pragma once

// Gives back what a frame holds when a structured exception unwinds over it.
//
// A host's callback runs inside the pass. A host built with the Windows SDK's
// compiler raises its C++ exceptions as structured exceptions, and its
// handler unwinds the stack through the system (RtlUnwind), which runs only
// the handlers registered on the thread's frame chain (FS:[0]). This module's
// frames have none: their destructors would never run, and a manager stays
// loaded, a session open, COM initialised on the host's thread.
//
// A guard is an SEH registration of its own on that chain, for as long as it
// lives. When an unwind passes over it, it runs its clean-up once, while the
// stack it reaches into is still there, and lets the unwind go on; in the
// search it never handles anything. The frame is abandoned afterwards, so
// the clean-up must leave the object's destructor nothing to release twice:
// it is the last code that touches it. A guard unregisters itself when it is
// destroyed on an ordinary return or a C++ exception of this module.
//
// Guards must be locals (the chain lives on the stack) and are destroyed in
// the reverse order of their construction, as locals are.

#include <windows.h>

namespace moska {

class UnwindGuard {
public:
    typedef void (*Cleanup)(void *argument);

    UnwindGuard(Cleanup cleanup, void *argument) noexcept : cleanup_(cleanup), argument_(argument)
    {
        registration_.Handler = &OnException;
        registration_.Next = Head();
        SetHead(&registration_);
    }
    // Whatever the chain holds above this registration belongs to frames
    // deeper than this one, gone by now: the head goes back to what it was
    // before, as a compiler's own SEH epilogue restores it.
    ~UnwindGuard() { SetHead(registration_.Next); }
    UnwindGuard(const UnwindGuard &) = delete;
    UnwindGuard &operator=(const UnwindGuard &) = delete;

private:
    // The registration first: the system hands the handler its address.
    EXCEPTION_REGISTRATION_RECORD registration_;
    Cleanup cleanup_;
    void *argument_;

    // The head of the chain is the first word of the thread's information
    // block, at FS:[0]. It is read by the system, not by this code: the
    // stores must happen where they stand, after the record is filled.
    static EXCEPTION_REGISTRATION_RECORD *Head() noexcept
    {
        EXCEPTION_REGISTRATION_RECORD *head;
        __asm__ volatile("movl %%fs:0, %0" : "=r"(head) : : "memory");
        return head;
    }
    static void SetHead(EXCEPTION_REGISTRATION_RECORD *head) noexcept
    {
        __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
    }

    // The system runs it only while MOSKA.pid has no SafeSEH table and no NO_SEH mark (a test pins both).
    static EXCEPTION_DISPOSITION NTAPI OnException(EXCEPTION_RECORD *record, void *frame, CONTEXT *, void *)
    {
        if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) {
            UnwindGuard *guard = reinterpret_cast<UnwindGuard *>(frame);
            Cleanup cleanup = guard->cleanup_;
            guard->cleanup_ = nullptr;
            if (cleanup)
                cleanup(guard->argument_);
        }
        return ExceptionContinueSearch;
    }
};

}  // namespace moska
