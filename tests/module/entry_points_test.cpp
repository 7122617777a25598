// DllGetClassObject, DllCanUnloadNow and the class factory, as a host meets them.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include "tests/module/module_host.h"
#include "tests/support/import_patch.h"

namespace moska_test {
namespace {

// {5B1E0D2A-7C3F-4E69-8A14-2F6D9B0C7E53}: a class the module does not serve.
const CLSID kForeignClass = {0x5b1e0d2a, 0x7c3f, 0x4e69, {0x8a, 0x14, 0x2f, 0x6d, 0x9b, 0x0c, 0x7e, 0x53}};

// Marks an out pointer that no call has written to, as distinct from one set to null.
void *const kUntouched = reinterpret_cast<void *>(0x5eed5eed);

TEST(ModuleExports, EntryPointsHaveUndecoratedNames)
{
    ModuleHost host;
    ASSERT_NE(nullptr, host.handle()) << ModuleHost::ModulePath();
    EXPECT_NE(nullptr, GetProcAddress(host.handle(), "DllGetClassObject"));
    EXPECT_NE(nullptr, GetProcAddress(host.handle(), "DllCanUnloadNow"));
    // A 32-bit __stdcall function is decorated with the byte size of its arguments, here three of
    // 4 bytes, hence @12. Hosts look the entry points up by their plain names, so the decorated
    // form must not be what is exported.
    EXPECT_EQ(nullptr, GetProcAddress(host.handle(), "_DllGetClassObject@12"));
}

struct ClassObjectRequest {
    // Becomes the test's name, so it must be unique in the table and made of letters and digits.
    const char *what;
    const CLSID *classId;
    const IID *interfaceId;
    HRESULT expected;
};

class GetClassObjectTest : public ModuleTest,
                           public ::testing::WithParamInterface<ClassObjectRequest> {};

TEST_P(GetClassObjectTest, AnswersByInterfaceFirstThenClass)
{
    const ClassObjectRequest &request = GetParam();
    void *object = kUntouched;
    EXPECT_EQ(request.expected, host_.GetClassObject(*request.classId, *request.interfaceId, &object));
    if (FAILED(request.expected)) {
        // This differs from QueryInterface on the factory, which sets the pointer to null when it
        // fails.
        EXPECT_EQ(kUntouched, object) << "a refused request must leave the out pointer alone";
        return;
    }
    ASSERT_NE(nullptr, object);
    // A fresh factory holds exactly the caller's reference.
    EXPECT_EQ(0u, static_cast<IUnknown *>(object)->Release());
}

// The row that proves the order of the checks is ForeignClassWrongInterface: both ids are wrong,
// and the answer is E_NOINTERFACE rather than CLASS_E_CLASSNOTAVAILABLE. The other failing rows
// have one wrong id each.
const ClassObjectRequest kClassObjectRequests[] = {
    {"PluginAsUnknown", &CLSID_MOSKA, &IID_IUnknown, S_OK},
    {"PluginAsFactory", &CLSID_MOSKA, &IID_IClassFactory, S_OK},
    {"PluginAsItsOwnInterface", &CLSID_MOSKA, &IID_IProductIdentification, E_NOINTERFACE},
    {"PluginAsMarshal", &CLSID_MOSKA, &IID_IMarshal, E_NOINTERFACE},
    {"ForeignClassAsFactory", &kForeignClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"ForeignClassAsUnknown", &kForeignClass, &IID_IUnknown, CLASS_E_CLASSNOTAVAILABLE},
    {"InterfaceIdAsClass", &IID_IProductIdentification, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"ForeignClassWrongInterface", &kForeignClass, &IID_IProductIdentification, E_NOINTERFACE},
    {"NullClassAsFactory", &GUID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
};

INSTANTIATE_TEST_SUITE_P(Requests, GetClassObjectTest, ::testing::ValuesIn(kClassObjectRequests),
                         [](const ::testing::TestParamInfo<ClassObjectRequest> &info) {
                             return std::string(info.param.what);
                         });

using ClassFactoryTest = ModuleTest;

TEST_F(ClassFactoryTest, NullOutPointerIsRefused)
{
    EXPECT_EQ(E_POINTER, host_.GetClassObject(CLSID_MOSKA, IID_IClassFactory, nullptr));
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IProductIdentification, nullptr));
    EXPECT_EQ(E_POINTER, factory->QueryInterface(IID_IUnknown, nullptr));
    // Nothing was created on the way.
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

TEST_F(ClassFactoryTest, ReferenceCountsAndInterfaces)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    // AddRef returns the new count, so 2 shows that the caller's reference was the only one. The
    // same pair of calls serves as a probe after the queries below.
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());

    // IUnknown and IClassFactory are the same pointer, each adding a reference.
    for (const IID *iid : {&IID_IUnknown, &IID_IClassFactory}) {
        void *same = kUntouched;
        ASSERT_EQ(S_OK, factory->QueryInterface(*iid, &same));
        EXPECT_EQ(static_cast<void *>(factory.get()), same);
        EXPECT_EQ(1u, static_cast<IUnknown *>(same)->Release());
    }
    for (const IID *iid : {&IID_IProductIdentification, &IID_IMarshal, &IID_IPersist}) {
        void *other = kUntouched;
        EXPECT_EQ(E_NOINTERFACE, factory->QueryInterface(*iid, &other));
        EXPECT_EQ(nullptr, other);
    }
    // Still 2 and then 1: the refused queries took no reference, and the successful ones were
    // balanced in the loop.
    EXPECT_EQ(2u, factory->AddRef());
    EXPECT_EQ(1u, factory->Release());
    EXPECT_EQ(0u, factory.detach()->Release());
}

TEST_F(ClassFactoryTest, EachRequestGetsItsOwnFactory)
{
    ComRef<IClassFactory> first = host_.Factory();
    ComRef<IClassFactory> second = host_.Factory();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first.get(), second.get());
    // Releasing the second factory to 0 must leave the first one's count at 1, which the probe
    // below confirms.
    EXPECT_EQ(0u, second.detach()->Release());
    EXPECT_EQ(2u, first->AddRef());
    EXPECT_EQ(1u, first->Release());
}

TEST_F(ClassFactoryTest, ModuleCanUnloadWhileOnlyAFactoryExists)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    // Holding a factory is no protection against unloading; a host that wants to keep one across
    // such a check has to call LockServer.
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

// MOSKA.pid's heap refuses the next allocation, and only that one: the
// runtime itself needs memory to report the failure inside the module.
using MallocFunction = void *(__cdecl *)(size_t);
// RefuseOnce forwards to this once its refusals are used up, so it has to be set before the module
// allocates through the patch.
MallocFunction g_realMalloc;
int g_refusals;

// With g_refusals at 1, the first call returns null and lowers it to 0, and the next one reaches
// the real malloc.
void *__cdecl RefuseOnce(size_t size)
{
    if (g_refusals > 0) {
        --g_refusals;
        return nullptr;
    }
    return g_realMalloc(size);
}

TEST_F(ClassFactoryTest, OutOfMemoryIsReportedAndCreatesNothing)
{
    // Obtained before the patch goes in, so that its own allocation is not the one refused.
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    void *classObject = kUntouched, *object = kUntouched;
    {
        // The patch lives only as long as this block; the creation at the end of the test needs a
        // working malloc.
        moskatest::ImportPatch patch(host_.handle(), "msvcrt.dll", "malloc",
                                     reinterpret_cast<const void *>(&RefuseOnce));
        ASSERT_TRUE(patch.active());
        g_realMalloc = patch.original<MallocFunction>();
        g_refusals = 1;
        EXPECT_EQ(E_OUTOFMEMORY, host_.GetClassObject(CLSID_MOSKA, IID_IClassFactory, &classObject));
        // Armed again because the previous call used up its refusal. Had the creation not
        // allocated, the 1 would still stand and the check on g_refusals would show it.
        g_refusals = 1;
        EXPECT_EQ(E_OUTOFMEMORY, factory->CreateInstance(nullptr, IID_IProductIdentification, &object));
        EXPECT_EQ(0, g_refusals) << "the creation did not allocate";
    }
    // Running out of memory sets both out pointers to null, unlike a refused class or interface in
    // GetClassObject, which leaves the pointer as it was.
    EXPECT_EQ(nullptr, classObject);
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(S_OK, host_.CanUnloadNow()) << "a failed creation left a count behind";
    // With memory back, the same factory creates again.
    ComRef<IProductIdentification> plugin;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IProductIdentification, plugin.out()));
    EXPECT_TRUE(plugin);
}

TEST_F(ClassFactoryTest, LockServerKeepsTheModuleUntilBalanced)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    // Two locks and one unlock leave a lock count of 1, so the module has to stay.
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());

    // The lock belongs to the module, not to the factory that took it.
    factory.reset();
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());

    factory = host_.Factory();
    ASSERT_TRUE(factory);
    // A different factory gives back the remaining lock, which works because the count is kept for
    // the whole module.
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

TEST_F(ClassFactoryTest, LiveObjectKeepsTheModuleAfterTheFactoryIsGone)
{
    ComRef<IProductIdentification> plugin = host_.CreatePlugin();
    ASSERT_TRUE(plugin);
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());
    ComRef<IProductIdentification> second = host_.CreatePlugin();
    ASSERT_TRUE(second);
    EXPECT_NE(plugin.get(), second.get());
    // Each live object counts separately: dropping one of two still leaves S_FALSE, and only the
    // last release turns the answer to S_OK.
    plugin.reset();
    EXPECT_EQ(S_FALSE, host_.CanUnloadNow());
    second.reset();
    EXPECT_EQ(S_OK, host_.CanUnloadNow());
}

TEST_F(ClassFactoryTest, CreateInstanceForAMissingInterfaceDestroysTheObject)
{
    ComRef<IClassFactory> factory = host_.Factory();
    ASSERT_TRUE(factory);
    for (const IID *iid : {&IID_IClassFactory, &IID_IPersist}) {
        void *object = kUntouched;
        // Neither interface is one the plug-in object offers. The object made for the request has
        // to be released again when its QueryInterface fails, or the module could not unload
        // afterwards.
        EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, *iid, &object));
        EXPECT_EQ(nullptr, object);
        EXPECT_EQ(S_OK, host_.CanUnloadNow()) << "the refused object was not destroyed";
    }
}

}  // namespace
}  // namespace moska_test
