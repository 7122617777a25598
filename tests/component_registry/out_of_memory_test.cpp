// Every exported library function of MOSKA.pid that allocates, with each of
// its allocations refused in turn: the host, which may be C or another
// compiler's C++, gets the function's failure result, never an exception.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "component_registry/vl_registry.h"
#include "sim/test_component/test_component_ids.h"
#include "tests/component_registry/component_library_files.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/support/import_patch.h"

using namespace vltest;

namespace {

// MOSKA.pid's heap refuses the allocation numbered g_refuseAt of the call,
// and only that one: the runtime needs memory to report the failure.
using MallocFunction = void *(__cdecl *)(size_t);
// The heap function that the patch displaced, to which RefuseOne forwards. It has to be taken from
// the patch before the module allocates again.
MallocFunction g_realMalloc;
int g_refuseAt;    // 0: refuse none
// Counted only while g_refuseAt is not 0, and reset before each call under test. Afterwards it
// tells whether the call got as far as the allocation to be refused.
int g_allocations;

// Stands in for malloc in MOSKA.pid's import table. With g_refuseAt at 3, allocations 1 and 2 are
// forwarded, the third gets null, and the fourth and later ones are forwarded again.
void *__cdecl RefuseOne(size_t size)
{
    // The test for 0 comes first so that allocations outside a call under test are not counted.
    // Comparing for equality, not "at least", is what grants everything after the refused one.
    if (g_refuseAt != 0 && ++g_allocations == g_refuseAt)
        return nullptr;
    return g_realMalloc(size);
}

// {44444444-5555-6666-7777-888888888801}
const GUID kClsid = {0x44444444, 0x5555, 0x6666, {0x77, 0x77, 0x88, 0x88, 0x88, 0x88, 0x88, 0x01}};
const GUID kObject = {0x0e0e0e0e, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x01}};
// Differs from kObject in the last byte only. The two serve as conflicting IDs for one object key
// in the machine's and the user's maps.
const GUID kOtherObject = {0x0e0e0e0e, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x02}};
const char kCategory[] = "CATEGORY_Test";

// Must stay above kMap, whose initializer reads it through Component: within one source file such
// objects are initialized in the order of their definitions.
const std::string kRoot = "SOFTWARE\\Vantrel Tech\\Component Installed";
std::string Component(const GUID &id) { return kRoot + "\\" + vltest::PlatformText(id); }
const std::string kMap = Component(kClsid) + "\\Object ID Map";
// The last part of the path is the client name, so it must match the szClientName that the
// property tests pass; otherwise the values arranged here are not the ones the library looks up.
std::string Settings(const GUID &object)
{
    return Component(kClsid) + "\\Object\\" + vltest::PlatformText(object) + "\\User Settings\\App";
}

// One function under test and how Run judges it. For each refusal Run calls arrange, then call,
// then intact, all within one scratch registry. arrange and intact may be null, call may not.
struct Case {
    const char *name;
    // The one result expected whichever of the allocations is refused.
    tagVLINTRFCRESULT failure;
    std::function<void()> arrange;
    // Runs many times over, so it must undo whatever it leaves outside the registry. It has to
    // return VLINTRFC_OK once nothing is refused, and must make the module allocate at least once.
    std::function<tagVLINTRFCRESULT()> call;
    std::function<void()> intact;  // what a refused call must still leave
};

class OutOfMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The handle is kept because both the exports under test and the malloc import to be
        // patched are looked up in this very module.
        module_ = LoadLibraryA((ExeFolder() + "\\MOSKA.pid").c_str());
        ASSERT_NE(nullptr, module_);
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA returns a path that ends in a backslash, so the folder name follows
        // directly. The process ID keeps runs at the same time apart.
        folder_ = files_.MakeFolder(std::string(temp) + "moska_vl_oom_" + Pid());
        component_ = files_.Place("test_component.dll", folder_, "vl_oom_component_" + Pid() + ".dll");
        ASSERT_FALSE(component_.empty());
        ini_ = folder_ + "\\settings.ini";
    }
    // Also runs when an assertion in SetUp failed, so module_ may be null and ini_ empty here.
    // Only one test writes the ini file; for the others the deletion simply fails.
    void TearDown() override
    {
        DeleteFileA(ini_.c_str());
        if (module_)
            FreeLibrary(module_);
    }

    template <class Function>
    Function Export(const char *name)
    {
        // GetProcAddress returns a generic function pointer, and the step through void (*)() keeps
        // GCC's function cast warning quiet. Callers take Function from the header's declaration
        // with decltype, so signature and calling convention follow it. A name that is not
        // exported gives null.
        return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

    // Refuses the first, second, ... allocation of the call, each time in a
    // registry arranged afresh, until a run makes no more allocations than that.
    void Run(const Case &c)
    {
        ASSERT_NE(nullptr, c.call) << c.name;
        // One call with all the memory it wants first, as a host that has
        // called the function before: each refusal then meets what a call
        // allocates afresh. (The first call of a process under a refused
        // heap is module_refused_heap_test's.)
        {
            RegistryScratch scratch;
            if (c.arrange)
                c.arrange();
            // Also proves that the arrangement is a valid one: if the call failed with all its
            // memory, the failures seen below would say nothing about refused allocations.
            ASSERT_EQ(VLINTRFC_OK, c.call()) << c.name;
        }
        // Installed after the call above, and only in this module's imports: allocations that the
        // test program makes through its own are neither counted nor refused. While g_refuseAt is
        // 0 the patch merely forwards.
        moskatest::ImportPatch patch(module_, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseOne));
        ASSERT_TRUE(patch.active());
        // Has to come before the next call into the module, arrange included, since RefuseOne
        // calls through this pointer.
        g_realMalloc = patch.original<MallocFunction>();
        int refused = 0;
        // A function with three allocations fails for refuse 1, 2 and 3; at 4 it counts only
        // three, must succeed, and ends the loop. The limit of 200 stops a function that would
        // never get through.
        for (int refuse = 1; refuse <= 200; ++refuse) {
            RegistryScratch scratch;
            if (c.arrange)
                c.arrange();
            g_allocations = 0;
            // Set only after arrange, which may itself call the module, as `registered` does with
            // VLRegisterServerEx. Those allocations must be granted and must not shift the
            // numbering.
            g_refuseAt = refuse;
            const tagVLINTRFCRESULT result = c.call();
            // Switched off before the result is examined, so that intact and the clean-up of the
            // scratch registry have a working heap.
            g_refuseAt = 0;
            // The call ended before its allocation number `refuse`, so nothing was refused in this
            // run and it has to succeed.
            if (g_allocations < refuse) {
                EXPECT_EQ(VLINTRFC_OK, result) << c.name << " with every allocation granted";
                // Guards against an empty success: if the patch did not take effect, or the
                // function never allocated, the loop would end at its first turn with nothing
                // tested.
                EXPECT_GT(refused, 0) << c.name << " made no allocation";
                return;
            }
            ++refused;
            EXPECT_EQ(c.failure, result) << c.name << ", allocation " << refuse << " refused";
            if (c.intact)
                c.intact();
        }
        ADD_FAILURE() << c.name << " never finished";
    }

    HMODULE module_ = nullptr;
    LibraryFiles files_;
    std::string folder_, component_, ini_;
};

// A null name writes the key's default value. The size includes the NUL, as REG_SZ data should. A
// failed ASSERT here returns from this helper only; the calling test goes on.
void Put(HKEY root, const std::string &key, const char *name, const char *text)
{
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(root, key, name, REG_SZ, text, static_cast<DWORD>(strlen(text) + 1)));
}

// Adds an entry to the class's object ID map: the value's name is the object key, and its data the
// 16 raw bytes of the ID, not their text.
void PutId(HKEY root, const char *objectKey, const GUID &id)
{
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(root, kMap, objectKey, REG_BINARY, &id, sizeof id));
}

TEST_F(OutOfMemory, RegistryAndIniPrimitives)
{
    auto deleteKey = Export<decltype(&VLDeleteRegistryKey)>("VLDeleteRegistryKey");
    auto copyKey = Export<decltype(&VLCopyRegistryKey)>("VLCopyRegistryKey");
    auto getIni = Export<decltype(&VLGetIniFileStringValueData)>("VLGetIniFileStringValueData");
    auto iniKeys = Export<decltype(&VLGetIniFileKeyNames)>("VLGetIniFileKeyNames");
    // A value at the top and another two levels down, so that deleting and copying have to go
    // through subkeys as well.
    const auto tree = [] {
        Put(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A\\B", "v", "1");
        Put(HKEY_LOCAL_MACHINE, "SOFTWARE\\T", "w", "2");
    };
    // The ini file is no part of the scratch registry, so it is written once for all runs. That
    // works because the two ini cases only read it.
    ASSERT_TRUE(WritePrivateProfileStringA("Sec", "k", "value", ini_.c_str()));
    const Case cases[] = {
        {"VLDeleteRegistryKey", VLINTRFC_REGISTRY_ERROR, tree,
         [&] { return deleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\T"); }, nullptr},
        {"VLCopyRegistryKey", VLINTRFC_REGISTRY_ERROR, tree,
         [&] { return copyKey(HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, "SOFTWARE\\T", "SOFTWARE\\U"); },
         [] { EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\T\\A\\B", "v")); }},
        {"VLGetIniFileStringValueData", VLINTRFC_INI_ERROR, nullptr,
         [&] {
             // "value" takes 6 bytes with its NUL, so a failure cannot come from a short buffer.
             char buffer[16];
             unsigned long needed = 0;
             return getIni(ini_.c_str(), "Sec", "k", buffer, sizeof buffer, &needed);
         },
         nullptr},
        {"VLGetIniFileKeyNames", VLINTRFC_INI_ERROR, nullptr,
         [&] {
             char buffer[16];
             unsigned long needed = 0;
             return iniKeys(ini_.c_str(), "Sec", buffer, sizeof buffer, &needed);
         },
         nullptr},
    };
    for (const Case &c : cases)
        Run(c);
}

TEST_F(OutOfMemory, RegistrationDiscoveryAndCreation)
{
    auto registerEx = Export<decltype(&VLRegisterServerEx)>("VLRegisterServerEx");
    auto registerServer = Export<decltype(&VLRegisterServer)>("VLRegisterServer");
    auto unregister = Export<decltype(&VLUnregisterServer)>("VLUnregisterServer");
    auto enumerate = Export<decltype(&VLEnumComponents)>("VLEnumComponents");
    auto friendlyName = Export<decltype(&VLGetComponentFriendlyName)>("VLGetComponentFriendlyName");
    auto componentKey = Export<decltype(&VLQueryRegistrySubKeyNameForComponent)>(
        "VLQueryRegistrySubKeyNameForComponent");
    auto create = Export<decltype(&VLCreateInstance)>("VLCreateInstance");
    auto freeUnused = Export<decltype(&VLFreeUnusedLibraries)>("VLFreeUnusedLibraries");
    ASSERT_NE(nullptr, freeUnused);
    // Prepares two classes: Alpha, written directly with a library that can be loaded, for the
    // creation case, and kClsid, registered through the module itself, for the other cases.
    const auto registered = [&] {
        Put(HKEY_LOCAL_MACHINE, Component(CLSID_TestComponentAlpha), nullptr, "Alpha");
        Put(HKEY_LOCAL_MACHINE, Component(CLSID_TestComponentAlpha), "File", component_.c_str());
        ASSERT_EQ(VLINTRFC_OK, registerEx(module_, kClsid, "F", kCategory, nullptr, nullptr, 1));
    };
    const Case cases[] = {
        {"VLRegisterServerEx", VLINTRFC_REGISTRY_ERROR, nullptr,
         [&] { return registerEx(module_, kClsid, "F", kCategory, nullptr, nullptr, 1); }, nullptr},
        {"VLRegisterServer", VLINTRFC_REGISTRY_ERROR, nullptr,
         [&] { return registerServer(module_, kClsid, "F", kCategory, nullptr, nullptr); }, nullptr},
        {"VLUnregisterServer", VLINTRFC_REGISTRY_ERROR, registered,
         [&] { return unregister(kClsid, kCategory, nullptr, nullptr); }, nullptr},
        {"VLEnumComponents", VLINTRFC_NOT_REGISTERED, registered,
         [&] {
             unsigned long count = 0;
             return enumerate(kCategory, nullptr, &count);
         },
         nullptr},
        {"VLGetComponentFriendlyName", VLINTRFC_NOT_REGISTERED, registered,
         [&] {
             char buffer[16];
             unsigned long needed = 0;
             return friendlyName(kClsid, buffer, sizeof buffer, &needed);
         },
         nullptr},
        {"VLQueryRegistrySubKeyNameForComponent", VLINTRFC_REGISTRY_ERROR, nullptr,
         [&] {
             // A component key has 41 + 1 + 38 = 80 characters: root, backslash and class ID. With
             // the NUL that makes 81 bytes, well within the buffer.
             char buffer[128];
             unsigned long needed = 0;
             return componentKey(kClsid, buffer, sizeof buffer, &needed);
         },
         nullptr},
        {"VLCreateInstance", VLINTRFC_CREATE_INSTANCE_FAILED, registered,
         [&] {
             // Starts out non-null so that the check for null below shows that a failed creation
             // cleared the caller's pointer, not merely left it alone.
             IUnknown *object = reinterpret_cast<IUnknown *>(1);
             tagVLINTRFCRESULT result = create(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER,
                                               IID_IUnknown, reinterpret_cast<void **>(&object));
             if (result == VLINTRFC_OK && object) {
                 // The object goes first, then its library. If the library stayed loaded, later
                 // runs would not start from the same state, and the check after the loop would
                 // find it. freeUnused still runs with the refusal armed, so an allocation in it
                 // would be counted too.
                 object->Release();
                 freeUnused();  // allocates nothing
             } else {
                 EXPECT_EQ(nullptr, object);
             }
             return result;
         },
         [&] { EXPECT_EQ(nullptr, GetModuleHandleA(component_.c_str())) << "a failed creation kept its library"; }},
    };
    for (const Case &c : cases)
        Run(c);
    // Run returns from the last, successful call without calling intact, so the unloading after
    // that one is checked here.
    EXPECT_EQ(nullptr, GetModuleHandleA(component_.c_str()));
}

// However many objects are alive, and whichever allocation is refused, an
// object is handed out only with its library listed, so that the library
// stays loaded under it until the object is gone.
TEST_F(OutOfMemory, EveryObjectHandedOutKeepsItsLibraryListed)
{
    auto create = Export<decltype(&VLCreateInstance)>("VLCreateInstance");
    auto freeUnused = Export<decltype(&VLFreeUnusedLibraries)>("VLFreeUnusedLibraries");
    RegistryScratch scratch;
    Put(HKEY_LOCAL_MACHINE, Component(CLSID_TestComponentAlpha), "File", component_.c_str());
    std::vector<IUnknown *> objects;
    {
        // The inner scope removes the patch before the objects are released and the libraries
        // freed.
        moskatest::ImportPatch patch(module_, "msvcrt.dll", "malloc", reinterpret_cast<const void *>(&RefuseOne));
        ASSERT_TRUE(patch.active());
        g_realMalloc = patch.original<MallocFunction>();
        // Enough objects for the list to grow several times.
        for (int count = 0; count < 40; ++count) {
            // Retries the same object with a later allocation refused each time. If a creation
            // makes three allocations, attempts 1 to 3 may fail and the fourth delivers. Unlike
            // Run, this also accepts a success in spite of a refusal, as long as the library is
            // kept loaded.
            for (int refuse = 1;; ++refuse) {
                ASSERT_LE(refuse, 50);
                IUnknown *object = nullptr;
                g_allocations = 0;
                g_refuseAt = refuse;
                const tagVLINTRFCRESULT result = create(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER,
                                                        IID_IUnknown, reinterpret_cast<void **>(&object));
                g_refuseAt = 0;
                if (result == VLINTRFC_OK) {
                    ASSERT_NE(nullptr, object);
                    objects.push_back(object);
                    break;
                }
                EXPECT_EQ(VLINTRFC_CREATE_INSTANCE_FAILED, result);
                ASSERT_EQ(nullptr, object) << "object " << count << " handed out with a failure";
            }
        }
    }
    // Every object is still alive, so this must not unload the library. If one had been handed out
    // without its library being listed, this is where the loss could show.
    freeUnused();
    EXPECT_NE(nullptr, GetModuleHandleA(component_.c_str()));
    for (IUnknown *object : objects)
        object->Release();
    freeUnused();
    // The handle is null only when every load of the library has been matched by a free, so this
    // also shows that the failed attempts left no load behind.
    EXPECT_EQ(nullptr, GetModuleHandleA(component_.c_str()));
}

TEST_F(OutOfMemory, PropertyStoreAndObjectIds)
{
    auto saveComponent = Export<decltype(&VLSaveComponentPropertyValue)>("VLSaveComponentPropertyValue");
    auto readComponent = Export<decltype(&VLRetrieveComponentPropertyValue)>("VLRetrieveComponentPropertyValue");
    auto saveObject = Export<decltype(&VLSaveObjectPropertyValue)>("VLSaveObjectPropertyValue");
    auto readObject = Export<decltype(&VLRetrieveObjectPropertyValue)>("VLRetrieveObjectPropertyValue");
    auto settingsKey = Export<decltype(&VLQueryRegistrySubKeyNameForObjectSettings)>(
        "VLQueryRegistrySubKeyNameForObjectSettings");
    auto generate = Export<decltype(&VLGenerateObjectID)>("VLGenerateObjectID");
    auto objectKey = Export<decltype(&VLGetObjectKey)>("VLGetObjectKey");
    tagVLCLIENTID client = {};
    lstrcpyA(client.szClientName, "App");
    unsigned char data[] = "mine";
    // The machine's map gives "player" the ID kObject, the user's map gives it kOtherObject, and
    // each side has a settings value under its own ID. VLGenerateObjectID thus meets a conflict to
    // settle.
    const auto stored = [&] {
        Put(HKEY_LOCAL_MACHINE, Component(kClsid), "p", "mine");
        Put(HKEY_LOCAL_MACHINE, Settings(kObject), "p", "mine");
        PutId(HKEY_LOCAL_MACHINE, "player", kObject);
        // The user's settings live under another ID, for the reconciliation to move.
        PutId(HKEY_CURRENT_USER, "player", kOtherObject);
        Put(HKEY_CURRENT_USER, Settings(kOtherObject), "p", "mine");
    };
    const Case cases[] = {
        {"VLSaveComponentPropertyValue", VLINTRFC_REGISTRY_ERROR, nullptr,
         [&] { return saveComponent(kClsid, "p", VLVT_STRING, data, sizeof data); }, nullptr},
        {"VLRetrieveComponentPropertyValue", VLINTRFC_REGISTRY_ERROR, stored,
         [&] {
             unsigned char buffer[16];
             unsigned long size = 0;
             tagVLVALUETYPE type = VLVT_OTHER;
             return readComponent(kClsid, "p", &type, buffer, sizeof buffer, &size);
         },
         nullptr},
        {"VLSaveObjectPropertyValue", VLINTRFC_REGISTRY_ERROR, nullptr,
         [&] { return saveObject(kClsid, kObject, client, 1, "p", VLVT_STRING, data, sizeof data); }, nullptr},
        {"VLRetrieveObjectPropertyValue", VLINTRFC_REGISTRY_ERROR, stored,
         [&] {
             unsigned char buffer[16];
             unsigned long size = 0;
             tagVLVALUETYPE type = VLVT_OTHER;
             return readObject(kClsid, kObject, client, 0, 0, "p", &type, buffer, sizeof buffer, &size);
         },
         nullptr},
        {"VLQueryRegistrySubKeyNameForObjectSettings", VLINTRFC_REGISTRY_ERROR, nullptr,
         [&] {
             // The settings key is longer than the component key: 80 + 8 + 38 + 18 = 144
             // characters, or 145 bytes with the NUL, so the 128 bytes used for the other would
             // not do.
             char buffer[256];
             unsigned long needed = 0;
             return settingsKey(kClsid, kObject, client, 0, buffer, sizeof buffer, &needed);
         },
         nullptr},
        {"VLGenerateObjectID", VLINTRFC_REGISTRY_ERROR, stored,
         [&] {
             GUID id;
             return generate(kClsid, "player", &id, 0);
         },
         [] {
             // A refusal may strike before or after the settings are moved, so either ID is
             // accepted as their place. Only a value found under neither has been lost.
             EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, Settings(kObject), "p") ||
                         ValueExists(HKEY_CURRENT_USER, Settings(kOtherObject), "p"))
                 << "the user's settings were lost";
         }},
        {"VLGetObjectKey", VLINTRFC_REGISTRY_ERROR, stored,
         [&] {
             char buffer[16];
             unsigned long needed = 0;
             return objectKey(kClsid, kObject, buffer, sizeof buffer, &needed);
         },
         nullptr},
    };
    for (const Case &c : cases)
        Run(c);
}

}  // namespace
