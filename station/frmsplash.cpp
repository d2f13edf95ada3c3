/*
 * Shows a fixed-size splash window: a picture area above a dark strip that holds the version text,
 * centred on the primary screen. The picture is first painted in code at the label's own size.
 * FormCreate then swaps it for logo.bmp from the program folder when that file exists. A logo that
 * exists but does not load throws, and the constructor catches this and shows the message through
 * Prompts, so the painted picture stays.
 */
#include "frmsplash.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>

#include <stdexcept>

namespace zj8 {

namespace {

constexpr int kClientWidth = 794;
constexpr int kClientHeight = 425;
// The picture gets the rest of the height: 425 - 23 = 402 pixels.
constexpr int kPanelHeight = 23;

} // namespace

// Every position and size is a fraction of the given size, so the picture scales to any label. The
// layers are a radial glow, rings, a red dot, the name, the edition and a fading rule.
QImage builtInSplashPicture(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(QPointF(0, 0), QSizeF(size));

    QRadialGradient glow(r.width() * 0.30, r.height() * 0.48, r.height() * 0.75);
    glow.setColorAt(0, QColor(0x1d, 0x2f, 0x4a));
    glow.setColorAt(1, Qt::black);
    p.fillRect(r, glow);

    // A transmitter's rings around the mark.
    const QPointF centre(r.width() * 0.30, r.height() * 0.48);
    // Five ring pairs with radii of 0.14h plus 0.075h per step, fading in alpha 200, 162, 124, 86,
    // 48. Each pair is two 100° arcs, one centred on 0° and one on 180°. Qt angles are in
    // sixteenths of a degree, hence the *16.
    for (int i = 0; i < 5; ++i) {
        const double radius = r.height() * (0.14 + i * 0.075);
        p.setPen(QPen(QColor(0x4a, 0x8f, 0xe0, 200 - i * 38), 3));
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                  -50 * 16, 100 * 16);
        p.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                  130 * 16, 100 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xff, 0x4a, 0x3a));
    p.drawEllipse(centre, r.height() * 0.07, r.height() * 0.07);

    QFont name(QStringLiteral("DejaVu Sans"));
    name.setBold(true);
    // One fifth of the height, so 80 pixels for the 402-pixel picture area.
    name.setPixelSize(static_cast<int>(r.height() * 0.20));
    p.setFont(name);
    const QRectF text(r.width() * 0.46, r.height() * 0.30, r.width() * 0.54, r.height() * 0.30);
    p.setPen(QColor(0xe8, 0xea, 0xed));
    p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Zoravel"));
    QFont edition = name;
    edition.setPixelSize(static_cast<int>(r.height() * 0.13));
    p.setFont(edition);
    p.setPen(QColor(0xff, 0x4a, 0x3a));
    // The edition text starts just under the name's box, overlapping it by 2% of the height.
    p.drawText(QRectF(text.left(), text.bottom() - r.height() * 0.02, text.width(),
                      r.height() * 0.18),
               Qt::AlignLeft | Qt::AlignTop, QStringLiteral("J8"));

    QLinearGradient rule(r.width() * 0.46, 0, r.width() * 0.95, 0);
    rule.setColorAt(0, QColor(0x4a, 0x8f, 0xe0));
    rule.setColorAt(1, Qt::black);
    p.fillRect(QRectF(r.width() * 0.46, r.height() * 0.62, r.width() * 0.49, 2), rule);
    return image;
}

// The window flags give a titled dialog with a fixed size and customised title-bar buttons.
TFrmSplash::TFrmSplash(const QString& programDir, Prompts& prompts, QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint),
      programDir_(programDir)
{
    setObjectName(QStringLiteral("FrmSplash"));
    setWindowTitle(QStringLiteral("Orvane"));
    setFixedSize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);

    SplashImage = new QLabel(this);
    SplashImage->setObjectName(QStringLiteral("SplashImage"));
    SplashImage->setGeometry(0, 0, kClientWidth, kClientHeight - kPanelHeight);
    SplashImage->setAlignment(Qt::AlignCenter);
    SplashImage->setPixmap(QPixmap::fromImage(builtInSplashPicture(SplashImage->size())));

    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, kClientHeight - kPanelHeight, kClientWidth, kPanelHeight);
    Panel1->setAutoFillBackground(true);
    QPalette panel = Panel1->palette();
    panel.setColor(QPalette::Window, QColor(0x27, 0x27, 0x27));
    Panel1->setPalette(panel);

    LblVersao = new QLabel(QStringLiteral("Versão"), Panel1);
    LblVersao->setObjectName(QStringLiteral("LblVersao"));
    LblVersao->setGeometry(10, 3, kClientWidth - 20, 17);
    LblVersao->setAlignment(Qt::AlignCenter);
    LblVersao->setAttribute(Qt::WA_TranslucentBackground);
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(15);
    LblVersao->setFont(arial);
    QPalette grey = LblVersao->palette();
    grey.setColor(QPalette::WindowText, Qt::gray);
    LblVersao->setPalette(grey);

    // Centred only when a primary screen exists; otherwise the window keeps its default position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    // A failure while loading the logo does not stop construction. It is shown as an error with an
    // OK button.
    try {
        FormCreate();
    } catch (const std::exception& failure) {
        prompts.confirm(QString::fromUtf8(failure.what()), Buttons::Ok, Icon::Error);
    }
}

void TFrmSplash::FormCreate()
{
    // No separator is inserted, so programDir_ needs to end with one.
    const QString logo = programDir_ + QStringLiteral("logo.bmp");
    if (QFileInfo::exists(logo)) {
        QImage picture;
        // Decoded strictly as BMP whatever the file's contents. Failure throws with the path in
        // the message.
        if (!picture.load(logo, "BMP"))
            throw std::runtime_error(
                QStringLiteral("Imagem inválida: %1").arg(logo).toStdString());
        SplashImage->setPixmap(QPixmap::fromImage(picture));
    }
    LblVersao->setText(QStringLiteral("Zoravel ") + QStringLiteral("   release ") +
                       QStringLiteral(" Vs. 5.0.12.23"));
}

} // namespace zj8
