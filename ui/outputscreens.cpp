/*
 * Makes one frameless, cursorless full-screen PreviewPanel per desktop screen except the
 * station's, and hands the engine a list of output screens whose surfaces wrap those panels. Each
 * Surface forwards pictures and the preview size straight to its panel's own sink, and turns
 * OutputShow into a show or hide run on the window's thread. windows_ holds one slot per screen in
 * QGuiApplication's order, so indices match screen numbers; surfaces_ keeps the surfaces alive
 * alongside the engine's copies.
 */
#include "outputscreens.h"

#include "previewpanel.h"

#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QWindow>

namespace zj8 {

// The engine's side of one screen: pictures go to the window's panel; show and hide run on
// the GUI thread.
class OutputScreens::Surface final : public IMOutputSurface {
public:
    Surface(PreviewPanel* window, QScreen* screen)
        : window_(window), screen_(screen), inner_(window->surface())
    {
    }
    // Runs on an engine thread.
    void PreviewImage(std::shared_ptr<const MPreviewImage> image) override
    {
        inner_->PreviewImage(std::move(image));
    }
    // The output windows take no full-screen request; OutputShow alone shows them.
    void PreviewFullScreen(bool, int) override {}
    // Runs on an engine thread.
    MSize PreviewSize() const override { return inner_->PreviewSize(); }
    // Runs on the thread that starts or closes the renderer.
    void OutputShow(bool on) override
    {
        // AutoConnection calls directly when already on the window's thread and queues otherwise;
        // the QPointers captured by value let a queued call find the window or screen gone and do
        // nothing.
        QMetaObject::invokeMethod(
            window_,
            [window = window_, screen = screen_, on] {
                if (!window)
                    return;
                if (!on) {
                    window->hide();
                    return;
                }
                if (screen) {
                    window->setScreen(screen);
                    window->setGeometry(screen->geometry());
                }
                window->showFullScreen();
                window->raise();
            },
            Qt::AutoConnection);
    }

private:
    QPointer<PreviewPanel> window_;
    QPointer<QScreen> screen_;
    std::shared_ptr<IMPreviewSurface> inner_;
};

OutputScreens::OutputScreens(QObject* parent) : QObject(parent) {}

OutputScreens::~OutputScreens() = default;

void OutputScreens::registerWith(Engine& engine, const QScreen* station)
{
    std::vector<MOutputScreen> list;
    const auto screens = QGuiApplication::screens();
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens[i];
        if (screen == station) {
            // A null slot for the station keeps windows_ indexed by screen position, so window(i)
            // matches "Screen i+1".
            windows_.push_back(nullptr);
            continue;
        }
        auto window = std::make_unique<PreviewPanel>();
        window->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        window->setObjectName(QStringLiteral("OutputWindow%1").arg(i + 1));
        window->setWindowTitle(QStringLiteral("Output %1").arg(i + 1));
        window->setCursor(Qt::BlankCursor);
        window->setScreen(screen);
        window->setGeometry(screen->geometry());
        // The engine makes the pictures at the screen's size before the window first shows.
        window->resize(screen->geometry().size());
        // The engine gets device pixels: a 1920x1080 screen at ratio 2 is listed as 3840x2160.
        const QSize pixels = screen->geometry().size() * screen->devicePixelRatio();
        auto surface = std::make_shared<Surface>(window.get(), screen);
        MOutputScreen entry;
        entry.name = QStringLiteral("Screen %1: %2 %3x%4")
                         .arg(i + 1)
                         .arg(screen->name())
                         .arg(pixels.width())
                         .arg(pixels.height())
                         .toStdString();
        entry.size = {pixels.width(), pixels.height()};
        entry.surface = surface;
        list.push_back(std::move(entry));
        windows_.push_back(std::move(window));
        surfaces_.push_back(std::move(surface));
    }
    engine.OutputScreensSet(std::move(list));
}

PreviewPanel* OutputScreens::window(int index) const
{
    // Out-of-range indices return nullptr, as does the station's null slot.
    return index >= 0 && index < int(windows_.size()) ? windows_[index].get() : nullptr;
}

} // namespace zj8
