// Time delay of the live source.

#include "frmprincipal.h"

namespace zj8 {

void TFrmPrincipal::TimerDelayTimer()
{
}

void TFrmPrincipal::numericDelayQualityChange()
{
}

} // namespace zj8
