#pragma once

#include <QString>

namespace zj8 {

class EngineGraph;
class IMProps;
struct StationState;

// What a media item's "file::info::*" properties say, as the status bar and the clip's
// INFO and FORMATO columns show it. Touches no shared value; any thread.
struct MediaText {
    QString info;
    QString resolution; // "LR", "SD", "ND" or "HD"
    QString size;
    bool picture = false; // a picture stream with a size
};
MediaText describeMedia(const IMProps& props);

// What the engine knows of a media file, read through the probe playlist.
class MediaProbe {
  public:
    MediaProbe(EngineGraph& engine, StationState& state) : engine_(engine), state_(state) {}

    // What the engine knows of a media file, as one line; empty when it finds no media.
    // Sets g_FileInfoText, g_ResolutionClass and g_FileSizeText only when it finds some;
    // `picture`, when given, whether that media holds a picture.
    QString verificaIngest(const QString& arquivo, bool* picture = nullptr);
    // The same, read from the player's open item (the head of its list) when that item is
    // `arquivo`: no second opening of a file or address the player already holds (a UDP
    // port cannot be opened twice). Empty, and nothing set, when the player holds another.
    QString verificaPlayer(const QString& arquivo);

  private:
    QString keep(const MediaText& found);

    EngineGraph& engine_;
    StationState& state_;
};

} // namespace zj8
