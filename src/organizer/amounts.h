// Amounts of money as the user reads them, in the interface language (with its
// per-thread override) at the moment of the call. Amounts are integer cents.
#pragma once

#include <cstdint>
#include <string>

namespace brivo::organizer {

// Italian "1.234.567,89 €" and "-94,60 €"; English "€1,234,567.89" and "-€94.60".
std::string format_cents(int64_t cents);

// Decimal digits with "." (Italian) or "," (English) before every group of three
// counted from the right: "1.000" / "1,000".
std::string group_thousands(uint64_t n);

}  // namespace brivo::organizer
