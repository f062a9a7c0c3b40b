// The command tests' world: a pet on fakes (pet_fixture.h), an application state
// whose data folder and archive live in a temporary folder, and helpers that put
// tidied documents and reminders into the archive directly.
#pragma once

#include "core/app_state.h"
#include "unit/pet_state/pet_fixture.h"
#include "unit/store/archive_fixture.h"

#include <fmt/core.h>

#include <filesystem>
#include <memory>
#include <string>

namespace brivo::commands::testing {

class CommandsFixture : public pet::testing::PetFixture {
public:
    CommandsFixture() { set_ui_language(UiLanguage::Italian); }
    ~CommandsFixture() override { set_ui_language(UiLanguage::Italian); }

    std::shared_ptr<core::AppState> make_state(bool with_archive = true) {
        core::AppStateSetup setup;
        setup.paths.data_dir = dir / "data";
        setup.paths.config_path = dir / "data" / "config.json";
        std::filesystem::create_directories(setup.paths.data_dir);
        if (with_archive) setup.store = store;
        setup.machine_id = kThisMachine;
        return std::make_shared<core::AppState>(std::move(setup));
    }

    // A live document tidied into `folder` as `name` on `machine`; gives its id.
    std::int64_t add_document(const std::filesystem::path& folder, const std::string& name,
                              const std::string& machine = kThisMachine) {
        db.exec(fmt::format("INSERT INTO operations (kind, category, dest_dir, machine) VALUES "
                            "('copy', 'fatture', '{}', '{}')",
                            folder.string(), machine));
        const auto operation = db.integer("SELECT max(id) FROM operations");
        db.exec(fmt::format("INSERT INTO documents (operation_id, source_path, dest_name, sha256, size, category) "
                            "VALUES ({}, '/src/{}', '{}', 'ab', 1, 'fatture')",
                            operation, name, name));
        return db.integer("SELECT max(id) FROM documents");
    }

    static constexpr const char* kThisMachine = "mac-0123456789abcdef\\tester";
    brivo::testing::TempDir dir;
    std::shared_ptr<store::Store> store = brivo::testing::open_test_store(dir / "brivo.db");
    brivo::testing::RawDb db{dir / "brivo.db"};
};

}  // namespace brivo::commands::testing
