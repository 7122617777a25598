#pragma once

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

namespace moska {

// The slot shape of IUnknown under other names, so that an aggregatable
// object can have its own IUnknown beside interfaces whose IUnknown methods
// pass the call on to the controlling unknown.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID interfaceId,
                                                                  void **object) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;

protected:
    ~INonDelegatingUnknown() = default;
};

// Base of the module's COM objects: the object's own reference count and
// IUnknown, and the controlling unknown that its interfaces defer to (the
// outer object when aggregated, else the object's own IUnknown). Each live
// object counts in the module's object count.
class CNondelegatingUnknown : public INonDelegatingUnknown {
public:
    explicit CNondelegatingUnknown(IUnknown *outer);

    // Answers IID_IUnknown only; derived classes add their interfaces.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID interfaceId,
                                                          void **object) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    // The last release runs FinalRelease and destroys the object.
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    virtual ~CNondelegatingUnknown();

    // Called once after construction; a failure makes the factory release
    // the object again.
    virtual HRESULT STDMETHODCALLTYPE Init();

    // Called just before the object destroys itself. Puts the count back to
    // 1, so that a reference taken and dropped during destruction (an
    // aggregate tearing down, say) cannot run the destruction a second time.
    virtual void STDMETHODCALLTYPE FinalRelease();

    // The object's own IUnknown: the same slots, reached through this
    // object's method table.
    IUnknown *NonDelegatingIUnknown()
    {
        return reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this));
    }

protected:
    IUnknown *ControllingUnknown() const { return m_controllingUnknown; }

private:
    CNondelegatingUnknown(const CNondelegatingUnknown &) = delete;
    CNondelegatingUnknown &operator=(const CNondelegatingUnknown &) = delete;

    volatile LONG m_refCount;
    // Not counted: an aggregated object must not hold its outer one alive.
    IUnknown *m_controllingUnknown;
};

}  // namespace moska
