#include "frmsetup.h"

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace zj8 {

TFrmSetup::TFrmSetup(StationState& state, Prompts& prompts, QWidget* parent)
    : QDialog(parent), state_(state), prompts_(prompts)
{
    setObjectName(QStringLiteral("FrmSetup"));
    setWindowTitle(QStringLiteral("Setup do sistema Zoravel-J8"));
    setModal(true);
    resize(480, 320);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

} // namespace zj8
