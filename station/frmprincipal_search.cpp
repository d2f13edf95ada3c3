// Clip search, the media-type tabs and the grid.

#include "frmprincipal.h"

namespace zj8 {

void TFrmPrincipal::montaFiltro()
{
}

} // namespace zj8
