// The sample content of demo mode: seven documents, four reminders and three
// notes per language. Everything in them is invented (the page footnote says
// so), but each document carries what the program looks for (a sender, a
// type, a date, often an amount and a deadline), and reminders 2 to 4 fall on
// the deadlines printed in the invoice, the electricity bill and the insurance
// renewal.
//
// Each set uses one customer (a woman: the Italian texts speak of her in the
// feminine) who is also the account holder, tenant, policyholder and guest;
// one landlord (a man); one head teacher (a woman); a plumbing business as the
// receipt's title; a friend's first name in note 2 and the landlord's first
// name in note 3.
#pragma once

#include "common/text.h"
#include "common/time.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivo::demo {

struct DemoDocument {
    std::string file_name;
    std::string title;               // drawn large at the top of the page
    std::vector<std::string> lines;  // one per line below it; "" is a blank line
    bool operator==(const DemoDocument&) const = default;
};

struct DemoReminder {
    std::string_view text;
    int day_offset = 0;                   // whole days from today
    std::optional<std::string_view> time; // "HH:MM"
};

// The seven documents in their fixed order, dates written "%d/%m/%Y" from
// `today` plus each offset and amounts written by format_cents in `language`
// (whatever the calling thread's own language: the thread's override is set
// around each amount and put back after). Invoice table labels are padded with
// spaces to exactly 50 characters before their amount.
std::vector<DemoDocument> demo_document_texts(UiLanguage language, const Date& today);

// The four reminders and the three notes, in the order they are added.
const std::vector<DemoReminder>& demo_reminders(UiLanguage language);
std::vector<std::string> demo_notes(UiLanguage language);

// The line under every sample page.
std::string_view demo_footnote(UiLanguage language);

}  // namespace brivo::demo
