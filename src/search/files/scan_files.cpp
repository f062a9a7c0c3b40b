/*
 * Searches folders for files by name and, if too few turn up, by content. scan_files runs one Scan
 * on the calling thread: walk fills out_.results and sets aside candidates_, read_contents opens
 * those, and run sorts and hands over the outcome. found, walk and should_stop record the reason
 * for ending early in out_.stop, which run reads to decide whether contents may follow the walk.
 * The time budget is measured from the construction of Scan, so both phases share it.
 */
#include "search/files/scan_files.h"

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "extract/extract.h"
#include "search/keywords.h"
#include "text/chat_text.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <limits>

namespace brivo::search {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr const char* kScanLog = "brivo_lib::search::files";
constexpr std::size_t kTextChars = 60000;
constexpr std::uint32_t kTextPages = 10;
constexpr std::size_t kFewNameMatches = 5;
// Entries between polls of the cancel flag and clock inside a folder, so large folders stay
// interruptible without reading the clock for each name.
constexpr std::uint32_t kCheckEvery = 64;
constexpr std::string_view kPortableMarker = "Brivo.portable";

// Compared with lowered names, so entries must be written in lower case.
constexpr std::array<std::string_view, 12> kSkippedFolders{
    "appdata",     "library",      "windows",      "recovery",      "msocache",   "__pycache__",
    "programdata", "node_modules", "site-packages", "program files", "program files (x86)",
    "system volume information"};
constexpr std::array<std::string_view, 7> kSkippedFolderEndings{
    ".photoslibrary", ".bundle", ".framework", ".plugin", ".kext", ".musiclibrary", ".tvlibrary"};
constexpr std::array<std::string_view, 4> kReadableExtensions{"md", "docx", "pdf", "txt"};

bool is_ascii(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// normalize_query, without ICU for plain ASCII names (nearly all of them).
std::string fold_name(std::string_view name) { return is_ascii(name) ? ascii_lower(name) : text::normalize_query(name); }

std::string lower_name(std::string_view name) { return is_ascii(name) ? ascii_lower(name) : unicode::lower_full(name); }

bool listed(auto&& list, std::string_view word) { return std::ranges::find(list, word) != std::ranges::end(list); }

// The fixed lists are tested on the lowered name, but "data" on the raw one: it is skipped only in
// exact lower case and only beside a Brivo.portable entry.
bool skipped_folder(std::string_view listed_name, bool portable_marker) {
    const std::string name = lower_name(utf8::lossy(listed_name));
    if (name.starts_with('$') || name.starts_with('.')) return true;
    if (listed(kSkippedFolders, name)) return true;
    if (name.size() >= 4 && name.ends_with(".app")) return true;
    if (std::ranges::any_of(kSkippedFolderEndings, [&](std::string_view end) { return name.ends_with(end); }))
        return true;
    return portable_marker && listed_name == "data";
}

// A readable file whose name did not match, kept with its size and time so that it can be opened
// later without a second stat.
struct Candidate {
    fs::path path;
    std::string name;
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified;
};

std::optional<std::int64_t> modified_seconds(const struct stat& st) {
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::int64_t>(st.st_mtim.tv_sec);
}

// Good for one run: run moves the outcome out. The limits are copied but the request is only
// referenced, so it must live until run returns.
class Scan {
public:
    explicit Scan(const ScanRequest& request) : request_(request), limits_(request.limits), start_(SteadyClock::now()) {
        // Each word is reduced once here; a name must contain the stem anywhere, while a text must
        // have a word starting with it.
        for (const std::string& word : request.words) stems_.emplace_back(stem_search_word(word));
    }

    ScanOutcome run() {
        walk();
        // Cancellation, the time limit and the result limit rule out reading contents; a file
        // limit does not, since the candidates already gathered can still be read.
        const bool walked = !out_.stop || *out_.stop == StopReason::FileLimit;
        if (walked && limits_.read_contents && limits_.content_max_files > 0 && out_.results.size() < kFewNameMatches)
            read_contents();
        sort_found_files(out_.results);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start_).count();
        log_info(kScanLog, "ricerca nel PC: {} file guardati, {} letti, {} trovati in {} ms, fermata: {}",
                 out_.files_seen, out_.files_read, out_.results.size(), ms, stop_log_text(out_.stop));
        return std::move(out_);
    }

private:
    bool cancelled() const { return request_.cancel && request_.cancel->load(); }
    bool out_of_time() const {
        return SteadyClock::now() - start_ >= std::chrono::seconds(limits_.time_limit);
    }
    // Sets the stop reason when the cancel flag or the clock says so (a file
    // limit met earlier does not stop the contents phase).
    bool should_stop() {
        if (cancelled()) {
            out_.stop = StopReason::Cancelled;
            return true;
        }
        if (out_of_time()) {
            out_.stop = StopReason::TimeLimit;
            return true;
        }
        return false;
    }

    // Reports before storing, so the reporter sees files in discovery order, before run sorts
    // them. The file that reaches max_results is kept: with 30, the 30th is stored and then sets
    // the stop.
    void found(FoundFile file) {
        if (request_.report) request_.report(file);
        out_.results.push_back(std::move(file));
        if (out_.results.size() >= limits_.max_results) out_.stop = StopReason::ResultLimit;
    }

    bool name_matches(std::string_view listed_name) const {
        const std::string folded = fold_name(utf8::lossy(listed_name));
        const std::size_t dot = folded.rfind('.');
        std::string_view stem = folded;
        std::string_view extension;
        // Splits at the last dot: "Bolletta.gas.PDF" gives the stem "bolletta.gas" and the
        // extension "pdf". A dot in first place does not start an extension, and a name without an
        // extension fails when the request lists some.
        if (dot != std::string::npos && dot != 0) {
            stem = std::string_view(folded).substr(0, dot);
            extension = std::string_view(folded).substr(dot + 1);
        }
        if (!request_.extensions.empty() && !listed(request_.extensions, extension)) return false;
        // All stems must occur, in any order and even inside longer words. An empty list would
        // accept every name, hence the need for at least one word.
        return std::ranges::all_of(stems_, [&](const std::string& word) { return stem.find(word) != std::string_view::npos; });
    }

    bool content_candidate(std::string_view listed_name, const struct stat& st) const {
        const std::size_t dot = listed_name.rfind('.');
        if (dot == std::string_view::npos) return false;
        const std::string extension = ascii_lower(listed_name.substr(dot + 1));
        if (!listed(kReadableExtensions, extension)) return false;
        if (!request_.extensions.empty() && !listed(request_.extensions, extension)) return false;
        const auto size = static_cast<std::uint64_t>(st.st_size);
        return size >= 1 && size <= limits_.content_max_bytes;
    }

    void walk() {
        // First in, first out: roots have depth 0 and shallower folders are handled before deeper
        // ones, so a limit cuts off the deepest part first.
        std::deque<std::pair<fs::path, std::uint32_t>> queue;
        for (const fs::path& root : request_.roots) queue.emplace_back(root, 0);
        const bool content_on = limits_.read_contents && limits_.content_max_files > 0;
        while (!queue.empty()) {
            auto [folder, depth] = std::move(queue.front());
            queue.pop_front();
            if (should_stop()) return;
            // Roots may be links (a Documents folder moved elsewhere); folders met
            // on the way were seen as folders without following links.
            const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (depth > 0 ? O_NOFOLLOW : 0);
            const int fd = ::open(folder.c_str(), flags);
            if (fd < 0) continue;
            DIR* dir = ::fdopendir(fd);
            // fdopendir takes over the descriptor only on success, so on failure it is closed here
            // by hand; otherwise closedir releases it.
            if (dir == nullptr) {
                ::close(fd);
                continue;
            }
            // The whole listing is read first because the portable marker may come after "data",
            // and skipped_folder needs to know about it.
            std::vector<std::string> names;
            bool marker = false;
            while (const dirent* entry = ::readdir(dir)) {
                const std::string_view name = entry->d_name;
                if (name == "." || name == "..") continue;
                if (name == kPortableMarker) marker = true;
                names.emplace_back(name);
            }
            for (const std::string& name : names) {
                ++entries_;
                // Leaves by break, not return, so that closedir still runs; the test of out_.stop
                // after it ends the walk.
                if (entries_ % kCheckEvery == 0 && should_stop()) break;
                struct stat st {};
                // Looks up the name relative to the open folder and without following links, so a
                // link is neither a file nor a folder here and drops out. An entry that vanished
                // since the listing is skipped.
                if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISREG(st.st_mode)) {
                    if (name.starts_with('.') || name.starts_with("~$")) continue;
                    // Tested before counting: with a limit of 20000, exactly 20000 files set no
                    // stop, and the next one does.
                    if (out_.files_seen == limits_.max_files) {
                        out_.stop = StopReason::FileLimit;
                        break;
                    }
                    ++out_.files_seen;
                    if (name_matches(name)) {
                        found(FoundFile{modified_seconds(st), folder / name, utf8::lossy(name),
                                        static_cast<std::uint64_t>(st.st_size), false});
                        if (out_.stop) break;
                    } else if (content_on && content_candidate(name, st)) {
                        candidates_.push_back(Candidate{folder / name, utf8::lossy(name),
                                                        static_cast<std::uint64_t>(st.st_size), modified_seconds(st)});
                    }
                } else if (S_ISDIR(st.st_mode) && depth < limits_.max_depth && !skipped_folder(name, marker)) {
                    // With max_depth 8, a folder at depth 7 still queues its subfolders at 8;
                    // their files are examined, but nothing below them is.
                    queue.emplace_back(folder / name, depth + 1);
                }
            }
            ::closedir(dir);
            if (out_.stop) return;
        }
    }

    bool text_matches(const std::string& text) const {
        const std::string folded = text::normalize_query(text);
        const std::vector<std::string_view> words = text::chat_words(folded);
        return std::ranges::all_of(stems_, [&](const std::string& stem) {
            return std::ranges::any_of(words, [&](std::string_view word) { return word.starts_with(stem); });
        });
    }

    std::optional<std::string> read_text(const fs::path& path) const {
        const extract::ReadStop stop = [this] { return cancelled() || out_of_time(); };
        // A reader supplied by the request replaces extraction entirely, including the page and
        // character limits passed below, but receives the same stop test.
        if (request_.read_text) return request_.read_text(path, stop);
        auto text = extract::extract_text(path, kTextChars, kTextPages, request_.pdf_engine_dir, stop);
        if (!text) return std::nullopt;
        return std::move(text->text);
    }

    void read_contents() {
        // Newest first, since only content_max_files of them will be opened; undated ones go last
        // and ties keep walk order.
        std::ranges::stable_sort(candidates_, [](const Candidate& a, const Candidate& b) {
            if (a.modified && b.modified) return *a.modified > *b.modified;
            return a.modified.has_value() && !b.modified.has_value();
        });
        const std::size_t take = std::min<std::size_t>(candidates_.size(), limits_.content_max_files);
        // 55 candidates with a limit of 40 leave 15 skipped. The value is capped before the cast
        // so that a huge count cannot wrap.
        out_.content_skipped = static_cast<std::uint32_t>(
            std::min<std::size_t>(candidates_.size() - take, std::numeric_limits<std::uint32_t>::max()));
        for (std::size_t i = 0; i < take; ++i) {
            if (should_stop()) return;
            ++out_.files_read;
            const Candidate& candidate = candidates_[i];
            const std::optional<std::string> text = read_text(candidate.path);
            if (!text && should_stop()) return;  // the read was given up, or failed as time ran out
            if (!text || !text_matches(*text)) continue;
            found(FoundFile{candidate.modified, candidate.path, candidate.name, candidate.size, true});
            if (out_.stop) return;
        }
    }

    const ScanRequest& request_;
    const ScanLimits limits_;
    const SteadyClock::time_point start_;
    std::vector<std::string> stems_;
    std::vector<Candidate> candidates_;
    std::uint32_t entries_ = 0;
    ScanOutcome out_;
};

}  // namespace

std::string_view stop_reason_name(StopReason reason) {
    switch (reason) {
        case StopReason::Cancelled: return "Cancelled";
        case StopReason::TimeLimit: return "TimeLimit";
        case StopReason::FileLimit: return "FileLimit";
        case StopReason::ResultLimit: return "ResultLimit";
        case StopReason::Unresponsive: return "Unresponsive";
    }
    // Reached only by a value outside the enumerators.
    return "Cancelled";
}

std::string stop_log_text(const std::optional<StopReason>& stop) {
    if (!stop) return "None";
    return "Some(" + std::string(stop_reason_name(*stop)) + ")";
}

ScanLimits clamp_scan_limits(const settings::SearchConfig& search) {
    ScanLimits limits;
    limits.max_depth = std::clamp<std::uint32_t>(search.max_depth, 1, 20);
    limits.max_files = std::clamp<std::uint32_t>(search.max_files, 100, 200000);
    limits.time_limit = std::clamp<std::uint64_t>(search.max_seconds, 2, 60);
    limits.max_results = std::clamp<std::uint32_t>(search.max_results, 1, 100);
    // Zero is kept here and switches content reading off, unlike the other counts, which are
    // raised to their minimum.
    limits.content_max_files = std::min<std::uint32_t>(search.content_max_files, 500);
    limits.content_max_bytes = std::clamp<std::uint64_t>(search.content_max_bytes, 1048576, 209715200);
    limits.read_contents = search.read_contents;
    return limits;
}

void sort_found_files(std::vector<FoundFile>& files) {
    std::ranges::stable_sort(files, [](const FoundFile& a, const FoundFile& b) {
        if (a.in_text != b.in_text) return !a.in_text;
        if (a.modified && b.modified) return *a.modified > *b.modified;
        return a.modified.has_value() && !b.modified.has_value();
    });
}

ScanOutcome scan_files(const ScanRequest& request) { return Scan(request).run(); }

}  // namespace brivo::search
