// Hostile pictures handed to the running program as a user would hand them:
// dropped on the PDF tools window, combined there, and attached in the chat.
// Each is answered for less than 20 s of processor time, the program's PDF
// readers included (three times that under the sanitizer; the wall clock of a
// busy machine is no measure of it), while the program's own resident memory
// grows by less than 300 MiB (combining a picture at the PDF tools' limit, by
// less than 512 MiB); one program start for all of them.
#include "hostile/hostile_pictures.h"
#include "support/sanitizer.h"
#include "tidy_drop_fixture.h"

#include <sys/types.h>

#include <cstdio>
#include <string_view>

namespace brivo::e2e {
namespace {

constexpr auto kAnswerTime = 20s;  // of processor time
// How long an answer is waited for: only so that a program that stopped answering
// ends the test.
constexpr auto kAnswerLiveness = 300s;
constexpr std::uint64_t kMemoryGrowth = 300ull << 20;
// The PDF engine's reader processes, as the kernel names them (15 characters).
constexpr std::string_view kPdfReaderName = "brivo-pdf-worke";

struct Hostile {
    std::string name;
    std::function<std::string()> bytes;
    std::string combined;  // the PDF tools' refusal, "" when the picture is used
    std::string attached;  // the chat's refusal
    std::uint64_t combined_growth = kMemoryGrowth;
};

const std::string kUnusable = "Nessun file utilizzabile per il PDF. ";
const std::string kNoText = "Nell'immagine non trovo testo da leggere.";
const std::string kCannotOpen = "Non riesco ad aprire l'immagine: forse è danneggiata o in un formato che non conosco.";
const std::string kTooBig = "Il file è troppo grande per leggerlo qui.";
constexpr std::uint64_t kLargeGrowth = 512ull << 20;

// The pictures at their size, and within the PDF tools' 50 megapixels.
const std::vector<Hostile>& hostile_pictures() {
    static const std::vector<Hostile> pictures = {
        {"testo.png", [] { return hostile::png_of_text_chunks(1000, 1u << 20); }, "", kNoText},
        {"testo-grande.png", [] { return hostile::png_of_text_chunks(2400, 1u << 20); }, "", kNoText},
        {"tagliata.jpg", [] { return hostile::progressive_jpeg_cut(14142, 14142); },
         kUnusable + "tagliata.jpg: è troppo grande.", kTooBig},
        {"tagliata-7000.jpg", [] { return hostile::progressive_jpeg_cut(7000, 7000); },
         kUnusable + "tagliata-7000.jpg: non è un JPEG leggibile.", kCannotOpen},
        {"scansioni.jpg", [] { return hostile::progressive_jpeg_of_scans(14142, 14142, 300, true); },
         kUnusable + "scansioni.jpg: è troppo grande.", kTooBig},
        {"scansioni-7000.jpg", [] { return hostile::progressive_jpeg_of_scans(7000, 7000, 300, true); },
         kUnusable + "scansioni-7000.jpg: non è un JPEG leggibile.", kCannotOpen},
        {"vuote-7000.jpg", [] { return hostile::progressive_jpeg_of_scans(7000, 7000, 3000, false); },
         kUnusable + "vuote-7000.jpg: non è un JPEG leggibile.", kCannotOpen},
        // 11585 x 11585 in a few bytes, the decoder picked by content: refused
        // from the header, as the chat's decoders would hold them whole.
        {"rle.bmp", [] { return hostile::run_length_bmp(11585, 11585); },
         kUnusable + "rle.bmp: non è un PDF né un'immagine PNG o JPEG.", kTooBig},
        {"webp.png", [] { return hostile::lossless_webp(11585, 11585); },
         kUnusable + "webp.png: non è un PNG leggibile (intestazione PNG non valida).", kTooBig},
        {"gif.jpg", [] { return hostile::empty_gif(11585, 11585); },
         kUnusable + "gif.jpg: non è un JPEG leggibile.", kTooBig},
        {"tavolozza.png", [] { return hostile::plain_png(11585, 11585, 3, 1); },
         kUnusable + "tavolozza.png: non è un PNG leggibile (è troppo grande).", kTooBig},
        // The most a WebP named .png may hold for the chat: decoded whole.
        {"webp-7240.png", [] { return hostile::lossless_webp(7240, 7240); },
         kUnusable + "webp-7240.png: non è un PNG leggibile (intestazione PNG non valida).", kNoText},
        // Pictures at the PDF tools' limit each become a page; the chat cannot
        // hold the progressive one's coefficients.
        {"progressiva-444.jpg", [] { return hostile::plain_jpeg(8256, 5504, true, true); }, "", kTooBig,
         kLargeGrowth},
        {"sedici-bit.png", [] { return hostile::plain_png(8256, 5504, 2, 16); }, "", kNoText, kLargeGrowth},
    };
    return pictures;
}

// The program's resident memory in bytes: "VmRSS" now, "VmHWM" at its peak since
// the peak was last reset.
std::uint64_t memory_of(pid_t pid, const std::string& key) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with(key + ":")) return std::stoull(line.substr(key.size() + 1)) * 1024;
    return 0;
}

class HostilePictures : public DropOnPet {
protected:
    static fs::path folder() { return session->root() / "ostili"; }

    // The pictures written once and handed to the PDF tools window by one drop,
    // which lets every window of the program read them.
    static void hand_over() {
        if (fs::exists(folder())) return;
        fs::create_directories(folder());
        json paths = json::array();
        for (const Hostile& picture : hostile_pictures()) {
            std::ofstream(folder() / picture.name, std::ios::binary) << picture.bytes();
            paths.push_back((folder() / picture.name).string());
        }
        ASSERT_TRUE(probe->request({{"op", "open"}, {"window", "pdftools"}}).ok);
        ASSERT_TRUE(probe->wait_until("pdftools", "return window.__readyForTests === true;", 60s));
        drag_onto("pdftools", paths);
        ASSERT_TRUE(wait_for([&] {
            for (const auto& path : paths)
                if (probe->request({{"op", "granted"}, {"path", path}}).value != true) return false;
            return true;
        })) << "the dropped pictures were never granted";
    }

    static ProbeAnswer invoke_patiently(const std::string& window, const std::string& command, json args) {
        return probe->request({{"op", "invoke"}, {"window", window}, {"cmd", command}, {"args", std::move(args)}},
                              kAnswerLiveness);
    }

    // Runs `call` for each picture: answered within the processor time and memory
    // bounds, refused with `refusal` of the picture or, when that is "", accepted.
    static void each_within_bounds(const std::string& what, std::string Hostile::*refusal,
                                   const std::function<ProbeAnswer(const fs::path&)>& call,
                                   bool combining = false) {
        hand_over();
        for (const Hostile& picture : hostile_pictures()) {
            const pid_t pid = brivo->pid();
            const std::uint64_t before = memory_of(pid, "VmRSS");
            std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
            const auto start = std::chrono::steady_clock::now();
            const auto processor_before = processor_time_with_children(pid, kPdfReaderName);
            const ProbeAnswer answer = call(folder() / picture.name);
            const auto took = std::chrono::steady_clock::now() - start;
            const auto processor_after = processor_time_with_children(pid, kPdfReaderName);
            ASSERT_TRUE(processor_before && processor_after) << "the program ended";
            const auto processor = *processor_after - *processor_before;
            const std::uint64_t peak = memory_of(pid, "VmHWM");
            const std::uint64_t growth = peak > before ? peak - before : 0;
            const std::string where = picture.name + " " + what;
            const std::string& expected = picture.*refusal;
            EXPECT_EQ(answer.ok, expected.empty()) << where << ": " << answer.error;
            if (!expected.empty()) {
                EXPECT_EQ(answer.error, expected) << where;
            } else if (combining) {
                EXPECT_EQ(answer.value.value("pages", 0), 1) << where;  // the picture's page
                EXPECT_EQ(answer.value.value("skipped", json::array()).size(), 0u) << where;
            }
            EXPECT_LT(processor, kAnswerTime * brivo::testing::kSanitizerSlowdown) << where;
            const std::uint64_t bound = combining ? picture.combined_growth : kMemoryGrowth;
            EXPECT_LT(growth, bound) << where << ": " << (growth >> 20) << " MiB";
            std::printf("%s: %s in %lld ms, %lld ms of processor, %llu MiB more\n", where.c_str(),
                        answer.ok ? "accepted" : answer.error.c_str(),
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()),
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(processor).count()),
                        static_cast<unsigned long long>(growth >> 20));
        }
    }
};

TEST_F(HostilePictures, ThePdfToolsCombineEachWithinBounds) {
    each_within_bounds(
        "combined", &Hostile::combined,
        [](const fs::path& path) {
            return invoke_patiently("pdftools", "pdf_combine", {{"paths", json::array({path.string()})}});
        },
        true);
}

TEST_F(HostilePictures, TheChatAttachesEachWithinBounds) {
    each_within_bounds("attached", &Hostile::attached, [](const fs::path& path) {
        return invoke_patiently("chat", "chat_attach", {{"path", path.string()}});
    });
}

}  // namespace
}  // namespace brivo::e2e
