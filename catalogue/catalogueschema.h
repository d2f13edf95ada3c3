#pragma once

#include <QString>

class QSqlDatabase;

namespace zj8 {

// Creates an empty catalogue (the five tables, SQLite in WAL mode) at `path`.
// Refuses, with DatabaseError, to touch a file that already exists; a catalogue
// left half-made by a failure is removed again.
void createCatalogue(const QString& path);

// Adds to an open catalogue what the station needs and a catalogue made elsewhere may
// lack: the indexes of its searches and the clips' text index with the triggers that keep
// it in step. The rows are not touched. One transaction: on failure nothing is added and
// DatabaseError is thrown. Returns true when the text index was built just now (which
// reads every clip once).
bool upgradeCatalogue(QSqlDatabase& db);

// The table of the clips' text index: "<name> match" finds clips by a substring of three
// or more characters in code, title, file, type, client or details, case folded.
const QString& clipTextIndex();

} // namespace zj8
