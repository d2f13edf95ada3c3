#pragma once

#include <QString>

namespace zj8 {

// Creates an empty catalogue (the five tables, SQLite in WAL mode) at `path`.
// Refuses, with DatabaseError, to touch a file that already exists; a catalogue
// left half-made by a failure is removed again.
void createCatalogue(const QString& path);

} // namespace zj8
