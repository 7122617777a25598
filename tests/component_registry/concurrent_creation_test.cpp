// Several host threads creating, using and releasing objects of one
// component library that does not keep itself loaded, each also calling
// VLFreeUnusedLibraries, as a host's window thread and its background
// service do.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "sim/test_component/test_component_ids.h"
#include "tests/component_registry/component_library_files.h"
#include "tests/component_registry/concurrent_creation.h"
#include "tests/component_registry/id_texts.h"
#include "tests/component_registry/registry_scratch.h"

using namespace vltest;

namespace {

TEST(ConcurrentCreation, EveryLoadFreedOnceAndNeverUnderALiveObject)
{
    RegistryScratch scratch;
    LibraryFiles files;
    const std::string folder = files.MakeTempFolder("moska_vl_threads_");
    const std::string component = files.Place("test_component.dll", folder, "vl_threads_" + Pid() + ".dll");
    ASSERT_FALSE(component.empty());
    for (const GUID &id : {CLSID_TestComponentAlpha, CLSID_TestComponentBeta})
        ASSERT_EQ(VLINTRFC_OK, RegisterLibrary(id, component));

    const ConcurrentCreationFigures f =
        RunConcurrentCreation({CLSID_TestComponentAlpha, CLSID_TestComponentBeta}, component, 4, 400);
    ASSERT_TRUE(f.counted);
    EXPECT_EQ(0ul, f.failedCreations);
    EXPECT_EQ(0ul, f.failedCalls);
    EXPECT_EQ(f.objects, static_cast<unsigned long>(f.loads));
    EXPECT_EQ(f.loads, f.frees);
    EXPECT_EQ(0u, f.entriesLeft);
    EXPECT_FALSE(f.stillLoaded);
    // Unloaded and loaded again while other threads used it, not only at the end.
    EXPECT_GT(f.mappings, 1ul);
}

}  // namespace
