// A copy of the program under test with the test build's stand-in llama-server
// beside it, as a user's server build would stand beside build/brivo: the program
// starts it at its first classification. The copy's resources folder is the build's
// (linked), and the session's data folder gets a config.json naming a small model
// file that is present in "models", with low memory allowed, the GPU off and text
// recognition off. Stand-in switches: BRIVO_FAKE_LLM_* in the launch environment,
// or markers in a document's text (see the stand-in's scenario.h).
#pragma once

#include "support/session.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

namespace brivo::e2e {

// The copied program, to launch with LaunchOptions::program. `settings_json` is a
// JSON object merged over the written settings' sections (empty: none).
std::filesystem::path install_brivo_with_model(const Session& session, const std::string& settings_json = "");

// Only the session's model file and config.json, as above, for a program that
// finds its stand-in elsewhere.
void write_model_settings(const Session& session, const std::string& settings_json = "");

// Replaces the stand-in's scenario file at `path` in one rename, so the stand-in
// never reads half of it.
void write_scenario(const std::filesystem::path& path, const nlohmann::json& scenario);

}  // namespace brivo::e2e
