#pragma once

#include <QListView>

class QFileSystemModel;

namespace zj8 {

// The files (no folders) of one folder, with their icons. The model follows the disk
// on its own (file-system watcher), so new and removed files show shortly after.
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
    // Reads the folder again.
    void refresh();
    void clearFileSelection();

    // A flag the owning window keeps with the list.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

signals:
    // The operator clicked the list (a file or an empty part) or moved the selection
    // with the keyboard.
    void click();
    // Another folder is shown.
    void directoryChanged(const QString& folder);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFileSystemModel* model_;
    QString directory_;
    int tag_ = 0;
};

} // namespace zj8
