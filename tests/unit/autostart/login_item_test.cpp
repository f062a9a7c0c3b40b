#include "autostart/login_item.h"

#include "common/log.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brivo::autostart {
namespace {

using brivo::testing::TempDir;

constexpr std::string_view kControlIt =
    "nel percorso di Brivo c'è un carattere che il sistema non accetta (un a capo o un carattere di controllo). "
    "Spostala in un'altra cartella e riprova.";
constexpr std::string_view kControlEn =
    "Brivo's path has a character the system doesn't accept (a line break or a control character). Move it to "
    "another folder and try again.";
constexpr std::string_view kReadOnlyIt =
    "Brivo è aperta da un disco in sola lettura. Copiala in una tua cartella, riaprila da lì e riprova.";
constexpr std::string_view kReadOnlyEn =
    "Brivo is running from a read-only disk. Copy it to one of your folders, open it from there and try again.";

struct RefusalCase {
    const char* name;
    std::string program;
    std::optional<bool> read_only;
    std::optional<std::pair<std::string_view, std::string_view>> refusal;  // Italian, English
};

TEST(LoginItemRefusal, FollowsThePathThenTheMount) {
    const std::pair control{kControlIt, kControlEn};
    const std::pair read_only{kReadOnlyIt, kReadOnlyEn};
    const std::vector<RefusalCase> cases{
        {"plain", "/opt/brivo/brivo", false, std::nullopt},
        {"spaces, percent and quotes", "/home/u/Le mie app/100% \"Brivo\"/brivo", false, std::nullopt},
        {"ampersand and angle brackets are fine here", "/home/u/a&b <c>/brivo", false, std::nullopt},
        {"accented letters", "/home/u/Università/brivo", false, std::nullopt},
        {"line feed", "/home/u/a\nb/brivo", false, control},
        {"carriage return", "/home/u/a\rb/brivo", false, control},
        {"tab", "/home/u/a\tb/brivo", false, control},
        {"escape", "/home/u/a\x1b" "b/brivo", false, control},
        {"delete", "/home/u/a\x7f" "b/brivo", false, control},
        {"bytes that are not UTF-8", "/home/u/a\xff" "b/brivo", false, control},
        {"read-only mount", "/media/u/DISK/brivo", true, read_only},
        {"the path is told before the mount", "/media/u/a\nb/brivo", true, control},
        {"a mount that cannot be asked", "/media/u/DISK/brivo", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto refusal = login_item_refusal(c.program, c.read_only);
        ASSERT_EQ(refusal.has_value(), c.refusal.has_value()) << c.name;
        if (!refusal) continue;
        EXPECT_EQ(refusal->it, c.refusal->first) << c.name;
        EXPECT_EQ(refusal->en, c.refusal->second) << c.name;
    }
}

TEST(LoginItem, IsBuiltForTheRunningProgramOnAWritableDisk) {
    TempDir temp;
    const auto program = temp.write("Le mie app/brivo", "");
    EXPECT_EQ(on_read_only_mount(program), false);
    EXPECT_EQ(on_read_only_mount(temp / "missing" / "brivo"), std::nullopt);
    const auto item = build_login_item(program);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "Brivo");
    EXPECT_EQ(item->program, program.string());
    EXPECT_FALSE(item->refusal);
}

TEST(LoginItem, CarriesTheRefusalOfAPathTheEntryCannotHold) {
    TempDir temp;
    const auto item = build_login_item(temp / "a\nb" / "brivo");
    ASSERT_TRUE(item);
    ASSERT_TRUE(item->refusal);
    EXPECT_EQ(item->refusal->it, kControlIt);
}

TEST(LoginItem, IsNotBuiltForARelativePath) {
    std::vector<std::string> warnings;
    ScopedLogCapture capture([&](LogLevel level, std::string_view target, std::string_view message) {
        if (level == LogLevel::Warn && target == "brivo_lib::autostart") warnings.emplace_back(message);
    });
    EXPECT_FALSE(build_login_item("build/brivo"));
    EXPECT_EQ(warnings, std::vector<std::string>{
                            "avvio con il sistema non disponibile: il percorso dell'eseguibile non è assoluto: build/brivo"});
}

}  // namespace
}  // namespace brivo::autostart
