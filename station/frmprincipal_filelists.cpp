// Ingest and storage file lists.

#include "frmprincipal.h"

namespace zj8 {

void TFrmPrincipal::ChKInterrogarClick()
{
}

} // namespace zj8
