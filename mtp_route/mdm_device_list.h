#pragma once

// The media-device-manager route object: availability, one session, and the
// list of the maker's devices that records point into.

#include <windows.h>
#include <objbase.h>

#include <cstdint>
#include <deque>

#include "enumeration/product_info.h"
#include "enumeration/route_observer.h"
#include "mtp_route/mdm_session.h"

namespace moska {

struct MdmDeviceEntry {
    char manufacturer[260];
    char modelName[260];
    char serialNumber[260];
    char firmwareVersion[260];
    uint32_t deviceVersion;
};

const char kMdmMaker[] = "Vantrel Technology Ltd";
const int kMdmModelCount = 10;
extern const char *const kMdmModelNames[kMdmModelCount];

class CMdmDeviceList {
public:
    // Initialises COM on this thread in the apartment model. The observer
    // learns why the route cannot run and what became of each device.
    explicit CMdmDeviceList(RouteObserver &observer = SilentObserver());
    // Undoes the construction's COM initialisation when that succeeded. Does
    // not close the session: the owner calls Close first.
    virtual ~CMdmDeviceList();
    CMdmDeviceList(const CMdmDeviceList &) = delete;
    CMdmDeviceList &operator=(const CMdmDeviceList &) = delete;

    // True when this machine can run the route and a session is open. Checks
    // the system and the device manager versions on every call.
    bool Open();
    void Close();
    // For a frame that will never return (a host's structured exception is
    // unwinding over it): closes the session and gives back the COM
    // initialisation now, since the destructor will not run.
    void Abandon() noexcept;
    // Appends the maker's known devices of one full enumeration; count gets
    // the number appended. Returns the final result of the walk.
    HRESULT Refresh(int32_t *count);
    // Appends the device of that canonical name when it is one of the maker's
    // known devices; count gets the number appended. S_OK when the device was
    // identified (kept or passed over), else the failure to place the name.
    HRESULT AddNamed(const wchar_t *name, int32_t *count);
    bool ModelIs(int32_t index, const char *name) const;
    // Fills every field of record for entry index. The record points into the
    // entry's serial number, which lives as long as this object.
    bool FillProductInfo(int32_t index, uint8_t c1, uint8_t c2, uint8_t c3, uint8_t c4, uint8_t c5, uint8_t c6,
                         uint8_t c7, uint8_t c8, const char *textA, const char *textB, ProductInfo *record) const;

    bool isOpen() const { return open_; }
    MdmHandle session() const { return session_; }
    size_t entryCount() const { return entries_.size(); }

private:
    int32_t Take(const MdmDeviceInfo &info);

    bool open_ = false;
    MdmHandle session_ = kNoMdmSession;
    // A deque: appending never moves the entries records point into.
    std::deque<MdmDeviceEntry> entries_;
    bool comInitialised_ = false;
    RouteObserver &observer_;
};

// The two availability rules, exposed for tests of the route's gate. Each
// tells the observer why it turns the route away.
bool MdmSystemVersionSupported(RouteObserver &observer = SilentObserver());
bool MdmDeviceManagerVersionSupported(RouteObserver &observer = SilentObserver());

}  // namespace moska
