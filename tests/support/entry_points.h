// SPDX-License-Identifier: MIT
// The entry point by both its names, for the suites that check outcomes through each; a header of
// its own, as the support library is built without the library's header.
#pragma once

#include <array>

#include "ldexpl.h"
#include "tests/support/call_outcome.h"

namespace testing_support {

inline constexpr std::array<NamedEntry, 2> ENTRY_POINTS{{{"__ldexpl", &__ldexpl}, {"ldexpl", &ldexpl}}};

}  // namespace testing_support
