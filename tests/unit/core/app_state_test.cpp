/*
 * Checks the starting values of the shared application state and its process-wide registration. A
 * helper fills a setup and moves it into a new state. The fixture clears the registration after
 * each test, because the first registered state stays in place and would otherwise be met by the
 * next test.
 */
#include "core/app_state.h"

#include <gtest/gtest.h>


namespace brivo::core {
namespace {

std::shared_ptr<AppState> make_state(bool gpu_failed) {
    AppStateSetup setup;
    setup.config.llm.gpu_failed = gpu_failed;
    // Copied after gpu_failed is set, so the saved flag is in both places; the GPU test then shows
    // that neither of them reaches gpu_failed_run.
    setup.llm.settings = setup.config.llm;
    setup.llm.model_path = "/m/model.gguf";
    setup.llm.ctx_size = 4096;
    setup.paths.data_dir = "/d";
    setup.machine_id = "mac-0123456789abcdef\\tester";
    return std::make_shared<AppState>(std::move(setup));
}

class AppStateTest : public ::testing::Test {
protected:
    ~AppStateTest() override { clear_app_state_for_tests(); }
};

TEST_F(AppStateTest, StartsEmptyWithTheFirstBatchNumberOne) {
    auto state = make_state(false);
    // fetch_add returns the value from before the addition: the first batch gets 1 and the counter
    // then stands at 2.
    EXPECT_EQ(state->next_batch_id.fetch_add(1), 1u);
    EXPECT_EQ(state->next_batch_id.fetch_add(1), 2u);
    // -1 lies outside 0 to 100, so it cannot be mistaken for a percentage.
    EXPECT_EQ(state->download_percent.load(), -1);
    EXPECT_EQ(state->pending_batch.value, std::nullopt);
    EXPECT_EQ(state->download.value, nullptr);
    EXPECT_EQ(state->download_failure.value, std::nullopt);
    EXPECT_FALSE(state->stop_signal.get());
    EXPECT_EQ(state->store, nullptr);
    EXPECT_EQ(state->login_item, nullptr);
    EXPECT_EQ(state->llm.model_path, "/m/model.gguf");
    EXPECT_EQ(state->llm.ctx_size, 4096u);
    EXPECT_EQ(state->llm.requests_in_flight.load(), 0u);
    EXPECT_FALSE(state->llm.chat_bar_open.load());
    EXPECT_FALSE(state->llm.chat_last_user.load());
}

TEST_F(AppStateTest, EachRunTriesTheGpuAfreshWhateverAnEarlierRunSaved) {
    EXPECT_FALSE(make_state(false)->llm.gpu_failed_run.load());
    EXPECT_FALSE(make_state(true)->llm.gpu_failed_run.load());
}

TEST_F(AppStateTest, TheFirstRegistrationStays) {
    EXPECT_EQ(app_state(), nullptr);
    auto state = make_state(false);
    register_app_state(state);
    register_app_state(make_state(false));
    // Shared pointers compare by address, so this would fail if the second state, equal in
    // content, had replaced the first.
    EXPECT_EQ(app_state(), state);
}

}  // namespace
}  // namespace brivo::core
