#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;

namespace zj8 {

// The small dialog in which the operator types a network address and its title. Made once
// and kept: both boxes show the last values typed.
class TFrmAddUrl : public QDialog {
    Q_OBJECT
  public:
    explicit TFrmAddUrl(QWidget* parent = nullptr);

    // Shows the dialog modally; copies both texts into my_url and titulo however it closed.
    // True when it closed with OK.
    bool Execute();

    QLineEdit* url = nullptr;
    QLineEdit* EdTitulo = nullptr;
    QPushButton* BtAdd = nullptr;

    QString my_url;
    QString titulo;
};

} // namespace zj8
