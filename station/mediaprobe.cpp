// The media probe: what a file holds, read through the probe playlist.

#include "mediaprobe.h"

#include "enginegraph.h"

#include <QLocale>
#include <QScopeGuard>

#include <cstdint>

namespace zj8 {

namespace {

// A picture side as the class bounds read it: 1 when it is no whole number.
std::int32_t side(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 1;
}

QString resolutionClass(const QString& width, const QString& height) {
    // The product wraps like a 32-bit signed multiplication, so absurd sizes stay defined.
    const auto pixels = static_cast<std::int32_t>(static_cast<std::uint32_t>(side(width)) *
                                                  static_cast<std::uint32_t>(side(height)));
    // For example 1920 by 1080 gives 2,073,600 pixels, HD; a width of "n/a" counts as 1, so with
    // height 1080 it gives 1080 pixels, LR.
    if (pixels < 307200)
        return QStringLiteral("LR");
    if (pixels < 349920)
        return QStringLiteral("SD");
    if (pixels < 921600)
        return QStringLiteral("ND");
    return QStringLiteral("HD");
}

// Bits per second as the locale writes kilobits: group separators and two decimals.
QString rateText(const QString& bitrate) {
    const QLocale locale;
    bool ok = false;
    double value = locale.toDouble(bitrate, &ok);
    // A rate the locale cannot read counts as 0 and shows as zero with two decimals.
    if (!ok)
        value = 0;
    // For example "2500000" gives 2500 with two decimals, written with the locale's separators.
    return locale.toString(value / 1000, 'f', 2);
}

} // namespace

MediaText describeMedia(const IMProps& props) {
    const auto get = [&props](const char* name) {
        return QString::fromStdString(props.PropsGet(name));
    };
    const QString format = get("file::info::format");
    const QString codec = get("file::info::video.0::codec");
    const QString codecName = get("file::info::video.0::codec_name");
    const QString codecTag = get("file::info::video.0::codec_tag");
    const QString width = get("file::info::video.0::width");
    const QString height = get("file::info::video.0::height");
    const QString aspect = get("file::info::video.0::display_ar");
    const QString duration = get("file::info::video.0::duration");
    const QString bitrate = get("file::info::bitrate");
    MediaText result;
    result.size = get("file::info::size");
    result.info = QStringLiteral("Formato: ") + format + QStringLiteral(" Tipo: ") + codec +
                  QStringLiteral(" Codec: ") + codecName + QStringLiteral(" Tag: ") + codecTag +
                  QStringLiteral(" Tamanho: ") + width + QStringLiteral("X") + height +
                  QStringLiteral(" R.A: ") + aspect + QStringLiteral(" Dur: ") + duration +
                  QStringLiteral(" Taxa: ") + rateText(bitrate) + QStringLiteral(" Mb/s") +
                  QStringLiteral(" Size: ") + result.size;
    result.resolution = resolutionClass(width, height);
    // A picture needs both sides to read as positive whole numbers, unlike the class, which counts
    // unreadable sides as 1.
    result.picture = width.toInt() > 0 && height.toInt() > 0;
    return result;
}

QString MediaProbe::verificaIngest(const QString& arquivo, bool* picture) {
    // Cleared first so every early return or exception leaves it false.
    if (picture)
        *picture = false;
    // The probe playlist is loaded with the file and its first item describes it; the guard
    // empties the playlist on every way out, exception included.
    engine_.m_pFileVerifica->FileNameSet(arquivo.toStdString(), "");
    // The probe playlist lets go of the file whatever happens while it is read.
    const auto release = qScopeGuard([this] { engine_.m_pFileVerifica->FileNameSet("", ""); });
    double offset_s = 0;
    std::string path;
    const std::shared_ptr<IMItem> item =
        engine_.m_objVerifica->PlaylistGetByIndex(0, &offset_s, &path);
    // With no item the state keeps its previous texts and the result is empty.
    if (!item)
        return {};
    // Called before the properties are read, as the repair thread also does with its own playlist.
    item->FileInOutGet();
    const MediaText found = describeMedia(*query<IMProps>(item));
    if (picture)
        *picture = found.picture;
    return keep(found);
}

QString MediaProbe::verificaPlayer(const QString& arquivo) {
    const auto item =
        engine_.m_objPlaylist ? engine_.m_objPlaylist->PlaylistGetByIndex(0) : nullptr;
    // Only the player's first item, and only when it is this very file, is described; otherwise
    // the state is left alone.
    if (!item || arquivo.isEmpty() || QString::fromStdString(item->FileNameGet()) != arquivo)
        return {};
    return keep(describeMedia(*query<IMProps>(item)));
}

QString MediaProbe::keep(const MediaText& found) {
    // The three texts stay in the station state for other readers; the returned text is the info
    // line.
    state_.g_FileSizeText = found.size;
    state_.g_FileInfoText = found.info;
    state_.g_ResolutionClass = found.resolution;
    return state_.g_FileInfoText;
}

} // namespace zj8
