/*
 * Builds the context from the embedded asset table, but throws first when NORVU_TEST_CONTEXT_FAIL
 * is set to any non-empty value.
 */
#include "shell/build_context.hpp"

#include <cstdlib>
#include <stdexcept>

namespace norvu::shell {

AppContext build_context() {
  if (const char* f = std::getenv("NORVU_TEST_CONTEXT_FAIL"); f != nullptr && *f != '\0')
    throw std::runtime_error("asked to fail by NORVU_TEST_CONTEXT_FAIL");
  return make_context(embedded_assets());
}

}  // namespace norvu::shell
