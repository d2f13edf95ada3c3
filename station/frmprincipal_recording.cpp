// Recording from the live source.

#include "frmprincipal.h"

namespace zj8 {

void TFrmPrincipal::TimerRecTimer()
{
}

} // namespace zj8
