// build_context: the compiled-in application context with the embedded
// interface. Reads no file.
#pragma once

#include "shell/core/app_context.hpp"

namespace norvu::shell {

// Throws only under the test seam NORVU_TEST_CONTEXT_FAIL.
AppContext build_context();

}  // namespace norvu::shell
