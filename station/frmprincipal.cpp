#include "frmprincipal.h"

#include "fpmask.h"
#include "ui/filelistbox.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace zj8 {

QSize primaryScreenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(c_DesignWidth, c_DesignHeight);
}

TEvents::TEvents(QObject* guiContext, std::function<void()> stopPlayer)
    : guiContext_(guiContext), stopPlayer_(std::move(stopPlayer))
{
}

// Runs on an engine thread: the stop touches widgets, so it is queued to the GUI thread.
void TEvents::OnEvent(std::int64_t userData, const std::string&, const std::string& eventName,
                      const std::string&, const std::shared_ptr<IMObject>&)
{
    if (userData != kPlayerCookie || eventName != "EOF")
        return;
    QObject* context = guiContext_.data();
    if (!context || !stopPlayer_)
        return;
    QMetaObject::invokeMethod(context, stopPlayer_, Qt::QueuedConnection);
}

TFrmPrincipal::TFrmPrincipal(const FrmPrincipalDeps& deps, QWidget* parent)
    : QMainWindow(parent), deps_(deps), DM(deps.dm), prompts_(deps.prompts)
{
    Q_ASSERT(prompts_);
    setObjectName(QStringLiteral("FrmPrincipal"));
    createComponents();

    maskFloatingPointExceptions();
    // No close box and no minimise or maximise box: the station is left through "Sair".
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint);
    fitToScreen();

    createEngineObjects();
    attachPreviews();

    setWindowTitle(QStringLiteral("Zoravel    - release  Vs. 5.0.12.23"));
    state_.g_ExeDir = deps_.programDir;
}

TFrmPrincipal::~TFrmPrincipal()
{
    // The engine may still call the sinks while its objects wind down.
    detachCallbacks();
}

void TFrmPrincipal::mostraAviso(const QString& text)
{
    prompts_->warning(text);
}

void TFrmPrincipal::setSaveButtonEnabled(bool enabled)
{
    if (btsalvar)
        btsalvar->setEnabled(enabled);
}

void TFrmPrincipal::refreshIngestList()
{
    FileListBoxIngest->setDirectory(FileListBoxIngest->directory());
}

void TFrmPrincipal::closeEvent(QCloseEvent* event)
{
    // The window system's close (title bar, keyboard) stays disabled; a close asked for
    // by the program runs the closing step and ends the run.
    if (event->spontaneous()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
    QCoreApplication::exit(0);
}

} // namespace zj8
