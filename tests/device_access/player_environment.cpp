// Installs the device access scenario once for the whole test program.
#include <gtest/gtest.h>

#include <memory>

#include "tests/device_access/player_scenario.h"
#include "tests/device_access/sim_player.h"

namespace {

class PlayerEnvironment : public ::testing::Environment {
public:
    void SetUp() override { guard_.reset(new sim_test::ScenarioGuard(sim_test::kScenario)); }
    void TearDown() override { guard_.reset(); }

private:
    std::unique_ptr<sim_test::ScenarioGuard> guard_;
};

const auto *const environment = ::testing::AddGlobalTestEnvironment(new PlayerEnvironment);

}  // namespace
