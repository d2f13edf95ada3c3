// Ingest and storage file lists: folder choice, probe on click, copy and delete.

#include "inventariopage.h"

#include "ftppage.h"
#include "mediaprobe.h"
#include "setup/stationstate.h"

#include "catalogue/settingsstore.h"
#include "formbuilders.h"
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
QStringList driveRoots() {
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        // Each mount root is listed once; invalid or unready volumes are passed over.
        if (volume.isValid() && volume.isReady() && !roots.contains(volume.rootPath()))
            roots << volume.rootPath();
    }
    // With no usable volume the combo still offers the file-system root, so the tree has something
    // to show.
    if (roots.isEmpty())
        roots << QDir::rootPath();
    // Sorted so the combo's order does not depend on the order the volumes are reported in.
    std::sort(roots.begin(), roots.end());
    return roots;
}

void removeQuietly(const QString& file) {
    // A file that is in use or already gone is passed over: the lists show the outcome.
    if (!file.isEmpty() && QFileInfo(file).isFile())
        QFile::remove(file);
}

} // namespace

// The page object is a child of the window, not of `page`, so it lives as long as the window;
// every control is placed at fixed coordinates.
InventarioPage::InventarioPage(const PanelContext& context, QWidget* page)
    : QObject(page->window()), ctx_(context) {
    label(page, QStringLiteral("Ingest:"), QRect(250, 4, 120, 18));
    FileListBoxIngest = new FileListBox(page);
    FileListBoxIngest->setObjectName(QStringLiteral("FileListBoxIngest"));
    FileListBoxIngest->setGeometry(250, 22, 330, 190);

    PCCopiaArquivo = new QTabWidget(page);
    PCCopiaArquivo->setObjectName(QStringLiteral("PCCopiaArquivo"));
    PCCopiaArquivo->setTabPosition(QTabWidget::West);
    PCCopiaArquivo->setGeometry(640, 4, 574, 240);
    TabStorage = zj8::page(PCCopiaArquivo, QStringLiteral("TabStorage"), QStringLiteral("Storage"));
    TabFtp = zj8::page(PCCopiaArquivo, QStringLiteral("TabFtp"), QStringLiteral("FTP"));

    LabelStorage =
        label(TabStorage, QString(), QRect(8, 4, 420, 18), QStringLiteral("LabelStorage"));
    FileListBoxStorage = new FileListBox(TabStorage);
    FileListBoxStorage->setObjectName(QStringLiteral("FileListBoxStorage"));
    FileListBoxStorage->setGeometry(8, 24, 330, 180);
    DriveComboBox1 = new QComboBox(page);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setGeometry(6, 4, 236, 24);
    DriveComboBox1->addItems(driveRoots());

    // The tree model lists folders only, hidden ones included, and cannot rename or delete them.
    auto* folders = new QFileSystemModel(page);
    folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    folders->setReadOnly(true);
    folders->setRootPath(QDir::rootPath());
    DirectoryListBox1 = new QTreeView(page);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setGeometry(6, 32, 236, 210);
    DirectoryListBox1->setModel(folders);
    DirectoryListBox1->setHeaderHidden(true);
    // Only the name column stays; the model's size, type and date columns are hidden.
    for (int column = 1; column < folders->columnCount(); ++column)
        DirectoryListBox1->hideColumn(column);
    DirectoryListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The tree starts at the drive first in the sorted combo.
    DirectoryListBox1->setRootIndex(folders->index(DriveComboBox1->currentText()));

    BtDeletarIngest = button(page, QStringLiteral("BtDeletarIngest"),
                             QStringLiteral("Deletar arquivo"), QRect(250, 216, 160, 26));
    BtLocalDefault = button(page, QStringLiteral("BtLocalDefault"),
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

    // The FTP page reads and refreshes the ingest list only through these callbacks, and its
    // status texts come out as this page's ftpStatus signal.
    FtpPageLinks links;
    links.ingestFile = [this] { return FileListBoxIngest->fileName(); };
    links.ingestFlagged = [this] { return ingestSelected(); };
    links.refreshIngestList = [this] { rereadIngestList(); };
    links.showStatus = [this](const QString& text) { emit ftpStatus(text); };
    ftpPage = new FtpPage(ctx_.state, ctx_.prompts, std::move(links), TabFtp);
    auto* ftpLayout = new QVBoxLayout(TabFtp);
    ftpLayout->setContentsMargins(0, 0, 0, 0);
    ftpLayout->addWidget(ftpPage);

    VrCopyFile = new FileCopy(this);
    VrCopyFile->setObjectName(QStringLiteral("VrCopyFile"));
    connect(VrCopyFile, &FileCopy::beforeOpen, this, &InventarioPage::VrCopyFileBeforeOpen);
    connect(VrCopyFile, &FileCopy::progress, this, &InventarioPage::VrCopyFileProgress);
    // Whatever the outcome, the lists are re-read and the bar reset before the buttons return; a
    // failed copy then shows the copier's error text.
    connect(VrCopyFile, &FileCopy::afterCopy, this, [this](bool ok) {
        VrCopyFileAfterCopy();
        // The copy buttons stay off while a copy runs, so no click starts another.
        BtCopyFromIngest->setEnabled(true);
        BtCopyFromStorage->setEnabled(true);
        if (!ok)
            ctx_.prompts.confirm(VrCopyFile->errorString(), Buttons::Ok, Icon::Error);
    });

    connect(FileListBoxIngest, &FileListBox::click, this, &InventarioPage::FileListBoxIngestClick);
    connect(FileListBoxStorage, &FileListBox::click, this,
            &InventarioPage::FileListBoxStorageClick);
    connect(BtDeletarIngest, &QPushButton::clicked, this, &InventarioPage::BtDeletarIngestClick);
    connect(BtDeletarArquivo, &QPushButton::clicked, this, &InventarioPage::BtDeletarArquivoClick);
    connect(BtCopyFromIngest, &QToolButton::clicked, this, &InventarioPage::BtCopyFromIngestClick);
    connect(BtCopyFromStorage, &QToolButton::clicked, this,
            &InventarioPage::BtCopyFromStorageClick);
    connect(BtLocalDefault, &QPushButton::clicked, this, &InventarioPage::BtLocalDefaultClick);
    connect(DriveComboBox1, &QComboBox::activated, this, &InventarioPage::DriveComboBox1Change);
    // Only the operator's choice of a folder moves the list; the tree follows the list
    // silently (showFolderInTree).
    connect(DirectoryListBox1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // treeFollowsList_ is set while showFolderInTree moves the tree; without this
                // check the moved tree would set the list's folder again and loop back through
                // directoryChanged.
                if (treeFollowsList_ || !current.isValid())
                    return;
                const auto* model = static_cast<QFileSystemModel*>(DirectoryListBox1->model());
                // A folder the list refuses leaves the default-folder button caption as it is.
                if (!FileListBoxIngest->setDirectory(model->filePath(current)))
                    return;
                DirectoryListBox1Change();
            });
    connect(FileListBoxIngest, &FileListBox::directoryChanged, this,
            &InventarioPage::showFolderInTree);
}

InventarioPage::~InventarioPage() = default;

void InventarioPage::showFolders(const QString& ingestDir, const QString& storageDir) {
    // A folder that is empty or missing leaves its list where it was; the label shows the storage
    // path even then.
    const auto exists = [](const QString& path) {
        return !path.isEmpty() && QFileInfo(path).isDir();
    };
    if (exists(ingestDir))
        FileListBoxIngest->setDirectory(ingestDir);
    if (exists(storageDir))
        FileListBoxStorage->setDirectory(storageDir);
    // For example "D:/storage/" is shown as "D:/storage"; a bare root "/" becomes an empty label.
    QString label = storageDir;
    if (label.endsWith(QLatin1Char('/')))
        label.chop(1);
    LabelStorage->setText(label);
}

QString InventarioPage::ingestFileName() const {
    return FileListBoxIngest->fileName();
}

QString InventarioPage::ingestFolder() const {
    return FileListBoxIngest->directory();
}

bool InventarioPage::ingestSelected() const {
    // Tag 1 marks the list holding the last file clicked; each valid click sets its own list to 1
    // and the other to 0.
    return FileListBoxIngest->tag() == 1;
}

void InventarioPage::refreshIngestList() {
    FileListBoxIngest->setDirectory(FileListBoxIngest->directory());
}

void InventarioPage::rereadIngestList() {
    FileListBoxIngest->refresh();
}

void InventarioPage::showFolderInTree(const QString& folder) {
    // The drive is the root of the volume holding the folder; a root not in the combo leaves the
    // combo on its current drive, and the tree's root follows that drive.
    const QString drive = QStorageInfo(folder).rootPath();
    const int driveRow = DriveComboBox1->findText(drive);
    if (driveRow >= 0 && driveRow != DriveComboBox1->currentIndex()) {
        // Blocked so that moving the combo to the folder's drive raises no change signal of its
        // own.
        const QSignalBlocker quiet(DriveComboBox1);
        DriveComboBox1->setCurrentIndex(driveRow);
    }
    auto* model = static_cast<QFileSystemModel*>(DirectoryListBox1->model());
    DirectoryListBox1->setRootIndex(model->index(DriveComboBox1->currentText()));
    const QModelIndex index = model->index(folder);
    // Raised around setCurrentIndex so the currentChanged handler ignores a move that came from
    // the list.
    treeFollowsList_ = true;
    DirectoryListBox1->setCurrentIndex(index);
    treeFollowsList_ = false;
    DirectoryListBox1->scrollTo(index);
}

void InventarioPage::DriveComboBox1Change() {
    const QString drive = DriveComboBox1->currentText();
    auto* model = static_cast<QFileSystemModel*>(DirectoryListBox1->model());
    const QModelIndex root = model->index(drive);
    DirectoryListBox1->setRootIndex(root);
    // As a change of folder in the tree: the list shows the drive's root.
    if (FileListBoxIngest->setDirectory(drive))
        DirectoryListBox1Change();
}

void InventarioPage::DirectoryListBox1Change() {
    // Only a folder other than the configured ingest folder changes the caption; returning to it
    // through the tree leaves "remoto" until BtLocalDefault is clicked.
    if (FileListBoxIngest->directory() != ctx_.state.g_IngestDir)
        BtLocalDefault->setText(QStringLiteral("Local Ingest remoto"));
}

void InventarioPage::BtLocalDefaultClick() {
    BtLocalDefault->setText(QStringLiteral("Local Ingest Default"));
    FileListBoxIngest->setDirectory(ctx_.state.g_IngestDir);
}

void InventarioPage::FileListBoxIngestClick() {
    const QString file = FileListBoxIngest->fileName();
    // A click on nothing or on a folder entry clears the current file and the ingest mark, and the
    // FTP page is told no file is chosen.
    if (file.isEmpty() || !QFileInfo(file).isFile()) {
        ftpPage->ingestSelectionChanged(false);
        ctx_.state.g_CurrentFile.clear();
        FileListBoxIngest->setTag(0);
        return;
    }
    emit ingestFileChosen();
    ftpPage->ingestSelectionChanged(true); // enables "Deletar" for this file
    FileListBoxIngest->setTag(1);
    FileListBoxStorage->setTag(0);
    // The chosen file becomes the station's current file before the probe runs, so it is set even
    // when the probe fails.
    ctx_.state.g_CurrentFile = file;
    emit statusText(probeForStatus(file));
}

void InventarioPage::FileListBoxStorageClick() {
    FileListBoxIngest->setTag(0);
    FileListBoxStorage->setTag(1);
    // A storage click does not touch g_CurrentFile or the FTP page; it only moves the delete mark
    // and shows the probe.
    emit statusText(probeForStatus(FileListBoxStorage->fileName()));
}

QString InventarioPage::probeForStatus(const QString& file) {
    if (file.isEmpty())
        return QString();
    try {
        // A failing probe is reported through the context and gives an empty status text.
        return ctx_.probe.verificaIngest(file);
    } catch (const std::exception& failure) {
        ctx_.reportFailure(failure);
        return QString();
    }
}

void InventarioPage::BtDeletarIngestClick() {
    deleteChosenFile(FileListBoxIngest);
}

void InventarioPage::BtDeletarArquivoClick() {
    deleteChosenFile(FileListBoxStorage);
}

// The file goes only when it was the last one clicked in `list`; both lists forget their
// choice and re-read their folders either way.
void InventarioPage::deleteChosenFile(FileListBox* list) {
    // A list not marked 1 deletes nothing, so pressing one list's delete after a click in the
    // other only refreshes both.
    if (list->tag() == 1)
        removeQuietly(list->fileName());
    for (FileListBox* each : {FileListBoxIngest, FileListBoxStorage}) {
        each->clearFileSelection();
        each->refresh();
        each->setTag(0);
    }
}

void InventarioPage::BtCopyFromIngestClick() {
    copyFile(FileListBoxIngest, FileListBoxStorage);
}

void InventarioPage::BtCopyFromStorageClick() {
    copyFile(FileListBoxStorage, FileListBoxIngest);
}

void InventarioPage::copyFile(FileListBox* from, FileListBox* to) {
    const QString source = from->fileName();
    const QString folder = to->directory();
    // With no destination folder the lists and bar are reset as after a copy, and the operator is
    // told.
    if (folder.isEmpty()) {
        VrCopyFileAfterCopy();
        ctx_.prompts.confirm(QStringLiteral("Não há pasta de destino para a cópia."), Buttons::Ok,
                             Icon::Error);
        return;
    }
    // The target keeps the source's name in the other list's folder: "/ingest/a.mxf" to folder
    // "/storage" gives "/storage/a.mxf".
    const QString target = QDir(folder).filePath(QFileInfo(source).fileName());
    // The bytes move on the copy's own thread; its progress and end come back as events.
    if (VrCopyFile->start(source, target)) {
        // Only a copy that started turns the buttons off; afterCopy turns them back on.
        BtCopyFromIngest->setEnabled(false);
        BtCopyFromStorage->setEnabled(false);
    }
}

void InventarioPage::VrCopyFileBeforeOpen(qint64 sourceSize) {
    // The source's own size, not the last probe's size text: that may be stale, empty
    // or beyond the bar's int range.
    const ProgressScale scale = progressScaleFor(sourceSize);
    // Each progress value is shifted right by this amount, keeping it within the bar's range.
    copyShift_ = scale.shift;
    // At least 1, since a 0-to-0 range turns the bar into a busy indicator.
    ProgressCopy->setRange(0, std::max(scale.maximum, 1));
}

void InventarioPage::VrCopyFileProgress(qint64 copiedBytes) {
    // For example, with a shift of 10, 5,242,880 copied bytes show as 5120.
    ProgressCopy->setValue(static_cast<int>(copiedBytes >> copyShift_));
}

// Both selections are dropped and both lists re-read, so a copied file appears in its target list;
// the bar goes back to empty.
void InventarioPage::VrCopyFileAfterCopy() {
    FileListBoxIngest->clearFileSelection();
    FileListBoxStorage->clearFileSelection();
    FileListBoxStorage->refresh();
    FileListBoxIngest->refresh();
    ProgressCopy->setValue(0);
}

} // namespace zj8
