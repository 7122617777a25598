#pragma once

#include <cstdint>

namespace moska {

// What a syserr raises instead of itself when the system has no text for
// the code: "syserr, FormatMessage failed".
extern const char kSyserrWithoutText[];

// A system failure raised by pointer (throw new syserr(...)): the thread's last
// error code, the system's text for it and where it happened. Whoever catches
// it deletes it; the destructor gives the text back with LocalFree.
class syserr {
public:
    // Raises kSyserrWithoutText instead when the system has no text for the
    // code.
    explicit syserr(const char *where);
    ~syserr();
    syserr(const syserr &) = delete;
    syserr &operator=(const syserr &) = delete;

    uint32_t code;
    char *message;
    const char *where;
};

}  // namespace moska
