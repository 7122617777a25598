/* Stand-in for the Windows SDK's windows.h in hosts built in that compiler's
 * ABI (clang for i686-pc-windows-msvc), where mingw's headers do not compile.
 * It declares only what MOSKA's public headers and the test hosts use, with
 * the SDK's names, spellings and conventions; nothing of it is MOSKA's. */
#ifndef VENDOR_SDK_WINDOWS_H
#define VENDOR_SDK_WINDOWS_H

#if !defined(_MSC_VER) || defined(__GNUC__)
#error "this stand-in is for the Windows SDK compiler's ABI only"
#endif

/* The callee pops its arguments under this convention, so a caller and a function that disagree on
   it leave the 32-bit stack unbalanced after the call. */
#define WINAPI __stdcall
#define STDMETHODCALLTYPE __stdcall
#define STDAPICALLTYPE __stdcall
#define DECLSPEC_IMPORT __declspec(dllimport)
/* Lets the linker keep one copy when several translation units define the same object, which a
   header-defined constant needs. */
#define DECLSPEC_SELECTANY __declspec(selectany)
/* Constructors then skip setting the vtable pointer, which suits pure interfaces that exist only
   as a base of something else. */
#define DECLSPEC_NOVTABLE __declspec(novtable)

#ifdef __cplusplus
#define EXTERN_C extern "C"
#else
#define EXTERN_C extern
#endif
#define WINBASEAPI DECLSPEC_IMPORT

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned long DWORD;
typedef long LONG;
typedef unsigned long ULONG;
typedef long HRESULT;
typedef unsigned int UINT;
/* Long is 32 bits in this ABI and so are pointers on i686; on a 64-bit target this type would cut
   a pointer in half. */
typedef unsigned long ULONG_PTR;
typedef ULONG_PTR SIZE_T;
typedef void *LPVOID;
typedef void *HANDLE;
typedef const char *LPCSTR;
typedef struct HINSTANCE__ *HINSTANCE;
typedef HINSTANCE HMODULE;
typedef struct HKEY__ *HKEY;
/* A placeholder signature: cast the pointer to the function's real type, calling convention
   included, before calling it. */
typedef int(WINAPI *FARPROC)(void);

/* Both views share the same eight bytes. With LowPart 0 and HighPart 1, QuadPart reads 4294967296. */
typedef union _LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    long long QuadPart;
} LARGE_INTEGER;

typedef struct _GUID {
    unsigned long Data1;
    unsigned short Data2;
    unsigned short Data3;
    unsigned char Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
#ifdef __cplusplus
/* C++ takes a reference and C a pointer. Both pass an address, so the binary interface is the
   same, but C callers must write the & themselves. */
#define REFGUID const GUID &
#define REFIID const IID &
#define REFCLSID const IID &
#else
#define REFGUID const GUID *
#define REFIID const IID *
#define REFCLSID const IID *
#endif

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* Tests the sign, not equality with S_OK: S_FALSE (1) counts as success, while 0x80004005 is
   negative as a LONG and counts as failure. */
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define TRUE 1
#define FALSE 0
#define CLSCTX_INPROC_SERVER 0x1
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)((LONG)0x80000002))
/* The conversion to unsigned wraps: -11 becomes 4294967285. */
#define STD_OUTPUT_HANDLE ((DWORD)-11)
/* This is all bits set, not null, so a null test does not detect it. */
#define INVALID_HANDLE_VALUE ((HANDLE)(long)-1)
#define ERROR_INVALID_PARAMETER 87L
#define MEM_COMMIT 0x1000
#define MEM_MAPPED 0x40000

typedef struct _MEMORY_BASIC_INFORMATION {
    void *BaseAddress;
    void *AllocationBase;
    DWORD AllocationProtect;
    SIZE_T RegionSize;
    DWORD State;
    DWORD Protect;
    DWORD Type;
} MEMORY_BASIC_INFORMATION;

/* COM: IUnknown and IClassFactory, as a C++ class and as a C method table.
 * The SDK takes their IDs from uuid.lib; a host without libraries defines
 * them here, once per program. */
#ifdef __cplusplus
#define STANDIN_GUID_DEFINITION extern "C" const
#else
/* A const object has external linkage in C but internal linkage in C++, hence the extern "C" in
   the other branch; selectany needs external linkage. */
#define STANDIN_GUID_DEFINITION const
#endif
STANDIN_GUID_DEFINITION IID DECLSPEC_SELECTANY IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
STANDIN_GUID_DEFINITION IID DECLSPEC_SELECTANY IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xc0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

#if defined(__cplusplus) && !defined(CINTERFACE)
/* Declaration order fixes the vtable slots: 0, 1 and 2 here. Reordering the methods or adding a
   virtual destructor would make calls land on the wrong function. */
struct DECLSPEC_NOVTABLE IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void **object) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef(void) = 0;
    virtual ULONG STDMETHODCALLTYPE Release(void) = 0;
};
/* The inherited methods keep slots 0 to 2, so CreateInstance is slot 3 and LockServer slot 4. */
struct DECLSPEC_NOVTABLE IClassFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown *outer, REFIID riid, void **object) = 0;
    virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) = 0;
};
#else
typedef struct IUnknown IUnknown;
/* The C view of the same table: the object pointer becomes an explicit first argument, and the
   members must stay in the order of the C++ methods. */
typedef struct IUnknownVtbl {
    HRESULT(STDMETHODCALLTYPE *QueryInterface)(IUnknown *This, REFIID riid, void **object);
    ULONG(STDMETHODCALLTYPE *AddRef)(IUnknown *This);
    ULONG(STDMETHODCALLTYPE *Release)(IUnknown *This);
} IUnknownVtbl;
struct IUnknown {
    const IUnknownVtbl *lpVtbl;
};
typedef struct IClassFactory IClassFactory;
/* C has no inheritance, so the three IUnknown entries are repeated at the front to keep the later
   slots in place. */
typedef struct IClassFactoryVtbl {
    HRESULT(STDMETHODCALLTYPE *QueryInterface)(IClassFactory *This, REFIID riid, void **object);
    ULONG(STDMETHODCALLTYPE *AddRef)(IClassFactory *This);
    ULONG(STDMETHODCALLTYPE *Release)(IClassFactory *This);
    HRESULT(STDMETHODCALLTYPE *CreateInstance)(IClassFactory *This, IUnknown *outer, REFIID riid,
                                               void **object);
    HRESULT(STDMETHODCALLTYPE *LockServer)(IClassFactory *This, BOOL lock);
} IClassFactoryVtbl;
struct IClassFactory {
    const IClassFactoryVtbl *lpVtbl;
};
#endif

typedef HRESULT(STDAPICALLTYPE *LPFNGETCLASSOBJECT)(REFCLSID, REFIID, LPVOID *);
typedef HRESULT(STDAPICALLTYPE *LPFNCANUNLOADNOW)(void);

/* The few system functions the test hosts call (kernel32). */
#ifdef __cplusplus
extern "C" {
#endif
WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName);
WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR procName);
WINBASEAPI HANDLE WINAPI GetStdHandle(DWORD which);
WINBASEAPI BOOL WINAPI WriteFile(HANDLE file, const void *buffer, DWORD size, DWORD *written, void *overlapped);
WINBASEAPI DWORD WINAPI GetLastError(void);
WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);
WINBASEAPI SIZE_T WINAPI VirtualQuery(const void *address, MEMORY_BASIC_INFORMATION *info, SIZE_T size);
WINBASEAPI void WINAPI ExitProcess(UINT exitCode);
#ifdef __cplusplus
}
#endif

#endif
