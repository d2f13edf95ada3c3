#include "filelistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QMouseEvent>

namespace zj8 {

FileListBox::FileListBox(QWidget* parent) : QListView(parent), model_(new QFileSystemModel(this))
{
    model_->setFilter(QDir::Files | QDir::Hidden | QDir::System);
    model_->setReadOnly(true);
    setModel(model_);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    setUniformItemSizes(true);
}

bool FileListBox::setDirectory(const QString& folder)
{
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    const QString previous = directory_;
    directory_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    setRootIndex(model_->setRootPath(directory_));
    if (directory_ != previous)
        emit directoryChanged(directory_);
    return true;
}

QString FileListBox::fileName() const
{
    // The current index may linger after the selection is cleared; only a selected
    // file counts.
    const QModelIndexList selected = selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QString() : model_->filePath(selected.front());
}

void FileListBox::refresh()
{
    if (directory_.isEmpty())
        return;
    // The watcher misses nothing on a local disk, but a network folder may not report
    // changes: reading the root again picks them up.
    model_->setRootPath(QString());
    setRootIndex(model_->setRootPath(directory_));
}

void FileListBox::clearFileSelection()
{
    clearSelection();
    setCurrentIndex(QModelIndex());
}

void FileListBox::mousePressEvent(QMouseEvent* event)
{
    // A press beside the files leaves no file selected.
    if (!indexAt(event->position().toPoint()).isValid()) {
        clearFileSelection();
        return;
    }
    QListView::mousePressEvent(event);
}

void FileListBox::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit click();
}

void FileListBox::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    if (currentIndex() != before)
        emit click();
}

} // namespace zj8
