#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace zj8 {

class ColourSquare;
class DataEdit;
class DataGrid;
class DataNavigator;
class Field;
class Prompts;
class TDM;

// The station's folders that the media types dialog uses, as the main window holds them.
struct StationFolders {
    QString g_ExeDir;     // program folder, with its trailing separator
    QString g_StorageDir; // storage folder
};

// "Cadastro de tipos - modalidades": keeps the media types of `dm.sql_tipos` with their
// folders and the colours in which the grids draw their codes, marks the default type and
// can replace every type by the six standard ones.
//
// Create it on the heap and show it modally; it deletes itself once closed, so a
// QPointer kept by the opener is cleared and the next opening makes a new dialog.
//   auto* dialog = new TFrmTipo(dm, prompts, {state.g_ExeDir, state.g_StorageDir}, mainWindow);
//   dialog->exec();
class TFrmTipo : public QDialog {
    Q_OBJECT

  public:
    TFrmTipo(TDM& dm, Prompts& prompts, StationFolders folders, QWidget* parent = nullptr);

    void DBEdit1Change();
    void Chk_TipoClick();
    void SpeedButton7Click();
    void SpeedButton6Click();
    void SpeedButton1Click();
    void ButtonColorClick();
    void ButtonBackgroundClick();
    void FormClose();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    // The folder a new type starts with.
    QString defaultFolder() const;
    void chooseColour(ColourSquare& square);
    void storeColours(const ColourSquare& chosen);

    TDM& dm_;
    Prompts& prompts_;
    StationFolders folders_;

    DataNavigator* DBNavigator1;
    QToolButton* SpeedButton7;
    QLabel* LbL_Padrao;
    DataEdit* DBEdit1;
    QCheckBox* Chk_Tipo;
    QToolButton* SpeedButton6;
    QLabel* Label21;
    DataEdit* DBEdit2;
    QToolButton* SpeedButton1;
    QPushButton* ButtonBackground;
    ColourSquare* ShapeBackground;
    QPushButton* ButtonColor;
    ColourSquare* ShapeColor;
    DataGrid* DBGrid1;
};

} // namespace zj8
