// A host of MOSKA.pid as the maker's programs are built: with the Windows
// SDK's compiler (here clang in that compiler's ABI), against the package's
// headers and MOSKA.lib, without a C runtime. It registers, finds and creates
// the plug-in through the component registry, runs a pass through the C++
// interface and one through the C method table (host_c_side.c), shares a
// block through CVLGlobalMemObj, calls every vendor-named member entry point
// by hand to see its calling convention, runs the timing probe and the
// device path finder, and exercises the entry-list codec.
// It prints a transcript and exits with 1 when a check failed.
#include "component_registry/vl_registry.h"
#include "device_access/pdc.h"
#include "module/product_identification.h"

#include "host_output.h"

extern "C" void host_c_class_factory_pass(HMODULE moska);
extern "C" void host_c_entry_list_codec(void);
extern "C" void host_c_device_walk(void);

namespace {

const char kFriendlyName[] = "MOSKA Product Identification Plugin";
const char kCategory[] = "CATEGORY_ProductIdentification";
const uint32_t kPassMagic = 0x2b2b4d4f;

struct PassState {
    uint32_t magic;
    uint32_t records;
};

int32_t __stdcall OnProduct(const ProductInfo *info, uint32_t context)
{
    PassState *state = reinterpret_cast<PassState *>(context);
    host_check(state->magic == kPassMagic, "the C++ callback gets the context EnumerateProducts was given");
    host_check(info != nullptr, "the C++ callback gets a record");
    if (info != nullptr)
        host_print_record(++state->records, info);
    return 1;
}

bool SameGuid(const GUID &a, const GUID &b)
{
    return host_bytes_equal(&a, &b, sizeof(GUID)) != 0;
}

void PrintResult(const char *what, tagVLINTRFCRESULT result)
{
    host_print("registry: ");
    host_print(what);
    host_print(" gives ");
    host_print_dec(static_cast<unsigned long>(result));
}

// Whether the plug-in is registered already, by anyone: its key holds a
// friendly name or a file.
bool AlreadyRegistered()
{
    char text[260];
    unsigned long needed = 0;
    if (VLGetComponentFriendlyName(CLSID_MOSKA, nullptr, 0, &needed) == VLINTRFC_OK)
        return true;
    if (VLQueryRegistrySubKeyNameForComponent(CLSID_MOSKA, text, sizeof text, &needed) != VLINTRFC_OK)
        return false;
    return VLGetRegistryStringValueData(HKEY_LOCAL_MACHINE, text, "File", nullptr, 0, &needed) == VLINTRFC_OK;
}

// A registration that is there already belongs to whoever made it (an
// installer, the media software): it is used as it is and left alone; only
// one this program made is taken away again. Returns whether it made one.
bool RegisterFindAndCreate(HMODULE moska)
{
    tagVLINTRFCRESULT r;
    const bool ours = !AlreadyRegistered();
    if (ours) {
        r = VLRegisterServer(moska, CLSID_MOSKA, kFriendlyName, kCategory, nullptr, nullptr);
        PrintResult("VLRegisterServer", r);
        host_print_line("");
    } else {
        host_print_line("registry: the plug-in is registered already: left as it is");
    }

    unsigned long count = 0;
    r = VLEnumComponents(kCategory, nullptr, &count);
    host_check(r == VLINTRFC_OK && count == 1, "VLEnumComponents counts one class");
    GUID found[4] = {};
    count = 4;
    r = VLEnumComponents(kCategory, found, &count);
    char text[VL_CLSID_TEXT_SIZE] = {};
    tagVLINTRFCRESULT converted = VLConvertCLSIDToString(found[0], text, sizeof text);
    PrintResult("VLEnumComponents", r);
    host_print(", ");
    host_print_dec(count);
    host_print(" class: ");
    host_print_line(converted == VLINTRFC_OK ? text : "(no text)");
    host_check(count == 1 && SameGuid(found[0], CLSID_MOSKA), "the category holds the plug-in's class");

    char name[64] = {};
    unsigned long needed = 0;
    r = VLGetComponentFriendlyName(CLSID_MOSKA, name, sizeof name, &needed);
    PrintResult("VLGetComponentFriendlyName", r);
    host_print(": ");
    host_print_line(name);

    host_print_line("pass through VLCreateInstance (C++ interface):");
    IProductIdentification *plugin = nullptr;
    host_check(SameGuid(__uuidof(IProductIdentification), IID_IProductIdentification),
               "__uuidof(IProductIdentification) is the interface's ID");
    r = VLCreateInstance(CLSID_MOSKA, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IProductIdentification),
                         reinterpret_cast<void **>(&plugin));
    host_check(r == VLINTRFC_OK && plugin != nullptr, "VLCreateInstance creates IProductIdentification");
    if (plugin != nullptr) {
        PassState state = {kPassMagic, 0};
        HRESULT hr = plugin->EnumerateProducts(OnProduct, reinterpret_cast<uint32_t>(&state));
        host_print("  EnumerateProducts gives ");
        host_print_hex(static_cast<unsigned long>(hr), 8);
        host_print(" after ");
        host_print_dec(state.records);
        host_print_line(" records");
        host_check(plugin->Release() == 0, "releasing the only reference frees the plug-in");
    }
    VLFreeUnusedLibraries();
    return ours;
}

void Unregister()
{
    PrintResult("VLUnregisterServer", VLUnregisterServer(CLSID_MOSKA, kCategory, nullptr, nullptr));
    host_print_line("");
}

bool IsMapped(const void *address)
{
    MEMORY_BASIC_INFORMATION info = {};
    if (VirtualQuery(address, &info, sizeof info) != sizeof info)
        return false;
    return info.State == MEM_COMMIT && info.Type == MEM_MAPPED;
}

// A block name of this process alone: "moska-vendor-host-<process id>".
void BlockName(char *name, const char *suffix)
{
    const char prefix[] = "moska-vendor-host-";
    int n = 0;
    for (const char *p = prefix; *p; ++p)
        name[n++] = *p;
    char digits[12];
    int d = 0;
    for (DWORD id = GetCurrentProcessId(); id != 0 || d == 0; id /= 10)
        digits[d++] = static_cast<char>('0' + id % 10);
    while (d > 0)
        name[n++] = digits[--d];
    for (const char *p = suffix; *p; ++p)
        name[n++] = *p;
    name[n] = '\0';
}

// The class as a C++ host uses it: the compiler calls the vendor-named members.
void SharedBlock()
{
    host_print_line("shared memory:");
    char name[64];
    BlockName(name, "-shared");
    CVLGlobalMemObj first;
    CVLGlobalMemObj second;
    int existed = -1;
    unsigned long error = 0xdeadbeef;
    char *a = static_cast<char *>(first.Create(4096, name, &existed, &error));
    host_check(a != nullptr && existed == 0 && error == 0xdeadbeef, "the first Create makes the block");
    existed = -1;
    char *b = static_cast<char *>(second.Create(4096, name, &existed, &error));
    host_check(b != nullptr && existed == 1 && error == 0xdeadbeef, "the second Create opens it");
    if (a == nullptr || b == nullptr)
        return;
    host_check(a != b, "two views of one block");
    const char message[] = "written through the first";
    for (unsigned i = 0; i < sizeof message; ++i)
        a[i] = message[i];
    host_check(host_text_equal(b, message), "what the first view holds, the second shows");

    // A copy and an assigned object name the same mappings: destroying
    // through them ends the views the originals obtained.
    CVLGlobalMemObj copy(first);
    CVLGlobalMemObj assigned;
    assigned = second;
    int destroyedCopy = copy.Destroy(&error);
    int destroyedAssigned = assigned.Destroy(&error);
    host_print("  Destroy through a copy gives ");
    host_print_dec(static_cast<unsigned long>(destroyedCopy));
    host_print(", through an assigned object ");
    host_print_dec(static_cast<unsigned long>(destroyedAssigned));
    host_print_line("");
    host_check(!IsMapped(a) && !IsMapped(b), "both views are unmapped");

    error = 0xdeadbeef;
    host_check(first.Create(0, name, &existed, &error) == nullptr && error == ERROR_INVALID_PARAMETER,
               "Create of size 0 fails with ERROR_INVALID_PARAMETER");
}

// The member entry points called by hand through their imports: the object
// in ECX, the arguments pushed, and the bytes still on the stack after the
// call (0 when the callee removed them, as __thiscall has it).
unsigned long CallMember(const void *entry, void *self, const unsigned long *args, unsigned long count,
                         unsigned long *result)
{
    unsigned long eax;
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "1:\n\t"
        "testl %%edx, %%edx\n\t"
        "jz 2f\n\t"
        "decl %%edx\n\t"
        "pushl (%%edi,%%edx,4)\n\t"
        "jmp 1b\n\t"
        "2:\n\t"
        "call *%%ebx\n\t"
        "movl %%esi, %%edx\n\t"
        "subl %%esp, %%edx\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(eax), "+d"(count), "+c"(self)
        : "b"(entry), "D"(args)
        : "esi", "memory", "cc");
    *result = eax;
    return count;
}

}  // namespace

// The import table entries of the vendor-named members.
extern "C" const void *const imp_construct __asm__("__imp_??0CVLGlobalMemObj@@QAE@XZ");
extern "C" const void *const imp_copy __asm__("__imp_??0CVLGlobalMemObj@@QAE@ABV0@@Z");
extern "C" const void *const imp_destruct __asm__("__imp_??1CVLGlobalMemObj@@QAE@XZ");
extern "C" const void *const imp_assign __asm__("__imp_??4CVLGlobalMemObj@@QAEAAV0@ABV0@@Z");
extern "C" const void *const imp_create __asm__("__imp_?Create@CVLGlobalMemObj@@QAEPAXKPBDPAHPAK@Z");
extern "C" const void *const imp_destroy __asm__("__imp_?Destroy@CVLGlobalMemObj@@QAEHPAK@Z");

namespace {

void PrintCall(const char *member, unsigned long left)
{
    host_print("  ");
    host_print(member);
    host_print(": ");
    host_print_dec(left);
    host_print_line(" bytes left on the stack");
}

void MemberEntryPoints()
{
    host_print_line("member entry points:");
    alignas(4) unsigned char one[sizeof(CVLGlobalMemObj)];
    alignas(4) unsigned char two[sizeof(CVLGlobalMemObj)];
    alignas(4) unsigned char three[sizeof(CVLGlobalMemObj)];
    unsigned long result = 0;
    unsigned long left = CallMember(imp_construct, one, nullptr, 0, &result);
    PrintCall("constructor", left);
    host_check(result == reinterpret_cast<unsigned long>(one), "the constructor returns the object");

    char name[64];
    BlockName(name, "-members");
    int existed = -1;
    unsigned long error = 0xdeadbeef;
    const unsigned long createArgs[] = {4096, reinterpret_cast<unsigned long>(name),
                                        reinterpret_cast<unsigned long>(&existed),
                                        reinterpret_cast<unsigned long>(&error)};
    left = CallMember(imp_create, one, createArgs, 4, &result);
    PrintCall("Create", left);
    char *view = reinterpret_cast<char *>(result);
    host_check(view != nullptr && existed == 0 && IsMapped(view), "Create maps a new block");

    const unsigned long objectArg[] = {reinterpret_cast<unsigned long>(one)};
    left = CallMember(imp_copy, two, objectArg, 1, &result);
    PrintCall("copy constructor", left);
    host_check(result == reinterpret_cast<unsigned long>(two), "the copy constructor returns the object");
    CallMember(imp_construct, three, nullptr, 0, &result);
    left = CallMember(imp_assign, three, objectArg, 1, &result);
    PrintCall("operator=", left);
    host_check(result == reinterpret_cast<unsigned long>(three), "operator= returns the object assigned to");

    const unsigned long errorArg[] = {reinterpret_cast<unsigned long>(&error)};
    left = CallMember(imp_destroy, one, errorArg, 1, &result);
    PrintCall("Destroy", left);
    host_check(result == 1 && !IsMapped(view), "Destroy unmaps the block");

    left = CallMember(imp_destruct, one, nullptr, 0, &result);
    PrintCall("destructor", left);
    CallMember(imp_destruct, two, nullptr, 0, &result);
    CallMember(imp_destruct, three, nullptr, 0, &result);
}

void TimingProbe()
{
    LARGE_INTEGER frequency = {}, start = {};
    unsigned long elapsed = 0xdeadbeef;
    int started = VLMeasureTiming(1, &frequency, &start, nullptr, nullptr, nullptr);
    int stopped = VLMeasureTiming(0, &frequency, &start, &elapsed, nullptr, nullptr);
    host_print("timing probe: VLMeasureTiming gives ");
    host_print(started != 0 ? "non-zero" : "0");
    host_print(" and ");
    host_print_line(stopped != 0 ? "non-zero" : "0");
    host_check(frequency.QuadPart > 0 && elapsed != 0xdeadbeef, "the probe fills the frequency and the time");
}

void DeviceAccessVersion()
{
    // The text ends in the size of pdc_channel as MOSKA.pid was built: the
    // structure must have the same size in this ABI.
    const char *version = pdc_version();
    const char *p = version;
    while (p != nullptr && *p != '\0')
        ++p;
    unsigned long size = 0, scale = 1;
    if (p != nullptr && p - version > 4)
        for (p -= 4; *p >= '0' && *p <= '9' && p > version; --p, scale *= 10)
            size += static_cast<unsigned long>(*p - '0') * scale;
    host_print("device access: pdc_channel is ");
    host_print_dec(sizeof(pdc_channel));
    host_print(" bytes here, ");
    host_print_dec(size);
    host_print_line(" in the library");
}

}  // namespace

extern "C" void entry(void)
{
    HMODULE moska = GetModuleHandleA("MOSKA.pid");
    host_check(moska != nullptr, "MOSKA.pid was loaded through its import library");
    if (moska != nullptr) {
        bool registered = RegisterFindAndCreate(moska);
        host_c_class_factory_pass(moska);
        if (registered)
            Unregister();
    }
    SharedBlock();
    MemberEntryPoints();
    TimingProbe();
    DeviceAccessVersion();
    host_c_device_walk();
    host_c_entry_list_codec();
    host_print_dec(static_cast<unsigned long>(host_failures()));
    host_print_line(" failed checks");
    ExitProcess(host_failures() == 0 ? 0 : 1);
}
