#include "fpmask.h"

#include <cfenv>

namespace zj8 {

void maskFloatingPointExceptions()
{
    // The default environment has all six masks set in both units; a library loaded
    // earlier may have unmasked some.
    std::fesetenv(FE_DFL_ENV);
    std::fenv_t held;
    std::feholdexcept(&held);
}

} // namespace zj8
