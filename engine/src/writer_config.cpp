/*
 * Builds a writer's configuration from a fixed table of container formats, filtered once against
 * the muxers and encoders the loaded FFmpeg build has. OptionSet lists one FFmpeg object's
 * AVOptions as named attributes and checks each new value by setting it on a scratch object of the
 * same kind, keeping accepted values in the order they were first set. WriterConfig holds a format
 * set plus a video and an audio encoder set. It routes names with a "video::" or "audio::" prefix
 * to the encoder sets and all other names to the format set, and reads and writes everything as
 * one parameter line. plan() copies the chosen names and set values out for the writer to open.
 */
#include "writer_config.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cctype>
#include <set>

namespace zj8 {

// Both statics are built once, on the first call, so the list returned stays the same for the rest
// of the process and reflects the FFmpeg build loaded at that time.
const std::vector<FormatSpec>& writerFormats() {
    // A curated list rather than all ~180 muxers: these are the containers an ingest station
    // records to or streams with, each with the encoders that make sense in it for broadcast
    // (first one is what choosing the format selects). Raw, image and device muxers would
    // only confuse the operator's list. Entries whose muxer or encoder this FFmpeg build lacks
    // are left out at run time.
    //
    // The network formats come in the order the streaming frame maps to address schemes:
    // 0, 3 and 4 stream to rtmp://, 1 to udp://, 2 to rtsp://, 5 to http://. RTMP carries
    // only FLV, so its three entries are profiles of it: general, low delay, and the old
    // Sorenson/MP3 pair for legacy players. Streams get a key frame every two seconds or
    // less, where a late viewer can join and a segment can end.
    static const std::vector<FormatSpec> list = {
        {"avi",
         "avi",
         "",
         {"mpeg2video", "mpeg4", "libx264", "mjpeg"},
         {"mp2", "libmp3lame", "pcm_s16le", "ac3"},
         {}},
        {"mp4",
         "mp4",
         "",
         {"libx264", "mpeg4", "mpeg2video"},
         {"aac", "libmp3lame", "mp2", "ac3"},
         {}},
        {"mov",
         "mov",
         "",
         {"libx264", "mpeg2video", "mpeg4", "mjpeg"},
         {"aac", "pcm_s16le", "mp2", "ac3"},
         {}},
        {"matroska",
         "matroska",
         "",
         {"libx264", "mpeg2video", "mpeg4", "ffv1"},
         {"aac", "mp2", "libmp3lame", "pcm_s16le", "ac3"},
         {}},
        {"mpeg", "mpeg", "", {"mpeg2video"}, {"mp2", "ac3"}, {}},
        {"flv",
         "flv",
         "rtmp://",
         {"libx264", "flv"},
         {"aac", "libmp3lame"},
         {{"preset", "veryfast"}, {"g", "60"}}},
        {"mpegts",
         "mpegts",
         "udp://",
         {"mpeg2video", "libx264"},
         {"mp2", "aac", "ac3", "libmp3lame"},
         {}},
        {"rtsp", "rtsp", "rtsp://", {"libx264", "mpeg4", "mpeg2video"}, {"aac", "mp2"}, {}},
        {"flv_lowdelay",
         "flv",
         "rtmp://",
         {"libx264"},
         {"aac", "libmp3lame"},
         {{"preset", "veryfast"}, {"tune", "zerolatency"}, {"g", "30"}}},
        {"flv_legacy", "flv", "rtmp://", {"flv", "libx264"}, {"libmp3lame", "aac"}, {}},
        {"hls",
         "hls",
         "http://",
         {"libx264", "mpeg2video"},
         {"aac", "mp2"},
         {{"preset", "veryfast"}, {"g", "60"}}},
    };
    // A format stays only if its muxer is known and at least one of its video encoders survives.
    // Its audio list may end up empty, which ConfigSet treats as a format without sound.
    static const std::vector<FormatSpec> available = [] {
        std::vector<FormatSpec> out;
        for (const auto& spec : list) {
            // The muxer is looked up by short name only, with no file name or MIME type to guess
            // from.
            const AVOutputFormat* mux = av_guess_format(spec.muxer.c_str(), nullptr, nullptr);
            if (!mux)
                continue;
            // Encoder lists start empty and are refilled below in the table's order, so the first
            // encoder that survives is still the default choice.
            FormatSpec s{spec.name, spec.muxer, spec.protocol, {}, {}, spec.videoPreset};
            auto usable = [mux](const std::string& name) {
                const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
                // avformat_query_codec returns a negative number when it cannot tell, so != 0
                // keeps encoders the muxer cannot rule on as well as those it accepts.
                return c && avformat_query_codec(mux, c->id, FF_COMPLIANCE_NORMAL) != 0;
            };
            for (const auto& v : spec.video)
                if (usable(v))
                    s.video.push_back(v);
            for (const auto& a : spec.audio)
                if (usable(a))
                    s.audio.push_back(a);
            // Dropping formats with no video encoder matters because ConfigSet takes video.front()
            // without checking.
            if (!s.video.empty())
                out.push_back(std::move(s));
        }
        return out;
    }();
    return available;
}

// ---- parameter lines -----------------------------------------------------------------

std::vector<std::pair<std::string, std::string>> parseParamLine(const std::string& line) {
    // Pairs are separated by whitespace, and each must be name=value with nothing between the name
    // and '='. A value is either a run of non-space characters or text quoted with ' or ". For
    // example, a='x y' b=3 yields (a, "x y") and (b, "3").
    std::vector<std::pair<std::string, std::string>> out;
    size_t i = 0;
    auto space = [&] {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
    };
    for (;;) {
        space();
        if (i >= line.size())
            break;
        const size_t start = i;
        while (i < line.size() && line[i] != '=' &&
               !std::isspace(static_cast<unsigned char>(line[i])))
            ++i;
        const std::string name = line.substr(start, i - start);
        // An empty name (the text starts with '='), a space before '=' as in "a =1", or a bare
        // word at the end of the line throws. The message quotes the line from the name onward.
        if (name.empty() || i >= line.size() || line[i] != '=')
            throw EngineError("parameter line: expected name='value' at \"" + line.substr(start) +
                              "\"");
        ++i;
        std::string value;
        if (i < line.size() && (line[i] == '\'' || line[i] == '"')) {
            const char q = line[i++];
            bool closed = false;
            while (i < line.size()) {
                // Only a backslash followed by the opening quote character is an escape. Any other
                // backslash is kept, so 'a\b' gives a\b, which matches quoteParam escaping single
                // quotes only.
                if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == q) {
                    value += q;
                    i += 2;
                } else if (line[i] == q) {
                    ++i;
                    closed = true;
                    break;
                } else {
                    value += line[i++];
                }
            }
            if (!closed)
                throw EngineError("parameter line: unclosed quote after " + name + "=");
        } else {
            // An unquoted value may be empty: "x= y=1" yields (x, "") and (y, "1").
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])))
                value += line[i++];
        }
        // Duplicate names are kept in line order, so when apply sets them, the later value wins.
        out.emplace_back(name, value);
    }
    return out;
}

// Wraps the value in single quotes and puts a backslash before each ', so parseParamLine reads
// back the same text: it's becomes 'it\'s'.
std::string quoteParam(const std::string& value) {
    std::string out = "'";
    for (char c : value) {
        if (c == '\'')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// ---- option sets ---------------------------------------------------------------------

namespace {

// Turns an AVOption's type into the type word the attribute editor reads. "option" is a pick list
// that also takes typed text, "option_fixed" is a pick list limited to its names, and the other
// words are plain values. Integers become pick lists only when named constants exist.
std::string typeName(const AVOption& o, bool hasConstants, bool allNamed) {
    switch (o.type) {
    case AV_OPT_TYPE_BOOL:
        return "bool";
    case AV_OPT_TYPE_FLAGS:
        return "option";
    case AV_OPT_TYPE_INT:
    case AV_OPT_TYPE_INT64:
    case AV_OPT_TYPE_UINT64:
        if (hasConstants)
            return allNamed ? "option_fixed" : "option";
        return o.type == AV_OPT_TYPE_INT ? "int" : "int64";
    case AV_OPT_TYPE_DOUBLE:
    case AV_OPT_TYPE_FLOAT:
        return "double";
    case AV_OPT_TYPE_STRING:
        return hasConstants ? "option" : "string";
    case AV_OPT_TYPE_RATIONAL:
        return "rational";
    case AV_OPT_TYPE_BINARY:
        return "binary";
    case AV_OPT_TYPE_DICT:
        return "dictionary";
    case AV_OPT_TYPE_IMAGE_SIZE:
        return "size";
    case AV_OPT_TYPE_PIXEL_FMT:
    case AV_OPT_TYPE_SAMPLE_FMT:
        return "option_fixed";
    case AV_OPT_TYPE_VIDEO_RATE:
        return "rate";
    case AV_OPT_TYPE_DURATION:
        return "duration";
    case AV_OPT_TYPE_COLOR:
        return "color";
    // Every type not matched above falls through to here and is reported as "channel_layout".
    default:
        return "channel_layout";
    }
}

} // namespace

// Appends one Info per settable option of obj, in the order av_opt_next walks them. Names already
// in infos_ are skipped, so options collected earlier win over later ones with the same name. With
// encoderGeneric set, only options flagged both as encoding parameters and with mediaFlag are
// taken.
void OptionSet::collect(void* obj, bool encoderGeneric, int mediaFlag, const AVCodec* codec) {
    std::set<std::string> seen;
    for (const auto& i : infos_)
        seen.insert(i.name);
    const AVOption* o = nullptr;
    while ((o = av_opt_next(obj, o))) {
        // Constants are named values of other options, not options in their own right. Deprecated
        // and read-only options are not offered.
        if (o->type == AV_OPT_TYPE_CONST || (o->flags & AV_OPT_FLAG_DEPRECATED) ||
            (o->flags & AV_OPT_FLAG_READONLY))
            continue;
        if (encoderGeneric && (!(o->flags & AV_OPT_FLAG_ENCODING_PARAM) || !(o->flags & mediaFlag)))
            continue;
        if (!seen.insert(o->name).second)
            continue;
        Info info;
        info.name = o->name;
        info.help = o->help ? o->help : "";
        std::vector<std::string> names;
        std::set<std::int64_t> namedValues;
        // Named constants share the option's unit string. Their names form the pick list, and
        // their integer values feed the allNamed test below.
        if (o->unit) {
            const AVOption* c = nullptr;
            while ((c = av_opt_next(obj, c)))
                if (c->type == AV_OPT_TYPE_CONST && c->unit && std::string(c->unit) == o->unit) {
                    names.emplace_back(c->name);
                    namedValues.insert(c->default_val.i64);
                }
        }
        // Pixel and sample format options list the formats the codec supports instead; FFmpeg ends
        // each array with its NONE value.
        if (o->type == AV_OPT_TYPE_PIXEL_FMT && codec && codec->pix_fmts)
            for (auto* p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p)
                names.emplace_back(av_get_pix_fmt_name(*p));
        if (o->type == AV_OPT_TYPE_SAMPLE_FMT && codec && codec->sample_fmts)
            for (auto* s = codec->sample_fmts; *s != AV_SAMPLE_FMT_NONE; ++s)
                names.emplace_back(av_get_sample_fmt_name(*s));
        // "option_fixed" when every value the option accepts has a name.
        const bool allNamed = !namedValues.empty() && o->max - o->min < 64 &&
                              static_cast<double>(namedValues.size()) >= o->max - o->min + 1;
        info.type = typeName(*o, !names.empty(), allNamed);
        for (size_t k = 0; k < names.size(); ++k)
            info.values += (k ? "," : "") + names[k];
        // The default shown is obj's current value as text. For a freshly allocated object this is
        // FFmpeg's default. av_opt_get hands the buffer to the caller, hence av_free; if the read
        // fails, def stays empty.
        uint8_t* def = nullptr;
        if (av_opt_get(obj, o->name, 0, &def) >= 0 && def) {
            info.def = reinterpret_cast<char*>(def);
            av_free(def);
        }
        infos_.push_back(std::move(info));
    }
}

// The codec context built here stays alive with the set and also serves as scratch_, so each later
// value is checked by av_opt_set on the same kind of object the writer will open.
std::shared_ptr<OptionSet> OptionSet::forEncoder(const AVCodec* codec) {
    std::shared_ptr<OptionSet> s(new OptionSet);
    s->codecScratch_.reset(avcodec_alloc_context3(codec));
    if (!s->codecScratch_)
        throw EngineError("cannot prepare the encoder " + std::string(codec->name));
    // Any media type other than video picks the audio flag.
    const int media =
        codec->type == AVMEDIA_TYPE_VIDEO ? AV_OPT_FLAG_VIDEO_PARAM : AV_OPT_FLAG_AUDIO_PARAM;
    // Private options first: they are what sets one encoder apart from another.
    if (s->codecScratch_->priv_data && codec->priv_class)
        s->collect(s->codecScratch_->priv_data, false, media, codec);
    // Generic options come from the context itself. Private names collected just above are skipped
    // here through the seen set.
    s->collect(s->codecScratch_.get(), true, media, codec);
    // scratch_ is the context rather than priv_data, and AttributesStringSet searches children, so
    // private option names still reach priv_data through it.
    s->scratch_ = s->codecScratch_.get();
    // FFmpeg marks the picture size as a decoding option; for a writer it is the size the
    // picture is scaled to before encoding ("640x360"; empty keeps the source's size).
    if (codec->type == AVMEDIA_TYPE_VIDEO && !s->find("video_size"))
        s->infos_.push_back(
            {"video_size", "picture size the video is scaled to (WxH)", "size", "", ""});
    return s;
}

std::shared_ptr<OptionSet> OptionSet::forMuxer(const AVOutputFormat* muxer,
                                               const std::string& protocol) {
    std::shared_ptr<OptionSet> s(new OptionSet);
    AVFormatContext* raw = nullptr;
    if (avformat_alloc_output_context2(&raw, muxer, nullptr, nullptr) < 0)
        throw EngineError("cannot prepare the format " + std::string(muxer->name));
    s->muxerScratch_.reset(raw);
    if (raw->priv_data && muxer->priv_class) {
        s->collect(raw->priv_data, false, 0, nullptr);
        s->scratch_ = raw->priv_data;
    }
    s->fixed_["network"] = protocol.empty() ? "false" : "true";
    s->fixed_["protocol"] = protocol;
    s->fixed_["extensions"] = muxer->extensions ? muxer->extensions : "";
    return s;
}

std::shared_ptr<OptionSet> OptionSet::forInput(const AVInputFormat* input) {
    std::shared_ptr<OptionSet> s(new OptionSet);
    if (!input->priv_class || input->priv_data_size <= 0)
        return s;
    // The private context FFmpeg would make at open: its class first, then defaults.
    void* priv = av_mallocz(static_cast<size_t>(input->priv_data_size));
    if (!priv)
        throw EngineError("cannot prepare the input " + std::string(input->name));
    *static_cast<const AVClass**>(priv) = input->priv_class;
    av_opt_set_defaults(priv);
    // The deleter frees strings and dictionaries owned by options before the block itself.
    s->inputScratch_.reset(priv, [](void* p) {
        av_opt_free(p);
        av_free(p);
    });
    s->collect(priv, false, 0, nullptr);
    s->scratch_ = priv;
    return s;
}

// Only one callback is held; a later call replaces the earlier one.
void OptionSet::onChange(std::function<void()> changed) {
    std::lock_guard lock(mutex_);
    changed_ = std::move(changed);
}

// Takes no lock: infos_ is only appended to while a factory builds the set, and the public callers
// below hold mutex_.
const OptionSet::Info* OptionSet::find(const std::string& name) const {
    for (const auto& i : infos_)
        if (i.name == name)
            return &i;
    return nullptr;
}

// A value is accepted only for a listed option, and only if av_opt_set on the scratch object
// parses it. values_ then records the text given, replacing an earlier entry in place, so setting
// g to 60 and then 30 leaves one pair (g, "30") at g's first position. The callback is copied
// under the lock and called after releasing it, so it can read this set again.
bool OptionSet::AttributesStringSet(const std::string& name, const std::string& value) {
    std::function<void()> changed;
    {
        std::lock_guard lock(mutex_);
        // fixed_ names are not listed, so they return false here just like unknown names.
        if (!find(name) || !scratch_)
            return false;
        if (av_opt_set(scratch_, name.c_str(), value.c_str(), AV_OPT_SEARCH_CHILDREN) < 0)
            return false;
        auto it = std::find_if(values_.begin(), values_.end(),
                               [&](const auto& kv) { return kv.first == name; });
        if (it != values_.end())
            it->second = value;
        else
            values_.emplace_back(name, value);
        changed = changed_;
    }
    if (changed)
        changed();
    return true;
}

// A set value answers first, then a fixed_ entry, both reported as present. Otherwise the result
// is not present, with the option's default text, or empty text for an unknown name.
MAttributeValue OptionSet::AttributesHave(const std::string& name) const {
    std::lock_guard lock(mutex_);
    for (const auto& [k, v] : values_)
        if (k == name)
            return {true, v};
    if (auto it = fixed_.find(name); it != fixed_.end())
        return {true, it->second};
    const Info* i = find(name);
    return {false, i ? i->def : std::string()};
}

// Unknown names throw, and a listed option with no value set reads its default. Only true, 1, yes
// or on, in any letter case, read as true.
bool OptionSet::AttributesBoolGet(const std::string& name) const {
    {
        std::lock_guard lock(mutex_);
        if (!find(name) && !fixed_.count(name))
            throw EngineError("no attribute named \"" + name + "\"");
    }
    // The lock is released first because AttributesHave takes the same mutex, which is not
    // recursive.
    std::string v = AttributesHave(name).value;
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    return v == "true" || v == "1" || v == "yes" || v == "on";
}

// Counts listed options only; fixed_ entries are never counted.
int OptionSet::AttributesInfoGetCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(infos_.size());
}

std::string OptionSet::AttributesInfoGetByIndex(int index) const {
    std::lock_guard lock(mutex_);
    if (index < 0 || index >= int(infos_.size()))
        return {};
    return infos_[index].name;
}

// Unknown names, fixed_ names and unknown info kinds all give empty text.
std::string OptionSet::AttributesInfoGet(const std::string& name, eMInfoType info) const {
    std::lock_guard lock(mutex_);
    const Info* i = find(name);
    if (!i)
        return {};
    switch (info) {
    case eMIT_Help:
        return i->help;
    case eMIT_Type:
        return i->type;
    case eMIT_Default:
        return i->def;
    case eMIT_Values:
        return i->values;
    }
    return {};
}

std::vector<std::pair<std::string, std::string>> OptionSet::values() const {
    std::lock_guard lock(mutex_);
    return values_;
}

// ---- the writer's configuration ------------------------------------------------------

namespace {

// Searches by display name in the filtered list, so a format the build lacks yields null.
const FormatSpec* findFormat(const std::string& name) {
    for (const auto& f : writerFormats())
        if (f.name == name)
            return &f;
    return nullptr;
}

std::shared_ptr<OptionSet> encoderSet(const std::string& name) {
    const AVCodec* c = avcodec_find_encoder_by_name(name.c_str());
    if (!c)
        throw EngineError("no encoder named \"" + name + "\"");
    return OptionSet::forEncoder(c);
}

} // namespace

// Choosing the first available format also chooses its first encoders. If no format is usable, the
// names stay empty and the sets stay null.
WriterConfig::WriterConfig() {
    if (!writerFormats().empty())
        ConfigSet("format", writerFormats().front().name);
}

// The format type lists every available format. The two encoder types list the current format's
// encoders, and any other type yields an empty list, which makes ConfigSet reject it.
std::vector<std::string> WriterConfig::names(const std::string& type) const {
    std::vector<std::string> out;
    if (type == "format") {
        for (const auto& f : writerFormats())
            out.push_back(f.name);
        return out;
    }
    std::string format;
    {
        std::lock_guard lock(mutex_);
        format = format_;
    }
    const FormatSpec* f = findFormat(format);
    if (f && type == "format::video")
        out = f->video;
    else if (f && type == "format::audio")
        out = f->audio;
    return out;
}

int WriterConfig::ConfigGetCount(const std::string& type) const {
    return static_cast<int>(names(type).size());
}

std::string WriterConfig::ConfigGetByIndex(const std::string& type, int index) const {
    const auto list = names(type);
    return index >= 0 && index < int(list.size()) ? list[index] : std::string();
}

// Choosing the current name again returns the existing set with its values intact. Any other
// choice builds a fresh set, dropping values set before. A new format replaces both encoder sets
// with its first video and audio encoders and applies its videoPreset; flv_lowdelay, for example,
// sets preset, tune and g on libx264. The sets are built outside the lock and swapped in under it.
std::shared_ptr<IMAttributes> WriterConfig::ConfigSet(const std::string& type,
                                                      const std::string& name) {
    const auto list = names(type);
    // An encoder must be on the current format's list, so switching formats can make a previously
    // valid encoder name fail here.
    if (std::find(list.begin(), list.end(), name) == list.end())
        throw EngineError("no " + type + " entry named \"" + name + "\"");
    if (type == "format") {
        {
            std::lock_guard lock(mutex_);
            if (format_ == name)
                return formatSet_;
        }
        const FormatSpec* f = findFormat(name);
        auto fset =
            OptionSet::forMuxer(av_guess_format(f->muxer.c_str(), nullptr, nullptr), f->protocol);
        auto vset = encoderSet(f->video.front());
        // Presets go through the normal value check, so they show up in values() and in
        // ConfigGetAll just like the operator's own settings.
        for (const auto& [k, v] : f->videoPreset)
            vset->AttributesStringSet(k, v);
        auto aset = f->audio.empty() ? nullptr : encoderSet(f->audio.front());
        std::lock_guard lock(mutex_);
        format_ = name;
        formatSet_ = fset;
        video_ = f->video.front();
        videoSet_ = vset;
        audio_ = f->audio.empty() ? std::string() : f->audio.front();
        audioSet_ = aset;
        return formatSet_;
    }
    // names() has already rejected every other type, so anything that is not video here is audio.
    const bool video = type == "format::video";
    {
        std::lock_guard lock(mutex_);
        if ((video ? video_ : audio_) == name)
            return video ? videoSet_ : audioSet_;
    }
    auto set = encoderSet(name);
    std::lock_guard lock(mutex_);
    (video ? video_ : audio_) = name;
    (video ? videoSet_ : audioSet_) = set;
    return set;
}

MConfigEntry WriterConfig::ConfigGet(const std::string& type) const {
    std::lock_guard lock(mutex_);
    if (type == "format")
        return {format_, formatSet_};
    if (type == "format::video")
        return {video_, videoSet_};
    if (type == "format::audio")
        return {audio_, audioSet_};
    return {};
}

// Writes what apply reads back: the format and its options unprefixed, then video::codec and the
// video:: options, then the audio ones. Only values that were set appear, for example format='flv'
// video::codec='libx264' video::preset='veryfast' video::g='60' audio::codec='aac'.
std::string WriterConfig::ConfigGetAll() const {
    std::lock_guard lock(mutex_);
    std::string line = "format=" + quoteParam(format_);
    auto add = [&line](const std::string& prefix, const std::shared_ptr<OptionSet>& set) {
        if (set)
            for (const auto& [k, v] : set->values())
                line += " " + prefix + k + "=" + quoteParam(v);
    };
    add("", formatSet_);
    if (!video_.empty())
        line += " video::codec=" + quoteParam(video_);
    add("video::", videoSet_);
    if (!audio_.empty())
        line += " audio::codec=" + quoteParam(audio_);
    add("audio::", audioSet_);
    return line;
}

void WriterConfig::apply(const std::string& line) {
    // The whole line is parsed before anything changes, so a malformed line changes nothing.
    const auto pairs = parseParamLine(line);
    // Format before encoders, encoders before their options, whatever the line's order.
    for (const auto& [k, v] : pairs)
        if (k == "format")
            ConfigSet("format", v);
    // Encoders are set after the format, because names() checks each encoder against the newly
    // chosen format's list.
    for (const auto& [k, v] : pairs) {
        if (k == "video::codec")
            ConfigSet("format::video", v);
        else if (k == "audio::codec")
            ConfigSet("format::audio", v);
    }
    // A value that does not read (a typo, a number in another locale's form) refuses the
    // line: recording with the default instead would go unnoticed until the file is seen.
    for (const auto& [k, v] : pairs) {
        if (k == "format" || k == "video::codec" || k == "audio::codec" ||
            AttributesStringSet(k, v))
            continue;
        // A rejected value is an error only if the routed set lists the name. video::foo=1 is
        // ignored when the encoder has no foo, while video::g=abc throws.
        const Route r = route(k);
        if (r.set && !r.set->AttributesInfoGet(r.name, eMIT_Type).empty())
            throw EngineError("parameter line: " + k + "=" + quoteParam(v) +
                              " is no valid value of " + k);
    }
}

// Both prefixes are 7 characters long, so "video::g" routes to (videoSet_, "g"). Names without a
// prefix go to the format set unchanged. The set returned may be null, for example when there is
// no audio encoder.
WriterConfig::Route WriterConfig::route(const std::string& name) const {
    std::lock_guard lock(mutex_);
    if (name.rfind("video::", 0) == 0)
        return {videoSet_, name.substr(7)};
    if (name.rfind("audio::", 0) == 0)
        return {audioSet_, name.substr(7)};
    return {formatSet_, name};
}

// The three choice names go through ConfigSet, which turns its EngineError into false. Every other
// name is routed to a set.
bool WriterConfig::AttributesStringSet(const std::string& name, const std::string& value) {
    try {
        if (name == "format") {
            ConfigSet("format", value);
            return true;
        }
        if (name == "video::codec" || name == "audio::codec") {
            ConfigSet(name == "video::codec" ? "format::video" : "format::audio", value);
            return true;
        }
    } catch (const EngineError&) {
        return false;
    }
    auto r = route(name);
    return r.set && r.set->AttributesStringSet(r.name, value);
}

// The three choices always report as present, even when audio_ is empty. A name routed to a null
// set gives a default-constructed value.
MAttributeValue WriterConfig::AttributesHave(const std::string& name) const {
    {
        std::lock_guard lock(mutex_);
        if (name == "format")
            return {true, format_};
        if (name == "video::codec")
            return {true, video_};
        if (name == "audio::codec")
            return {true, audio_};
    }
    auto r = route(name);
    return r.set ? r.set->AttributesHave(r.name) : MAttributeValue{};
}

// The three choice names route to the format set, which lists no such options, so they throw here.
bool WriterConfig::AttributesBoolGet(const std::string& name) const {
    auto r = route(name);
    if (!r.set)
        throw EngineError("no attribute named \"" + name + "\"");
    return r.set->AttributesBoolGet(r.name);
}

// The three choice names always come first; fixed_ entries are not counted.
int WriterConfig::AttributesInfoGetCount() const {
    std::lock_guard lock(mutex_);
    int n = 3;
    for (const auto& s : {formatSet_, videoSet_, audioSet_})
        if (s)
            n += s->AttributesInfoGetCount();
    return n;
}

// Index 0 to 2 are the choices, then the format set's options unprefixed, then the video:: and
// audio:: options. With 10 format options, index 15 becomes 12 after the choices and then 2 in the
// video set, giving "video::" plus its third option name.
std::string WriterConfig::AttributesInfoGetByIndex(int index) const {
    static const char* fixedNames[] = {"format", "video::codec", "audio::codec"};
    if (index >= 0 && index < 3)
        return fixedNames[index];
    index -= 3;
    std::lock_guard lock(mutex_);
    const std::pair<std::string, std::shared_ptr<OptionSet>> sets[] = {
        {"", formatSet_}, {"video::", videoSet_}, {"audio::", audioSet_}};
    for (const auto& [prefix, s] : sets) {
        if (!s)
            continue;
        const int n = s->AttributesInfoGetCount();
        if (index >= 0 && index < n)
            return prefix + s->AttributesInfoGetByIndex(index);
        index -= n;
    }
    return {};
}

// Each choice is offered as a fixed pick list. Its default is the first entry: the first available
// format, or the current format's first encoder.
std::string WriterConfig::AttributesInfoGet(const std::string& name, eMInfoType info) const {
    if (name == "format" || name == "video::codec" || name == "audio::codec") {
        const std::string type = name == "format"         ? "format"
                                 : name == "video::codec" ? "format::video"
                                                          : "format::audio";
        switch (info) {
        case eMIT_Help:
            return name == "format" ? "container format" : "encoder";
        case eMIT_Type:
            return "option_fixed";
        case eMIT_Default:
            return ConfigGetByIndex(type, 0);
        case eMIT_Values: {
            std::string values;
            for (const auto& n : names(type))
                values += (values.empty() ? "" : ",") + n;
            return values;
        }
        }
    }
    auto r = route(name);
    return r.set ? r.set->AttributesInfoGet(r.name, info) : std::string();
}

// If format_ is not an available name (it is empty when no format exists), the muxer is format_
// itself and network is false.
WriterPlan WriterConfig::plan() const {
    std::lock_guard lock(mutex_);
    WriterPlan p;
    const FormatSpec* f = findFormat(format_);
    p.muxer = f ? f->muxer : format_;
    p.protocol = f ? f->protocol : std::string();
    p.videoEncoder = video_;
    p.audioEncoder = audio_;
    if (formatSet_)
        p.muxerOptions = formatSet_->values();
    if (videoSet_)
        p.videoOptions = videoSet_->values();
    if (audioSet_)
        p.audioOptions = audioSet_->values();
    p.network = f && f->network();
    return p;
}

} // namespace zj8
