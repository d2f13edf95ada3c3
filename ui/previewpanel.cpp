#include "previewpanel.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPainter>
#include <QScreen>

#include <atomic>
#include <cmath>
#include <mutex>

namespace zj8 {

// Shared between the panel (GUI thread) and the engine's threads. The engine may keep
// the sink after the panel is gone; `panel` is then null and pictures are dropped.
class PreviewPanel::Sink final : public IMPreviewSurface {
  public:
    explicit Sink(PreviewPanel* panel) : panel_(panel) {}

    // Runs on an engine thread.
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override {
        std::lock_guard lock(mutex_);
        if (!panel_ || !image)
            return;
        const bool wake = !pending_;
        pending_ = std::move(image); // an older waiting picture is dropped here
        if (wake)
            QMetaObject::invokeMethod(
                panel_, [panel = panel_] { panel->takeImage(); }, Qt::QueuedConnection);
    }
    // Runs on the thread that asked the preview for full screen.
    void PreviewFullScreen(bool on, int display) override {
        PreviewPanel* panel = nullptr;
        {
            std::lock_guard lock(mutex_);
            panel = panel_;
        }
        // Direct on the panel's own thread; queued from any other.
        if (panel)
            QMetaObject::invokeMethod(panel,
                                      [panel, on, display] { panel->setFullScreen(on, display); });
    }
    // Runs on an engine thread: pictures are made at the size the panel paints them.
    MSize PreviewSize() const override { return {width_.load(), height_.load()}; }
    void setSize(int width, int height) {
        width_ = width;
        height_ = height;
    }

    std::shared_ptr<const MPreviewImage> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(pending_, nullptr);
    }
    void detach() {
        std::lock_guard lock(mutex_);
        panel_ = nullptr;
        pending_.reset();
    }

  private:
    std::mutex mutex_;
    PreviewPanel* panel_;
    std::shared_ptr<const MPreviewImage> pending_;
    std::atomic<int> width_{0};
    std::atomic<int> height_{0};
};

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent), sink_(std::make_shared<Sink>(this)) {
    setAttribute(Qt::WA_OpaquePaintEvent);
}

PreviewPanel::~PreviewPanel() {
    sink_->detach();
}

std::shared_ptr<IMPreviewSurface> PreviewPanel::surface() const {
    return sink_;
}

void PreviewPanel::takeImage() {
    auto picture = sink_->take();
    if (!picture || picture->width <= 0 || picture->height <= 0 ||
        picture->stride < picture->width * 4 ||
        picture->pixels.size() < static_cast<size_t>(picture->stride) * picture->height)
        return;
    held_ = std::move(picture);
    image_ = QImage(held_->pixels.data(), held_->width, held_->height, held_->stride,
                    QImage::Format_RGB32);
    fill_ = held_->fill;
    ++framesShown_;
    update();
}

void PreviewPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    if (image_.isNull())
        return;
    const qreal ratio = devicePixelRatioF();
    const QSize device(qRound(width() * ratio), qRound(height() * ratio));
    if (fill_) {
        p.drawImage(rect(), image_);
        return;
    }
    // Letter-box: the whole picture, centred, at its own aspect. The engine made it at the
    // panel's size, so it normally lands pixel for pixel without scaling here.
    QSize s = image_.size();
    if (s.width() > device.width() || s.height() > device.height() ||
        (s.width() < device.width() && s.height() < device.height()))
        s.scale(device, Qt::KeepAspectRatio);
    const QSizeF logical(s.width() / ratio, s.height() / ratio);
    const QRectF target(QPointF((width() - logical.width()) / 2, (height() - logical.height()) / 2),
                        logical);
    if (s != image_.size())
        p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image_);
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    const qreal ratio = devicePixelRatioF();
    sink_->setSize(qRound(width() * ratio), qRound(height() * ratio));
    QWidget::resizeEvent(event);
}

void PreviewPanel::setFullScreen(bool on, int display) {
    emit fullScreenAsked(on);
    if (on == isFullScreenPreview())
        return;
    if (on) {
        const auto screens = QGuiApplication::screens();
        QScreen* screen = display >= 0 && display < screens.size()
                              ? screens[display]
                              : QGuiApplication::primaryScreen();
        home_ = parentWidget();
        homeGeometry_ = geometry();
        setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
        if (screen) {
            setScreen(screen);
            setGeometry(screen->geometry());
        }
        showFullScreen();
        activateWindow();
        return;
    }
    QWidget* home = std::exchange(home_, nullptr);
    setParent(home, Qt::Widget);
    setGeometry(homeGeometry_);
    show();
    if (home)
        home->window()->activateWindow();
}

void PreviewPanel::mouseDoubleClickEvent(QMouseEvent* event) {
    emit doubleClicked();
    QWidget::mouseDoubleClickEvent(event);
}

} // namespace zj8
