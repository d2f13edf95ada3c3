// Components of the main window and their places at the design size (1600 × 900),
// and the fit to other screens.

#include "frmprincipal.h"

#include <QKeyEvent>

#include "clipeditor.h"
#include "formbuilders.h"
#include "inventariopage.h"
#include "playergroup.h"
#include "recordinggroup.h"
#include "searchgrid.h"
#include "streamingpage.h"
#include "timedelaypage.h"
#include "ui/lamp.h"
#include "ui/previewpanel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>

namespace zj8 {

namespace {

// Pixel size of the window's own font at the design width.
constexpr int kDesignFontPx = 12;
// Fixed in pixels. The status bar is not inside client, so fitToScreen does not rescale it.
constexpr int kStatusBarHeight = 19;

// One sheet for the whole window. Rules with #name, such as QWidget#client and QPushButton#BtRec,
// reach only the widgets given those object names.
const char* const kStyleSheet = R"(
QWidget#client { background: #15171b; }
QDialog#FrmAddUrl { background: #1b1e23; }
QDialog#FrmAddUrl QPushButton { padding: 4px 14px; }
QGroupBox { color: #c8ccd2; border: 1px solid #3a3f47; border-radius: 4px; margin-top: 6px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; }
QLabel { color: #c8ccd2; }
QCheckBox { color: #c8ccd2; }
QPushButton { color: #e8eaed; background: #2c3038; border: 1px solid #4a505a; border-radius: 3px; }
QPushButton:hover { background: #363b45; }
QPushButton:pressed { background: #1f2228; }
QPushButton:disabled { color: #6b7079; background: #22252b; border-color: #33373e; }
QPushButton#BtRec { color: #ff5a4a; font-weight: bold; }
QLineEdit, QComboBox, QSpinBox, QListView, QTreeView, QTableView, QPlainTextEdit {
    color: #e8eaed; background: #0f1114; border: 1px solid #3a3f47; }
QTabWidget::pane { border: 1px solid #3a3f47; background: #1b1e23; }
QTabWidget > QWidget { background: #1b1e23; }
QTabBar::tab { color: #c8ccd2; background: #2c3038; border: 1px solid #4a505a;
    border-radius: 3px; padding: 4px 14px; margin: 2px; }
QTabBar::tab:selected { background: #3d5a80; color: #ffffff; }
QHeaderView::section { color: #c8ccd2; background: #2c3038; border: 1px solid #3a3f47;
    padding: 2px; }
QStatusBar { color: #c8ccd2; background: #0f1114; }
QMenuBar { color: #e8eaed; background: #22252b; }
QMenuBar::item:selected { background: #3d5a80; }
QMenu { color: #e8eaed; background: #22252b; }
QMenu::item:selected { background: #3d5a80; }
)";

// MulDiv: a × m / d rounded to the nearest, halves away from zero.
int mulDiv(int a, int m, int d) {
    // The product is taken in 64 bits, so a large a × m cannot overflow int. mulDiv(611, 1280,
    // 1600): 782080 + 800 = 782880, and 782880 / 1600 gives 489.
    const long long p = static_cast<long long>(a) * m;
    const long long half = d / 2;
    // Negative products round away from zero too: mulDiv(-5, 1, 2) gives (-5 - 1) / 2 = -3.
    return static_cast<int>(p >= 0 ? (p + half) / d : (p - half) / d);
}

// The station's backdrop: a dark brushed gradient with a faint line pattern.
QPixmap backdrop(const QSize& size) {
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x23, 0x27, 0x2e));
    g.setColorAt(0.45, QColor(0x16, 0x18, 0x1c));
    g.setColorAt(1, QColor(0x0b, 0x0c, 0x0e));
    // The gradient fills every pixel, so none of the new pixmap's uninitialised contents show.
    p.fillRect(pixmap.rect(), g);
    // White at alpha 9 of 255 on every third row gives faint horizontal lines.
    p.setPen(QColor(255, 255, 255, 9));
    for (int y = 0; y < size.height(); y += 3)
        p.drawLine(0, y, size.width(), y);
    return pixmap;
}

// Pixel fonts go through mulDiv with a floor of 1, so they never reach size 0: 12 px at 1280/1600
// gives 9.6, rounded to 10. Point-sized fonts are scaled in floating point.
void scaleFont(QWidget* w, int m, int d) {
    QFont f = w->font();
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, mulDiv(f.pixelSize(), m, d)));
    else
        f.setPointSizeF(f.pointSizeF() * m / d);
    w->setFont(f);
}

bool managedByLayout(QWidget* parent, QWidget* w) {
    // A widget that its parent's layout holds is placed by that layout. Scaling its geometry by
    // hand would fight the layout.
    return parent->layout() && parent->layout()->indexOf(w) >= 0;
}

// Scales the places and sizes of the controls that this window places itself, and the
// fonts that they do not take from their parent.
void scaleControls(QWidget* parent, int m, int d) {
    // Direct children only; the recursion below decides where to go deeper.
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        // Dialogs and other top-level windows parented here keep their own size and place.
        if (w->isWindow())
            continue;
        // Only the tab widget itself is placed, plus each page's contents. Its tab bar and page
        // stack are laid out by the tab widget.
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            tabs->setGeometry(mulDiv(w->x(), m, d), mulDiv(w->y(), m, d), mulDiv(w->width(), m, d),
                              mulDiv(w->height(), m, d));
            // Only fonts set on the widget itself are scaled. An inherited font already follows
            // its parent, and scaling it again would scale it twice.
            if (w->testAttribute(Qt::WA_SetFont))
                scaleFont(w, m, d);
            for (int i = 0; i < tabs->count(); ++i)
                scaleControls(tabs->widget(i), m, d);
            continue;
        }
        // Qt's own children, named with the "qt_" prefix, are never moved or refonted.
        const bool internal = w->objectName().startsWith(QLatin1String("qt_"));
        if (!internal && !managedByLayout(parent, w))
            w->setGeometry(mulDiv(w->x(), m, d), mulDiv(w->y(), m, d), mulDiv(w->width(), m, d),
                           mulDiv(w->height(), m, d));
        if (!internal && w->testAttribute(Qt::WA_SetFont))
            scaleFont(w, m, d);
        // Only containers of this window hold placed controls; a control's own parts
        // (scroll bars, viewports, editors) follow their control.
        const QByteArray kind = w->metaObject()->className();
        // The class name must match exactly, namespace included. Subclasses other than
        // PreviewPanel are not entered, so their inner controls keep their design places. Inside a
        // PreviewPanel, horatual is scaled.
        if (kind == "QWidget" || kind == "QGroupBox" || kind == "QFrame" ||
            kind == "zj8::PreviewPanel")
            scaleControls(w, m, d);
    }
}

} // namespace

void TFrmPrincipal::createComponents() {
    QFont base = font();
    // The 12 px base is the design size. fitToScreen later scales this window font with the screen
    // width.
    base.setPixelSize(kDesignFontPx);
    setFont(base);
    setStyleSheet(QString::fromLatin1(kStyleSheet));

    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    // The filter serves both the backdrop's resize and the window's key handling in eventFilter.
    client->installEventFilter(this);

    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    // Drawn once at the design size and stretched by setScaledContents to whatever size
    // eventFilter gives the label.
    Image1->setPixmap(backdrop(QSize(c_DesignWidth, c_DesignHeight)));
    // Lowered first, so every control created after it is drawn on top.
    Image1->lower();

    createTitles();
    recording_ = std::make_unique<RecordingGroup>(context_, client);
    player_ = std::make_unique<PlayerGroup>(context_, client);
    createPages();
    createMenu();

    TimerAgenda = new QTimer(this);
    TimerAgenda->setObjectName(QStringLiteral("TimerAgenda"));
    // Runs TimerAgendaTimer every 800 ms from creation on.
    TimerAgenda->setInterval(800);
    connect(TimerAgenda, &QTimer::timeout, this, &TFrmPrincipal::TimerAgendaTimer);
    TimerAgenda->start();

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setFixedHeight(kStatusBarHeight);
    setStatusBar(StatusBar);

    // The fixed size includes the menu and status bars, so client is smaller than 1600 × 900.
    // fitToScreen scales from this size.
    setFixedSize(c_DesignWidth, c_DesignHeight);
}

void TFrmPrincipal::createTitles() {
    LblRecord = label(client, QStringLiteral("RECORD"), QRect(113, 27, 120, 18),
                      QStringLiteral("LblRecord"));
    LblPlayer = label(client, QStringLiteral("PLAYER"), QRect(1299, 27, 120, 18),
                      QStringLiteral("LblPlayer"));
    for (QLabel* l : {LblRecord, LblPlayer})
        setPixelFont(l, 14, true);
    // Moved so its right edge is at 1339, the right edge of panelPreviewPlay (728 + 611), just as
    // LblRecord starts at 113, the left edge of panelPreviewRec.
    LblPlayer->setGeometry(1339 - 120, 27, 120, 18);
    LblPlayer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The right edge at 720 (558 + 162) leaves room for LedPlay at 724–740, and LblJ8 follows at
    // 743.
    LblZoravel = label(client, QStringLiteral("Zoravel"), QRect(558, 12, 162, 34),
                       QStringLiteral("LblZoravel"));
    setPixelFont(LblZoravel, 28, true);
    LblZoravel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    LblZoravel->setStyleSheet(QStringLiteral("color: #e8eaed;"));
    LblJ8 = label(client, QStringLiteral("J8"), QRect(743, 12, 60, 34), QStringLiteral("LblJ8"));
    setPixelFont(LblJ8, 28, true);
    LblJ8->setStyleSheet(QStringLiteral("color: #ff5a4a;"));

    LedPlay = new Lamp(client);
    LedPlay->setObjectName(QStringLiteral("LedPlay"));
    LedPlay->setGeometry(724, 25, 16, 16);

    panelPreviewRec = new PreviewPanel(client);
    panelPreviewRec->setObjectName(QStringLiteral("panelPreviewRec"));
    panelPreviewRec->setGeometry(113, 46, 611, 351);
    panelPreviewPlay = new PreviewPanel(client);
    panelPreviewPlay->setObjectName(QStringLiteral("panelPreviewPlay"));
    panelPreviewPlay->setGeometry(728, 46, 611, 351);

    // Placed in the preview panel's own coordinates: its right edge at 603 leaves 8 px inside the
    // panel's width of 611.
    horatual = label(panelPreviewRec, QStringLiteral("00:00:00"), QRect(491, 325, 112, 20),
                     QStringLiteral("horatual"));
    setPixelFont(horatual, 16, true);
    horatual->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horatual->setStyleSheet(QStringLiteral("color: #40ff40; background: transparent;"));
}

void TFrmPrincipal::createPages() {
    PageControlSetup = new QTabWidget(client);
    PageControlSetup->setObjectName(QStringLiteral("PageControlSetup"));
    // Spans 113 to 1339, the same as the two preview panels together.
    PageControlSetup->setGeometry(113, 522, 1226, 282);
    PageControlSetup->setDocumentMode(false);

    TabCadastroIngest = page(PageControlSetup, QStringLiteral("TabCadastroIngest"),
                             QStringLiteral("Cadastro Ingest"));
    TabInventario =
        page(PageControlSetup, QStringLiteral("TabInventario"), QStringLiteral("Inventário"));
    TabTimeDelay =
        page(PageControlSetup, QStringLiteral("TabTimeDelay"), QStringLiteral("Time Delay"));
    TbStreaming =
        page(PageControlSetup, QStringLiteral("TbStreaming"), QStringLiteral("Streaming"));
    PageControlSetup->setCurrentIndex(0);

    // Clip editor on the left of "Cadastro Ingest", search and grid on the right.
    clipEditor_ = std::make_unique<ClipEditor>(context_, TabCadastroIngest);
    search_ = std::make_unique<SearchGrid>(context_, TabCadastroIngest);
    inventory_ = std::make_unique<InventarioPage>(context_, TabInventario);
    timeDelay_ = std::make_unique<TimeDelayPage>(context_, TabTimeDelay);
    streaming_ = std::make_unique<StreamingPage>(context_, TbStreaming, deps_.engine);
}

void TFrmPrincipal::createMenu() {
    MenuPrincipal = new QMenuBar(this);
    MenuPrincipal->setObjectName(QStringLiteral("MenuPrincipal"));
    setMenuBar(MenuPrincipal);

    QMenu* cadastros = MenuPrincipal->addMenu(QStringLiteral("Cadastros"));
    cadastros->setObjectName(QStringLiteral("Cadastros1"));
    QAction* clientes = cadastros->addAction(QStringLiteral("Clientes"));
    clientes->setObjectName(QStringLiteral("Clientes1"));
    // triggered's checked flag is dropped; each handler takes no arguments.
    connect(clientes, &QAction::triggered, this, [this] { Clientes1Click(); });
    QAction* tipos = cadastros->addAction(QStringLiteral("Tipos de mídia"));
    tipos->setObjectName(QStringLiteral("TipoMidia"));
    connect(tipos, &QAction::triggered, this, [this] { TipoMidiaClick(); });

    QAction* setup = MenuPrincipal->addAction(QStringLiteral("Setup"));
    setup->setObjectName(QStringLiteral("Setup1"));
    connect(setup, &QAction::triggered, this, [this] { Setup1Click(); });
    QAction* sair = MenuPrincipal->addAction(QStringLiteral("Sair"));
    sair->setObjectName(QStringLiteral("Sair1"));
    connect(sair, &QAction::triggered, this, [this] { Sair1Click(); });
}

void TFrmPrincipal::fitToScreen() {
    // A valid screen size given in deps_ takes priority over the primary screen's.
    const QSize screen = deps_.screenSize.isValid() ? deps_.screenSize : primaryScreenSize();
    // Only the width is compared: a screen 1600 wide but of another height leaves the window as it
    // is.
    if (screen.width() == c_DesignWidth)
        return;
    // Each axis of the window follows its own screen ratio, in integer arithmetic. Controls and
    // fonts, however, scale by width alone: on 1280 × 1024 the window becomes 1280 × 1024 but
    // every control shrinks by 0.8 in both directions.
    const int height = screen.height() * this->height() / c_DesignHeight;
    const int width = screen.width() * this->width() / c_DesignWidth;
    setFixedSize(width, height);

    const int m = screen.width();
    const int d = c_DesignWidth;
    // The window's own font follows the width too, so text grows with the controls.
    scaleFont(this, m, d);
    // Only controls under client move. The menu bar and the fixed-height status bar are not
    // resized.
    scaleControls(client, m, d);
}

bool TFrmPrincipal::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // The window's keys and those of a preview shown full screen; never consumed.
        auto* widget = qobject_cast<QWidget*>(watched);
        auto* key = static_cast<QKeyEvent*>(event);
        // An unhandled key press goes on to parent widgets, so the same event can reach this
        // filter again. It counts as the same press when it has the same address and timestamp and
        // arrives at an ancestor of the widget that saw it first. FormKeyDown thus runs once per
        // press.
        const bool sameKey = event == lastKey_ && key->timestamp() == lastKeyTime_ &&
                             lastKeyReceiver_ && widget && widget->isAncestorOf(lastKeyReceiver_);
        if (widget && !sameKey &&
            (widget->window() == this || qobject_cast<PreviewPanel*>(widget->window()))) {
            lastKey_ = event;
            lastKeyTime_ = key->timestamp();
            lastKeyReceiver_ = widget;
            FormKeyDown(key->key());
        }
        // The key still goes on to its widget.
        return false;
    }
    // The backdrop fills the client area whatever its size.
    if (watched == client && event->type() == QEvent::Resize)
        Image1->setGeometry(client->rect());
    return QMainWindow::eventFilter(watched, event);
}

} // namespace zj8
