/*
 * Fills a newly created database with made-up classes, students and, if asked, up to two payments
 * per student, all inside one transaction followed by ANALYZE. className() ties the parts
 * together: the class rows, each student's class and the payment fee lookup all use the same
 * names. A student's number starts with its enrolment day, and each payment's receipt date is read
 * back from that number.
 */
#include "generator.h"

#include "data/connection.h"
#include "data/schema.h"
#include "students/idnumber.h"

#include <QDate>
#include <QHash>
#include <QRandomGenerator>
#include <QStringList>

namespace BenchData {

namespace {
const QStringList kSurnames = QString::fromUtf8("王 李 张 刘 陈 杨 黄 赵 吴 周 徐 孙 马 朱 胡 郭 何 高 林 罗 郑 梁 谢 宋 唐 许 韩 冯 邓 曹 彭 曾 肖 田 董 袁 潘 于 蒋 蔡 余 杜 叶 程 苏 魏 吕 丁 任 沈")
                                    .split(u' ');
const QStringList kGiven = QString::fromUtf8("伟 芳 娜 秀英 敏 静 丽 强 磊 军 洋 勇 艳 杰 娟 涛 明 超 秀兰 霞 平 刚 桂英 建华 文 华 红 玉兰 志强 海燕 晓东 欣怡 子涵 浩然 宇轩 梓萱 俊杰 雨涵 思远 嘉怡")
                                 .split(u' ');
const QStringList kSubjects = QString::fromUtf8("电脑 会计 英语 日语 平面设计 网页制作 办公自动化 数控 电工 汽修").split(u' ');
const QStringList kSchools = QString::fromUtf8("市第一中学 市第二中学 实验中学 职业技术学院 师范大学 理工大学 财经学院 外国语学校 农业大学 工业大学").split(u' ');
const QStringList kEducation = QString::fromUtf8("学前班 小学 初中 高中 大学 硕士 博士 中专 大专").split(u' ');
const QStringList kStreets = QString::fromUtf8("人民路 解放路 中山路 建设路 和平路 新华街 长江路 黄河路 朝阳街 胜利路").split(u' ');
} // namespace

QString className(int i) {
  // kSubjects has ten entries, so i = 23 gives "日语3期班"; each i yields a distinct name.
  return QStringLiteral("%1%2期班").arg(kSubjects[i % kSubjects.size()]).arg(i / kSubjects.size() + 1);
}

void generate(const QString &path, int students, int classes, int payments) {
  Schema::createDatabase(path);
  Connection c;
  c.open(path);
  c.exec(QStringLiteral("PRAGMA synchronous=OFF"));
  c.exec(QStringLiteral("PRAGMA journal_mode=MEMORY"));
  auto *rng = QRandomGenerator::global();
  Transaction tx(c);
  {
    Statement s(c, QStringLiteral("INSERT INTO 开班计划 VALUES(?,?,?,?,?,?,?)"));
    for (int i = 0; i < classes; ++i) {
      const QDate start = QDate(2020, 1, 1).addDays(i % 2000);
      s.bind(1, className(i));
      s.bind(2, start);
      s.bind(3, start.addDays(60));
      s.bind(4, start.addDays(-7));
      s.bind(5, double(800 + 100 * (i % 20)));
      s.bind(6, double(50 + 10 * (i % 5)));
      // std::max keeps the division defined when classes is zero; capacity is the even share plus
      // 20.
      s.bind(7, qint64(students / std::max(classes, 1) + 20));
      s.step();
      s.reset();
    }
  }
  {
    Statement s(c, QStringLiteral("INSERT INTO 学员基本信息 VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int i = 0; i < students; ++i) {
      const QString name = kSurnames[rng->bounded(int(kSurnames.size()))] + kGiven[rng->bounded(int(kGiven.size()))];
      // 500 students per day: i = 1234 gets day 2020-01-03 and, on the next line, sequence 235,
      // giving number "20200103235".
      const QDate day = QDate(2020, 1, 1).addDays(i / 500);
      const QDate birth = QDate(1970, 1, 1).addDays(rng->bounded(12000));
      s.bind(1, name);
      s.bind(2, day.toString(u"yyyyMMdd") + QStringLiteral("%1").arg(i % 500 + 1, 3, 10, QLatin1Char('0')));
      s.bind(3, rng->bounded(2) ? QStringLiteral("男") : QStringLiteral("女"));
      s.bind(4, birth);
      s.bind(5, kEducation[rng->bounded(int(kEducation.size()))]);
      s.bind(6, kSchools[rng->bounded(int(kSchools.size()))]);
      // The last three digits are random, so two students may share an identity number.
      const QString id17 = QStringLiteral("320102%1%2").arg(birth.toString(u"yyyyMMdd")).arg(rng->bounded(1000), 3, 10, QLatin1Char('0'));
      s.bind(7, id17 + IdNumber::checkCharacter(id17));
      s.bind(8, QStringLiteral("%1%2号").arg(kStreets[rng->bounded(int(kStreets.size()))]).arg(rng->bounded(1, 300)));
      s.bind(9, QStringLiteral("2100%1").arg(rng->bounded(100)));
      s.bind(10, QStringLiteral("025%1").arg(rng->bounded(10000000, 99999999)));
      s.bind(11, QStringLiteral("13%1").arg(rng->bounded(100000000, 999999999)));
      s.bind(12, QVariant());
      s.bind(13, qint64(rng->bounded(2)));
      // The first class is a big one (5,000 students of a million), the
      // others share the rest evenly.
      const int big = std::min(5000, students / 10);
      s.bind(14, className(i < big ? 0 : i % std::max(classes, 1)));
      s.bind(15, QVariant());
      s.step();
      s.reset();
    }
  }
  if (payments > 0) {
    Statement s(c, QStringLiteral("INSERT INTO 缴费记录(收据号,编号,姓名,参加班次,项目,金额分,收款方式,经手人,备注,日期,时间,作废) "
                                  "VALUES(?,?,?,?,?,?,?,?,?,?,?,0)"));
    // Read in rowid order; the rowid in column 3 decides who owes.
    Statement student(c, QStringLiteral("SELECT 编号, 姓名, 参加班次, rowid FROM 学员基本信息 ORDER BY rowid"));
    QHash<QString, std::pair<qint64, qint64>> fees; // by class, in fen
    for (int i = 0; i < classes; ++i)
      fees.insert(className(i), {qint64(800 + 100 * (i % 20)) * 100, qint64(50 + 10 * (i % 5)) * 100});
    const QStringList methods{QStringLiteral("现金"), QStringLiteral("微信"), QStringLiteral("支付宝"),
                              QStringLiteral("银行卡"), QStringLiteral("转账")};
    const QStringList people{QStringLiteral("小王"), QStringLiteral("小李"), QStringLiteral("张老师")};
    QHash<QDate, int> sequence;
    while (student.step()) {
      const QString number = student.column(0).toString();
      // Relies on the number's first eight characters being the yyyyMMdd day set when the student
      // was inserted.
      const QDate day = QDate::fromString(number.left(8), u"yyyyMMdd");
      const auto fee = fees.value(student.column(2).toString());
      const bool owes = student.column(3).toLongLong() % 10 == 0;
      // k = 0 is the training fee on the enrolment day; k = 1 is the materials fee 30 days later.
      for (int k = 0; k < std::min(payments, 2); ++k) {
        const QDate on = day.addDays(30 * k);
        // The four-digit counter runs per receipt date across all students; one day holds at most
        // 500 first and 500 second payments, so it never passes four digits.
        s.bind(1, on.toString(u"yyyyMMdd") + QStringLiteral("%1").arg(++sequence[on], 4, 10, QLatin1Char('0')));
        s.bind(2, number);
        s.bind(3, student.column(1));
        s.bind(4, student.column(2));
        s.bind(5, k == 0 ? QStringLiteral("培训费") : QStringLiteral("资料费"));
        // A student who owes paid half the training fee.
        s.bind(6, k == 0 ? (owes ? fee.first / 2 : fee.first) : fee.second);
        s.bind(7, methods[rng->bounded(int(methods.size()))]);
        s.bind(8, people[rng->bounded(int(people.size()))]);
        s.bind(9, QVariant());
        s.bind(10, on);
        s.bind(11, QStringLiteral("%1:%2:00").arg(8 + rng->bounded(10), 2, 10, QLatin1Char('0')).arg(rng->bounded(60), 2, 10, QLatin1Char('0')));
        s.step();
        s.reset();
      }
    }
  }
  for (const QString &school : kSchools) {
    Statement s(c, QStringLiteral("INSERT INTO 学校列表 VALUES(?)"));
    s.bind(1, school);
    s.step();
  }
  tx.commit();
  // Runs after the commit so the statistics see every inserted row.
  c.exec(QStringLiteral("ANALYZE"));
}

} // namespace BenchData
