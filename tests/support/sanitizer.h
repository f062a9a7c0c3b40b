// How much slower our own code runs in the sanitizer build. Bounds on the time a
// reading takes are there to catch work that runs away (minutes, not seconds);
// under AddressSanitizer every instrumented loop costs several times more, and a
// busy machine more again, so such bounds scale by this.
#pragma once

namespace brivo::testing {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kSanitizerSlowdown = 3;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

}  // namespace brivo::testing
