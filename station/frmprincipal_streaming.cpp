// The choice of the streaming source: which running sender the streaming playlist plays and
// the streaming frame sends.

#include "frmprincipal.h"

#include "catalogue/settingsstore.h"
#include "streaming/mstreaming.h"

#include <QCheckBox>
#include <QComboBox>

namespace zj8 {

std::shared_ptr<IMObject> TFrmPrincipal::chosenSender() {
    // The list is filled once and the box takes typing: the name may no longer be running.
    const QString name = COmboSource->currentText().trimmed();
    std::shared_ptr<IMObject> sender =
        mySenders ? mySenders->SendersGet(name.toStdString()) : nullptr;
    if (!sender)
        mostraAviso(
            QStringLiteral("A fonte \"%1\" não está em execução. Nada foi alterado.").arg(name));
    return sender;
}

void TFrmPrincipal::COmboSourceClick() {
    const int position = COmboSource->currentIndex();
    if (position == 0)
        return;
    const std::shared_ptr<IMObject> sender = chosenSender();
    if (!sender)
        return;
    const std::string name = COmboSource->currentText().trimmed().toStdString();
    m_FileStream->FileNameSet("", "");
    m_FileStream->FileNameSet("mp://" + name, "");
    m_FileStream->FilePlayStart();
    MStreamer1->SetControlledObject(nullptr, QString());
    MStreamer1->SetControlledObject(myPlaylist, QStringLiteral("Streaming"));
    leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("StreamingSource"),
                    QString::number(position));
    switchVirtualSource(sender);
}

void TFrmPrincipal::ChkVirtualStreamClick() {
    const bool chosen = COmboSource->currentIndex() != 0;
    const std::shared_ptr<IMObject> sender = chosen ? chosenSender() : nullptr;
    if (chosen && !sender)
        return;
    m_FileStream->FileNameSet("", "");
    if (sender)
        switchVirtualSource(sender);
}

void TFrmPrincipal::switchVirtualSource(const std::shared_ptr<IMObject>& sender) {
    sender->ObjectVirtualSourceCreate(ChkVirtualStream->isChecked(), "Zoravel-J8", "");
}

} // namespace zj8
