// The catalogue's dialogs opened from the menu: clients and media types.

#include "frmprincipal.h"

namespace zj8 {

void TFrmPrincipal::Clientes1Click()
{
}

void TFrmPrincipal::TipoMidiaClick()
{
}

} // namespace zj8
