#pragma once

#include <QListView>

class QFileSystemModel;

namespace zj8 {

// The files (no folders) of one folder, with their icons.
class FileListBox : public QListView {
    Q_OBJECT
public:
    explicit FileListBox(QWidget* parent = nullptr);

    // The folder shown; empty until one is set.
    QString directory() const { return directory_; }
    // Shows `folder`; a folder that does not exist leaves the list as it was.
    bool setDirectory(const QString& folder);
    // Full path of the selected file, empty when none.
    QString fileName() const;
    QFileSystemModel* fileModel() const { return model_; }

private:
    QFileSystemModel* model_;
    QString directory_;
};

} // namespace zj8
