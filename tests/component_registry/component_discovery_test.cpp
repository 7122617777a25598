// Finding components by category and creating them from their registered
// library, with the test component libraries as real in-process servers.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>

#include "component_registry/vl_registry.h"
#include "sim/test_component/test_component_ids.h"
#include "tests/component_registry/component_library_files.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/support/guard_page_buffer.h"

using namespace vltest;

namespace {

// Checks that components registered in the machine hive can be listed by category, named, and
// created from the library their key points to. The tests write the registry entries themselves,
// mostly through RegisterFile, so lookup and creation are checked apart from the registration
// calls. The Discovery tests need registry entries alone, while the Creation tests also copy real
// libraries under per-process names and ask the loader whether they are in memory. An object has
// to be released before VLFreeUnusedLibraries can unload its library.
const std::string kRoot = "SOFTWARE\\Vantrel Tech\\Component Installed";
const std::string kCategory = kRoot + "\\Category\\CATEGORY_Test";

// {0C0FFEE0-0000-0000-0000-0000000000AA}: registered nowhere
const GUID kUnknown = {0x0c0ffee0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0xaa}};

std::string Component(const GUID &id) { return kRoot + "\\" + Text(id); }

// The key's default value holds the friendly name and "File" the library. Both sizes count the
// closing NUL, so "A" is stored as 2 bytes. A failed ASSERT leaves only this helper and the
// calling test runs on, so later failures there may stem from it.
void RegisterFile(const GUID &id, const std::string &file, const char *friendly = "Test component")
{
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(id), nullptr, REG_SZ, friendly,
                                    static_cast<DWORD>(strlen(friendly) + 1)));
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(id), "File", REG_SZ, file.c_str(),
                                    static_cast<DWORD>(file.size() + 1)));
}

// GetModuleHandleA takes no reference, so asking does not itself keep the library loaded.
bool Loaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }

class Discovery : public ::testing::Test {
protected:
    RegistryScratch scratch_;
};

TEST_F(Discovery, EnumerationCountsFillsAndStopsAtCapacity)
{
    // None of the three ids has a component key here: enumeration lists what the category holds
    // without checking that it can be created.
    const GUID ids[] = {CLSID_TestComponentAlpha, CLSID_TestComponentBeta, kUnknown};
    for (const GUID &id : ids)
        ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, (kCategory + "\\" + Text(id)).c_str()));

    // With a null array the count is output only, and 99 shows that it was overwritten.
    unsigned long count = 99;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Test", nullptr, &count));
    EXPECT_EQ(3u, count);

    GUID found[4] = {};
    // With an array the count is the capacity going in and the number filled coming out: 4 in, 3
    // out.
    count = 4;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Test", found, &count));
    ASSERT_EQ(3u, count);
    // A set, because the order of the entries is not part of the check; an id returned twice would
    // leave the set too small.
    std::set<std::string> names;
    for (unsigned long i = 0; i < count; ++i)
        names.insert(Text(found[i]));
    EXPECT_EQ((std::set<std::string>{Text(ids[0]), Text(ids[1]), Text(ids[2])}), names);

    // Three slots but a stated capacity of 2: the third must stay null. A full array is still
    // success, and the same first two entries must come back in the same order.
    GUID two[3] = {};
    count = 2;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Test", two, &count));
    EXPECT_EQ(2u, count);
    EXPECT_TRUE(IsEqualGUID(found[0], two[0]));
    EXPECT_TRUE(IsEqualGUID(found[1], two[1]));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, two[2]));
}

TEST_F(Discovery, EntryThatIsNoClassIdIsCountedAsNull)
{
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, (kCategory + "\\not a class id").c_str()));
    // Starts as a real id, so the null id afterwards must have been written by the call. The bad
    // entry takes up a slot instead of being skipped.
    GUID found = CLSID_TestComponentAlpha;
    unsigned long count = 1;
    ASSERT_EQ(VLINTRFC_OK, VLEnumComponents("CATEGORY_Test", &found, &count));
    EXPECT_EQ(1u, count);
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, found));
}

struct EnumArgCase {
    const char *category;
    bool withCount;
    tagVLINTRFCRESULT result;
};

TEST_F(Discovery, EnumerationOfMissingOrBadCategories)
{
    // The category exists, so in the last row only the null count pointer can cause the refusal.
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, (kCategory + "\\" + Text(kUnknown)).c_str()));
    const EnumArgCase cases[] = {
        {"CATEGORY_Missing", true, VLINTRFC_NOT_REGISTERED},
        {"", true, VLINTRFC_INVALID_ARG},
        {nullptr, true, VLINTRFC_INVALID_ARG},
        {"CATEGORY_Test", false, VLINTRFC_INVALID_ARG},
    };
    for (const EnumArgCase &c : cases) {
        unsigned long count = 7;
        EXPECT_EQ(c.result, VLEnumComponents(c.category, nullptr, c.withCount ? &count : nullptr));
        // A failed call leaves the caller's count as it was.
        EXPECT_EQ(7u, count);
    }
}

TEST_F(Discovery, FriendlyNameByTheTextRule)
{
    RegisterFile(CLSID_TestComponentAlpha, "x.dll", "A");
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK, VLGetComponentFriendlyName(CLSID_TestComponentAlpha, nullptr, 0, &needed));
    EXPECT_EQ(3u, needed);  // stored "A" and its NUL, plus one
    // Caller buffers end at an inaccessible page: a byte written too far faults.
    moskatest::GuardPageBuffer one(1, 'z');
    // "A" with its NUL needs 2 bytes, so a size of 1 is refused and not even a cut-off text is
    // written.
    EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL, VLGetComponentFriendlyName(CLSID_TestComponentAlpha, one.text(), 1, &needed));
    EXPECT_EQ('z', one.text()[0]);
    // The size reported above is 3, yet the 2 bytes really needed are enough.
    for (unsigned long size : {2ul, 3ul}) {
        moskatest::GuardPageBuffer fits(size, 'z');
        EXPECT_EQ(VLINTRFC_OK, VLGetComponentFriendlyName(CLSID_TestComponentAlpha, fits.text(), size, &needed));
        EXPECT_STREQ("A", fits.text()) << size;
    }
    char buffer[4] = "zzz";

    EXPECT_EQ(VLINTRFC_NOT_REGISTERED, VLGetComponentFriendlyName(kUnknown, buffer, sizeof buffer, &needed));
    DWORD number = 1;
    // A default value that is not text counts as no name at all, with the same result as a missing
    // key.
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(CLSID_TestComponentBeta), nullptr, REG_DWORD,
                                    &number, 4));
    EXPECT_EQ(VLINTRFC_NOT_REGISTERED,
              VLGetComponentFriendlyName(CLSID_TestComponentBeta, buffer, sizeof buffer, &needed));
}

TEST_F(Discovery, ComponentKeyPathWithoutTheRegistry)
{
    // This id has no key, so the path must be formed from the id alone. Unlike the friendly name,
    // the size reported is exact: the length plus one for the NUL.
    const std::string path = Component(kUnknown);
    unsigned long needed = 0;
    ASSERT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForComponent(kUnknown, nullptr, 0, &needed));
    EXPECT_EQ(path.size() + 1, needed);
    // Room for the characters but not the NUL. The needed size is reset to 0 first, to show that a
    // refused call reports it too.
    moskatest::GuardPageBuffer oneShort(path.size(), 'x');
    needed = 0;
    EXPECT_EQ(VLINTRFC_BUFFER_TOO_SMALL,
              VLQueryRegistrySubKeyNameForComponent(kUnknown, oneShort.text(), static_cast<unsigned long>(path.size()),
                                                    &needed));
    EXPECT_EQ(path.size() + 1, needed);
    EXPECT_EQ(std::string(path.size(), 'x'), std::string(oneShort.text(), path.size()));
    moskatest::GuardPageBuffer exact(path.size() + 1, 'x');
    ASSERT_EQ(VLINTRFC_OK, VLQueryRegistrySubKeyNameForComponent(
                               kUnknown, exact.text(), static_cast<unsigned long>(exact.size()), &needed));
    EXPECT_EQ(path, exact.text());
}

// TearDown runs before the members are destroyed, so the libraries are unloaded before files_
// deletes their copies; Windows refuses to delete a loaded DLL.
class Creation : public ::testing::Test {
protected:
    void SetUp() override
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        // GetTempPathA ends its result with a backslash, so the name is appended directly. The
        // folder is recorded before the files in it, and removal goes backwards, so it is empty
        // when its turn comes.
        folder_ = files_.MakeFolder(std::string(temp) + "moska_vl_" + Pid());
        component_ = files_.Place("test_component.dll", folder_, "vl_component_" + Pid() + ".dll");
        ASSERT_FALSE(component_.empty());
    }
    void TearDown() override
    {
        // Also catches a test that left an object alive, since its library would then stay loaded.
        VLFreeUnusedLibraries();
        EXPECT_FALSE(Loaded(component_));
    }

    RegistryScratch scratch_;
    LibraryFiles files_;
    std::string folder_, component_;
};

TEST_F(Creation, TwoObjectsOfOneLibraryAreFreedTogetherOnceUnused)
{
    VLFreeUnusedLibraries();  // an empty list: nothing happens
    RegisterFile(CLSID_TestComponentAlpha, component_);
    RegisterFile(CLSID_TestComponentBeta, component_);
    IUnknown *alpha = nullptr, *beta = nullptr;
    ASSERT_EQ(VLINTRFC_OK, VLCreateInstance(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                            reinterpret_cast<void **>(&alpha)));
    ASSERT_EQ(VLINTRFC_OK, VLCreateInstance(CLSID_TestComponentBeta, nullptr, CLSCTX_ALL, IID_IUnknown,
                                            reinterpret_cast<void **>(&beta)));
    ASSERT_NE(nullptr, alpha);
    ASSERT_NE(nullptr, beta);

    alpha->Release();
    VLFreeUnusedLibraries();  // beta still lives: the library answers S_FALSE
    EXPECT_TRUE(Loaded(component_));
    // A second sweep with beta alive must not use up one of the library's two loads.
    VLFreeUnusedLibraries();
    EXPECT_TRUE(Loaded(component_));

    beta->Release();
    VLFreeUnusedLibraries();  // both loads released by one call
    EXPECT_FALSE(Loaded(component_));
}

struct FailureCase {
    const char *name;
    const GUID *clsid;
    std::string file;  // empty: no registration
    const IID *iid;
    bool aggregate;
    tagVLINTRFCRESULT result;
};

// The rows follow the stages of a creation: loading the file, finding its entry point, getting the
// class object, making the instance. Each stage has its own result code.
TEST_F(Creation, FailuresLeaveNoObjectAndNoLoadedLibrary)
{
    const std::string noEntry = files_.Place("no_class_object.dll", folder_, "vl_noentry_" + Pid() + ".dll");
    ASSERT_FALSE(noEntry.empty());
    const GUID kInNoEntry = {0x0c0ffee0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x02}};
    const GUID kMissingFile = {0x0c0ffee0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x01}};
    RegisterFile(kInNoEntry, noEntry);
    RegisterFile(kUnknown, component_);  // the library does not serve this class
    RegisterFile(kMissingFile, folder_ + "\\missing.dll");
    RegisterFile(CLSID_TestComponentAlpha, component_);

    const FailureCase cases[] = {
        {"missing file", &kMissingFile, "", &IID_IUnknown, false, VLINTRFC_LOADLIBRARY_FAILED},
        {"no DllGetClassObject", &kInNoEntry, "", &IID_IUnknown, false, VLINTRFC_NO_CLASS_OBJECT_ENTRY},
        {"class not served", &kUnknown, "", &IID_IUnknown, false, VLINTRFC_CLASS_OBJECT_FAILED},
        {"interface not offered", &CLSID_TestComponentAlpha, "", &IID_IClassFactory, false,
         VLINTRFC_CREATE_INSTANCE_FAILED},
        {"aggregation refused", &CLSID_TestComponentAlpha, "", &IID_IUnknown, true, VLINTRFC_CREATE_INSTANCE_FAILED},
    };
    for (const FailureCase &c : cases) {
        // A non-null start value proves that a failed call clears the caller's pointer.
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(c.result, VLCreateInstance(*c.clsid, c.aggregate ? reinterpret_cast<IUnknown *>(&out) /* never called: refused first */ : nullptr,
                                             CLSCTX_INPROC_SERVER, *c.iid, &out))
            << c.name;
        EXPECT_EQ(nullptr, out) << c.name;
        // Nothing calls VLFreeUnusedLibraries in this loop, so a failed creation has to drop its
        // own load at once.
        EXPECT_FALSE(Loaded(component_)) << c.name;
        EXPECT_FALSE(Loaded(noEntry)) << c.name;
    }
    EXPECT_EQ(VLINTRFC_INVALID_ARG,
              VLCreateInstance(CLSID_TestComponentAlpha, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr));
}

// No key, a key without "File", a "File" of the wrong type and a path beyond MAX_PATH (over 300
// characters against 260) all count as not registered. A usable path to a missing file is a load
// failure instead.
TEST_F(Creation, RegistrationsThatNameNoLibrary)
{
    const GUID kNoFile = {0x0c0ffee0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x03}};
    const GUID kDwordFile = {0x0c0ffee0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x04}};
    const GUID kLongFile = {0x0c0ffee0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0x05}};
    ASSERT_EQ(VLINTRFC_OK, VLAddRegistryKey(HKEY_LOCAL_MACHINE, Component(kNoFile).c_str()));
    DWORD number = 1;
    ASSERT_EQ(ERROR_SUCCESS, SetRaw(HKEY_LOCAL_MACHINE, Component(kDwordFile), "File", REG_DWORD, &number, 4));
    RegisterFile(kLongFile, folder_ + "\\" + std::string(300, 'a') + ".dll");
    for (const GUID *id : {&kUnknown, &kNoFile, &kDwordFile, &kLongFile}) {
        void *out = reinterpret_cast<void *>(1);
        EXPECT_EQ(VLINTRFC_NOT_REGISTERED, VLCreateInstance(*id, nullptr, 0, IID_IUnknown, &out)) << Text(*id);
        EXPECT_EQ(nullptr, out);
    }
}

TEST_F(Creation, UnreadableRegistrationIsAccessDenied)
{
    RegisterFile(CLSID_TestComponentAlpha, component_);
    // "D:" is an access list with no entries, which grants nobody access. The key exists but
    // cannot be read, and that must be told apart from a missing registration.
    RestrictedKey closed(HKEY_LOCAL_MACHINE, Component(CLSID_TestComponentAlpha).c_str(), "D:");
    void *out = nullptr;
    EXPECT_EQ(VLINTRFC_ACCESS_DENIED, VLCreateInstance(CLSID_TestComponentAlpha, nullptr, 0, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
}

TEST_F(Creation, BareFileNameIsLookedForBesideTheHostExecutable)
{
    const std::string bare = "vl_bare_" + Pid() + ".dll";
    // Present in the current folder only: not found there.
    ASSERT_FALSE(files_.Place("test_component.dll", folder_, bare).empty());
    // The current folder belongs to the whole process, so it is saved here and put back at the
    // end; Windows would also not remove folder_ while it is current.
    char previous[MAX_PATH];
    GetCurrentDirectoryA(sizeof previous, previous);
    SetCurrentDirectoryA(folder_.c_str());
    RegisterFile(CLSID_TestComponentAlpha, bare);
    IUnknown *object = nullptr;
    EXPECT_EQ(VLINTRFC_LOADLIBRARY_FAILED, VLCreateInstance(CLSID_TestComponentAlpha, nullptr, 0, IID_IUnknown,
                                                            reinterpret_cast<void **>(&object)));

    // Beside the executable: found, and loaded from there.
    const std::string besideExe = files_.Place("test_component.dll", ExeFolder(), bare);
    ASSERT_FALSE(besideExe.empty());
    // The registration is the same as before and only the file beside the executable is new. A
    // class context of 0 does not prevent creation.
    ASSERT_EQ(VLINTRFC_OK, VLCreateInstance(CLSID_TestComponentAlpha, nullptr, 0, IID_IUnknown,
                                            reinterpret_cast<void **>(&object)));
    HMODULE module = GetModuleHandleA(bare.c_str());
    char loadedFrom[MAX_PATH] = {};
    // The bare name finds the module wherever it came from, so its full path is needed to prove
    // the folder. The comparison ignores case, as Windows paths do.
    GetModuleFileNameA(module, loadedFrom, sizeof loadedFrom);
    EXPECT_EQ(0, lstrcmpiA(besideExe.c_str(), loadedFrom)) << loadedFrom;
    object->Release();
    VLFreeUnusedLibraries();
    EXPECT_EQ(nullptr, GetModuleHandleA(bare.c_str()));
    SetCurrentDirectoryA(previous);
}

}  // namespace
