// The media-engine object graph of the main window, its callback sinks and previews.

#include "frmprincipal.h"

#include "catalogue/settingsstore.h"
#include "ui/previewpanel.h"

#include <QCheckBox>
#include <QComboBox>

#include <algorithm>

namespace zj8 {

namespace {

// Reads a stored format position. 0 is the value passed to settingNumber, used as its fallback.
int storedPosition(const QString& name)
{
    return settingNumber(leGravaRegistro(QStringLiteral("ler"), name), 0);
}

// A linear search through the kinds the engine reports. It lets the renderer be created only when
// the engine offers it.
bool engineKnows(const Engine& engine, const std::string& kind)
{
    const auto kinds = engine.kinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

} // namespace

// Everything runs in one try block. The first throw stops the remaining creations, while objects
// made before it keep their pointers, and creationFailed_ ends the run.
void TFrmPrincipal::createEngineObjects()
{
    try {
        Engine& engine = *deps_.engine;
        auto stopPlayer = [this] { BtStopClick(nullptr); };

        auto live = engine.create("MLive");
        state_.g_LiveDevice = query<IMDevice>(live);
        // Both device pointers are taken from the same live object.
        state_.g_LiveDevice2 = query<IMDevice>(live);

        auto writer = engine.create("MWriter");
        myWriter = query<IMWriter>(writer);
        m_pProps = query<IMProps>(writer);
        myObject = query<IMObject>(writer);
        state_.g_WriterConfig = query<IMConfig>(writer);

        state_.g_LiveObject = query<IMObject>(live);
        state_.g_LivePreview = query<IMPreview>(live);
        state_.g_LiveObject->ObjectNameSet("Ingest Live");
        state_.g_LiveFormat = query<IMFormat>(live);
        // The three event sinks share the same stop action and are told apart by their cookies.
        m_objEvents = std::make_shared<TEvents>(this, stopPlayer);
        state_.g_LiveObject->ObjectCallbackSet(m_objEvents, TEvents::kLiveCookie);

        auto player = engine.create("MPlaylist");
        m_objPlaylist = query<IMPlaylist>(player);
        m_pObjectPlay = query<IMObject>(player);
        m_pFile = query<IMFile>(player);
        state_.g_PlayFormat = query<IMFormat>(player);
        m_pObjectPlay->ObjectNameSet("Video Player");
        m_pPreviewPlay = query<IMPreview>(player);
        m_objEvents_Player = std::make_shared<TEvents>(this, stopPlayer);
        query<IMProps>(player)->PropsSet("loop", "false");
        m_pObjectPlay->ObjectCallbackSet(m_objEvents_Player, TEvents::kPlayerCookie);

        // A second playlist used for probing, with no callback and no preview.
        auto probe = engine.create("MPlaylist");
        m_objVerifica = query<IMPlaylist>(probe);
        m_pObjectVerifica = query<IMObject>(probe);
        m_pFileVerifica = query<IMFile>(probe);

        auto exportWriter = engine.create("MWriter");
        myWriter_Export = query<IMWriter>(exportWriter);
        myObject_Export = query<IMObject>(exportWriter);
        m_objEvents_Export = std::make_shared<TEvents>(this, stopPlayer);
        myObject_Export->ObjectCallbackSet(m_objEvents_Export, TEvents::kExportCookie);

        auto stream = engine.create("MPlaylist");
        myPlaylist = query<IMPlaylist>(stream);
        m_pObjectStream = query<IMObject>(stream);
        m_pObjectStream->ObjectNameSet("PlayConfig");

        mySenders = query<IMSenders>(engine.create("MSenders"));
        // m_FileStream is queried from the stream playlist, not from the player.
        m_FileStream = query<IMFile>(myPlaylist);

        // The player converts to the output positions; the live source captures, and the
        // renderer converts to, the input positions, which the two values keep afterwards.
        state_.g_VideoFormatIdx = storedPosition(QStringLiteral("video_format_out"));
        state_.g_AudioFormatIdx = storedPosition(QStringLiteral("audio_format_out"));
        {
            M_VID_PROPS video{};
            state_.g_PlayFormat->FormatVideoGetByIndex(eMFT_Convert, state_.g_VideoFormatIdx,
                                                       video);
            state_.g_PlayFormat->FormatVideoSet(eMFT_Convert, video);
            M_AUD_PROPS audio{};
            state_.g_PlayFormat->FormatAudioGetByIndex(eMFT_Convert, state_.g_AudioFormatIdx,
                                                       audio);
            state_.g_PlayFormat->FormatAudioSet(eMFT_Convert, audio);
        }

        // Example: with video_format_out = 3 and video_format = 1, the player converts at position
        // 3, while the live input, the renderer and later exports use position 1.
        state_.g_VideoFormatIdx = storedPosition(QStringLiteral("video_format"));
        state_.g_AudioFormatIdx = storedPosition(QStringLiteral("audio_format"));
        // formata_video and formata_audio read the index just stored, so they must follow the
        // assignments above.
        formata_video();
        formata_audio();

        // The renderer arrives with the output-board work; until the engine offers it the
        // output controls stay disabled and empty.
        if (engineKnows(engine, "MRenderer")) {
            auto renderer = engine.create("MRenderer");
            m_objRenderer = query<IMDevice>(renderer);
            state_.g_RendererFormat = query<IMFormat>(renderer);
            M_VID_PROPS video{};
            state_.g_RendererFormat->FormatVideoGetByIndex(eMFT_Convert,
                                                           state_.g_VideoFormatIdx, video);
            state_.g_RendererFormat->FormatVideoSet(eMFT_Convert, video);
            M_AUD_PROPS audio{};
            state_.g_RendererFormat->FormatAudioGetByIndex(eMFT_Convert,
                                                           state_.g_AudioFormatIdx, audio);
            state_.g_RendererFormat->FormatAudioSet(eMFT_Convert, audio);
        }

        // Without a renderer the count is 0 and both output controls are disabled. Otherwise the
        // combo lists the devices in the engine's order and selects the first.
        const int devices = m_objRenderer ? m_objRenderer->DeviceGetCount(0, "renderer") : 0;
        if (devices < 1) {
            checkBoxOutput->setEnabled(false);
            ComboBoxRenderer->setEnabled(false);
        } else {
            checkBoxOutput->setEnabled(true);
            ComboBoxRenderer->setEnabled(true);
            for (int i = 0; i < devices; ++i)
                ComboBoxRenderer->addItem(
                    QString::fromStdString(m_objRenderer->DeviceGetByIndex(0, "renderer", i)));
            ComboBoxRenderer->setCurrentIndex(0);
        }
    } catch (const std::exception& failure) {
        mostraAviso(QStringLiteral("Não foi possível criar os objetos do sistema: \r\n") +
                    QString::fromUtf8(failure.what()));
        creationFailed_ = true;
    }
}

// Applies the live input format at g_VideoFormatIdx. A later change of that index takes effect
// only on another call.
void TFrmPrincipal::formata_video()
{
    M_VID_PROPS video{};
    state_.g_LiveFormat->FormatVideoGetByIndex(eMFT_Input, state_.g_VideoFormatIdx, video);
    state_.g_LiveFormat->FormatVideoSet(eMFT_Input, video);
}

void TFrmPrincipal::formata_audio()
{
    M_AUD_PROPS audio{};
    state_.g_LiveFormat->FormatAudioGetByIndex(eMFT_Input, state_.g_AudioFormatIdx, audio);
    state_.g_LiveFormat->FormatAudioSet(eMFT_Input, audio);
}

// After a failed engine block only the objects that exist get their previews.
void TFrmPrincipal::attachPreviews()
{
    if (state_.g_LivePreview) {
        state_.g_LivePreview->PreviewWindowSet("", panelPreviewRec->surface());
        state_.g_LivePreview->PreviewEnable("", false, true);
    }
    if (m_pPreviewPlay) {
        m_pPreviewPlay->PreviewWindowSet("", panelPreviewPlay->surface());
        m_pPreviewPlay->PreviewEnable("", false, true);
    }
    if (m_pFile)
        m_pFile->FilePlayStart();
    if (myPlaylist) {
        m_pPreviewStream = query<IMPreview>(myPlaylist);
        m_pPreviewStream->PreviewWindowSet("", PanelStream->surface());
        m_pPreviewStream->PreviewEnable("", false, true);
    }
}

// Clears the callbacks of the live source, the player and the export writer: the three objects
// given sinks in createEngineObjects.
void TFrmPrincipal::detachCallbacks()
{
    if (state_.g_LiveObject)
        state_.g_LiveObject->ObjectCallbackSet(nullptr, 0);
    if (m_pObjectPlay)
        m_pObjectPlay->ObjectCallbackSet(nullptr, 0);
    if (myObject_Export)
        myObject_Export->ObjectCallbackSet(nullptr, 0);
}

} // namespace zj8
