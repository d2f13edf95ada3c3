#pragma once

#include <QString>

namespace zj8 {

class Dataset;
class Field;
class TDM;

// A clip code: at least eight digits, zero padded.
QString formataCodigo(int n);

// The next clip code free in the search list as it stands (its last row's ID plus one,
// raised past taken codes); leaves the list on the last row it looked at.
int proximoCodigoLivre(TDM& dm);

// A clip row just appended: its file, code and title, and no cue marks yet.
void setNewClipFields(TDM& dm, const QString& file, const QString& code, const QString& title);

// Text that a field of the given size cannot hold, with a message; empty when it fits.
QString fieldTooLong(const Field& field, const QString& value, const QString& what);

// Bound controls stay still while a row is appended, and catch up afterwards whatever
// happens in between.
class ControlsHeld {
  public:
    explicit ControlsHeld(Dataset& dataset);
    ~ControlsHeld();
    ControlsHeld(const ControlsHeld&) = delete;
    ControlsHeld& operator=(const ControlsHeld&) = delete;

  private:
    Dataset& dataset_;
};

} // namespace zj8
