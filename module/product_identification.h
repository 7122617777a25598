/* The plug-in's COM face as a host sees it: the class ID, the interfaces
 * IProductIdentification, IProductExplanation and IProductWatch, and the
 * module's COM entry points.
 *
 * Includable by C and C++ hosts. A C host reaches the methods through
 * lpVtbl (or the IProductIdentification_* macros when COBJMACROS is defined);
 * a C++ host uses the interface class. Every method is __stdcall with the
 * interface pointer first, as COM on 32-bit Windows has it.
 *
 * The GUIDs are defined here as selectany constants, so a host needs no
 * separate object file or library for them. */
#ifndef MOSKA_MODULE_PRODUCT_IDENTIFICATION_H
#define MOSKA_MODULE_PRODUCT_IDENTIFICATION_H

#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include "enumeration/product_decision.h"
#include "enumeration/product_info.h"
#include "enumeration/product_watch_callback.h"

/* A selectany definition has external linkage in C without `extern`, and
 * needs `extern "C"` in C++ to get it and to share the C name. */
#ifdef __cplusplus
#define MOSKA_GUID_DEFINITION extern "C" const
#else
#define MOSKA_GUID_DEFINITION const
#endif

/* {6A3F2C10-4B7E-4D21-9C85-1E0F7A2B3C4D}: the plug-in class. */
MOSKA_GUID_DEFINITION CLSID DECLSPEC_SELECTANY CLSID_MOSKA = {
    0x6a3f2c10, 0x4b7e, 0x4d21, {0x9c, 0x85, 0x1e, 0x0f, 0x7a, 0x2b, 0x3c, 0x4d}};

/* {0E9B4C72-58A1-4F3D-B6E2-7D1C9A0F8E35}: the interface that reports the players. */
MOSKA_GUID_DEFINITION IID DECLSPEC_SELECTANY IID_IProductIdentification = {
    0x0e9b4c72, 0x58a1, 0x4f3d, {0xb6, 0xe2, 0x7d, 0x1c, 0x9a, 0x0f, 0x8e, 0x35}};

/* {D6E86CBA-64F2-4BFB-95D8-78EB4B2C0BE3}: why each device was or was not
 * reported. The same object answers both interfaces, with one identity. */
MOSKA_GUID_DEFINITION IID DECLSPEC_SELECTANY IID_IProductExplanation = {
    0xd6e86cba, 0x64f2, 0x4bfb, {0x95, 0xd8, 0x78, 0xeb, 0x4b, 0x2c, 0x0b, 0xe3}};

/* {59BF764E-805D-4568-A77F-26678CDCDEF2}: players as they come and go. */
MOSKA_GUID_DEFINITION IID DECLSPEC_SELECTANY IID_IProductWatch = {
    0x59bf764e, 0x805d, 0x4568, {0xa7, 0x7f, 0x26, 0x67, 0x8c, 0xdc, 0xde, 0xf2}};

typedef struct IProductIdentification IProductIdentification;
typedef struct IProductExplanation IProductExplanation;
typedef struct IProductWatch IProductWatch;


#if defined(__cplusplus) && !defined(CINTERFACE)

/* EnumerateProducts reports every recognised player through
 * callback(record, context) on the calling thread, and returns S_OK in every
 * case: the host learns of players only through the callback. A zero result
 * from the callback stops the reporting. */
struct DECLSPEC_NOVTABLE IProductIdentification : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumerateProducts(ProductCallback callback,
                                                        uint32_t context) = 0;
};

/* ExplainProducts runs the very pass EnumerateProducts runs: the same records
 * go to callback(record, context), and beside them every decision goes to
 * decisionCallback(decision, context) (enumeration/product_decision.h): one
 * per device either route looked at, one per route that did not run, and
 * one when a route was ended by the host or by a failure. It returns S_OK in
 * every case. With a null decisionCallback it is EnumerateProducts; a null
 * callback with a decisionCallback is E_POINTER, and nothing runs. */
struct DECLSPEC_NOVTABLE IProductExplanation : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ExplainProducts(ProductCallback callback,
                                                      ProductDecisionCallback decisionCallback,
                                                      uint32_t context) = 0;
};

/* StartWatch reports every player present now as an arrival, and then each
 * player that arrives or leaves on either route, through
 * callback(change, record, context) on a thread of the plug-in's that runs
 * only while the watch does (and leaves soon after it ends). It returns once
 * the platform's notifications are in place, so nothing that changes after
 * it returns is missed; the players already present follow on the watch's
 * thread. A player pulled and plugged back, however quickly, is told as a
 * removal and then an arrival. S_OK, E_POINTER for a null callback,
 * E_UNEXPECTED while this object already watches, or the platform's failure
 * (E_FAIL where it gives none; nothing then runs).
 *
 * EndWatch ends it: once EndWatch returns, no callback begins, and one in
 * progress has returned; called from inside this watch's callback it returns
 * at once and that callback is the last; called from inside another watch's
 * callback it does not wait for this watch's callback in progress. It never
 * waits for the watch's threads. S_OK, or S_FALSE when no watch runs.
 * Releasing the object's last reference ends its watch as EndWatch does.
 * DllCanUnloadNow answers S_FALSE until the threads of every ended watch
 * have left the module. */
struct DECLSPEC_NOVTABLE IProductWatch : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE StartWatch(ProductWatchCallback callback, uint32_t context) = 0;
    virtual HRESULT STDMETHODCALLTYPE EndWatch() = 0;
};

#else

typedef struct IProductWatchVtbl {
    HRESULT(STDMETHODCALLTYPE *QueryInterface)(IProductWatch *This, REFIID riid, void **object);
    ULONG(STDMETHODCALLTYPE *AddRef)(IProductWatch *This);
    ULONG(STDMETHODCALLTYPE *Release)(IProductWatch *This);
    HRESULT(STDMETHODCALLTYPE *StartWatch)(IProductWatch *This, ProductWatchCallback callback,
                                           uint32_t context);
    HRESULT(STDMETHODCALLTYPE *EndWatch)(IProductWatch *This);
} IProductWatchVtbl;

struct IProductWatch {
    const IProductWatchVtbl *lpVtbl;
};

typedef struct IProductIdentificationVtbl {
    HRESULT(STDMETHODCALLTYPE *QueryInterface)(IProductIdentification *This, REFIID riid,
                                               void **object);
    ULONG(STDMETHODCALLTYPE *AddRef)(IProductIdentification *This);
    ULONG(STDMETHODCALLTYPE *Release)(IProductIdentification *This);
    HRESULT(STDMETHODCALLTYPE *EnumerateProducts)(IProductIdentification *This,
                                                  ProductCallback callback, uint32_t context);
} IProductIdentificationVtbl;

struct IProductIdentification {
    const IProductIdentificationVtbl *lpVtbl;
};

typedef struct IProductExplanationVtbl {
    HRESULT(STDMETHODCALLTYPE *QueryInterface)(IProductExplanation *This, REFIID riid, void **object);
    ULONG(STDMETHODCALLTYPE *AddRef)(IProductExplanation *This);
    ULONG(STDMETHODCALLTYPE *Release)(IProductExplanation *This);
    HRESULT(STDMETHODCALLTYPE *ExplainProducts)(IProductExplanation *This, ProductCallback callback,
                                                ProductDecisionCallback decisionCallback,
                                                uint32_t context);
} IProductExplanationVtbl;

struct IProductExplanation {
    const IProductExplanationVtbl *lpVtbl;
};

#ifdef COBJMACROS
#define IProductIdentification_QueryInterface(This, riid, object) \
    ((This)->lpVtbl->QueryInterface(This, riid, object))
#define IProductIdentification_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IProductIdentification_Release(This) ((This)->lpVtbl->Release(This))
#define IProductIdentification_EnumerateProducts(This, callback, context) \
    ((This)->lpVtbl->EnumerateProducts(This, callback, context))
#define IProductExplanation_QueryInterface(This, riid, object) \
    ((This)->lpVtbl->QueryInterface(This, riid, object))
#define IProductExplanation_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IProductExplanation_Release(This) ((This)->lpVtbl->Release(This))
#define IProductExplanation_ExplainProducts(This, callback, decisionCallback, context) \
    ((This)->lpVtbl->ExplainProducts(This, callback, decisionCallback, context))
#define IProductWatch_QueryInterface(This, riid, object) ((This)->lpVtbl->QueryInterface(This, riid, object))
#define IProductWatch_AddRef(This) ((This)->lpVtbl->AddRef(This))
#define IProductWatch_Release(This) ((This)->lpVtbl->Release(This))
#define IProductWatch_StartWatch(This, callback, context) ((This)->lpVtbl->StartWatch(This, callback, context))
#define IProductWatch_EndWatch(This) ((This)->lpVtbl->EndWatch(This))
#endif

#endif

/* The module's exports, looked up by these undecorated names:
 *   HRESULT __stdcall DllGetClassObject(REFCLSID, REFIID, void **);
 *   HRESULT __stdcall DllCanUnloadNow(void);
 * Hosts that load the module at run time call them through the platform's
 * LPFNGETCLASSOBJECT and LPFNCANUNLOADNOW pointer types. */

/* __uuidof(IProductIdentification) (and IID_PPV_ARGS) in C++, as each
 * compiler family spells it. */
#if defined(__cplusplus) && !defined(CINTERFACE) && defined(__CRT_UUID_DECL)
__CRT_UUID_DECL(IProductIdentification, 0x0e9b4c72, 0x58a1, 0x4f3d, 0xb6, 0xe2, 0x7d, 0x1c,
                0x9a, 0x0f, 0x8e, 0x35)
__CRT_UUID_DECL(IProductExplanation, 0xd6e86cba, 0x64f2, 0x4bfb, 0x95, 0xd8, 0x78, 0xeb,
                0x4b, 0x2c, 0x0b, 0xe3)
__CRT_UUID_DECL(IProductWatch, 0x59bf764e, 0x805d, 0x4568, 0xa7, 0x7f, 0x26, 0x67, 0x8c, 0xdc,
                0xde, 0xf2)
#elif defined(__cplusplus) && !defined(CINTERFACE) && defined(_MSC_VER)
struct __declspec(uuid("0e9b4c72-58a1-4f3d-b6e2-7d1c9a0f8e35")) IProductIdentification;
struct __declspec(uuid("d6e86cba-64f2-4bfb-95d8-78eb4b2c0be3")) IProductExplanation;
struct __declspec(uuid("59bf764e-805d-4568-a77f-26678cdcdef2")) IProductWatch;
#endif

#endif
