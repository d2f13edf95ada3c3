#pragma once

#include "ui/prompts.h"

#include <QImage>
#include <QWidget>

class QLabel;

namespace zj8 {

// The station's picture, drawn at the size given (used when there is no "logo.bmp").
QImage builtInSplashPicture(const QSize& size);

// Start-up window with the station's picture and version line, closed once the main
// window shows.
class TFrmSplash : public QWidget {
    Q_OBJECT
public:
    // `programDir` ends with a separator. A "logo.bmp" there that cannot be read is
    // reported through `prompts`; the splash then keeps its picture and design text.
    TFrmSplash(const QString& programDir, Prompts& prompts, QWidget* parent = nullptr);

    QLabel* SplashImage;
    QWidget* Panel1;
    QLabel* LblVersao;

private:
    void FormCreate();

    QString programDir_;
};

} // namespace zj8
