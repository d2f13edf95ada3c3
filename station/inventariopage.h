#pragma once

#include "panelcontext.h"

#include <QObject>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolButton;
class QTreeView;
class QWidget;

namespace zj8 {

class FileCopy;
class FileListBox;
class FtpPage;

// The "Inventário" page: the folder tree and the ingest file list on the left; on the right
// the "Storage" page (storage list, copy both ways, delete) and the "FTP" page.
class InventarioPage final : public QObject {
    Q_OBJECT
  public:
    // Builds its controls at their design places on `page`.
    InventarioPage(const PanelContext& context, QWidget* page);
    ~InventarioPage() override;

    // The settings load: each list shows its folder when that folder exists; the storage
    // label shows the storage folder without a trailing separator.
    void showFolders(const QString& ingestDir, const QString& storageDir);

    // What other concerns read of, or ask of, the ingest list.
    QString ingestFileName() const;
    QString ingestFolder() const;
    // True while the ingest list holds the selection that a delete acts on.
    bool ingestSelected() const;
    // The list shown again from its folder; "reread" also reads a network folder anew.
    void refreshIngestList();
    void rereadIngestList();

    FtpPage& ftp() { return *ftpPage; }

    void FileListBoxIngestClick();
    void FileListBoxStorageClick();
    void BtDeletarIngestClick();
    void BtDeletarArquivoClick();
    void BtCopyFromIngestClick();
    void BtCopyFromStorageClick();
    void VrCopyFileBeforeOpen(qint64 sourceSize);
    void VrCopyFileProgress(qint64 copiedBytes);
    void VrCopyFileAfterCopy();
    void DriveComboBox1Change();
    void DirectoryListBox1Change();
    void BtLocalDefaultClick();

  signals:
    // A file of the ingest list was chosen.
    void ingestFileChosen();
    // A status text of the FTP client, for the player's status label.
    void ftpStatus(const QString& text);
    // A text for the window's status bar.
    void statusText(const QString& text);

  private:
    void copyFile(FileListBox* from, FileListBox* to);
    void deleteChosenFile(FileListBox* list);
    void showFolderInTree(const QString& folder);
    QString probeForStatus(const QString& file);

    PanelContext ctx_;
    int copyShift_ = 0;            // bytes per progress step, as a shift: the bar counts in int
    bool treeFollowsList_ = false; // the folder tree is being moved to the list's folder

    FileListBox* FileListBoxIngest = nullptr;
    QTabWidget* PCCopiaArquivo = nullptr;
    QWidget* TabStorage = nullptr;
    QWidget* TabFtp = nullptr;
    FileListBox* FileListBoxStorage = nullptr;
    QLabel* LabelStorage = nullptr;
    QComboBox* DriveComboBox1 = nullptr;
    QTreeView* DirectoryListBox1 = nullptr;
    QPushButton* BtDeletarIngest = nullptr;
    QPushButton* BtLocalDefault = nullptr;
    QToolButton* BtCopyFromIngest = nullptr;
    QToolButton* BtCopyFromStorage = nullptr;
    QPushButton* BtDeletarArquivo = nullptr;
    QProgressBar* ProgressCopy = nullptr;
    FileCopy* VrCopyFile = nullptr;
    FtpPage* ftpPage = nullptr; // the "FTP" page
};

} // namespace zj8
