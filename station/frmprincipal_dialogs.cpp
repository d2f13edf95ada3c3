// The catalogue's dialogs opened from the menu: clients and media types.

#include "frmprincipal.h"

#include "catalogue/forms/frmclientes.h"
#include "catalogue/forms/frmtipo.h"

namespace zj8 {

// Each opening makes a new dialog, shown modally; the dialog deletes itself once closed.

void TFrmPrincipal::Clientes1Click()
{
    if (!DM)
        return;
    auto* FrmClientes = new TFrmClientes(*DM, *prompts_, this);
    FrmClientes->exec();
}

void TFrmPrincipal::TipoMidiaClick()
{
    if (!DM)
        return;
    auto* FrmTipo = new TFrmTipo(*DM, *prompts_, {state_.g_ExeDir, state_.g_StorageDir}, this);
    FrmTipo->exec();
}

} // namespace zj8
