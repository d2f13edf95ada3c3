// The "Add URL" dialog.

#include "frmaddurl.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace zj8 {

TFrmAddUrl::TFrmAddUrl(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmAddUrl"));
    setWindowTitle(QStringLiteral("Add URL"));
    // A tool window with a title and a close button only.
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("URL"), this));
    url = new QLineEdit(this);
    url->setObjectName(QStringLiteral("url"));
    url->setMinimumWidth(420);
    layout->addWidget(url);
    layout->addWidget(new QLabel(QStringLiteral("Título"), this));
    EdTitulo = new QLineEdit(QStringLiteral("LIVE STREAMING"), this);
    EdTitulo->setObjectName(QStringLiteral("EdTitulo"));
    // Upper case as it is typed, the caret staying where it was.
    connect(EdTitulo, &QLineEdit::textEdited, this, [this](const QString& text) {
        const QString upper = text.toUpper();
        // Text that is already upper case is left alone. setText does not emit textEdited, so this
        // handler does not call itself.
        if (upper == text)
            return;
        const int caret = EdTitulo->cursorPosition();
        EdTitulo->setText(upper);
        // setText moves the caret to the end, so the position read before it is restored.
        EdTitulo->setCursorPosition(caret);
    });
    layout->addWidget(EdTitulo);
    BtAdd = new QPushButton(QStringLiteral("Add URL"), this);
    BtAdd->setObjectName(QStringLiteral("BtAdd"));
    // As the default button, Enter in either box accepts the dialog.
    BtAdd->setDefault(true);
    connect(BtAdd, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(BtAdd, 0, Qt::AlignRight);
    adjustSize();
}

bool TFrmAddUrl::Execute() {
    // Centred on the primary screen's free area each time it opens; without a screen it keeps its
    // last place.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    const bool ok = exec() == QDialog::Accepted;
    my_url = url->text();
    titulo = EdTitulo->text();
    return ok;
}

} // namespace zj8
