#pragma once

// Capture devices found on the machine, plus the built-in test sources that make the
// station usable anywhere.

#include <string>
#include <vector>

namespace zj8::devices {

inline const std::string kTestSignal = "Test Signal";
inline const std::string kTestTone = "Test Tone";
inline const std::string kTestSignalLine = "Colour bars with clock";
inline const std::string kTestToneLine = "1 kHz at -20 dBFS";

struct Device {
    std::string name; // shown to the operator
    std::string description;
    std::string driver; // libavdevice input: "video4linux2", "alsa", "pulse"; "" built-in
    std::string url;    // what the driver opens
    std::vector<std::string> lines;
};

std::vector<Device> videoDevices();
std::vector<Device> audioDevices();
// V4L2 output nodes (a card's output, a loopback device).
std::vector<Device> outputDevices();

} // namespace zj8::devices
