#pragma once

// Records, enumerations and the exception type shared by every engine interface.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace zj8 {

// State of an engine object.
enum eMState : int {
    eMS_Error = -1,
    eMS_Closed = 0,
    eMS_Stopped = 1,
    eMS_Paused = 2,
    eMS_Running = 3,
    eMS_Break = 4,
    // A network writer whose peer has not answered yet: it becomes running once its target
    // is open, or the error state.
    eMS_Starting = 5,
};

// Which format list an IMFormat call addresses.
enum eMFormatType : int {
    eMFT_Input = 0,    // what a live source captures
    eMFT_Convert = 1,  // what a player or writer converts to
    eMFT_Override = 2, // accepted, kept, not acted on
    eMFT_Output = 3,   // accepted, kept, not acted on
};

// What IMAttributes::AttributesInfoGet answers.
enum eMInfoType : int {
    eMIT_Help = 0,
    eMIT_Type = 1,
    eMIT_Default = 2,
    eMIT_Values = 3,
};

// Broadcast video formats. The numbering is fixed: stored settings refer to it.
enum eMVideoFormat : int {
    eMVF_Disabled = 0,
    eMVF_Custom = 1,
    eMVF_NTSC = 2,
    eMVF_NTSC_16x9 = 3,
    eMVF_PAL = 4,
    eMVF_PAL_16x9 = 5,
    eMVF_HD720_50p = 6,
    eMVF_HD720_5994p = 7,
    eMVF_HD720_60p = 8,
    eMVF_HD1080_2398p = 9,
    eMVF_HD1080_24p = 10,
    eMVF_HD1080_25p = 11,
    eMVF_HD1080_2997p = 12,
    eMVF_HD1080_30p = 13,
    eMVF_HD1080_50i = 14,
    eMVF_HD1080_5994i = 15,
    eMVF_HD1080_60i = 16,
    eMVF_HD1080_50p = 17,
    eMVF_HD1080_5994p = 18,
    eMVF_HD1080_60p = 19,
};

enum eMScanType : int {
    eMST_Progressive = 0,
    eMST_TopFieldFirst = 1,
    eMST_BottomFieldFirst = 2,
};

// A video format. A zero-filled record means "no format" and is refused by FormatVideoSet.
struct M_VID_PROPS {
    eMVideoFormat eVideoFormat = eMVF_Disabled;
    int nWidth = 0;
    int nHeight = 0;
    int nRateNum = 0; // frame rate as a fraction: 30000/1001 for 29.97
    int nRateDen = 0;
    int nAspectX = 0; // display aspect ratio, 16:9 or 4:3
    int nAspectY = 0;
    eMScanType eScanType = eMST_Progressive;
};

// An audio format. A zero-filled record means "no format".
struct M_AUD_PROPS {
    int nChannels = 0;
    int nSamplesPerSec = 0;
    int nBitsPerSample = 0;
};

// Levels of one audio track, refreshed with every frame the object passes on.
struct M_AUDIO_TRACK_LOUDNESS {
    static constexpr int kMaxChannels = 16;
    static constexpr double kSilenceDb = -100.0; // floor reported for silence and absent channels
    int nChannels = 0;
    // Peak level of the latest ~100 ms in dBFS, per channel; kSilenceDb beyond nChannels.
    std::array<double, kMaxChannels> arrVUMeter{};
};

// Every failure the engine raises to a caller. what() is the text shown to the operator.
class EngineError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The object does not offer the interface asked for.
class NoInterfaceError : public EngineError {
  public:
    using EngineError::EngineError;
};

} // namespace zj8
