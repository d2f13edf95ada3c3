/*
 * Builds the device lists an operator picks from: video and audio lists start with a built-in test
 * source, and the rest comes from probing the machine each time a list is asked for. Video capture
 * and output devices come from /dev/video* nodes queried through V4L2 capability ioctls, with each
 * node's inputs as its lines. Audio devices come from the sources libavdevice's pulse and alsa
 * inputs report, each with the single line "Default".
 */
#include "devices.h"

extern "C" {
#include <libavdevice/avdevice.h>
}

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace zj8::devices {

namespace {

// V4L2 nodes that can do `wanted` (capture or output), with their inputs as the "lines" of a
// capture card.
void addV4l2(std::vector<Device>& out, __u32 wanted) {
    // Errors go into ec, so a /dev that cannot be opened yields no nodes instead of an exception.
    std::error_code ec;
    std::vector<std::string> nodes;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const auto name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0)
            nodes.push_back(entry.path().string());
    }
    // Directory order is unspecified; sorting keeps the list stable between calls, though as
    // strings, so /dev/video10 sorts before /dev/video2.
    std::sort(nodes.begin(), nodes.end());
    for (const auto& node : nodes) {
        // A node that cannot be opened (no permission, gone) is skipped without a trace.
        const int fd = ::open(node.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0)
            continue;
        v4l2_capability cap{};
        if (::ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
            // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while
            // capabilities covers the whole device, so a card's non-capture nodes would otherwise
            // also pass the test.
            const auto caps =
                (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
            if (caps & wanted) {
                Device d;
                d.name = std::string(reinterpret_cast<const char*>(cap.card)) + " (" + node + ")";
                d.description = reinterpret_cast<const char*>(cap.driver);
                d.driver = "video4linux2";
                d.url = node;
                // Inputs are enumerated by index until the ioctl fails, so a node with no inputs
                // ends up with an empty list of lines.
                for (__u32 i = 0;; ++i) {
                    v4l2_input input{};
                    input.index = i;
                    if (::ioctl(fd, VIDIOC_ENUMINPUT, &input) != 0)
                        break;
                    d.lines.emplace_back(reinterpret_cast<const char*>(input.name));
                }
                out.push_back(std::move(d));
            }
        }
        ::close(fd);
    }
}

// A device that reports no media types at all is kept, since it may still carry sound; only
// devices listing types without audio are dropped.
void addAvSources(std::vector<Device>& out, const char* driver) {
    const AVInputFormat* fmt = av_find_input_format(driver);
    if (!fmt)
        return;
    AVDeviceInfoList* list = nullptr;
    // The list is freed on the failure path too, as it may have been allocated before the call
    // failed.
    if (avdevice_list_input_sources(fmt, nullptr, nullptr, &list) < 0 || !list) {
        avdevice_free_list_devices(&list);
        return;
    }
    for (int i = 0; i < list->nb_devices; ++i) {
        const AVDeviceInfo* info = list->devices[i];
        bool hasAudio = info->nb_media_types == 0;
        for (int m = 0; m < info->nb_media_types; ++m)
            hasAudio |= info->media_types[m] == AVMEDIA_TYPE_AUDIO;
        if (!hasAudio)
            continue;
        Device d;
        d.description = info->device_description ? info->device_description : "";
        // A source described as "Built-in Audio" under pulse shows as "Built-in Audio (pulse)";
        // without a description the device name stands in.
        d.name = (d.description.empty() ? info->device_name : d.description) + std::string(" (") +
                 driver + ")";
        d.driver = driver;
        d.url = info->device_name;
        d.lines = {"Default"};
        out.push_back(std::move(d));
    }
    avdevice_free_list_devices(&list);
}

} // namespace

std::vector<Device> videoDevices() {
    std::vector<Device> out;
    // Empty driver and url mark the entry as built-in.
    out.push_back({kTestSignal, "Colour bars with a running clock", "", "", {kTestSignalLine}});
    addV4l2(out, V4L2_CAP_VIDEO_CAPTURE);
    return out;
}

std::vector<Device> outputDevices() {
    std::vector<Device> out;
    addV4l2(out, V4L2_CAP_VIDEO_OUTPUT);
    return out;
}

std::vector<Device> audioDevices() {
    // Drivers must be registered before av_find_input_format can find "pulse" or "alsa"; pulse
    // sources are listed ahead of alsa ones.
    avdevice_register_all();
    std::vector<Device> out;
    out.push_back({kTestTone, "Sine tone at a known level", "", "", {kTestToneLine}});
    addAvSources(out, "pulse");
    addAvSources(out, "alsa");
    return out;
}

} // namespace zj8::devices
