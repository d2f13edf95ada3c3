// Network addresses added to the player and catalogued as clips.

#include "frmaddurl.h"
#include "frmprincipal.h"
#include "urlclip.h"

#include "catalogue/funcoes.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>

namespace zj8 {

void TFrmPrincipal::connectUrl() {
    urlOpener_ = new UrlOpener(this);
    connect(BtURL, &QPushButton::clicked, this, guarded(&TFrmPrincipal::BtURLClick));
}

void TFrmPrincipal::BtURLClick() {
    if (clipEmEdicao() || urlOpener_->busy())
        return;
    if (!FrmAddUrl)
        FrmAddUrl = new TFrmAddUrl(this);
    if (!FrmAddUrl->Execute())
        return;
    const QString url = FrmAddUrl->my_url;
    const QString title = FrmAddUrl->titulo;
    // Refused before the player or the catalogue sees it.
    if (const QString problem = urlClipTooLong(*DM, url, title); !problem.isEmpty()) {
        mostraAviso(problem);
        return;
    }

    // The engine bounds the wait for a peer; meanwhile the window stays live and says so.
    BtURL->setEnabled(false);
    const QString status = LblStatusPlay->text();
    LblStatusPlay->setText(QStringLiteral("ABRINDO"));
    StatusBar->showMessage(QStringLiteral("Abrindo ") + url);
    urlOpener_->open(m_objPlaylist, url, [this, url, title, status](std::shared_ptr<IMItem> item) {
        BtURL->setEnabled(true);
        LblStatusPlay->setText(status);
        guarded([&] { urlOpened(url, title, item); })();
    });
}

void TFrmPrincipal::urlOpened(const QString& url, const QString& title,
                              std::shared_ptr<IMItem> item) {
    UrlClipRow row{url, title, QString(), QString()};
    if (item) {
        // The address plays alone, at the head of the list, as a clip chosen for playing does.
        m_objPlaylist->PlaylistRemoveByIndex(1, -1);
        m_objPlaylist->PlaylistPosSet(0, 0, 0);
        const auto props = query<IMProps>(item);
        props->PropsSet("codigo", "URL");
        props->PropsSet("titulo", title.toStdString());
        const MediaText text = describeMedia(*props);
        row.info = text.info;
        row.formato = text.resolution;
    }

    if (catalogueUrlClip(
            *DM, *prompts_, *EdCodigo, [this] { return proximoCodigoLivre(); }, row) ==
        UrlClipOutcome::Declined) {
        // The player keeps the address, in whatever state it was.
        if (!item)
            LblStatusPlay->setText(QStringLiteral("ERRO"));
        StatusBar->clearMessage();
        return;
    }

    if (btsalvar)
        btsalvar->setEnabled(false);
    if (!item) {
        // Catalogued all the same: the stream may come back later.
        LblStatusPlay->setText(QStringLiteral("ERRO"));
        StatusBar->showMessage(QStringLiteral("Não foi possível abrir ") + url);
        return;
    }
    TimerPlay->start();
    m_pFile->FilePlayStart();
    LblStatusPlay->setText(QStringLiteral("PLAY"));
    StatusBar->showMessage(row.info);
    LblParcial->setText(segParaTimecode(state_.g_CueOut - state_.g_CueIn));
    BtExportar->setEnabled(true);
}

} // namespace zj8
