// A component that creates components and frees unused libraries through
// the registry from inside its own DllGetClassObject, factory and
// DllCanUnloadNow, with MOSKA.pid's exported registry functions: a lock held
// while a component's code runs would deadlock here.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "component_registry/vl_registry.h"
#include "platform/library_handle.h"
#include "sim/test_component/test_component_ids.h"
#include "tests/component_registry/component_library_files.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"
#include "tests/support/program_run.h"

using namespace vltest;

namespace {

bool Loaded(const std::string &path) { return GetModuleHandleA(path.c_str()) != nullptr; }

template <class Function>
Function Export(HMODULE module, const char *name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

TEST(ReentrantComponent, CreatesAndFreesThroughTheRegistryFromItsOwnEntryPoints)
{
    moska::LibraryHandle module(LoadLibraryA(moskatest::ModulePath().c_str()));
    ASSERT_NE(nullptr, module.get());
    auto create = Export<decltype(&VLCreateInstance)>(module.get(), "VLCreateInstance");
    auto freeUnused = Export<decltype(&VLFreeUnusedLibraries)>(module.get(), "VLFreeUnusedLibraries");
    ASSERT_NE(nullptr, create);
    ASSERT_NE(nullptr, freeUnused);

    RegistryScratch scratch;
    LibraryFiles files;
    const std::string folder = files.MakeTempFolder("moska_vl_reentrant_");
    const std::string whole = files.Place("reentrant_component.dll", folder, "vl_whole_" + Pid() + ".dll");
    const std::string part = files.Place("test_component.dll", folder, "vl_part_" + Pid() + ".dll");
    ASSERT_FALSE(whole.empty());
    ASSERT_FALSE(part.empty());
    ASSERT_EQ(VLINTRFC_OK, RegisterLibrary(CLSID_TestReentrant, whole));
    ASSERT_EQ(VLINTRFC_OK, RegisterLibrary(CLSID_TestComponentAlpha, part));

    // Twice: the second time both libraries are loaded afresh.
    for (int time = 1; time <= 2; ++time) {
        IUnknown *first = nullptr, *second = nullptr;
        ASSERT_EQ(VLINTRFC_OK, create(CLSID_TestReentrant, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void **>(&first)));
        ASSERT_EQ(VLINTRFC_OK, create(CLSID_TestReentrant, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void **>(&second)));
        EXPECT_TRUE(Loaded(part)) << "the objects hold no part";

        first->Release();
        freeUnused();  // the second object and its part still live
        EXPECT_TRUE(Loaded(whole)) << time;
        EXPECT_TRUE(Loaded(part)) << time;

        second->Release();
        freeUnused();
        EXPECT_FALSE(Loaded(whole)) << time;
        EXPECT_FALSE(Loaded(part)) << time;
    }
}

}  // namespace
