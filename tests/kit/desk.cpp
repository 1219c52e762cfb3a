#include "desk.h"

#include "data/datamodule.h"
#include "data/payments.h"
#include "platform/dialogs.h"

#include <QDateTime>
#include <cstdio>

namespace {
// Takes `count` payments of 1.00 on the student `student`, printing each
// receipt number; a payment that met a busy database is taken again.
int takePayments(int count, const QString &where, const QString &student) {
  try {
    TDM dm(where.startsWith(u"host=") ? Location::onServer(where) : Location::file(where));
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    int again = 0;
    for (int i = 0; i < count; ++i) {
      const Payments::Entry e{student, QStringLiteral("培训费"), QStringLiteral("现金"), QStringLiteral("前台"), {}, 100, false};
      for (int attempt = 0;; ++attempt) {
        try {
          std::printf("%s\n", qPrintable(Payments::record(dm.ADOConnection1, e).receipt));
          break;
        } catch (const EDatabaseError &) {
          if (attempt > 20)
            throw;
          ++again;
        }
      }
    }
    std::fprintf(stderr, "desk %lld %lld %d\n", from, QDateTime::currentMSecsSinceEpoch(), again);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "desk failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
} // namespace

int runDesk(const QString &spec) {
  const int count = spec.section(u'|', 0, 0).toInt();
  // "count|where|pay:编号" takes payments instead of enrolling.
  const QString pay = spec.section(u'|', -1);
  if (pay.startsWith(u"pay:")) {
    Dialogs::setAnswerer([](const Dialogs::Request &) { return Dialogs::Ok; });
    return takePayments(count, spec.section(u'|', 1, -2), pay.mid(4));
  }
  const QString where = spec.section(u'|', 1);
  Dialogs::setAnswerer([](const Dialogs::Request &r) { return r.buttons & Dialogs::Ok ? Dialogs::Ok : Dialogs::Cancel; });
  try {
    TDM dm(where.startsWith(u"host=") ? Location::onServer(where) : Location::file(where));
    const qint64 from = QDateTime::currentMSecsSinceEpoch();
    int again = 0;
    for (int i = 0; i < count; ++i) {
      dm.stuinf_table->append();
      dm.stuinf_table->setValue(QStringLiteral("姓名"), QStringLiteral("学员%1").arg(i));
      dm.stuinf_table->setValue(QStringLiteral("电话"), QStringLiteral("1"));
      // A clerk whose save met a busy database saves again.
      for (int attempt = 0;; ++attempt) {
        try {
          dm.stuinf_table->post();
          break;
        } catch (const EDatabaseError &e) {
          if (attempt > 20)
            throw;
          ++again;
        }
      }
      std::printf("%s\n", qPrintable(dm.stuinf_table->asString(QStringLiteral("编号"))));
    }
    // For the benchmark: when the enrolling began and ended (the opening
    // not counted), and how many saves were made again.
    std::fprintf(stderr, "desk %lld %lld %d\n", from, QDateTime::currentMSecsSinceEpoch(), again);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "desk failed: %s\n", e.what());
    return 1;
  }
  return 0;
}
