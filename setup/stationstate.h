#pragma once

#include "engine/interfaces.h"

#include <QString>
#include <QTime>

#include <memory>

namespace zj8 {

// The main window's shared values: one instance, owned by the main window for the whole
// run and handed by reference to the panels and to the windows that read or set them (setup
// dialog, streaming frame, media-types dialog). Texts start empty, numbers at 0, references
// unset. Each value names who writes it; everyone else only reads it. Passwords are not
// kept here: whoever needs one reads it from the settings store for that call.
struct StationState {
    QString g_ExeDir; // program folder, with its trailing separator. Writer: main window
    // Positions in the engine's format lists; after creation the input positions.
    // Writer: EngineGraph.
    int g_VideoFormatIdx = 0;
    int g_AudioFormatIdx = 0;
    // Recording parameters. Writers: main window (settings load), setup dialog.
    QString g_CodecParams;
    QString g_RecVideoBitRate;
    QString g_RecAudioBitRate;
    // Folders. Writer: main window (settings load).
    QString g_StorageDir; // never with a trailing separator after the settings are read
    QString g_IngestDir;  // as stored
    // Writers: main window (catalogue connection), setup dialog.
    QString g_DatabasePath;

    // FTP accounts without their passwords. Writer: main window (settings load).
    QString g_Server1, g_Login1;
    QString g_Server2, g_Login2;
    QString g_Server3, g_Login3;

    // Results of the last successful media probe. Writer: MediaProbe; the information text
    // also RecordingGroup (registration) and PlayerGroup (cue marks).
    QString g_FileInfoText;
    QString g_ResolutionClass;
    QString g_FileSizeText;

    QString g_RecFile;     // Writer: RecordingGroup
    QString g_CurrentFile; // Writers: PlayerGroup, SearchGrid, InventarioPage
    double g_PlayPos = 0;  // Writer: PlayerGroup
    // Cue marks in seconds, 0 = not set. Writers: PlayerGroup, SearchGrid.
    double g_CueIn = 0;
    double g_CueOut = 0;
    QTime g_DelayStart; // Writer: TimeDelayPage

    // Engine references shared with the setup dialog. Writer: EngineGraph.
    std::shared_ptr<IMDevice> g_LiveDevice;
    std::shared_ptr<IMDevice> g_LiveDevice2; // the same object, second holder
    std::shared_ptr<IMFormat> g_LiveFormat;
    std::shared_ptr<IMObject> g_LiveObject;
    std::shared_ptr<IMPreview> g_LivePreview;
    std::shared_ptr<IMFormat> g_PlayFormat;
    std::shared_ptr<IMFormat> g_RendererFormat;
    std::shared_ptr<IMConfig> g_WriterConfig;
};

} // namespace zj8
