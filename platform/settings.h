#pragma once
// What the program remembers on this computer between runs (the automatic
// backups, the last operator, the export folder, sheet mappings) is kept in
// one file, ~/.config/CorvaneTessaly.conf, as the README says. QSettings of
// its own accord would name a folder "Unknown Organization": open this
// instead wherever QSettings() would be.
#include <QSettings>

class AppSettings : public QSettings {
public:
  AppSettings();
  // The file (tests keep theirs in a folder of the run's own).
  static QString fileName();
  static void setFileName(const QString &path);
};
