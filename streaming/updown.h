#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace zj8 {

// Two arrow buttons that step a whole number kept in an edit beside them. A step starts
// from the number the edit shows, so digits typed into it are stepped from; the arrow
// keys in the edit step too. Setting the position writes it into the edit when it changes.
class UpDown : public QWidget {
    Q_OBJECT
  public:
    explicit UpDown(QWidget* parent = nullptr);

    void setAssociate(QLineEdit* edit);
    void setRange(int min, int max);
    void setIncrement(int step) { increment_ = step; }

    int min() const { return min_; }
    int max() const { return max_; }
    int increment() const { return increment_; }
    int position() const { return position_; }
    // Kept within the limits.
    void setPosition(int position);

    void stepUp() { step(1); }
    void stepDown() { step(-1); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void step(int direction);
    int clamp(int value) const;

    QLineEdit* associate_ = nullptr;
    QToolButton* up_ = nullptr;
    QToolButton* down_ = nullptr;
    int min_ = 0;
    int max_ = 100;
    int increment_ = 1;
    int position_ = 0;
};

} // namespace zj8
