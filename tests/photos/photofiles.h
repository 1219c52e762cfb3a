#pragma once
// Photo files written by other programs (ImageMagick's convert, Pillow) and
// hostile ones, made once a run by photofiles.py into a folder of the run's own.
#include <QString>

// The file `name` of photofiles.py (its whole path).
QString photoFile(const QString &name);
