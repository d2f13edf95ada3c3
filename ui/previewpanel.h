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

signals:
    void doubleClicked();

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
    bool fill_ = false; // the picture fills the panel instead of keeping its shape
};

} // namespace zj8
