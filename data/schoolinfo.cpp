/*
 * Reads and writes the school's four texts as name/value rows of 系统参数, through one table, kFields,
 * that maps each row name to a SchoolInfo member. Both read and write walk that table. write
 * checks the operator and every length before touching the database, then replaces the rows and
 * records an audit event in one transaction.
 */
#include "schoolinfo.h"

#include "audit.h"
#include "connection.h"
#include "operators.h"
#include "platform/usererror.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// One text: its row name, its member, its longest length, and the caption used in messages and the
// audit's JSON.
struct Field {
  const char16_t *key;
  QString SchoolInfo::*member;
  int max;
  const char16_t *caption;
};
const Field kFields[] = {
    {SchoolInfo::kName, &SchoolInfo::name, SchoolInfo::kNameMax, u"学校名称"},
    {SchoolInfo::kAddress, &SchoolInfo::address, SchoolInfo::kAddressMax, u"地址"},
    {SchoolInfo::kPhone, &SchoolInfo::phone, SchoolInfo::kPhoneMax, u"电话"},
    {SchoolInfo::kReceiptTitle, &SchoolInfo::receiptTitle, SchoolInfo::kReceiptTitleMax, u"收据抬头"},
};

// One line: what a printout can hold on the line it stands on.
QString oneLine(const QString &t) { return t.simplified(); }
} // namespace

QString SchoolInfo::contactLine() const {
  QStringList parts;
  if (!address.isEmpty())
    parts << QStringLiteral("地址：") + address;
  if (!phone.isEmpty())
    parts << QStringLiteral("电话：") + phone;
  return parts.join(QStringLiteral("    "));
}

SchoolInfo SchoolInfo::read(Connection &c) {
  SchoolInfo info;
  // The first row of each name, should two have been written by hand.
  Statement s(c, QStringLiteral("SELECT 名称, 值 FROM %1 ORDER BY %2 DESC")
                     .arg(c.baseTable(QStringLiteral("系统参数")), c.keyColumn()));
  while (s.step()) {
    const QString key = s.column(0).toString();
    // Later rows overwrite earlier ones, so with the descending order the row with the lowest key
    // is the one kept.
    for (const Field &f : kFields)
      if (key == f.key)
        info.*f.member = oneLine(s.column(1).toString());
  }
  return info;
}

void SchoolInfo::write(Connection &c) const {
  if (!Operators::allowed(Operators::Action::Settings))
    throw EUserError(Operators::refusal(Operators::Action::Settings));
  QJsonObject said;
  for (const Field &f : kFields) {
    const QString value = oneLine(this->*f.member);
    // Every length is checked in this first pass, so a single text that is too long stops the
    // write before anything is deleted.
    if (value.size() > f.max)
      throw EUserError(QStringLiteral("%1太长：最多 %2 个字，现在有 %3 个字。")
                           .arg(QString::fromUtf16(f.caption))
                           .arg(f.max)
                           .arg(value.size()));
    said.insert(QString::fromUtf16(f.caption), value);
  }
  const QString table = c.baseTable(QStringLiteral("系统参数"));
  Transaction tx(c);
  for (const Field &f : kFields) {
    // This removes every row of the name, duplicates included. An emptied text then gets no row,
    // and read returns it as empty.
    Statement drop(c, QStringLiteral("DELETE FROM %1 WHERE 名称=?").arg(table));
    drop.bind(1, QString::fromUtf16(f.key));
    drop.step();
    const QString value = oneLine(this->*f.member);
    if (value.isEmpty())
      continue;
    Statement add(c, QStringLiteral("INSERT INTO %1(名称, 值) VALUES(?, ?)").arg(table));
    add.bind(1, QString::fromUtf16(f.key));
    add.bind(2, value);
    add.step();
  }
  // The event is written inside the transaction, so it commits only together with the change.
  Audit::event(c, QStringLiteral("学校信息"), QStringLiteral("系统参数"), {},
               QString::fromUtf8(QJsonDocument(said).toJson(QJsonDocument::Compact)));
  tx.commit();
}
