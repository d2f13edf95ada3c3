#pragma once

// A writer's configuration: container format, video and audio encoders, and their AVOptions
// as attribute sets, readable and writable as one parameter line.

#include "av.h"
#include "engine/interfaces.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zj8 {

// Settings of one FFmpeg object (a muxer's or an encoder's AVOptions).
class OptionSet final : public IMAttributes {
  public:
    // An encoder's options: the generic ones for its media type plus its private ones.
    static std::shared_ptr<OptionSet> forEncoder(const AVCodec* codec);
    // A muxer's private options. "network", "protocol" and "extensions" are answered but not
    // listed.
    static std::shared_ptr<OptionSet> forMuxer(const AVOutputFormat* muxer,
                                               const std::string& protocol);
    // A capture input's private options (what it opens with).
    static std::shared_ptr<OptionSet> forInput(const AVInputFormat* input);
    // Runs after every accepted AttributesStringSet, outside the set's lock.
    void onChange(std::function<void()> changed);

    bool AttributesStringSet(const std::string& name, const std::string& value) override;
    MAttributeValue AttributesHave(const std::string& name) const override;
    bool AttributesBoolGet(const std::string& name) const override;
    int AttributesInfoGetCount() const override;
    std::string AttributesInfoGetByIndex(int index) const override;
    std::string AttributesInfoGet(const std::string& name, eMInfoType info) const override;

    // The values set, in the order they were first set.
    std::vector<std::pair<std::string, std::string>> values() const;

  private:
    struct Info {
        std::string name, help, type, def, values;
    };
    OptionSet() = default;
    void collect(void* obj, bool encoderGeneric, int mediaFlag, const AVCodec* codec);
    const Info* find(const std::string& name) const;

    mutable std::mutex mutex_;
    std::vector<Info> infos_;
    std::map<std::string, std::string> fixed_; // answered, never listed or set
    std::vector<std::pair<std::string, std::string>> values_;
    // Scratch objects that validate values the way the real open will read them.
    av::CodecPtr codecScratch_;
    av::OutputPtr muxerScratch_;
    std::shared_ptr<void> inputScratch_;
    void* scratch_ = nullptr;
    std::function<void()> changed_;
};

// What a writer opens, taken from the configuration at start.
struct WriterPlan {
    std::string muxer;
    std::string protocol;
    std::string videoEncoder; // empty: no picture
    std::string audioEncoder; // empty: no sound
    std::vector<std::pair<std::string, std::string>> muxerOptions, videoOptions, audioOptions;
    bool network = false;
};

class WriterConfig : public IMConfig {
  public:
    WriterConfig();

    int ConfigGetCount(const std::string& type) const override;
    std::string ConfigGetByIndex(const std::string& type, int index) const override;
    std::shared_ptr<IMAttributes> ConfigSet(const std::string& type,
                                            const std::string& name) override;
    MConfigEntry ConfigGet(const std::string& type) const override;
    std::string ConfigGetAll() const override;

    bool AttributesStringSet(const std::string& name, const std::string& value) override;
    MAttributeValue AttributesHave(const std::string& name) const override;
    bool AttributesBoolGet(const std::string& name) const override;
    int AttributesInfoGetCount() const override;
    std::string AttributesInfoGetByIndex(int index) const override;
    std::string AttributesInfoGet(const std::string& name, eMInfoType info) const override;

    // Applies a parameter line. Throws EngineError for a malformed line, an unknown format
    // or encoder, or a value its option does not accept; names no set knows are ignored.
    void apply(const std::string& line);
    WriterPlan plan() const;

  private:
    struct Route {
        std::shared_ptr<OptionSet> set;
        std::string name;
    };
    Route route(const std::string& name) const;
    std::vector<std::string> names(const std::string& type) const;

    mutable std::mutex mutex_;
    std::string format_;
    std::string video_, audio_;
    std::shared_ptr<OptionSet> formatSet_, videoSet_, audioSet_;
};

// The curated container formats, in the order they are offered.
struct FormatSpec {
    std::string name; // what the list shows and the parameter line's "format" holds
    std::string muxer;
    std::string protocol; // scheme of a network format's targets ("rtmp://"); "" for files
    std::vector<std::string> video; // usable encoders, best first
    std::vector<std::string> audio;
    // Encoder options that choosing the format sets (a streaming profile).
    std::vector<std::pair<std::string, std::string>> videoPreset;
    bool network() const { return !protocol.empty(); }
};
const std::vector<FormatSpec>& writerFormats();

// Splits a parameter line into name/value pairs. Throws EngineError when malformed.
std::vector<std::pair<std::string, std::string>> parseParamLine(const std::string& line);
std::string quoteParam(const std::string& value);

} // namespace zj8
