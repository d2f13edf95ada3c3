#pragma once

#include <QString>
#include <QTime>

namespace zj8 {

// Seconds as the station's time text HH:MM:SS:FF at 30 frames per second.
// The frame field runs 0..30 and never carries into the seconds.
QString segParaTimecode(double seconds);

// A time of day in the locale's long form, without a time zone.
QString longTimeText(const QTime& time);

// The nearest whole number, halves to the even neighbour.
double roundHalfEven(double value);

// A number the engine reports as text, with "." or "," as its decimal separator
// whatever the locale; 0 when the text is no number.
double strParaFloat(const QString& text);

// Engine object state to the word shown to the operator; empty for unknown states.
QString nomeEstado(int state);

// The station's own storage folder under the user's data folder, where a fresh machine
// records; its ingest folder is the subfolder "Ingest".
QString stationStorageFolder();

// What the operator is told when the catalogue at `path` opened but can only be read.
QString readOnlyCatalogueText(const QString& path);

} // namespace zj8
