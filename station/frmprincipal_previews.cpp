// Preview settings and output to a video board.

#include "frmprincipal.h"

namespace zj8 {

void TFrmPrincipal::checkBoxVideoClick()
{
}

void TFrmPrincipal::checkBoxVideoPlayClick()
{
}

} // namespace zj8
