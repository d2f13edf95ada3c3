// Network addresses added to the player and catalogued as clips.

#include "recordinggroup.h"

#include "catalogue/datamodule.h"
#include "clipcodes.h"
#include "enginegraph.h"
#include "frmaddurl.h"
#include "mediaprobe.h"
#include "playergroup.h"
#include "urlclip.h"

#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

namespace zj8 {

void RecordingGroup::BtURLClick() {
    if (clipEmEdicao() || player_->urlOpener().busy())
        return;
    if (!FrmAddUrl)
        FrmAddUrl = new TFrmAddUrl(GroupBox1->window());
    if (!FrmAddUrl->Execute())
        return;
    const QString url = FrmAddUrl->my_url;
    const QString title = FrmAddUrl->titulo;
    // Refused before the player or the catalogue sees it.
    if (const QString problem = urlClipTooLong(*ctx_.dm, url, title); !problem.isEmpty()) {
        ctx_.mostraAviso(problem);
        return;
    }
    if (!isStreamAddress(url.toStdString())) {
        ctx_.mostraAviso(QStringLiteral("Endereço não aceito: ") + url +
                         QStringLiteral("\nUse um endereço rtmp, rtmps, rtsp, udp, rtp, srt, "
                                        "http ou https."));
        return;
    }

    // The engine bounds the wait for a peer; meanwhile the window stays live and says so.
    BtURL->setEnabled(false);
    player_->setOpening(true);
    emit statusText(QStringLiteral("Abrindo ") + url);
    player_->urlOpener().open(ctx_.engine.m_objPlaylist, url,
                     [this, url, title](std::shared_ptr<IMItem> item) {
                         BtURL->setEnabled(true);
                         player_->setOpening(false);
                         ctx_.guarded([&] { urlOpened(url, title, item); })();
                     });
}

void RecordingGroup::urlOpened(const QString& url, const QString& title,
                               std::shared_ptr<IMItem> item) {
    const auto& playlist = ctx_.engine.m_objPlaylist;
    // An edit begun while the address opened must not be posted by the append below; the
    // address leaves the player too, or STOP would cue it.
    if (clipEmEdicao()) {
        for (int i = 0; item && i < playlist->PlaylistGetCount(); ++i) {
            if (playlist->PlaylistGetByIndex(i) == item) {
                playlist->PlaylistRemoveByIndex(i, 0);
                break;
            }
        }
        return;
    }
    UrlClipRow row{url, title, QString(), QString()};
    if (item) {
        const auto props = query<IMProps>(item);
        props->PropsSet("codigo", "URL");
        props->PropsSet("titulo", title.toStdString());
        const MediaText text = describeMedia(*props);
        row.info = text.info;
        row.formato = text.resolution;
    }

    if (catalogueUrlClip(
            *ctx_.dm, ctx_.prompts, *EdCodigo, [this] { return proximoCodigoLivre(*ctx_.dm); },
            row) == UrlClipOutcome::Declined) {
        // The player keeps the address, in whatever state it was.
        if (!item)
            player_->setStatusText(QStringLiteral("ERRO"));
        emit statusText(QString());
        return;
    }

    emit clipPosted();
    if (!item) {
        // Catalogued all the same: the stream may come back later.
        player_->setStatusText(QStringLiteral("ERRO"));
        emit statusText(QStringLiteral("Não foi possível abrir ") + url);
        return;
    }
    // The address plays alone, at the head of the list, as a clip chosen for playing does;
    // the clip the player held stays until the catalogue took the address.
    playlist->PlaylistRemoveByIndex(1, -1);
    playlist->PlaylistPosSet(0, 0, 0);
    player_->playOpenedAddress();
    emit statusText(row.info);
}

} // namespace zj8
