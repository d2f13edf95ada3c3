#pragma once

// Device settings as attribute sets: what a capture card's own property page would offer
// (V4L2 controls), the built-in test signal's and test tone's options, and the options a
// device's input format opens with. Every set applies a value the moment it is set.

#include "engine/interfaces.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zj8 {

// One setting of a SettingsSet: its description and how to read and apply it.
struct Setting {
    std::string name, help, type, def, values;
    std::function<std::string()> get;
    std::function<bool(const std::string&)> set; // false refuses the value
};

// An attribute set over live values (a card's controls, a generator's knobs).
class SettingsSet final : public IMAttributes {
  public:
    explicit SettingsSet(std::vector<Setting> settings) : settings_(std::move(settings)) {}

    bool AttributesStringSet(const std::string& name, const std::string& value) override;
    MAttributeValue AttributesHave(const std::string& name) const override;
    bool AttributesBoolGet(const std::string& name) const override;
    int AttributesInfoGetCount() const override;
    std::string AttributesInfoGetByIndex(int index) const override;
    std::string AttributesInfoGet(const std::string& name, eMInfoType info) const override;

  private:
    const Setting* find(const std::string& name) const;
    mutable std::mutex mutex_; // one apply at a time
    std::vector<Setting> settings_;
};

// The built-in generators' knobs, shared by the live source and its capture thread.
struct GeneratorSettings {
    static constexpr int kDefaultToneHz = 1000;
    static constexpr double kDefaultToneDb = -20.0;

    std::atomic<int> toneHz{kDefaultToneHz};
    std::atomic<double> toneDb{kDefaultToneDb};
    std::atomic<int> signalGeneration{0}; // bumped when the picture's options change

    struct Picture {
        std::string pattern = "smptehdbars";
        bool clock = true;
    };
    Picture picture() const;
    void setPicture(const Picture& p);

  private:
    mutable std::mutex mutex_;
    Picture picture_;
};

// Patterns the test signal offers, in the order they are listed.
const std::vector<std::string>& testPatterns();
// FFmpeg filter source for a pattern, before its size, rate and aspect options.
std::string testPatternSource(const std::string& pattern);

std::shared_ptr<IMAttributes> testSignalSettings(const std::shared_ptr<GeneratorSettings>& gen);
std::shared_ptr<IMAttributes> testToneSettings(const std::shared_ptr<GeneratorSettings>& gen);
// The V4L2 controls of a device node; nullptr when it cannot be opened.
std::shared_ptr<IMAttributes> v4l2Controls(const std::string& node);

} // namespace zj8
