// What the test components share: objects with counted references that
// answer IUnknown and one interface of their own, the class factory that
// makes them, and the module's count of live objects and locks behind
// DllCanUnloadNow. Each component is one DLL, so each has its own counts.
// They allocate with heap_allocation.cpp's nothrow new, and are built without
// exceptions.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <new>

namespace testcom {

inline LONG g_liveObjects = 0;
inline LONG g_locks = 0;

template <class Interface>
class CountedObject : public Interface {
public:
    explicit CountedObject(const IID &own) : own_(own) { InterlockedIncrement(&g_liveObjects); }
    virtual ~CountedObject() = default;
    CountedObject(const CountedObject &) = delete;
    CountedObject &operator=(const CountedObject &) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, own_)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = static_cast<Interface *>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG left = InterlockedDecrement(&refs_);
        if (left == 0) {
            delete this;
            // Counted out last, once its memory is given back: from here on
            // DllCanUnloadNow may say S_OK on another thread and the library
            // be freed, with only this function's return left to run of it.
            InterlockedDecrement(&g_liveObjects);
        }
        return left;
    }

private:
    const IID &own_;
    LONG refs_ = 1;
};

// Makes Product objects; not aggregatable.
template <class Product>
class Factory final : public CountedObject<IClassFactory> {
public:
    Factory() : CountedObject<IClassFactory>(IID_IClassFactory) {}

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID iid, void **out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Product *object = new (std::nothrow) Product;
        if (!object)
            return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }
};

// DllGetClassObject's work once the class is known to be served.
template <class Product>
HRESULT GetClassObject(bool served, REFIID iid, void **out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!served)
        return CLASS_E_CLASSNOTAVAILABLE;
    Factory<Product> *factory = new (std::nothrow) Factory<Product>;
    if (!factory)
        return E_OUTOFMEMORY;
    HRESULT hr = factory->QueryInterface(iid, out);
    factory->Release();
    return hr;
}

inline HRESULT CanUnloadNow()
{
    return (g_liveObjects == 0 && g_locks == 0) ? S_OK : S_FALSE;
}

}  // namespace testcom
