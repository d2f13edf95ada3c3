#pragma once

#include "engine/engine.h"
#include "setup/stationstate.h"

#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QObject;

namespace zj8 {

// Engine callback sink. The engine calls it on its own threads; the only event acted on
// is the player's "EOF", which runs the player's stop on the GUI thread.
class TEvents final : public IMCallback {
  public:
    static constexpr std::int64_t kLiveCookie = 11111;
    static constexpr std::int64_t kPlayerCookie = 22222;
    static constexpr std::int64_t kExportCookie = 33333;

    // `stopPlayer` runs on `guiContext`'s thread.
    TEvents(QObject* guiContext, std::function<void()> stopPlayer);

    // Runs on an engine thread.
    void OnEvent(std::int64_t userData, const std::string& channelId, const std::string& eventName,
                 const std::string& eventParam,
                 const std::shared_ptr<IMObject>& eventObject) override;
    // Runs on an engine thread, for every frame: returns at once.
    void OnFrame(std::int64_t, const std::string&, const MFrameInfo&) override {}

  private:
    QPointer<QObject> guiContext_;
    std::function<void()> stopPlayer_;
};

// The station's engine objects, made once in a fixed order and held for the whole run.
// The references that the setup dialog shares (live source, player format, recording
// writer's configuration, renderer format) go into StationState, which this graph writes.
// After a failed creation the objects made before the failure stay and the others are unset.
class EngineGraph {
  public:
    EngineGraph() = default;
    EngineGraph(const EngineGraph&) = delete;
    EngineGraph& operator=(const EngineGraph&) = delete;
    ~EngineGraph();

    // Makes the objects in order: live source, recording writer, player, probe playlist,
    // export writer, streaming playlist, source list, renderer; then sets the stored format
    // positions. The player's end of file runs `stopPlayer` on `guiContext`'s thread.
    // Throws the engine's failure; what was made before it stays.
    void create(Engine& engine, StationState& state, QObject* guiContext,
                std::function<void()> stopPlayer);

    // Previews on the panels' surfaces (live source, player, streaming playlist), then the
    // player starts with its list still empty. Only the objects that exist take part.
    void attachPreviews(const std::shared_ptr<IMPreviewSurface>& live,
                        const std::shared_ptr<IMPreviewSurface>& player,
                        const std::shared_ptr<IMPreviewSurface>& stream);

    // Names of the renderer's output devices, in the engine's order; empty without one.
    QStringList outputDevices() const;

    // Live source and renderer closed, as the window's closing does.
    void closeLiveAndRenderer();

    // Recording writer.
    std::shared_ptr<IMWriter> myWriter;
    std::shared_ptr<IMProps> m_pProps;
    std::shared_ptr<IMObject> myObject;
    // Export writer.
    std::shared_ptr<IMWriter> myWriter_Export;
    std::shared_ptr<IMObject> myObject_Export;
    // Player.
    std::shared_ptr<IMObject> m_pObjectPlay;
    std::shared_ptr<IMPreview> m_pPreviewPlay;
    std::shared_ptr<IMPlaylist> m_objPlaylist;
    std::shared_ptr<IMFile> m_pFile;
    // Probe playlist.
    std::shared_ptr<IMPlaylist> m_objVerifica;
    std::shared_ptr<IMObject> m_pObjectVerifica;
    std::shared_ptr<IMFile> m_pFileVerifica;
    // Renderer (output to a board or a screen).
    std::shared_ptr<IMDevice> m_objRenderer;
    // Source list.
    std::shared_ptr<IMSenders> mySenders;
    // Streaming playlist.
    std::shared_ptr<IMPreview> m_pPreviewStream;
    std::shared_ptr<IMPlaylist> myPlaylist;
    std::shared_ptr<IMFile> m_FileStream;
    std::shared_ptr<IMObject> m_pObjectStream;
    // Callback sinks of the live source, the export writer and the player.
    std::shared_ptr<TEvents> m_objEvents;
    std::shared_ptr<TEvents> m_objEvents_Export;
    std::shared_ptr<TEvents> m_objEvents_Player;

  private:
    void formata_video();
    void formata_audio();
    void detachCallbacks();

    StationState* state_ = nullptr;
};

} // namespace zj8
