// The chat's archive search and spending totals on an archive of 100,000
// realistic documents (dates 2015-2026, amounts on most, 5% repeated digests) and
// 5,000 notes, filled through the store. 200 searches mix words, prefix stems, AND
// and OR texts, year and month filters and dates alone; 200 spending totals half
// with a subject. Prints p50 and p95 of each, and each p50 as a ratio to the
// sqlite3 shell running the same statements (same parameters, `.timer on`) on the
// same file.
//
// Each statement is timed on the thread's CPU clock as well as the wall clock, and
// the shell's user plus system time beside its real time: on a machine busier than
// its cores, the wall time of a 100 ms statement grows with the load (it waits for a
// core several times), the CPU time much less. The goals are read on the CPU time,
// what the statement costs on an idle computer with the archive in the page cache.
// Each search and total runs `repeats` times after a warm-up pass and keeps its
// median.
//
// The watched folder's case (archive_watch_case.cpp) runs after it: the clear of
// the history and the watcher's lookup against documents x open watched rows.
// Usage:
//   bench_archive_search [search|watch] [folder for the archive] [repeats, default 3]
// (one word runs only that case).
#include "archive_costs.h"
#include "archive_watch_case.h"
#include "search/archive_search.h"
#include "search/keywords.h"
#include "search/spending.h"
#include "store/history.h"
#include "store/notes.h"
#include "store/store.h"

#include <fmt/core.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace brivo;
using namespace brivo::bench;

namespace {

// Must stay a multiple of kPerOperation: fill tests the total only between records, so its inner
// loop would overshoot any other count. As it stands, fill writes 100 records of 1,000 files.
constexpr int kDocuments = 100000;
constexpr int kPerOperation = 1000;
constexpr int kNotes = 5000;
// Divides by 5 and by 2, so search_queries gives 40 queries of each of its five kinds and
// spending_queries 100 with a subject and 100 without.
constexpr int kQueries = 200;
// The name fill writes into its records and the one the searches and totals ask for; both sides
// must use the same.
constexpr std::string_view kMachine = "bench";

const char* kTypes[] = {"Bolletta", "Fattura", "Contratto", "Ricevuta", "Estratto conto", "Polizza", "Multa",
                        "Biglietto", "Referto", "Busta paga"};
const char* kSenders[] = {"Enel", "Acea", "Hera", "Iren", "TIM", "Vodafone", "Fastweb", "Poste Italiane",
                          "Intesa Sanpaolo", "UniCredit", "Generali", "Allianz", "Comune di Bologna",
                          "Agenzia delle Entrate", "Amazon", "IKEA", "Trenitalia", "Italo", "ASL", "Condominio"};
const char* kTopics[] = {"luce", "gas", "acqua", "telefono", "internet", "affitto", "assicurazione", "auto",
                         "casa", "tasse", "rifiuti", "treno", "spesa", "medico", "stipendio", "mutuo"};
const char* kMonths[] = {"gennaio", "febbraio", "marzo", "aprile", "maggio", "giugno",
                         "luglio", "agosto", "settembre", "ottobre", "novembre", "dicembre"};


// Ends the process when the archive does not open, so callers may use the returned pointer without
// a check.
std::shared_ptr<store::Store> open_archive(const fs::path& path) {
    auto opened = store::open_store(path);
    if (!opened) {
        fmt::print(stderr, "archive: {}\n", store::display_store_error(opened.error()));
        std::exit(1);
    }
    return std::make_shared<store::Store>(std::move(*opened), std::nullopt);
}

// Fills the store through record_tidyup_task and insert_note, ending the process at the first
// failure. The seed is fixed and values come from plain remainders, so runs are comparable;
// adding, dropping or moving a draw changes everything drawn after it.
void fill(store::Store& store, const fs::path& base) {
    std::mt19937 random(219);
    std::vector<std::string> digests;
    int made = 0;
    while (made < kDocuments) {
        store::TidyupRecord record;
        record.machine = std::string(kMachine);
        record.today = "2026-12-31";
        // Taken before the inner loop advances `made`, so a whole record shares one folder:
        // documents 1000 to 1999 go to "Cartella 1".
        record.dest_dir = base / fmt::format("Cartella {}", made / kPerOperation);
        for (int i = 0; i < kPerOperation; ++i, ++made) {
            store::TidyupFile file;
            const char* type = kTypes[random() % std::size(kTypes)];
            const char* sender = kSenders[random() % std::size(kSenders)];
            const char* topic = kTopics[random() % std::size(kTopics)];
            const int year = 2015 + static_cast<int>(random() % 12);
            const int month = 1 + static_cast<int>(random() % 12);
            file.source_path = base / "in" / fmt::format("scan{}.pdf", made);
            // The running number at the end keeps names distinct even when type, sender, topic and
            // month come out the same.
            file.dest_name = fmt::format("{} {} {} {} {}.pdf", type, sender, topic, kMonths[month - 1], made);
            // About one document in twenty takes an earlier digest. The empty test comes first
            // because the first document has nothing to repeat and a remainder by zero is
            // undefined. A repeated digest is not added to the list again, so each distinct one
            // keeps the same chance of being picked.
            if (!digests.empty() && random() % 20 == 0) {
                file.sha256 = digests[random() % digests.size()];
            } else {
                // 64 hexadecimal digits, the length of a written SHA-256, taken from the running
                // number: document 0 gets 63 zeros and a 1. No two documents share a digest unless
                // the branch above repeats one.
                file.sha256 = fmt::format("{:064x}", made + 1);
                digests.push_back(file.sha256);
            }
            file.size = 1000 + random() % 100000;
            // Days stop at 28 so that the date exists in every month, February included.
            file.doc_date = fmt::format("{}-{:02}-{:02}", year, month, 1 + random() % 28);
            file.doc_type = type;
            file.sender = sender;
            file.summary = fmt::format("{} di {} per {} del mese di {} {}.", type, sender, topic, kMonths[month - 1], year);
            file.keywords = fmt::format("{} {} {}", topic, sender, type);
            // Eight in ten documents get an amount, from 500 to 50,499 cents; the others leave the
            // field as the record type sets it.
            if (random() % 10 < 8) file.amount_cents = 500 + static_cast<std::int64_t>(random() % 50000);
            record.files.push_back(std::move(file));
        }
        if (auto recorded = record_tidyup_task(store, record); !recorded) {
            fmt::print(stderr, "record: {}\n", store::display_store_error(recorded.error()));
            std::exit(1);
        }
    }
    for (int i = 0; i < kNotes; ++i) {
        const auto note = insert_note(store, fmt::format("Nota {}: ricordare {} di {} per {}", i,
                                                         kTopics[random() % std::size(kTopics)],
                                                         kSenders[random() % std::size(kSenders)], i % 97));
        if (!note) std::exit(1);
    }
}

// One benchmark query, used twice: passed to the search or spending call, then written as shell
// parameters. An unset field means no filter of that kind and becomes NULL in the shell.
struct Query {
    std::optional<std::string> text;
    std::optional<std::int32_t> year;
    std::optional<std::uint32_t> month;
};

// Query i is of kind i % 5. run_search_case relies on this order when it groups the costs by kind,
// so a new kind means changing the switch, the `kinds` labels and the step of 5 there.
std::vector<Query> search_queries() {
    std::mt19937 random(40);
    std::vector<Query> queries;
    for (int i = 0; i < kQueries; ++i) {
        Query q;
        const std::string topic = kTopics[random() % std::size(kTopics)];
        const std::string type = kTypes[random() % std::size(kTypes)];
        const std::string sender = kSenders[random() % std::size(kSenders)];
        switch (i % 5) {
            case 0: q.text = search::fts_and_query(search::period_filter(type + " " + topic).words); break;
            // An "e" is glued to the type, as in "le Bollettae di Enel", so that form of the word
            // is not in the archive as written.
            case 1: q.text = search::fts_and_query(search::period_filter("le " + type + "e di " + sender).words); break;
            // Dereferenced without a check: the list always holds three non-empty words.
            case 2: q.text = *search::fts_or_query(std::vector<std::string>{topic, sender, type}); break;
            case 3:
                q.text = search::fts_and_query(search::period_filter(topic).words);
                q.year = 2015 + static_cast<int>(random() % 12);
                if (random() % 2) q.month = 1 + random() % 12;
                break;
            // The month is always set here and the year about half the time, so a query without
            // text still has a filter.
            default:
                if (random() % 2) q.year = 2015 + static_cast<int>(random() % 12);
                q.month = 1 + random() % 12;
                break;
        }
        queries.push_back(std::move(q));
    }
    return queries;
}

// Even queries carry a subject, odd ones none. Year (two in three) and month (one in three) are
// drawn independently, so about 2 in 9 queries have no period at all.
std::vector<Query> spending_queries() {
    std::mt19937 random(108);
    std::vector<Query> queries;
    for (int i = 0; i < kQueries; ++i) {
        Query q;
        if (i % 2 == 0) q.text = search::fts_and_query(search::period_filter(kTopics[random() % std::size(kTopics)]).words);
        if (random() % 3 != 0) q.year = 2015 + static_cast<int>(random() % 12);
        if (random() % 3 == 0) q.month = 1 + random() % 12;
        queries.push_back(std::move(q));
    }
    return queries;
}

// A shell argument holding an SQL literal: NULL, a number or a quoted text.
std::string shell_value(const std::optional<std::string>& text) {
    // Left unquoted so that the shell binds a real NULL and not the text "NULL".
    if (!text) return "NULL";
    // Two layers of quoting, innermost first. SQL doubles single quotes: l'auto becomes 'l''auto'.
    // The shell's dot commands then read a double-quoted argument with backslash escapes, so the
    // text "luce"* becomes '"luce"*' and then "'\"luce\"*'". Swapping the steps would break both.
    std::string literal = "'";
    for (char c : *text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    literal += "'";
    std::string argument = "\"";
    for (char c : literal) argument += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
    return argument + "\"";
}

// Puts a statement on a single script line and ends it. The SQL must hold no "--" comment: with
// the newlines gone it would swallow the rest of the statement and the semicolon.
std::string one_line(std::string_view sql) {
    std::string line(sql);
    std::ranges::replace(line, '\n', ' ');
    return line + ";\n";
}

// One run of the script: each block's real and user plus system times.
std::vector<Cost> shell_run(const fs::path& archive, const fs::path& script_path) {
    const std::string command = fmt::format("sqlite3 '{}' < '{}'", archive.string(), script_path.string());
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) std::exit(1);
    std::vector<Cost> blocks;
    Cost current;
    bool open = false;
    char buffer[1 << 16];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        const std::string line = buffer;
        // A marker closes the block before it and starts a new one at zero. Lines with neither
        // prefix, such as result rows, are passed over.
        if (line.starts_with("==")) {
            if (open) blocks.push_back(current);
            current = {};
            open = true;
        } else if (line.starts_with("Run Time: real ")) {
            // "Run Time: real 0.012 user 0.008000 sys 0.002000"
            double real = 0, user = 0, sys = 0;
            // Times are added, not assigned, since a text search has two statements in its block.
            // The line above gives 12 ms of wall time and 8 + 2 = 10 ms of CPU time.
            if (std::sscanf(line.c_str(), "Run Time: real %lf user %lf sys %lf", &real, &user, &sys) == 3) {
                current.wall_ms += real * 1000;
                current.cpu_ms += (user + sys) * 1000;
            }
        }
    }
    // No marker follows the last block, so it is stored here.
    if (open) blocks.push_back(current);
    ::pclose(pipe);
    return blocks;
}

// Runs the script in the sqlite3 shell `repeats` times and gives the time of each
// block (the statements between two ".print ==" lines) in milliseconds, the median
// of its real times and of its user plus system times.
std::vector<Cost> shell_times(const fs::path& archive, const std::string& script, const fs::path& base,
                              int repeats) {
    const fs::path script_path = base / "script.sql";
    // The temporary stream is closed at the end of this statement, so the script is complete on
    // disk before the shell reads it. Each call overwrites the same file, so calls must not
    // overlap.
    std::ofstream(script_path) << ".timer on\n.mode list\n" << script;
    std::vector<std::vector<double>> wall, cpu;
    for (int round = 0; round < repeats; ++round) {
        std::size_t block = 0;
        for (const Cost& cost : shell_run(archive, script_path)) {
            // The first round sizes the lists and later rounds add one time to each. Blocks are
            // matched by position, which works because every round runs the same script.
            if (wall.size() <= block) {
                wall.resize(block + 1);
                cpu.resize(block + 1);
            }
            wall[block].push_back(cost.wall_ms);
            cpu[block].push_back(cost.cpu_ms);
            ++block;
        }
    }
    std::vector<Cost> blocks;
    for (std::size_t i = 0; i < wall.size(); ++i) blocks.push_back({median(wall[i]), median(cpu[i])});
    return blocks;
}

// Fills the archive, times the calls in this process, then closes the store and times the same
// queries in the shell. Returns 1 if a checked search or total failed. The goals are only printed:
// missing one does not change the status.
int run_search_case(const fs::path& base, int repeats) {
    const fs::path archive_path = base / "brivo.db";
    auto store = open_archive(archive_path);
    fmt::print("filling {} documents and {} notes…\n", kDocuments, kNotes);
    fill(*store, base);

    const auto searches = search_queries();
    const auto spendings = spending_queries();
    // Warm the page cache and the statements once.
    for (const Query& q : searches) (void)search::search_archive(*store, kMachine, {q.text, {}, q.year, q.month});

    std::vector<Cost> search_costs, spending_subject_costs, spending_plain_costs;
    std::size_t hits = 0;
    for (const Query& q : searches) {
        // Starts as an empty success so that the lambda has something to assign to. It keeps the
        // last repeat's result, which is checked and counted outside the timed work, once per
        // query.
        store::StoreResult<search::ArchiveHits> found = search::ArchiveHits{};
        search_costs.push_back(median_cost(repeats, [&] {
            found = search::search_archive(*store, kMachine, {q.text, {}, q.year, q.month});
        }));
        if (!found) {
            fmt::print(stderr, "search: {}\n", store::display_store_error(found.error()));
            return 1;
        }
        hits += found->documents.size() + found->notes.size();
    }
    std::uint64_t counted = 0;
    for (const Query& q : spendings) {
        store::StoreResult<search::SpendingTotals> totals = search::SpendingTotals{};
        const Cost cost = median_cost(repeats, [&] {
            totals = search::spending_totals(*store, kMachine, q.text, q.year, q.month);
        });
        (q.text ? spending_subject_costs : spending_plain_costs).push_back(cost);
        if (!totals) return 1;
        counted += totals->count;
    }
    // Wall and CPU times are pulled apart and ranked separately, so the p95 of each may come from
    // different queries.
    const auto wall_of = [](const std::vector<Cost>& costs) {
        std::vector<double> values;
        for (const Cost& cost : costs) values.push_back(cost.wall_ms);
        return values;
    };
    const auto cpu_of = [](const std::vector<Cost>& costs) {
        std::vector<double> values;
        for (const Cost& cost : costs) values.push_back(cost.cpu_ms);
        return values;
    };
    // In the order of the cases in search_queries.
    const char* kinds[] = {"words AND", "prefix stems", "OR", "text and period", "period alone"};
    for (int kind = 0; kind < 5; ++kind) {
        std::vector<Cost> of_kind;
        // search_costs holds one entry per query in order, so steps of 5 from `kind` pick the 40
        // of that kind. percentile truncates its index: p50 reads index 19 (from 19.5) and p95
        // index 37 (from 37.05).
        for (std::size_t i = kind; i < search_costs.size(); i += 5) of_kind.push_back(search_costs[i]);
        fmt::print("  search {:<16} CPU p50 {:7.2f} ms  p95 {:7.2f} ms   wall p50 {:7.2f} ms  p95 {:7.2f} ms\n",
                   kinds[kind], percentile(cpu_of(of_kind), 0.5), percentile(cpu_of(of_kind), 0.95),
                   percentile(wall_of(of_kind), 0.5), percentile(wall_of(of_kind), 0.95));
    }
    fmt::print("{} hits over {} searches; {} documents counted over {} totals\n", hits, searches.size(), counted,
               spendings.size());

    // The same statements in the sqlite3 shell.
    std::string search_script;
    for (const Query& q : searches) {
        std::optional<std::string> text;
        // A text that came out empty counts as none: the query then runs by period, or gets no
        // block if it has no period either. Only percentiles of the two sides are compared, never
        // query against query, so a missing block does not shift the others.
        if (q.text && !q.text->empty()) text = q.text;
        if (!text && !q.year && !q.month) continue;
        search_script += ".print ==\n.parameter clear\n";
        // Year and month pass through shell_value and are bound as text or NULL; the limit is a
        // bare number.
        search_script += fmt::format(".parameter set ?1 {}\n.parameter set ?2 {}\n.parameter set ?3 {}\n"
                                     ".parameter set ?4 {}\n",
                                     shell_value(text), shell_value(search::year_parameter(q.year)),
                                     shell_value(search::month_parameter(q.month)), search::kDocumentHitLimit);
        search_script += one_line(text ? search::documents_by_text_sql() : search::documents_by_period_sql());
        // The notes statement keeps ?1 but needs its limit in ?2, which held the year until now,
        // so it must come after the documents statement. Both share one block, and their times add
        // up to one cost, to set against a search that returns documents and notes together.
        if (text) {
            search_script += fmt::format(".parameter set ?2 {}\n", search::kNoteHitLimit);
            search_script += one_line(search::notes_by_text_sql());
        }
    }
    std::string subject_script, plain_script;
    for (const Query& q : spendings) {
        // A reference, so the lines below extend the chosen script. The split is the same as for
        // the costs above, which lets each group be compared with its own shell run.
        std::string& script = q.text ? subject_script : plain_script;
        script += ".print ==\n.parameter clear\n";
        script += fmt::format(".parameter set ?1 {}\n.parameter set ?2 {}\n.parameter set ?3 {}\n", shell_value(q.text),
                              shell_value(search::year_parameter(q.year)), shell_value(search::month_parameter(q.month)));
        script += one_line(search::spending_sql());
    }
    (void)store::checkpoint_store(*store);
    // Lets go of the only owner, so the store is gone before the shell opens the file. `store` is
    // null from here on.
    store.reset();
    const auto shell_search = shell_times(archive_path, search_script, base, repeats);
    const auto shell_subject = shell_times(archive_path, subject_script, base, repeats);
    const auto shell_plain = shell_times(archive_path, plain_script, base, repeats);

    // Prints a CPU line and a wall line for one group. Each ratio is p50 over p50: 12 ms against
    // the shell's 10 ms prints 1.20. Both lists must hold at least one cost, because percentile
    // reads an element.
    auto line = [&](std::string_view what, const std::vector<Cost>& ours, const std::vector<Cost>& shell,
                    double goal) {
        const auto ours_cpu = cpu_of(ours), ours_wall = wall_of(ours);
        const auto shell_cpu = cpu_of(shell), shell_wall = wall_of(shell);
        fmt::print("{:<26} CPU  p50 {:7.2f} ms  p95 {:7.2f} ms (goal <= {:.0f})  shell p50 {:7.2f} ms  p95 {:7.2f} ms  "
                   "ratio {:.2f} (goal <= 1.5)\n",
                   what, percentile(ours_cpu, 0.5), percentile(ours_cpu, 0.95), goal, percentile(shell_cpu, 0.5),
                   percentile(shell_cpu, 0.95), percentile(ours_cpu, 0.5) / percentile(shell_cpu, 0.5));
        fmt::print("{:<26} wall p50 {:7.2f} ms  p95 {:7.2f} ms               shell p50 {:7.2f} ms  p95 {:7.2f} ms  "
                   "ratio {:.2f}\n",
                   "", percentile(ours_wall, 0.5), percentile(ours_wall, 0.95), percentile(shell_wall, 0.5),
                   percentile(shell_wall, 0.95), percentile(ours_wall, 0.5) / percentile(shell_wall, 0.5));
    };
    line("search_archive", search_costs, shell_search, 50);
    line("spending_totals (subject)", spending_subject_costs, shell_subject, 300);
    line("spending_totals (none)", spending_plain_costs, shell_plain, 300);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::string_view only;
    // The case word counts only in first place and is then removed, so the folder and repeats keep
    // their positions. A folder actually called "search" has to be given as "./search".
    if (!args.empty() && (args.front() == "search" || args.front() == "watch")) {
        only = args.front();
        args.erase(args.begin());
    }
    const fs::path base = !args.empty() ? fs::path(args[0]) : fs::temp_directory_path() / "brivo-bench-archive";
    // atoi gives 0 for text that is not a number, and the lower bound turns that, zero and
    // negatives into 1; median needs at least one value. Repeats can only be given after a folder.
    const int repeats = args.size() > 1 ? std::max(1, std::atoi(std::string(args[1]).c_str())) : 3;
    // Deletes whatever is in the folder, here and again at the end, so the one named on the
    // command line must hold nothing worth keeping. Starting empty also keeps an earlier archive
    // from adding to the document count.
    fs::remove_all(base);
    fs::create_directories(base);
    int status = 0;
    if (only != "watch") status = run_search_case(base, repeats);
    // Runs after a search case that succeeded or was not asked for; a failed one skips it and its
    // status is returned.
    if (status == 0 && only != "search") status = brivo::bench::run_watch_case(base, repeats);
    // Not reached when a helper ends the process with std::exit; the files then stay until the
    // next run on the same folder removes them.
    fs::remove_all(base);
    return status;
}
