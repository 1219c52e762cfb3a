#pragma once
// Students' photos in the database (学员照片, one a 编号, apart from the
// students' own table), on the file and on a server alike. Each change is
// its own transaction, recorded in 操作日志 as any change of a student is
// (the size and SHA-256 of the picture, never its bytes). On a server the
// server holds the rights: 管理员 and 前台 set and remove, 财务 reads.
// No widgets.
#include "photo.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <optional>

class Connection;

namespace Photos {

inline constexpr const char16_t *kTable = u"学员照片";

struct Stored {
  QString number; // the student's 编号
  QByteArray jpeg;
  QSize size;
  qint64 bytes = 0;
  QString digest, source, time, by; // 摘要, 来源, 时间, 经手人
};

// The photo of student `number`; none when there is none.
std::optional<Stored> load(Connection &c, const QString &number);
bool has(Connection &c, const QString &number);

// Gives student `number` the photo (a first one, or in place of the one it
// had), as the operator at the desk now. Refuses (EUserError) a student that
// is not there, saying so.
void save(Connection &c, const QString &number, const Photo &photo);
// Many at once, in one transaction: all are stored or, when one fails, none.
void saveAll(Connection &c, const QList<QPair<QString, Photo>> &photos);
// Takes student `number`'s photo away; false when there was none.
bool remove(Connection &c, const QString &number);

} // namespace Photos
