#pragma once
// A copy of the database as one committed state, taken while other programs
// may be writing it: the engine's online backup copies every page under one
// read lock, so writers elsewhere wait for the copy (a fraction of a second
// for a large file) and never fail, and the copy never holds half a write.
#include <QString>

namespace Snapshot {
// Copies the database file at `databasePath` into `target` (created or
// truncated). Throws EDatabaseError in the user's words.
void take(const QString &databasePath, const QString &target);
} // namespace Snapshot
