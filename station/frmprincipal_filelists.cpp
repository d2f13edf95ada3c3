// Ingest and storage file lists: folder choice, probe on click, copy and delete.

#include "frmprincipal.h"

#include "catalogue/settingsstore.h"
#include "formbuilders.h"
#include "ftppage.h"
#include "ui/filecopy.h"
#include "ui/filelistbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStorageInfo>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace zj8 {

namespace {

// The "drives" of this machine: the roots of its mounted file systems.
QStringList driveRoots()
{
    // Collects the root path of each valid, ready mounted volume, skipping a root already taken,
    // so two mounts that report the same root give one entry.
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    }
    // When no volume qualifies, the combo still gets the file system root, so the tree is never
    // rooted at an empty drive name.
    if (roots.isEmpty())
        roots << QDir::rootPath();
    // Plain string order keeps the combo stable between runs, e.g. "C:/" before "D:/", or "/"
    // before "/media/usb".
    std::sort(roots.begin(), roots.end());
    return roots;
}

// An empty name or anything that is not a regular file, such as a folder, is skipped. The result
// of QFile::remove is ignored.
void removeQuietly(const QString& file)
{
    // A file that is in use or already gone is passed over: the lists show the outcome.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        QFile::remove(file);
}

} // namespace

void TFrmPrincipal::createFileListControls()
{
    // Filled once here, so a volume mounted later does not appear in the combo.
    DriveComboBox1 = new QComboBox(TabInventario);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setGeometry(6, 4, 236, 24);
    DriveComboBox1->addItems(driveRoots());

    // The model lists folders only, hidden ones included but not "." and "..". Read-only keeps the
    // tree from renaming or moving anything.
    auto* folders = new QFileSystemModel(this);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    folders->setReadOnly(true);
    // Watching from the file system root lets index() resolve a folder on any drive, not only on
    // the one shown.
    folders->setRootPath(QDir::rootPath());
    DirectoryListBox1 = new QTreeView(TabInventario);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setGeometry(6, 32, 236, 210);
    DirectoryListBox1->setModel(folders);
    DirectoryListBox1->setHeaderHidden(true);
    // QFileSystemModel also has size, type and date columns; hiding them leaves a plain tree of
    // names.
    for (int column = 1; column < folders->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);
    DirectoryListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The combo starts at row 0, so the tree opens at the first root in sorted order.
    DirectoryListBox1->setRootIndex(folders->index(DriveComboBox1->currentText()));

    BtDeletarIngest = button(TabInventario, QStringLiteral("BtDeletarIngest"),
                             QStringLiteral("Deletar arquivo"), QRect(250, 216, 160, 26));
    BtLocalDefault = button(TabInventario, QStringLiteral("BtLocalDefault"),
                            QStringLiteral("Local Ingest default"), QRect(420, 216, 160, 26));

    BtCopyFromIngest = pictureButton(TabStorage, QStringLiteral("BtCopyFromIngest"),
                                     QStyle::SP_ArrowLeft, QRect(350, 40, 48, 40));
    BtCopyFromStorage = pictureButton(TabStorage, QStringLiteral("BtCopyFromStorage"),
                                      QStyle::SP_ArrowRight, QRect(350, 90, 48, 40));
    BtDeletarArquivo = button(TabStorage, QStringLiteral("BtDeletarArquivo"),
                              QStringLiteral("Deletar arquivo"), QRect(350, 170, 150, 26));
    ProgressCopy = new QProgressBar(TabStorage);
    ProgressCopy->setObjectName(QStringLiteral("ProgressCopy"));
    ProgressCopy->setGeometry(8, 212, 520, 16);
    ProgressCopy->setTextVisible(false);
    ProgressCopy->setRange(0, 100);
    ProgressCopy->setValue(0);

    // FtpPage reaches the ingest list only through these callbacks: the chosen file, whether that
    // list holds the selection (tag 1), a refresh, and the play status label.
    FtpPageLinks links;
    links.ingestFile = [this] { return FileListBoxIngest->fileName(); };
    links.ingestFlagged = [this] { return FileListBoxIngest->tag() == 1; };
    links.refreshIngestList = [this] { FileListBoxIngest->refresh(); };
    links.showStatus = [this](const QString& text) { LblStatusPlay->setText(text); };
    ftpPage = new FtpPage(state_, *prompts_, std::move(links), TabFtp);
    auto* ftpLayout = new QVBoxLayout(TabFtp);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    ftpLayout->addWidget(ftpPage);
    // Looked up by object name inside the page; findChild gives null if the page has no such
    // button.
    BtDeletar = ftpPage->findChild<QPushButton*>(QStringLiteral("BtDeletar"));

    VrCopyFile = new FileCopy(this);
    VrCopyFile->setObjectName(QStringLiteral("VrCopyFile"));
    connect(VrCopyFile, &FileCopy::beforeOpen, this, &TFrmPrincipal::VrCopyFileBeforeOpen);
    connect(VrCopyFile, &FileCopy::progress, this, &TFrmPrincipal::VrCopyFileProgress);
    // The lists are refreshed and the bar reset before the buttons come back and before any error
    // box, so the operator sees the outcome behind the message.
    connect(VrCopyFile, &FileCopy::afterCopy, this, [this](bool ok) {
        VrCopyFileAfterCopy();
        // The copy buttons stay off while a copy runs, so no click starts another.
        BtCopyFromIngest->setEnabled(true);
        BtCopyFromStorage->setEnabled(true);
        if (!ok)
            prompts_->confirm(VrCopyFile->errorString(), Buttons::Ok, Icon::Error);
    });

    // Both file lists must already exist when this runs, or these connects have no sender.
    connect(FileListBoxIngest, &FileListBox::click, this, &TFrmPrincipal::FileListBoxIngestClick);
    connect(FileListBoxStorage, &FileListBox::click, this,
            &TFrmPrincipal::FileListBoxStorageClick);
    connect(BtDeletarIngest, &QPushButton::clicked, this, &TFrmPrincipal::BtDeletarIngestClick);
    connect(BtDeletarArquivo, &QPushButton::clicked, this, &TFrmPrincipal::BtDeletarArquivoClick);
    connect(BtCopyFromIngest, &QToolButton::clicked, this, &TFrmPrincipal::BtCopyFromIngestClick);
    connect(BtCopyFromStorage, &QToolButton::clicked, this,
            &TFrmPrincipal::BtCopyFromStorageClick);
    connect(BtLocalDefault, &QPushButton::clicked, this, &TFrmPrincipal::BtLocalDefaultClick);
    // activated fires only on the operator's choice, never on setCurrentIndex, so showFolderInTree
    // moving the combo does not run DriveComboBox1Change.
    connect(DriveComboBox1, &QComboBox::activated, this, &TFrmPrincipal::DriveComboBox1Change);
    // Only the operator's choice of a folder moves the list; the tree follows the list
    // silently (showFolderInTree).
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // Set only while showFolderInTree moves the current row. Pushing that folder back
                // into the list would start another directoryChanged round.
                if (treeFollowsList_ || !current.isValid())
                    return;
                const auto* model = static_cast<QFileSystemModel*>(DirectoryListBox1->model());
                // If the list refuses the folder, the Local Ingest button keeps its text.
                if (!FileListBoxIngest->setDirectory(model->filePath(current)))
                    return;
                DirectoryListBox1Change();
            });
    // Every change of the list's folder, including BtLocalDefaultClick and drive changes, moves
    // the tree to match.
    connect(FileListBoxIngest, &FileListBox::directoryChanged, this,
            &TFrmPrincipal::showFolderInTree);
}

void TFrmPrincipal::showFolderInTree(const QString& folder)
{
    // For "D:/ingest/hoje" the volume root is "D:/", and that combo row is chosen. If the root is
    // not in the combo, findText gives -1 and the combo and tree root stay on the current drive.
    const QString drive = QStorageInfo(folder).rootPath();
    const int driveRow = DriveComboBox1->findText(drive);
    if (driveRow >= 0 && driveRow != DriveComboBox1->currentIndex()) {
        // Blocked so other listeners of the combo do not react to this silent switch.
        const QSignalBlocker quiet(DriveComboBox1);
        DriveComboBox1->setCurrentIndex(driveRow);
    }
    auto* model = static_cast<QFileSystemModel*>(DirectoryListBox1->model());
    // The root is set again even when the drive did not change, so it always matches the combo.
    DirectoryListBox1->setRootIndex(model->index(DriveComboBox1->currentText()));
    const QModelIndex index = model->index(folder);
    // The flag covers only this call, the one that emits currentChanged, so the tree handler
    // returns at once.
    treeFollowsList_ = true;
    DirectoryListBox1->setCurrentIndex(index);
    treeFollowsList_ = false;
    DirectoryListBox1->scrollTo(index);
}

void TFrmPrincipal::DriveComboBox1Change()
{
    // Acts as if the drive's root were chosen as a folder: the tree and the list both move there.
    const QString drive = DriveComboBox1->currentText();
    auto* model = static_cast<QFileSystemModel*>(DirectoryListBox1->model());
    const QModelIndex root = model->index(drive);
    DirectoryListBox1->setRootIndex(root);
    // As a change of folder in the tree: the list shows the drive's root.
    if (FileListBoxIngest->setDirectory(drive))
        DirectoryListBox1Change();
}

void TFrmPrincipal::DirectoryListBox1Change()
{
    // Exact string comparison: any difference from the configured ingest folder, even a trailing
    // slash, marks it "remoto". Only BtLocalDefaultClick sets the text back.
    if (FileListBoxIngest->directory() != state_.g_IngestDir)
        BtLocalDefault->setText(QStringLiteral("Local Ingest remoto"));
}

void TFrmPrincipal::BtLocalDefaultClick()
{
    // The text is set before the list moves and whether or not it accepts the folder. Any tree
    // update that follows runs under treeFollowsList_, so DirectoryListBox1Change does not mark it
    // remote again.
    BtLocalDefault->setText(QStringLiteral("Local Ingest Default"));
    FileListBoxIngest->setDirectory(state_.g_IngestDir);
}

void TFrmPrincipal::FileListBoxIngestClick()
{
    const QString file = FileListBoxIngest->fileName();
    // A click on nothing, on a folder or on a file that is gone clears the chosen file and the FTP
    // page's choice. The storage list's tag is left as it was.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ftpPage->ingestSelectionChanged(false);
        state_.g_CurrentFile.clear();
        FileListBoxIngest->setTag(0);
        return;
    }
    // With BtPlay's tag at 1, BtStopClick skips its refresh of the ingest list.
    setTagOf(BtPlay, 1);
    ftpPage->ingestSelectionChanged(true); // enables "Deletar" for this file
    // Exactly one list carries tag 1, and the delete buttons and the FTP page act only on that
    // list's file.
    FileListBoxIngest->setTag(1);
    FileListBoxStorage->setTag(0);
    state_.g_CurrentFile = file;
    // The probe's text replaces the status message; a failed probe leaves it empty.
    StatusBar->showMessage(probeForStatus(file));
}

void TFrmPrincipal::FileListBoxStorageClick()
{
    // The tags move even if the click hit no file. g_CurrentFile and the FTP page are left
    // untouched.
    FileListBoxIngest->setTag(0);
    FileListBoxStorage->setTag(1);
    StatusBar->showMessage(probeForStatus(FileListBoxStorage->fileName()));
}

QString TFrmPrincipal::probeForStatus(const QString& file)
{
    // An empty name is never probed.
    if (file.isEmpty())
        return QString();
    try {
        // verificaIngest's failure is reported here and ends as an empty status, so no click
        // handler sees the exception.
        return verificaIngest(file);
    } catch (const std::exception& failure) {
        reportFailure(failure);
        return QString();
    }
}

void TFrmPrincipal::BtDeletarIngestClick()
{
    // A file is deleted only if a click on this list chose it last. Either way, both lists lose
    // their choice afterwards, so another delete needs a fresh click.
    if (FileListBoxIngest->tag() == 1)
        removeQuietly(FileListBoxIngest->fileName());
    for (FileListBox* list : {FileListBoxIngest, FileListBoxStorage}) {
        list->clearFileSelection();
        list->refresh();
        list->setTag(0);
    }
}

void TFrmPrincipal::BtDeletarArquivoClick()
{
    // Same as BtDeletarIngestClick, for the storage list's file.
    if (FileListBoxStorage->tag() == 1)
        removeQuietly(FileListBoxStorage->fileName());
    for (FileListBox* list : {FileListBoxIngest, FileListBoxStorage}) {
        list->clearFileSelection();
        list->refresh();
        list->setTag(0);
    }
}

void TFrmPrincipal::BtCopyFromIngestClick()
{
    copyFile(FileListBoxIngest, FileListBoxStorage);
}

void TFrmPrincipal::BtCopyFromStorageClick()
{
    copyFile(FileListBoxStorage, FileListBoxIngest);
}

void TFrmPrincipal::copyFile(FileListBox* from, FileListBox* to)
{
    // The target keeps the source's file name in the other list's folder: "E:/ingest/clip.mxf"
    // into "F:/acervo" becomes "F:/acervo/clip.mxf".
    const QString source = from->fileName();
    const QString folder = to->directory();
    // With no destination folder, the lists are reset as after a copy, and nothing is started.
    if (folder.isEmpty()) {
        VrCopyFileAfterCopy();
        prompts_->confirm(QStringLiteral("Não há pasta de destino para a cópia."), Buttons::Ok,
                          Icon::Error);
        return;
    }
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    // The bytes move on the copy's own thread; its progress and end come back as events.
    if (VrCopyFile->start(source, target)) {
        BtCopyFromIngest->setEnabled(false);
        BtCopyFromStorage->setEnabled(false);
    }
}

// The bar shows bytes shifted right by scale.shift. With a shift of 10, 5,000,000 copied bytes
// show as 4882.
void TFrmPrincipal::VrCopyFileBeforeOpen(qint64 sourceSize)
{
    // The source's own size, not the last probe's size text: that may be stale, empty
    // or beyond the bar's int range.
    const ProgressScale scale = progressScaleFor(sourceSize);
    copyShift_ = scale.shift;
    // A maximum of at least 1 keeps the range from collapsing to 0..0 for an empty file.
    ProgressCopy->setRange(0, std::max(scale.maximum, 1));
}

void TFrmPrincipal::VrCopyFileProgress(qint64 copiedBytes)
{
    // Uses the shift set by the last beforeOpen, so that event must come before any progress.
    ProgressCopy->setValue(static_cast<int>(copiedBytes >> copyShift_));
}

void TFrmPrincipal::VrCopyFileAfterCopy()
{
    // Runs after each copy ends and when a copy is refused, so both lists show the files as they
    // now are.
    FileListBoxIngest->clearFileSelection();
    FileListBoxStorage->clearFileSelection();
    FileListBoxStorage->refresh();
    FileListBoxIngest->refresh();
    ProgressCopy->setValue(0);
}

void TFrmPrincipal::ChKInterrogarClick()
{
    // Saved on every click, as the text "1" or "0".
    leGravaRegistro(QStringLiteral("gravar"), QStringLiteral("interrogar"),
                    ChKInterrogar->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

} // namespace zj8
