// on_main_result: runs `fn` (giving a ShellResult) on the main thread and hands back
// its result; inline when already there, a time-out error when the loop is stuck.
#pragma once

#include "common/runtime.h"
#include "shell/shell.h"

#include <chrono>

#include <memory>
#include <optional>

namespace brivo::shell::detail {

inline constexpr auto kMainThreadTimeout = std::chrono::seconds(5);

template <typename F>
auto on_main_result(F fn) -> decltype(fn()) {
    using Result = decltype(fn());
    if (on_main_thread()) return fn();
    auto result = std::make_shared<std::optional<Result>>();
    const bool ran = on_main_wait([result, fn]() mutable { result->emplace(fn()); }, kMainThreadTimeout);
    if (!ran || !result->has_value()) {
        return std::unexpected(ShellError{ShellErrorCode::MainLoopTimeout, {}});
    }
    return std::move(**result);
}

}  // namespace brivo::shell::detail
