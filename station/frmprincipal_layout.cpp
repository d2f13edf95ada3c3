// Components of the main window and their places at the design size (1600 × 900),
// and the fit to other screens.

#include "frmprincipal.h"

#include "formbuilders.h"
#include "ui/datagrid.h"
#include "ui/filelistbox.h"
#include "ui/lamp.h"
#include "ui/levelmeter.h"
#include "ui/previewpanel.h"
#include "ui/spinedit.h"
#include "streaming/mstreaming.h"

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
constexpr int kStatusBarHeight = 19;

const char* const kStyleSheet = R"(
QWidget#client { background: #15171b; }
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
int mulDiv(int a, int m, int d)
{
    const long long p = static_cast<long long>(a) * m;
    const long long half = d / 2;
    return static_cast<int>(p >= 0 ? (p + half) / d : (p - half) / d);
}

// The station's backdrop: a dark brushed gradient with a faint line pattern.
QPixmap backdrop(const QSize& size)
{
    QPixmap pixmap(size);
    QPainter p(&pixmap);
    QLinearGradient g(0, 0, 0, size.height());
    g.setColorAt(0, QColor(0x23, 0x27, 0x2e));
    g.setColorAt(0.45, QColor(0x16, 0x18, 0x1c));
    g.setColorAt(1, QColor(0x0b, 0x0c, 0x0e));
    p.fillRect(pixmap.rect(), g);
    p.setPen(QColor(255, 255, 255, 9));
    for (int y = 0; y < size.height(); y += 3)
        p.drawLine(0, y, size.width(), y);
    return pixmap;
}

QWidget* page(QTabWidget* tabs, const QString& name, const QString& title)
{
    auto* w = new QWidget;
    w->setObjectName(name);
    tabs->addTab(w, title);
    return w;
}

void setPixelFont(QWidget* w, int px, bool bold = false, const QString& family = QString())
{
    QFont f = w->font();
    if (!family.isEmpty())
        f.setFamily(family);
    f.setPixelSize(px);
    f.setBold(bold);
    w->setFont(f);
}

void scaleFont(QWidget* w, int m, int d)
{
    QFont f = w->font();
    if (f.pixelSize() > 0)
        f.setPixelSize(std::max(1, mulDiv(f.pixelSize(), m, d)));
    else
        f.setPointSizeF(f.pointSizeF() * m / d);
    w->setFont(f);
}

bool managedByLayout(QWidget* parent, QWidget* w)
{
    return parent->layout() && parent->layout()->indexOf(w) >= 0;
}

// Scales the places and sizes of the controls that this window places itself, and the
// fonts that they do not take from their parent.
void scaleControls(QWidget* parent, int m, int d)
{
    const auto children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : children) {
        if (w->isWindow())
            continue;
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            tabs->setGeometry(mulDiv(w->x(), m, d), mulDiv(w->y(), m, d),
                              mulDiv(w->width(), m, d), mulDiv(w->height(), m, d));
            if (w->testAttribute(Qt::WA_SetFont))
                scaleFont(w, m, d);
            for (int i = 0; i < tabs->count(); ++i)
                scaleControls(tabs->widget(i), m, d);
            continue;
        }
        const bool internal = w->objectName().startsWith(QLatin1String("qt_"));
        if (!internal && !managedByLayout(parent, w))
            w->setGeometry(mulDiv(w->x(), m, d), mulDiv(w->y(), m, d),
                           mulDiv(w->width(), m, d), mulDiv(w->height(), m, d));
        if (!internal && w->testAttribute(Qt::WA_SetFont))
            scaleFont(w, m, d);
        // Only containers of this window hold placed controls; a control's own parts
        // (scroll bars, viewports, editors) follow their control.
        const QByteArray kind = w->metaObject()->className();
        if (kind == "QWidget" || kind == "QGroupBox" || kind == "QFrame" ||
            kind == "zj8::PreviewPanel")
            scaleControls(w, m, d);
    }
}

} // namespace

void TFrmPrincipal::createComponents()
{
    QFont base = font();
    base.setPixelSize(kDesignFontPx);
    setFont(base);
    setStyleSheet(QString::fromLatin1(kStyleSheet));

    client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    client->installEventFilter(this);

    Image1 = new QLabel(client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setScaledContents(true);
    Image1->setPixmap(backdrop(QSize(c_DesignWidth, c_DesignHeight)));
    Image1->lower();

    createTitles();
    createRecordingGroup();
    createPlayerGroup();
    createPages();
    createMenu();
    createTimers();

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName(QStringLiteral("StatusBar"));
    StatusBar->setSizeGripEnabled(false);
    StatusBar->setFixedHeight(kStatusBarHeight);
    setStatusBar(StatusBar);

    setFixedSize(c_DesignWidth, c_DesignHeight);
}

void TFrmPrincipal::createTitles()
{
    LblRecord = label(client, QStringLiteral("RECORD"), QRect(113, 27, 120, 18),
                      QStringLiteral("LblRecord"));
    LblPlayer = label(client, QStringLiteral("PLAYER"), QRect(1299, 27, 120, 18),
                      QStringLiteral("LblPlayer"));
    for (QLabel* l : {LblRecord, LblPlayer})
        setPixelFont(l, 14, true);
    LblPlayer->setGeometry(1339 - 120, 27, 120, 18);
    LblPlayer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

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

    horatual = label(panelPreviewRec, QStringLiteral("00:00:00"), QRect(491, 325, 112, 20),
                     QStringLiteral("horatual"));
    setPixelFont(horatual, 16, true);
    horatual->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    horatual->setStyleSheet(QStringLiteral("color: #40ff40; background: transparent;"));

    VUIngest = new LevelMeter(client);
    VUIngest->setObjectName(QStringLiteral("VUIngest"));
    VUIngest->setGeometry(113, 401, 611, 22);
    VUIngest->setMaximum(255);
    VUPlay = new LevelMeter(client);
    VUPlay->setObjectName(QStringLiteral("VUPlay"));
    VUPlay->setGeometry(728, 401, 611, 22);
    VUPlay->setMaximum(255);
}

void TFrmPrincipal::createRecordingGroup()
{
    GroupBox1 = groupBox(client, QStringLiteral("GroupBox1"), QString(), QRect(113, 426, 611, 90));

    label(GroupBox1, QStringLiteral("Cód. Mídia"), QRect(12, 10, 110, 16));
    EdCodigo = new QLineEdit(GroupBox1);
    EdCodigo->setObjectName(QStringLiteral("EdCodigo"));
    EdCodigo->setGeometry(12, 28, 110, 26);
    EdCodigo->setToolTip(QStringLiteral("Click completa com zeros à esquerda , duplo click limpa "));

    BtRec = button(GroupBox1, QStringLiteral("BtRec"), QStringLiteral("REC"),
                   QRect(134, 12, 84, 42));
    BtStopRec = button(GroupBox1, QStringLiteral("BtStopRec"), QStringLiteral("STOP"),
                       QRect(224, 12, 84, 42));
    BtStopRec->setEnabled(false);
    btCadastraVideo = button(GroupBox1, QStringLiteral("btCadastraVideo"),
                             QStringLiteral("CADASTRA VÍDEO"), QRect(314, 12, 150, 42));
    BtURL = button(GroupBox1, QStringLiteral("BtURL"), QStringLiteral("URL"),
                   QRect(470, 12, 70, 42));

    LblStatusRec = label(GroupBox1, QStringLiteral("STOP"), QRect(546, 12, 56, 42),
                         QStringLiteral("LblStatusRec"));
    LblStatusRec->setAlignment(Qt::AlignCenter);
    LblStatusRec->setStyleSheet(QStringLiteral("color: grey;"));
    setPixelFont(LblStatusRec, 14, true);

    label(GroupBox1, QStringLiteral("Duração"), QRect(134, 62, 60, 20));
    LabelTempoIngest = label(GroupBox1, QStringLiteral("00:00:00:00"), QRect(196, 60, 130, 24),
                             QStringLiteral("LabelTempoIngest"));
    setPixelFont(LabelTempoIngest, 16, true, QStringLiteral("DejaVu Sans Mono"));
    connectRecording();
    connectUrl();
}

void TFrmPrincipal::createPlayerGroup()
{
    GBPlay = groupBox(client, QStringLiteral("GBPlay"), QString(), QRect(730, 426, 611, 90));

    const int w = 78, h = 28, y = 8;
    BtCueIn = button(GBPlay, QStringLiteral("BtCueIn"), QStringLiteral("iN"), QRect(8, y, w, h));
    BtPlay = button(GBPlay, QStringLiteral("BtPlay"), QStringLiteral("PLAY"),
                    QRect(90, y, w, h));
    BtPausa = button(GBPlay, QStringLiteral("BtPausa"), QStringLiteral("PAUSE"),
                     QRect(172, y, w, h));
    BtStop = button(GBPlay, QStringLiteral("BtStop"), QStringLiteral("STOP"),
                    QRect(254, y, w, h));
    btCueOut = button(GBPlay, QStringLiteral("btCueOut"), QStringLiteral("OUT"),
                      QRect(336, y, w, h));
    BtExportar = button(GBPlay, QStringLiteral("BtExportar"), QStringLiteral("EXPORT"),
                        QRect(418, y, w, h));
    BtExportar->setEnabled(false);

    LblStatusPlay = label(GBPlay, QStringLiteral("STOP"), QRect(502, y, 100, h),
                          QStringLiteral("LblStatusPlay"));
    LblStatusPlay->setAlignment(Qt::AlignCenter);
    LblStatusPlay->setStyleSheet(QStringLiteral("color: grey;"));
    setPixelFont(LblStatusPlay, 14, true);

    TBPlay = new QSlider(Qt::Horizontal, GBPlay);
    TBPlay->setObjectName(QStringLiteral("TBPlay"));
    TBPlay->setGeometry(8, 40, 595, 20);
    TBPlay->setRange(0, 1000);
    TBPlay->setToolTip(QStringLiteral(" Arrow keys left and Right  moves shuttle bar"));

    const QString mono = QStringLiteral("DejaVu Sans Mono");
    label(GBPlay, QStringLiteral("Posição "), QRect(8, 64, 56, 20));
    TempoAtual = label(GBPlay, QStringLiteral("00:00:00:00"), QRect(64, 64, 110, 20),
                       QStringLiteral("TempoAtual"));
    label(GBPlay, QStringLiteral("Total"), QRect(210, 64, 40, 20));
    LblDuracao = label(GBPlay, QStringLiteral("00:00:00:00"), QRect(252, 64, 110, 20),
                       QStringLiteral("LblDuracao"));
    label(GBPlay, QStringLiteral("Parcial"), QRect(400, 64, 50, 20));
    LblParcial = label(GBPlay, QStringLiteral("00:00:00:00"), QRect(452, 64, 110, 20),
                       QStringLiteral("LblParcial"));
    for (QLabel* l : {TempoAtual, LblDuracao, LblParcial})
        setPixelFont(l, 13, true, mono);
    createPlayerControls();
    createCueControls();
}

void TFrmPrincipal::createPages()
{
    PageControlSetup = new QTabWidget(client);
    PageControlSetup->setObjectName(QStringLiteral("PageControlSetup"));
    PageControlSetup->setGeometry(113, 522, 1226, 282);
    PageControlSetup->setDocumentMode(false);

    TabCadastroIngest = page(PageControlSetup, QStringLiteral("TabCadastroIngest"),
                             QStringLiteral("Cadastro Ingest"));
    TabInventario = page(PageControlSetup, QStringLiteral("TabInventario"),
                         QStringLiteral("Inventário"));
    TabTimeDelay = page(PageControlSetup, QStringLiteral("TabTimeDelay"),
                        QStringLiteral("Time Delay"));
    TabStreaming = page(PageControlSetup, QStringLiteral("TabStreaming"),
                        QStringLiteral("Streaming"));
    PageControlSetup->setCurrentIndex(0);

    createCadastroPage();
    createInventarioPage();
    createTimeDelayPage();
    createStreamingPage();
}

// Clip editor on the left, search and grid on the right.
void TFrmPrincipal::createCadastroPage()
{
    GBClipEditor = groupBox(TabCadastroIngest, QStringLiteral("GBClipEditor"), QString(),
                            QRect(6, 4, 596, 236));
    ChKInterrogar = checkBox(GBClipEditor, QStringLiteral("ChKInterrogar"),
                             QStringLiteral("Interrogar"), QRect(10, 208, 120, 22));
    createClipEditor();

    DBGrid1 = new DataGrid(TabCadastroIngest);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(610, 40, 604, 200);
    DBGrid1->setIndicator(false);
    DBGrid1->setToolTip(QStringLiteral("Duplo clique para incluir no playlist"));
    DBGrid1->setColumns({{QStringLiteral("CODIGO"), QStringLiteral("Cód. midia"), 65},
                         {QStringLiteral("TIPO"), QStringLiteral("Tipo"), 32},
                         {QStringLiteral("FORMATO"), QStringLiteral("Padrão"), 44},
                         {QStringLiteral("TITULO"), QStringLiteral("Título"), 194},
                         {QStringLiteral("CLIENTE"), QStringLiteral("Cliente"), 168},
                         {QStringLiteral("DURACAO"), QStringLiteral("Duração"), 61}});
    if (DM)
        DBGrid1->setDataSource(&DM->DsClipsPesquisa);
    createSearchArea();
}

// Ingest list on the left; storage and FTP pages on the right.
void TFrmPrincipal::createInventarioPage()
{
    label(TabInventario, QStringLiteral("Ingest:"), QRect(250, 4, 120, 18));
    FileListBoxIngest = new FileListBox(TabInventario);
    FileListBoxIngest->setObjectName(QStringLiteral("FileListBoxIngest"));
    FileListBoxIngest->setGeometry(250, 22, 330, 190);

    PCCopiaArquivo = new QTabWidget(TabInventario);
    PCCopiaArquivo->setObjectName(QStringLiteral("PCCopiaArquivo"));
    PCCopiaArquivo->setTabPosition(QTabWidget::West);
    PCCopiaArquivo->setGeometry(640, 4, 574, 240);
    TabStorage = page(PCCopiaArquivo, QStringLiteral("TabStorage"), QStringLiteral("Storage"));
    TabFtp = page(PCCopiaArquivo, QStringLiteral("TabFtp"), QStringLiteral("FTP"));

    LabelStorage = label(TabStorage, QString(), QRect(8, 4, 420, 18),
                         QStringLiteral("LabelStorage"));
    FileListBoxStorage = new FileListBox(TabStorage);
    FileListBoxStorage->setObjectName(QStringLiteral("FileListBoxStorage"));
    FileListBoxStorage->setGeometry(8, 24, 330, 180);
    createFileListControls();
}

// Time delay on the left, preview and output settings on the right.
void TFrmPrincipal::createTimeDelayPage()
{
    CheckBoxDelay = checkBox(TabTimeDelay, QStringLiteral("CheckBoxDelay"),
                             QStringLiteral("Time Delay"), QRect(10, 8, 120, 22));
    label(TabTimeDelay, QStringLiteral("Quality"), QRect(10, 40, 60, 22));
    numericDelayQuality = new SpinEdit(TabTimeDelay);
    numericDelayQuality->setObjectName(QStringLiteral("numericDelayQuality"));
    numericDelayQuality->setGeometry(70, 38, 70, 26);
    numericDelayQuality->setRange(20, 100);
    numericDelayQuality->setValue(100);

    GBRecSettings = groupBox(TabTimeDelay, QStringLiteral("GBRecSettings"),
                             QStringLiteral("Rec Settings"), QRect(640, 6, 220, 234));
    checkBoxAudio = checkBox(GBRecSettings, QStringLiteral("checkBoxAudio"),
                             QStringLiteral("Audio Preview"), QRect(12, 100, 190, 22));

    GBPlayerSettings = groupBox(TabTimeDelay, QStringLiteral("GBPlayerSettings"),
                                QStringLiteral("Player Settings"), QRect(870, 6, 344, 234));
    checkBoxAudioPlay = checkBox(GBPlayerSettings, QStringLiteral("checkBoxAudioPlay"),
                                 QStringLiteral("Audio Preview"), QRect(12, 100, 190, 22));
    checkBoxOutput = checkBox(GBPlayerSettings, QStringLiteral("checkBoxOutput"),
                              QStringLiteral("Output to device:"), QRect(12, 150, 150, 22));
    ComboBoxRenderer = new QComboBox(GBPlayerSettings);
    ComboBoxRenderer->setObjectName(QStringLiteral("ComboBoxRenderer"));
    ComboBoxRenderer->setGeometry(12, 176, 320, 26);
}

// Source choice and its picture on the left, the streaming frame on the right.
void TFrmPrincipal::createStreamingPage()
{
    COmboSource = new QComboBox(TabStreaming);
    COmboSource->setObjectName(QStringLiteral("COmboSource"));
    COmboSource->setEditable(true);
    COmboSource->setGeometry(10, 8, 300, 26);

    PanelStream = new PreviewPanel(TabStreaming);
    PanelStream->setObjectName(QStringLiteral("PanelStream"));
    PanelStream->setGeometry(10, 42, 300, 169);

    ChkVirtualStream = checkBox(TabStreaming, QStringLiteral("ChkVirtualStream"),
                                QStringLiteral("Virtual Streaming"), QRect(10, 215, 200, 22));

    PanelStreaming = new QWidget(TabStreaming);
    PanelStreaming->setObjectName(QStringLiteral("PanelStreaming"));
    PanelStreaming->setGeometry(320, 4, 894, 236);
    MStreamer1 = new TMStreamer(deps_.engine, prompts_, PanelStreaming);
    MStreamer1->setObjectName(QStringLiteral("MStreamer1"));
    MStreamer1->setGeometry(0, 0, 894, 236);

    // The click comes when the operator picks an entry of the list.
    connect(COmboSource, &QComboBox::activated, this, guarded(&TFrmPrincipal::COmboSourceClick));
    connect(ChkVirtualStream, &QCheckBox::toggled, this,
            guarded(&TFrmPrincipal::ChkVirtualStreamClick));
}

void TFrmPrincipal::createMenu()
{
    MenuPrincipal = new QMenuBar(this);
    MenuPrincipal->setObjectName(QStringLiteral("MenuPrincipal"));
    setMenuBar(MenuPrincipal);

    QMenu* cadastros = MenuPrincipal->addMenu(QStringLiteral("Cadastros"));
    cadastros->setObjectName(QStringLiteral("Cadastros1"));
    QAction* clientes = cadastros->addAction(QStringLiteral("Clientes"));
    clientes->setObjectName(QStringLiteral("Clientes1"));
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

void TFrmPrincipal::createTimers()
{
    auto timer = [this](const QString& name, int interval_ms, bool running,
                        void (TFrmPrincipal::*handler)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(interval_ms);
        connect(t, &QTimer::timeout, this, handler);
        if (running)
            t->start();
        return t;
    };
    TimerPlay = timer(QStringLiteral("TimerPlay"), 33, true, &TFrmPrincipal::TimerPlayTimer);
    TimerRec = timer(QStringLiteral("TimerRec"), 33, false, &TFrmPrincipal::TimerRecTimer);
    TimerDelay = timer(QStringLiteral("TimerDelay"), 500, false, &TFrmPrincipal::TimerDelayTimer);
    TimerAgenda =
        timer(QStringLiteral("TimerAgenda"), 800, true, &TFrmPrincipal::TimerAgendaTimer);

    // Handlers that run as the operator's change would: on a change of state only.
    connect(ChKInterrogar, &QCheckBox::toggled, this, [this] { ChKInterrogarClick(); });
    connect(checkBoxAudio, &QCheckBox::toggled, this, [this] { checkBoxVideoClick(); });
    connect(checkBoxAudioPlay, &QCheckBox::toggled, this, [this] { checkBoxVideoPlayClick(); });
    connect(numericDelayQuality, &SpinEdit::editTextChanged, this,
            [this] { numericDelayQualityChange(); });
}

void TFrmPrincipal::fitToScreen()
{
    const QSize screen = deps_.screenSize.isValid() ? deps_.screenSize : primaryScreenSize();
    if (screen.width() == c_DesignWidth)
        return;
    const int height = screen.height() * this->height() / c_DesignHeight;
    const int width = screen.width() * this->width() / c_DesignWidth;
    setFixedSize(width, height);

    const int m = screen.width();
    const int d = c_DesignWidth;
    // The window's own font follows the width too, so text grows with the controls.
    scaleFont(this, m, d);
    scaleControls(client, m, d);
}

bool TFrmPrincipal::eventFilter(QObject* watched, QEvent* event)
{
    // The backdrop fills the client area whatever its size.
    if (watched == client && event->type() == QEvent::Resize)
        Image1->setGeometry(client->rect());
    return QMainWindow::eventFilter(watched, event);
}

} // namespace zj8
