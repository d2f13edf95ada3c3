#pragma once

#include "engine/interfaces.h"

#include <QString>
#include <QTime>

#include <memory>

namespace zj8 {

// The main window's shared values: one instance, owned by the main window for the whole
// run and handed by reference to the windows that read or set them (setup dialog,
// streaming frame, media-types dialog). Texts start empty, numbers at 0, references unset.
struct StationState {
    QString g_ExeDir; // program folder, with its trailing separator
    int g_VideoFormatIdx = 0;
    int g_AudioFormatIdx = 0;
    QString g_CodecParams;
    QString g_RecVideoBitRate;
    QString g_RecAudioBitRate;
    QString g_StorageDir; // never with a trailing separator after the settings are read
    QString g_IngestDir;  // as stored
    QString g_DatabasePath;

    QString g_Server1, g_Login1, g_Pass1;
    QString g_Server2, g_Login2, g_Pass2;
    QString g_Server3, g_Login3, g_Pass3;

    // Results of the last successful media probe.
    QString g_FileInfoText;
    QString g_ResolutionClass;
    QString g_FileSizeText;

    QString g_RecFile;
    QString g_CurrentFile;
    double g_PlayPos = 0;
    double g_CueIn = 0; // seconds, 0 = not set
    double g_CueOut = 0;
    QTime g_DelayStart;

    // Engine references shared with the setup dialog.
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
