// Numbers that travel as text for a machine (JSON, files, events) written and
// read with a '.' whatever the process locale: GTK sets LC_NUMERIC from the
// environment, and under a decimal-comma locale the C library's strtod reads
// "0.25" as 0.
#pragma once

namespace brivo::inline common {

// A 32-bit float widened through its shortest decimal form, so 0.7f travels as
// 0.7 and not as 0.699999988079071. Infinities and NaN stay as they are.
double widen_float(float value);

}  // namespace brivo::common
