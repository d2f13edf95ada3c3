#pragma once

#include "panelcontext.h"

#include <QObject>

class QColor;
class QLineEdit;
class QPushButton;
class QTabBar;
class QWidget;

namespace zj8 {

class DataGrid;
class FileExistsCache;

// The clip search and grid on "Cadastro Ingest": the search box with "OK" and "Todos", the
// media-type tabs and the grid of the search list. A click chooses the clip; a double
// click plays it.
class SearchGrid final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `page`.
    SearchGrid(const PanelContext& context, QWidget* page);

    // The grid's columns spread over its width, none narrower than 30 pixels.
    void ajustaGrid();

    void montaFiltro();
    void EdpesquisaChange();
    void EdpesquisaClick();
    void SpeedButton3Click();
    void SpeedButton4Click();
    void TabTiposClick();
    void DBGrid1CellClick();
    void DBGrid1DblClick();
    void DBGrid1DrawColumnCell(int recNo, bool selected, QColor& text, QColor& background);

  signals:
    // The chosen clip is to be played with its own cue marks.
    void playRequested();
    // A text for the window's status bar.
    void statusText(const QString& text);

  private:
    PanelContext ctx_;
    // The colour rule's answers: painting never waits on the storage.
    FileExistsCache* files_ = nullptr;

    DataGrid* DBGrid1 = nullptr;
    QLineEdit* Edpesquisa = nullptr;
    QPushButton* SpeedButton3 = nullptr; // "OK": text search
    QPushButton* SpeedButton4 = nullptr; // "Todos"
    QTabBar* TabTipos = nullptr;
};

} // namespace zj8
