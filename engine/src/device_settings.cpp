/*
 * Presents named settings through one interface: each Setting pairs help, type, default and
 * value-list texts with get and set callables, and a SettingsSet looks them up by name. Two
 * builders expose the test-signal picture and the test tone over a shared GeneratorSettings, so
 * changes land in those fields. A third builder queries a V4L2 device node once for its editable
 * controls; each resulting setting reopens the node on every read or write instead of holding it
 * open. Values cross the interface as text and each setter checks its own range before storing.
 */
#include "device_settings.h"

#include "av.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>

namespace zj8 {

// ---- the set -------------------------------------------------------------------------

const Setting* SettingsSet::find(const std::string& name) const {
    // Linear scan returning the first setting with that name; the pointer is into settings_ and
    // stays valid only while that vector is not reallocated.
    for (const auto& s : settings_)
        if (s.name == name)
            return &s;
    return nullptr;
}

bool SettingsSet::AttributesStringSet(const std::string& name, const std::string& value) {
    std::lock_guard lock(mutex_);
    const Setting* s = find(name);
    // False both for an unknown name and when the setting's own setter rejects the text.
    return s && s->set(value);
}

MAttributeValue SettingsSet::AttributesHave(const std::string& name) const {
    const Setting* s = find(name);
    if (!s)
        return {};
    // The flag is a plain text comparison with the default, so a getter returning "1" where the
    // default is "true" counts as changed.
    std::string v = s->get();
    return {v != s->def, v};
}

bool SettingsSet::AttributesBoolGet(const std::string& name) const {
    const Setting* s = find(name);
    // Unlike the other lookups, an unknown name throws here instead of yielding an empty result.
    if (!s)
        throw EngineError("no attribute named \"" + name + "\"");
    std::string v = s->get();
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    // Any text outside these four words, including "false" or garbage, reads as false.
    return v == "true" || v == "1" || v == "yes" || v == "on";
}

int SettingsSet::AttributesInfoGetCount() const {
    return static_cast<int>(settings_.size());
}

std::string SettingsSet::AttributesInfoGetByIndex(int index) const {
    // An index out of range gives an empty name rather than an error.
    return index >= 0 && index < int(settings_.size()) ? settings_[index].name : std::string();
}

std::string SettingsSet::AttributesInfoGet(const std::string& name, eMInfoType info) const {
    const Setting* s = find(name);
    if (!s)
        return {};
    switch (info) {
    case eMIT_Help:
        return s->help;
    case eMIT_Type:
        return s->type;
    case eMIT_Default:
        return s->def;
    case eMIT_Values:
        return s->values;
    }
    // Info kinds not handled by the switch fall through to an empty string.
    return {};
}

// ---- generators ----------------------------------------------------------------------

GeneratorSettings::Picture GeneratorSettings::picture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

void GeneratorSettings::setPicture(const Picture& p) {
    {
        std::lock_guard lock(mutex_);
        picture_ = p;
    }
    // Bumped after the lock is released, so each setPicture call advances the counter once, after
    // the new picture is visible.
    signalGeneration.fetch_add(1);
}

namespace {

// name is what the settings list and accept; source is what testPatternSource returns, and only
// "black" differs from its name.
struct Pattern {
    const char* name;
    const char* source;
};
// Broadcast bars first; the others help to see scaling and colour faults.
constexpr Pattern kPatterns[] = {
    {"smptehdbars", "smptehdbars"}, {"smptebars", "smptebars"}, {"pal75bars", "pal75bars"},
    {"pal100bars", "pal100bars"},   {"testsrc2", "testsrc2"},   {"rgbtestsrc", "rgbtestsrc"},
    {"black", "color=c=black"},
};

std::string joined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items)
        out += (out.empty() ? "" : ",") + i;
    return out;
}

bool parseBool(std::string v, bool& out) {
    std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
    // Case-insensitive; on unknown text out is left untouched and false is returned.
    if (v == "true" || v == "1" || v == "yes" || v == "on")
        out = true;
    else if (v == "false" || v == "0" || v == "no" || v == "off")
        out = false;
    else
        return false;
    return true;
}

bool parseInt(const std::string& v, long long& out) {
    double d = 0;
    // Parsed as a double and rejected if fractional: "12.0" gives 12, "12.5" fails.
    if (!av::parseNumber(v, d) || d != std::floor(d))
        return false;
    out = static_cast<long long>(d);
    return true;
}

} // namespace

const std::vector<std::string>& testPatterns() {
    // Built once on first call from kPatterns, keeping the same order.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const auto& p : kPatterns)
            out.emplace_back(p.name);
        return out;
    }();
    return names;
}

std::string testPatternSource(const std::string& pattern) {
    for (const auto& p : kPatterns)
        if (pattern == p.name)
            return p.source;
    // Unknown names fall back to the first pattern's source.
    return kPatterns[0].source;
}

std::shared_ptr<IMAttributes> testSignalSettings(const std::shared_ptr<GeneratorSettings>& gen) {
    std::vector<Setting> s;
    s.push_back({"pattern", "picture of the test signal", "option_fixed",
                 GeneratorSettings::Picture{}.pattern, joined(testPatterns()),
                 [gen] { return gen->picture().pattern; },
                 [gen](const std::string& v) {
                     const auto& list = testPatterns();
                     if (std::find(list.begin(), list.end(), v) == list.end())
                         return false;
                     // The whole picture is copied, one field changed and written back, so the
                     // other field keeps its value.
                     auto p = gen->picture();
                     p.pattern = v;
                     gen->setPicture(p);
                     return true;
                 }});
    s.push_back({"clock", "running clock over the picture", "bool", "true", "",
                 [gen] { return std::string(gen->picture().clock ? "true" : "false"); },
                 [gen](const std::string& v) {
                     auto p = gen->picture();
                     // On unparseable text the setter returns before setPicture, so the picture
                     // and the generation counter stay as they were.
                     if (!parseBool(v, p.clock))
                         return false;
                     gen->setPicture(p);
                     return true;
                 }});
    return std::make_shared<SettingsSet>(std::move(s));
}

std::shared_ptr<IMAttributes> testToneSettings(const std::shared_ptr<GeneratorSettings>& gen) {
    std::vector<Setting> s;
    s.push_back({"frequency", "tone frequency in Hz (20 to 20000)", "int",
                 std::to_string(GeneratorSettings::kDefaultToneHz), "",
                 [gen] { return std::to_string(gen->toneHz.load()); },
                 [gen](const std::string& v) {
                     long long hz = 0;
                     // Bounds are inclusive: 20 and 20000 are accepted, 19 is not.
                     if (!parseInt(v, hz) || hz < 20 || hz > 20000)
                         return false;
                     gen->toneHz = static_cast<int>(hz);
                     return true;
                 }});
    s.push_back({"level", "peak level in dBFS (-100 to 0)", "double",
                 av::formatNumber(GeneratorSettings::kDefaultToneDb, 1), "",
                 [gen] { return av::formatNumber(gen->toneDb.load(), 1); },
                 [gen](const std::string& v) {
                     double db = 0;
                     // Written as a negated range test so that NaN, for which both comparisons are
                     // false, is rejected too.
                     if (!av::parseNumber(v, db) || !(db >= -100.0 && db <= 0.0))
                         return false;
                     gen->toneDb = db;
                     return true;
                 }});
    return std::make_shared<SettingsSet>(std::move(s));
}

// ---- V4L2 controls -------------------------------------------------------------------

namespace {

// A control's name as a setting: "White Balance Temperature" -> "white_balance_temperature".
std::string controlName(const char* raw) {
    // Runs of non-alphanumerics collapse to one underscore and leading ones are dropped:
    // "Exposure, Auto" gives "exposure_auto".
    std::string out;
    for (const char* p = raw; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalnum(c))
            out += static_cast<char>(std::tolower(c));
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    // A name ending in punctuation would otherwise keep a trailing underscore.
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out;
}

class Node {
  public:
    // A failed open leaves fd_ at -1, which every caller checks before using it.
    explicit Node(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NONBLOCK)) {}
    ~Node() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

bool readControl(const std::string& node, __u32 id, long long& value) {
    // Each read and write opens the node afresh, so a setting works as long as the path does.
    Node n(node);
    v4l2_control c{};
    c.id = id;
    if (n.fd() < 0 || ::ioctl(n.fd(), VIDIOC_G_CTRL, &c) != 0)
        return false;
    value = c.value;
    return true;
}

bool writeControl(const std::string& node, __u32 id, long long value) {
    Node n(node);
    v4l2_control c{};
    c.id = id;
    c.value = static_cast<__s32>(value);
    return n.fd() >= 0 && ::ioctl(n.fd(), VIDIOC_S_CTRL, &c) == 0;
}

} // namespace

std::shared_ptr<IMAttributes> v4l2Controls(const std::string& node) {
    Node n(node);
    if (n.fd() < 0)
        return nullptr;
    std::vector<Setting> settings;
    v4l2_queryctrl q{};
    // With this flag the driver returns the first control whose id lies above the one given; the
    // loop ends when the ioctl fails after the last control.
    q.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (::ioctl(n.fd(), VIDIOC_QUERYCTRL, &q) == 0) {
        // The driver overwrote q with the found control, so it is copied before the flag is added
        // back to its id to ask for the next one.
        const v4l2_queryctrl ctl = q;
        q.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
        // Disabled and read-only controls are not offered as settings.
        if (ctl.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY))
            continue;
        Setting s;
        s.name = controlName(reinterpret_cast<const char*>(ctl.name));
        s.help = reinterpret_cast<const char*>(ctl.name);
        const __u32 id = ctl.id;
        std::vector<std::pair<long long, std::string>> menu;
        switch (ctl.type) {
        case V4L2_CTRL_TYPE_INTEGER:
            s.type = "int";
            s.help += " (" + std::to_string(ctl.minimum) + " to " + std::to_string(ctl.maximum) +
                      ", step " + std::to_string(ctl.step) + ")";
            s.def = std::to_string(ctl.default_value);
            break;
        case V4L2_CTRL_TYPE_BOOLEAN:
            s.type = "bool";
            s.def = ctl.default_value ? "true" : "false";
            break;
        case V4L2_CTRL_TYPE_MENU:
        case V4L2_CTRL_TYPE_INTEGER_MENU:
            s.type = "option_fixed";
            for (long long i = ctl.minimum; i <= ctl.maximum; ++i) {
                v4l2_querymenu m{};
                m.id = id;
                m.index = static_cast<__u32>(i);
                // Drivers may leave holes in the index range; indices the driver rejects are
                // skipped.
                if (::ioctl(n.fd(), VIDIOC_QUERYMENU, &m) != 0)
                    continue;
                // Plain menus are shown by item name, integer menus by their number as text.
                menu.emplace_back(i, ctl.type == V4L2_CTRL_TYPE_MENU
                                         ? std::string(reinterpret_cast<const char*>(m.name))
                                         : std::to_string(m.value));
            }
            for (const auto& [i, name] : menu) {
                s.values += (s.values.empty() ? "" : ",") + name;
                // If the default index was a hole, def stays empty.
                if (i == ctl.default_value)
                    s.def = name;
            }
            break;
        default:
            continue; // buttons, strings and compound controls have no single value to edit
        }
        // step is raised to at least 1 so the modulo in the setter never divides by zero.
        const long long lo = ctl.minimum, hi = ctl.maximum, step = std::max(1, ctl.step);
        const __u32 type = ctl.type;
        // Captures the node path and the menu by value, so the setting outlives this function and
        // the Node opened here.
        s.get = [node, id, type, menu] {
            long long v = 0;
            // A failed read yields an empty string, which AttributesHave then compares with the
            // default.
            if (!readControl(node, id, v))
                return std::string();
            if (type == V4L2_CTRL_TYPE_BOOLEAN)
                return std::string(v ? "true" : "false");
            // A value with a menu entry maps back to its name; any other falls back to the number.
            for (const auto& [i, name] : menu)
                if (i == v)
                    return name;
            return std::to_string(v);
        };
        s.set = [node, id, type, menu, lo, hi, step](const std::string& text) {
            long long v = 0;
            if (type == V4L2_CTRL_TYPE_BOOLEAN) {
                bool b = false;
                if (!parseBool(text, b))
                    return false;
                v = b;
            } else if (!menu.empty()) {
                auto it = std::find_if(menu.begin(), menu.end(),
                                       [&](const auto& m) { return m.second == text; });
                if (it == menu.end())
                    return false;
                v = it->first;
            } else if (!parseInt(text, v) || v < lo || v > hi || (v - lo) % step != 0) {
                return false;
            }
            // True only if the node opens and the driver accepts the write.
            return writeControl(node, id, v);
        };
        settings.push_back(std::move(s));
    }
    return std::make_shared<SettingsSet>(std::move(settings));
}

} // namespace zj8
