/*
 * Builds and holds the station's engine objects. create asks the engine for each object in turn,
 * queries the interfaces it needs from each, and writes the shared references into StationState
 * and the rest into the graph's public fields. It then applies the stored format positions: the
 * output keys to the player's conversion, and the input keys to the live source's input and the
 * renderer's conversion. Three TEvents sinks receive the engine's callbacks, and only the player's
 * end of file acts, by queuing the stop onto the GUI thread. attachPreviews, closeLiveAndRenderer
 * and detachCallbacks skip whatever create left unset.
 */
#include "enginegraph.h"

#include "catalogue/settingsstore.h"

#include <QObject>

namespace zj8 {

namespace {

// Reads the format position kept in the settings under `name` through the settings store, with 0
// passed to settingNumber as its fallback value.
int storedPosition(const QString& name) {
    return settingNumber(leGravaRegistro(QStringLiteral("ler"), name), 0);
}

} // namespace

// The window is held as a QPointer, so OnEvent sees null once the window has been destroyed.
TEvents::TEvents(QObject* guiContext, std::function<void()> stopPlayer)
    : guiContext_(guiContext), stopPlayer_(std::move(stopPlayer)) {}

// Runs on an engine thread: the stop touches widgets, so it is queued to the GUI thread.
void TEvents::OnEvent(std::int64_t userData, const std::string&, const std::string& eventName,
                      const std::string&, const std::shared_ptr<IMObject>&) {
    // Events from the live source (cookie 11111) and the export writer (33333), and every event
    // name other than "EOF", stop here.
    if (userData != kPlayerCookie || eventName != "EOF")
        return;
    // A destroyed window reads as null here, so no stop is queued to a deleted object; an empty
    // stopPlayer is skipped too.
    QObject* context = guiContext_.data();
    if (!context || !stopPlayer_)
        return;
    // The functor is posted to the context's event loop, so the stop runs later on the GUI thread
    // and the engine thread does not wait for it.
    QMetaObject::invokeMethod(context, stopPlayer_, Qt::QueuedConnection);
}

EngineGraph::~EngineGraph() {
    // The engine may still call the sinks while its objects wind down.
    detachCallbacks();
}

// state_ is set before any engine call, so that formata_video, formata_audio and the later methods
// reach the shared state even if a later engine.create throws.
void EngineGraph::create(Engine& engine, StationState& state, QObject* guiContext,
                         std::function<void()> stopPlayer) {
    state_ = &state;

    auto live = engine.create("MLive");
    // Both device references are queried from the same live object.
    state.g_LiveDevice = query<IMDevice>(live);
    state.g_LiveDevice2 = query<IMDevice>(live);

    // Only the recording writer's configuration goes into StationState for the setup dialog; its
    // writer, props and object interfaces stay in the graph.
    auto writer = engine.create("MWriter");
    myWriter = query<IMWriter>(writer);
    m_pProps = query<IMProps>(writer);
    myObject = query<IMObject>(writer);
    state.g_WriterConfig = query<IMConfig>(writer);

    state.g_LiveObject = query<IMObject>(live);
    state.g_LivePreview = query<IMPreview>(live);
    state.g_LiveObject->ObjectNameSet("Ingest Live");
    state.g_LiveFormat = query<IMFormat>(live);
    // Each sink gets the same window and stop function; the cookie passed to ObjectCallbackSet is
    // the userData that OnEvent compares.
    m_objEvents = std::make_shared<TEvents>(guiContext, stopPlayer);
    state.g_LiveObject->ObjectCallbackSet(m_objEvents, TEvents::kLiveCookie);

    auto player = engine.create("MPlaylist");
    m_objPlaylist = query<IMPlaylist>(player);
    m_pObjectPlay = query<IMObject>(player);
    m_pFile = query<IMFile>(player);
    state.g_PlayFormat = query<IMFormat>(player);
    m_pObjectPlay->ObjectNameSet("Video Player");
    m_pPreviewPlay = query<IMPreview>(player);
    m_objEvents_Player = std::make_shared<TEvents>(guiContext, stopPlayer);
    // "loop" is set to "false" through the player's props interface before its sink is attached,
    // so the player's "EOF" event is what runs stopPlayer.
    query<IMProps>(player)->PropsSet("loop", "false");
    m_pObjectPlay->ObjectCallbackSet(m_objEvents_Player, TEvents::kPlayerCookie);

    // The probe playlist gets no name and no sink; it is kept only through its playlist, object
    // and file interfaces.
    auto probe = engine.create("MPlaylist");
    m_objVerifica = query<IMPlaylist>(probe);
    m_pObjectVerifica = query<IMObject>(probe);
    m_pFileVerifica = query<IMFile>(probe);

    auto exportWriter = engine.create("MWriter");
    myWriter_Export = query<IMWriter>(exportWriter);
    myObject_Export = query<IMObject>(exportWriter);
    m_objEvents_Export = std::make_shared<TEvents>(guiContext, stopPlayer);
    // The export writer has a sink of its own under kExportCookie, but OnEvent ignores that
    // cookie.
    myObject_Export->ObjectCallbackSet(m_objEvents_Export, TEvents::kExportCookie);

    auto stream = engine.create("MPlaylist");
    myPlaylist = query<IMPlaylist>(stream);
    m_pObjectStream = query<IMObject>(stream);
    m_pObjectStream->ObjectNameSet("PlayConfig");

    mySenders = query<IMSenders>(engine.create("MSenders"));
    // The stream's file interface is queried from the playlist interface rather than from the
    // created object.
    m_FileStream = query<IMFile>(myPlaylist);

    // The player converts to the output positions; the live source captures, and the
    // renderer converts to, the input positions, which the two values keep afterwards.
    state.g_VideoFormatIdx = storedPosition(QStringLiteral("video_format_out"));
    state.g_AudioFormatIdx = storedPosition(QStringLiteral("audio_format_out"));
    {
        // The zero-initialised props are filled by FormatVideoGetByIndex from the position, then
        // applied as the player's conversion format.
        M_VID_PROPS video{};
        state.g_PlayFormat->FormatVideoGetByIndex(eMFT_Convert, state.g_VideoFormatIdx, video);
        state.g_PlayFormat->FormatVideoSet(eMFT_Convert, video);
        M_AUD_PROPS audio{};
        state.g_PlayFormat->FormatAudioGetByIndex(eMFT_Convert, state.g_AudioFormatIdx, audio);
        state.g_PlayFormat->FormatAudioSet(eMFT_Convert, audio);
    }

    // The same two fields are overwritten with the input keys. For example, with video_format_out
    // 3 and video_format 1, the player converts at position 3 while g_VideoFormatIdx ends at 1.
    state.g_VideoFormatIdx = storedPosition(QStringLiteral("video_format"));
    state.g_AudioFormatIdx = storedPosition(QStringLiteral("audio_format"));
    formata_video();
    formata_audio();

    // The renderer converts to the input positions too.
    {
        // The renderer is made last, after the live formats are set, so if its creation fails the
        // player and live source keep their formats.
        auto renderer = engine.create("MRenderer");
        m_objRenderer = query<IMDevice>(renderer);
        state.g_RendererFormat = query<IMFormat>(renderer);
        M_VID_PROPS video{};
        state.g_RendererFormat->FormatVideoGetByIndex(eMFT_Convert, state.g_VideoFormatIdx, video);
        state.g_RendererFormat->FormatVideoSet(eMFT_Convert, video);
        M_AUD_PROPS audio{};
        state.g_RendererFormat->FormatAudioGetByIndex(eMFT_Convert, state.g_AudioFormatIdx, audio);
        state.g_RendererFormat->FormatAudioSet(eMFT_Convert, audio);
    }
}

QStringList EngineGraph::outputDevices() const {
    QStringList names;
    // The count is taken first and then each name by index, so the list keeps the engine's order;
    // without a renderer the count is 0 and the list is empty.
    const int devices = m_objRenderer ? m_objRenderer->DeviceGetCount(0, "renderer") : 0;
    for (int i = 0; i < devices; ++i)
        names << QString::fromStdString(m_objRenderer->DeviceGetByIndex(0, "renderer", i));
    return names;
}

// Expects create to have set state_ and g_LiveFormat; it applies g_VideoFormatIdx as the live
// source's input format.
void EngineGraph::formata_video() {
    M_VID_PROPS video{};
    state_->g_LiveFormat->FormatVideoGetByIndex(eMFT_Input, state_->g_VideoFormatIdx, video);
    state_->g_LiveFormat->FormatVideoSet(eMFT_Input, video);
}

void EngineGraph::formata_audio() {
    M_AUD_PROPS audio{};
    state_->g_LiveFormat->FormatAudioGetByIndex(eMFT_Input, state_->g_AudioFormatIdx, audio);
    state_->g_LiveFormat->FormatAudioSet(eMFT_Input, audio);
}

void EngineGraph::attachPreviews(const std::shared_ptr<IMPreviewSurface>& live,
                                 const std::shared_ptr<IMPreviewSurface>& player,
                                 const std::shared_ptr<IMPreviewSurface>& stream) {
    if (state_ && state_->g_LivePreview) {
        state_->g_LivePreview->PreviewWindowSet("", live);
        state_->g_LivePreview->PreviewEnable("", false, true);
    }
    if (m_pPreviewPlay) {
        m_pPreviewPlay->PreviewWindowSet("", player);
        m_pPreviewPlay->PreviewEnable("", false, true);
    }
    // The player is started only after its preview surface is set.
    if (m_pFile)
        m_pFile->FilePlayStart();
    if (myPlaylist) {
        // The streaming preview is queried here, not in create, so m_pPreviewStream stays unset
        // until this runs.
        m_pPreviewStream = query<IMPreview>(myPlaylist);
        m_pPreviewStream->PreviewWindowSet("", stream);
        m_pPreviewStream->PreviewEnable("", false, true);
    }
}

void EngineGraph::closeLiveAndRenderer() {
    // Each object is closed through its IMObject interface; objects that are unset are skipped.
    if (state_ && state_->g_LiveDevice)
        query<IMObject>(state_->g_LiveDevice)->ObjectClose();
    if (m_objRenderer)
        query<IMObject>(m_objRenderer)->ObjectClose();
}

// A null sink with cookie 0 unhooks each of the three objects that create gave a sink, so engine
// threads stop calling into the TEvents objects.
void EngineGraph::detachCallbacks() {
    if (state_ && state_->g_LiveObject)
        state_->g_LiveObject->ObjectCallbackSet(nullptr, 0);
    if (m_pObjectPlay)
        m_pObjectPlay->ObjectCallbackSet(nullptr, 0);
    if (myObject_Export)
        myObject_Export->ObjectCallbackSet(nullptr, 0);
}

} // namespace zj8
