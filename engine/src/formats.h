#pragma once

// The broadcast formats every engine object offers, in one order, so that a position chosen
// in one object's list means the same format in another's.

#include "engine/types.h"

#include <string>
#include <vector>

namespace zj8 {

struct VideoFormatEntry {
    std::string name;
    M_VID_PROPS props;
};

struct AudioFormatEntry {
    std::string name;
    M_AUD_PROPS props;
};

const std::vector<VideoFormatEntry>& videoFormats();
const std::vector<AudioFormatEntry>& audioFormats();

// Position of a record in the list (matched on format and size), or -1.
int findVideoFormat(const M_VID_PROPS& props);
int findAudioFormat(const M_AUD_PROPS& props);

double frameRate(const M_VID_PROPS& props);

// The format and its sample aspect as FFmpeg wants them.
struct VideoGeometry {
    int width = 0;
    int height = 0;
    int rate_num = 0;
    int rate_den = 1;
    int sar_num = 1;
    int sar_den = 1;
    eMScanType scan = eMST_Progressive;
};
VideoGeometry geometryOf(const M_VID_PROPS& props);

} // namespace zj8
