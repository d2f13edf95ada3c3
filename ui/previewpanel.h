#pragma once

#include "engine/interfaces.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace zj8 {

// A black panel that shows an engine preview. surface() is what the engine's
// PreviewWindowSet takes; pictures arrive on engine threads and are painted on the
// GUI thread. Only the newest picture is kept: one in the panel, at most one waiting.
class PreviewPanel : public QWidget {
    Q_OBJECT
  public:
    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    std::shared_ptr<IMPreviewSurface> surface() const;
    // Pictures painted so far (tests and diagnostics).
    qint64 framesShown() const { return framesShown_; }
    QImage currentImage() const { return image_; }
    // The source's time of the picture shown; -1 before the first.
    double currentTime() const { return held_ ? held_->time_s : -1; }

    // Shows the panel alone over the whole of screen `display` (0: the primary screen), or
    // puts it back in its place in the window.
    void setFullScreen(bool on, int display);
    bool isFullScreenPreview() const { return home_ != nullptr; }

  signals:
    void doubleClicked();
    // The engine asked for full screen on or off, whether or not it changed anything.
    void fullScreenAsked(bool on);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    class Sink;
    void takeImage();

    std::shared_ptr<Sink> sink_;
    QImage image_;
    std::shared_ptr<const MPreviewImage> held_; // keeps image_'s pixels alive
    qint64 framesShown_ = 0;
    bool fill_ = false;       // the picture fills the panel instead of keeping its shape
    QWidget* home_ = nullptr; // the panel's parent while it is shown full screen
    QRect homeGeometry_;
};

} // namespace zj8
