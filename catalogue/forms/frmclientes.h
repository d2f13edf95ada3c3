#pragma once

#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

namespace zj8 {

class DataEdit;
class DataGrid;
class DataNavigator;
class Prompts;
class TDM;

// "Cadastro de clientes": keeps the catalogue's clients on `dm.sql_clientes`, marks the
// station's default client and, in choice mode, writes the highlighted client into the
// clip being edited in `dm.Sql_Clips`.
//
// Create it on the heap and show it modally; it deletes itself once closed, so a
// QPointer kept by the opener is cleared and the next opening makes a new dialog.
//   auto* dialog = new TFrmClientes(dm, prompts, mainWindow);
//   dialog->setTag(TFrmClientes::kChoice); // only for the clip editor's "Cliente"
//   dialog->exec();
class TFrmClientes : public QDialog {
    Q_OBJECT

  public:
    static constexpr int kMaintenance = 0;
    static constexpr int kChoice = 1;

    TFrmClientes(TDM& dm, Prompts& prompts, QWidget* parent = nullptr);

    // The mode: kMaintenance (as created) or kChoice.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    void DBNavigator1Click();
    void DBEdit1Change();
    void Chk_ClienteClick();
    void BitBtn1Click();
    void BitBtn2Click();
    void FormClose();

  private:
    TDM& dm_;
    Prompts& prompts_;
    int tag_ = kMaintenance;

    DataNavigator* DBNavigator1;
    QLabel* Label1;
    DataEdit* DBEdit1;
    QCheckBox* Chk_Cliente;
    DataGrid* DBGrid1;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
};

} // namespace zj8
