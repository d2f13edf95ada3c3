/*
 * Holds the fixed video and audio format lists, each built once as a function-local static, and
 * the lookups that turn a record into a list position. findVideoFormat matches first on format
 * number, size and horizontal aspect, then on format number alone; findAudioFormat needs all three
 * of its fields to match. geometryOf turns a record into the size, rate and sample aspect FFmpeg
 * filters take.
 */
#include "formats.h"

#include <numeric>

namespace zj8 {

namespace {

// Fills a record field by field so each list row reads on one line; fields not named keep the
// values a default-constructed M_VID_PROPS has.
M_VID_PROPS vid(eMVideoFormat f, int w, int h, int num, int den, int ax, int ay, eMScanType s) {
    M_VID_PROPS p;
    p.eVideoFormat = f;
    p.nWidth = w;
    p.nHeight = h;
    p.nRateNum = num;
    p.nRateDen = den;
    p.nAspectX = ax;
    p.nAspectY = ay;
    p.eScanType = s;
    return p;
}

} // namespace

// Built on first use; positions in this list are what other objects store and compare, so
// inserting or reordering entries changes what saved positions mean.
const std::vector<VideoFormatEntry>& videoFormats() {
    // 1080i59.94 first: the house format, and what a station with no saved choice gets.
    static const std::vector<VideoFormatEntry> list = {
        {"1080i59.94", vid(eMVF_HD1080_5994i, 1920, 1080, 30000, 1001, 16, 9, eMST_TopFieldFirst)},
        {"1080i50", vid(eMVF_HD1080_50i, 1920, 1080, 25, 1, 16, 9, eMST_TopFieldFirst)},
        {"1080i60", vid(eMVF_HD1080_60i, 1920, 1080, 30, 1, 16, 9, eMST_TopFieldFirst)},
        {"1080p23.98", vid(eMVF_HD1080_2398p, 1920, 1080, 24000, 1001, 16, 9, eMST_Progressive)},
        {"1080p24", vid(eMVF_HD1080_24p, 1920, 1080, 24, 1, 16, 9, eMST_Progressive)},
        {"1080p25", vid(eMVF_HD1080_25p, 1920, 1080, 25, 1, 16, 9, eMST_Progressive)},
        {"1080p29.97", vid(eMVF_HD1080_2997p, 1920, 1080, 30000, 1001, 16, 9, eMST_Progressive)},
        {"1080p30", vid(eMVF_HD1080_30p, 1920, 1080, 30, 1, 16, 9, eMST_Progressive)},
        {"1080p50", vid(eMVF_HD1080_50p, 1920, 1080, 50, 1, 16, 9, eMST_Progressive)},
        {"1080p59.94", vid(eMVF_HD1080_5994p, 1920, 1080, 60000, 1001, 16, 9, eMST_Progressive)},
        {"1080p60", vid(eMVF_HD1080_60p, 1920, 1080, 60, 1, 16, 9, eMST_Progressive)},
        {"720p50", vid(eMVF_HD720_50p, 1280, 720, 50, 1, 16, 9, eMST_Progressive)},
        {"720p59.94", vid(eMVF_HD720_5994p, 1280, 720, 60000, 1001, 16, 9, eMST_Progressive)},
        {"720p60", vid(eMVF_HD720_60p, 1280, 720, 60, 1, 16, 9, eMST_Progressive)},
        {"NTSC", vid(eMVF_NTSC, 720, 480, 30000, 1001, 4, 3, eMST_BottomFieldFirst)},
        {"NTSC 16:9", vid(eMVF_NTSC_16x9, 720, 480, 30000, 1001, 16, 9, eMST_BottomFieldFirst)},
        {"PAL", vid(eMVF_PAL, 720, 576, 25, 1, 4, 3, eMST_TopFieldFirst)},
        {"PAL 16:9", vid(eMVF_PAL_16x9, 720, 576, 25, 1, 16, 9, eMST_TopFieldFirst)},
    };
    // The static outlives every caller, so the returned reference stays valid for the whole
    // program.
    return list;
}

// Five entries, led by 48000 Hz stereo 16 bit; only channels, rate and bit depth describe each
// one.
const std::vector<AudioFormatEntry>& audioFormats() {
    static const std::vector<AudioFormatEntry> list = {
        {"48000 Hz, 2 ch, 16 bit", {2, 48000, 16}}, {"48000 Hz, 2 ch, 24 bit", {2, 48000, 24}},
        {"48000 Hz, 4 ch, 16 bit", {4, 48000, 16}}, {"48000 Hz, 8 ch, 16 bit", {8, 48000, 16}},
        {"44100 Hz, 2 ch, 16 bit", {2, 44100, 16}},
    };
    return list;
}

// Rate, vertical aspect and scan type are not compared: NTSC and NTSC 16:9 share 720x480 and
// differ only in format number and aspect X (4 against 16).
int findVideoFormat(const M_VID_PROPS& p) {
    const auto& list = videoFormats();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& q = list[i].props;
        if (q.eVideoFormat == p.eVideoFormat && q.nWidth == p.nWidth && q.nHeight == p.nHeight &&
            q.nAspectX == p.nAspectX)
            return static_cast<int>(i);
    }
    // A record filled by hand may carry only the format number.
    for (size_t i = 0; i < list.size(); ++i)
        if (p.eVideoFormat != eMVF_Disabled && list[i].props.eVideoFormat == p.eVideoFormat)
            return static_cast<int>(i);
    // Reached when no entry has the format number, and always for eMVF_Disabled, which the second
    // pass refuses.
    return -1;
}

// All three fields must match exactly: 48000 Hz with 6 channels finds nothing and returns -1.
int findAudioFormat(const M_AUD_PROPS& p) {
    const auto& list = audioFormats();
    for (size_t i = 0; i < list.size(); ++i) {
        const auto& q = list[i].props;
        if (q.nChannels == p.nChannels && q.nSamplesPerSec == p.nSamplesPerSec &&
            q.nBitsPerSample == p.nBitsPerSample)
            return static_cast<int>(i);
    }
    return -1;
}

double frameRate(const M_VID_PROPS& p) {
    // A zero or negative denominator gives 0 instead of a division by zero; 30000/1001 gives about
    // 29.97.
    return p.nRateDen > 0 ? static_cast<double>(p.nRateNum) / p.nRateDen : 0.0;
}

VideoGeometry geometryOf(const M_VID_PROPS& p) {
    VideoGeometry g;
    g.width = p.nWidth;
    g.height = p.nHeight;
    g.rate_num = p.nRateNum;
    // A missing denominator becomes 1 so FFmpeg never receives a zero one.
    g.rate_den = p.nRateDen > 0 ? p.nRateDen : 1;
    g.scan = p.eScanType;
    // Only with all four values positive is the sample aspect computed; otherwise it stays at its
    // default of 1:1.
    if (p.nAspectX > 0 && p.nAspectY > 0 && p.nWidth > 0 && p.nHeight > 0) {
        // SAR = DAR / (w/h)
        long num = static_cast<long>(p.nAspectX) * p.nHeight;
        long den = static_cast<long>(p.nAspectY) * p.nWidth;
        const long g0 = std::gcd(num, den);
        // PAL 16:9 at 720x576 gives 9216 over 6480, which reduces by 144 to 64:45; 1920x1080 at
        // 16:9 gives 17280 over 17280, so 1:1.
        g.sar_num = static_cast<int>(num / g0);
        g.sar_den = static_cast<int>(den / g0);
    }
    return g;
}

} // namespace zj8
