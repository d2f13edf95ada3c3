#pragma once

#include "panelcontext.h"

#include <QObject>

class QCheckBox;
class QGroupBox;
class QPushButton;
class QWidget;

namespace zj8 {

class DataEdit;
class DataLookup;
class DataMemo;
class DataNavigator;

// The clip editor on "Cadastro Ingest": data-aware controls on the clip being edited, its
// navigator, "Salvar", the file and client choices, the removal of clips whose file is gone,
// and the "Interrogar" switch of the catalogue's deletions.
class ClipEditor final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `page`.
    ClipEditor(const PanelContext& context, QWidget* page);

    // The catalogue's rules and the other concerns switch "Salvar".
    void setSaveButtonEnabled(bool enabled);
    // The settings load sets the switch; its handler runs when its state changes.
    void setInterrogar(bool on);

    void btarquivoClick();
    void btsalvarClick();
    void BtDeletarAusentesClick();
    void btclienteClick();
    void ChKInterrogarClick();

  signals:
    // A text for the window's status bar.
    void statusText(const QString& text);

  private:
    PanelContext ctx_;
    QWidget* page_;

    QGroupBox* GBClipEditor = nullptr;
    QCheckBox* ChKInterrogar = nullptr;
    DataEdit* DBEdit1 = nullptr;
    DataLookup* DBLookupTIPO = nullptr;
    DataEdit* DBEdit6 = nullptr;
    DataLookup* DBLookupCliente = nullptr;
    QPushButton* btcliente = nullptr;
    DataEdit* DBEditArquivo = nullptr;
    QPushButton* btarquivo = nullptr;
    DataMemo* DBMemo1 = nullptr;
    DataNavigator* DBNavigator4 = nullptr;
    QPushButton* btsalvar = nullptr;
    QPushButton* BtDeletarAusentes = nullptr;
};

} // namespace zj8
