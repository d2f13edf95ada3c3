#include "filelistbox.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>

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
    directory_ = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    setRootIndex(model_->setRootPath(directory_));
    return true;
}

QString FileListBox::fileName() const
{
    const QModelIndex index = currentIndex();
    return index.isValid() ? model_->filePath(index) : QString();
}

} // namespace zj8
