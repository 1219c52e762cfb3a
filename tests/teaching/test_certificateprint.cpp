// Printed certificates, on the file and on a server: the paper the school
// sets (and sizes that cannot be a certificate refused), and the PDF as
// other programs read it back: pdftotext finds the number, the name, the
// 身份证号, the class and every subject with 补发 on a reprint only;
// pdftotext's word boxes show nothing cut off the paper or drawn over
// another at A4 across and at 260 × 185 even for a long class name and many
// subjects; pdftoppm's picture shows the photo and the red 补发 stamp.
#include "data/operators.h"
#include "data/schoolinfo.h"
#include "pdftext.h"
#include "photos/photofiles.h"
#include "photos/photostore.h"
#include "teaching/certificateprint.h"
#include "teaching/scores.h"
#include "testsupport.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <cmath>

namespace {

using namespace Teaching;


// A word pdftotext -bbox finds, where it stands on the page (points).
struct Word {
  int page;
  QString text;
  QRectF box;
};
QList<Word> words(const QString &pdf) {
  const QString html = PdfText::run(u"pdftotext"_qs, {u"-bbox"_qs, pdf, u"-"_qs});
  static const QRegularExpression word(
      uR"x(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>|<page )x"_qs);
  QList<Word> out;
  int at = 0;
  for (auto it = word.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(0).startsWith(u"<page"_qs)) {
      ++at;
      continue;
    }
    out << Word{at, m.captured(5),
                QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                       QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))};
  }
  return out;
}

class CertificatePrintTest : public ::testing::TestWithParam<Engine> {
protected:
  void SetUp() override {
    db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES('会计班','2026-03-01','2026-06-30',30);"
            "INSERT INTO 学员基本信息(姓名,编号,参加班次,性别,身份证号) VALUES"
            "('张三','20260301001','会计班','男','110101199001011231'),"
            "('李四','20260301002','会计班','女','11010119920202123X')"_qs);
    db.open(c);
    SchoolInfo school;
    school.name = u"阳光职业培训学校"_qs;
    school.write(c);
    setSubjects(c, u"会计班"_qs, {{u"会计基础"_qs, 40, {}, true, 60}, {u"财经法规"_qs, 24, {}, true, 60}, {u"上机"_qs, 16, {}, false, 60}});
    setCompletionRules(c, u"会计班"_qs, {0, false, false});
    setCertificatePrefix(c, u"TS"_qs);
  }
  void TearDown() override { Operators::setCurrent(std::nullopt); }
  QString pdf(const QString &name) const { return db.dir.filePath(name); }

  TempDb db{GetParam()};
  FixedClock clock{QDateTime(QDate(2026, 7, 1), QTime(9, 0))};
  Connection c;
};

TEST_P(CertificatePrintTest, ThePaperIsA4AcrossUntilSetAndNoSizeThatCannotBeACertificateIsKept) {
  EXPECT_EQ(certificatePaper(c).widthMm, 297);
  EXPECT_EQ(certificatePaper(c).heightMm, 210);
  setCertificatePaper(c, {260, 185});
  EXPECT_EQ(certificatePaper(c).widthMm, 260);
  EXPECT_EQ(certificatePaper(c).heightMm, 185);
  const CertificatePaper bad[] = {{99, 185}, {260, 99.9}, {421, 210}, {297, 500}, {0, 0}, {-297, 210}, {NAN, 210}, {INFINITY, 210}};
  for (const CertificatePaper &p : bad) {
    EXPECT_TRUE(refusalOf([&] { setCertificatePaper(c, p); }).contains(u"100 到 420 毫米"_qs)) << p.widthMm << "×" << p.heightMm;
    EXPECT_EQ(certificatePaper(c).widthMm, 260);
  }
  setCertificatePaper(c, {100, 420}); // the limits themselves are paper
  EXPECT_EQ(certificatePaper(c).heightMm, 420);
  // Only who may change settings sets it.
  Operators::setCurrent(Operators::Operator{u"qt"_qs, u"小张"_qs, Operators::Role::Desk, false, 0, {}});
  EXPECT_EQ(refusalOf([&] { setCertificatePaper(c, {297, 210}); }), Operators::refusal(Operators::Action::Settings));
  Operators::setCurrent(std::nullopt);
  // A value written into the table by hand that is no paper prints on A4.
  db.exec(u"UPDATE 系统参数 SET 值 = '9000' WHERE 名称 = '证书纸宽'"_qs);
  EXPECT_EQ(certificatePaper(c).widthMm, 297);
  EXPECT_EQ(certificatePaper(c).heightMm, 210);
}

TEST_P(CertificatePrintTest, ThePdfCarriesEachCertificateOnAPageOfItsOwnAndSaysReprintOnAReprintOnly) {
  Photos::save(c, u"20260301001"_qs, Photos::read(photoFile(u"im_portrait.jpg"_qs)).photo);
  const QList<Certificate> issued = issue(c, u"会计班"_qs, {u"20260301001"_qs, u"20260301002"_qs}, QDate(2026, 6, 30));
  const Certificate again = reprint(c, issued[1].number);
  struct Case {
    CertificatePaper paper;
    QSizeF points;
  };
  for (const Case &k : {Case{{297, 210}, {841.89, 595.28}}, Case{{260, 185}, {737.01, 524.41}}}) {
    SCOPED_TRACE(k.paper.widthMm);
    setCertificatePaper(c, k.paper);
    const QString file = pdf(u"证书%1.pdf"_qs.arg(k.paper.widthMm));
    saveCertificatesPdf(c, {issued[0], again}, file);
    ASSERT_EQ(PdfText::pages(file), 2);
    EXPECT_NEAR(PdfText::pageSize(file).width(), k.points.width(), 1);
    EXPECT_NEAR(PdfText::pageSize(file).height(), k.points.height(), 1);
    const QString first = PdfText::text(file, 1, 1).remove(QRegularExpression(u"\\s"_qs)),
                  second = PdfText::text(file, 2, 2).remove(QRegularExpression(u"\\s"_qs));
    for (const QString &s : {u"阳光职业培训学校"_qs, u"结业证书"_qs, u"TS2026-000001"_qs, u"张三"_qs, u"男"_qs,
                             u"110101199001011231"_qs, u"会计班"_qs, u"2026年3月1日至2026年6月30日"_qs, u"会计基础"_qs,
                             u"40学时"_qs, u"财经法规"_qs, u"24学时"_qs, u"上机"_qs, u"16学时"_qs, u"80学时"_qs,
                             u"发证日期：2026年6月30日"_qs})
      EXPECT_TRUE(first.contains(s)) << s.toStdString() << "\n" << first.toStdString();
    EXPECT_FALSE(first.contains(u"补发"_qs));
    for (const QString &s : {u"TS2026-000002"_qs, u"李四"_qs, u"11010119920202123X"_qs, u"补发"_qs, u"第1次补发"_qs})
      EXPECT_TRUE(second.contains(s)) << s.toStdString() << "\n" << second.toStdString();
    EXPECT_FALSE(second.contains(u"110101199001011231"_qs));

    // As a picture: the photo on the first page's left (not paper-white), the
    // red stamp at the reprint's top right only.
    const QString png = db.dir.filePath(u"page%1"_qs.arg(k.paper.widthMm));
    QProcess::execute(u"pdftoppm"_qs, {u"-r"_qs, u"40"_qs, u"-png"_qs, file, png});
    const QImage one(png + u"-1.png"_qs), two(png + u"-2.png"_qs);
    ASSERT_FALSE(one.isNull());
    ASSERT_FALSE(two.isNull());
    if (!qEnvironmentVariableIsEmpty("TESSALY_KEEP_PAGES")) // to look at
      QFile::copy(file, qEnvironmentVariable("TESSALY_KEEP_PAGES") + u"/cert%1.pdf"_qs.arg(k.paper.widthMm));
    auto count = [](const QImage &img, const QRectF &share, auto test) {
      int n = 0;
      const QRect r(int(share.x() * img.width()), int(share.y() * img.height()), int(share.width() * img.width()),
                    int(share.height() * img.height()));
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
          n += test(QColor(img.pixel(x, y)));
      return n;
    };
    const auto red = [](const QColor &p) { return p.red() > 150 && p.green() < 90 && p.blue() < 90; };
    const auto coloured = [](const QColor &p) { return p.lightness() < 235; };
    const QRectF topRight(0.70, 0.04, 0.26, 0.25), photo(0.08, 0.30, 0.12, 0.25);
    EXPECT_GT(count(two, topRight, red), 40);
    EXPECT_EQ(count(one, topRight, red), 0);
    // Where the photo stands the other page has only a few lines of text.
    EXPECT_GT(count(one, photo, coloured), int(0.6 * photo.width() * one.width() * photo.height() * one.height()));
    EXPECT_GT(count(one, photo, coloured), 2 * count(two, photo, coloured));
  }
}

// A voided certificate printed again can never pass for a valid one.
TEST_P(CertificatePrintTest, AVoidedCertificateIsPrintedAsVoided) {
  const Certificate cert = issue(c, u"会计班"_qs, {u"20260301001"_qs}, QDate(2026, 6, 30)).first();
  voidCertificate(c, cert.number, u"姓名写错"_qs);
  const QString file = pdf(u"作废.pdf"_qs);
  saveCertificatesPdf(c, findCertificates(c, cert.number), file);
  const QString text = PdfText::joined(file);
  EXPECT_TRUE(text.contains(u"作废此证书已作废"_qs)) << text.toStdString();
  EXPECT_TRUE(text.contains(cert.number));
}

// A long class name and many subjects with long names: all of it printed,
// on the paper, no word over another, at both sizes.
TEST_P(CertificatePrintTest, ALongClassNameAndManySubjectsAreNeitherCutNorDrawnOverOneAnother) {
  const QString klass = u"2026年春季会计从业资格与初级会计职称考前强化培训班（周末晚间班）第三期"_qs;
  db.exec(u"INSERT INTO 开班计划(班次名称,开始时间,结束日期,总人数) VALUES('%1','2026-03-01','2026-06-30',30);"
          "UPDATE 学员基本信息 SET 参加班次 = '%1' WHERE 编号 = '20260301001'"_qs.arg(klass));
  QList<Subject> many;
  for (int i = 1; i <= 24; ++i)
    many << Subject{i % 5 == 0 ? u"企业会计准则第%1号——长期股权投资与合并财务报表实务"_qs.arg(i) : u"科目%1会计实务"_qs.arg(i),
                    8 + i, {}, false, 60};
  setSubjects(c, klass, many);
  setCompletionRules(c, klass, {0, false, false});
  Photos::save(c, u"20260301001"_qs, Photos::read(photoFile(u"im_portrait.jpg"_qs)).photo);
  const QList<Certificate> issued = issue(c, klass, {u"20260301001"_qs}, QDate(2026, 6, 30));
  const Certificate again = reprint(c, issued[0].number);
  SchoolInfo school = SchoolInfo::read(c);
  school.name = u"阳光职业技能培训学校（经开区分校）继续教育与职业资格培训中心"_qs;
  school.write(c);
  for (const CertificatePaper &paper : {CertificatePaper{297, 210}, CertificatePaper{260, 185}, CertificatePaper{210, 297}}) {
    SCOPED_TRACE(paper.widthMm);
    setCertificatePaper(c, paper);
    const QString file = pdf(u"长%1.pdf"_qs.arg(paper.widthMm));
    saveCertificatesPdf(c, {again}, file);
    ASSERT_EQ(PdfText::pages(file), 1);
    if (!qEnvironmentVariableIsEmpty("TESSALY_KEEP_PAGES"))
      QProcess::execute(u"pdftoppm"_qs, {u"-r"_qs, u"60"_qs, u"-png"_qs, file,
                                         qEnvironmentVariable("TESSALY_KEEP_PAGES") + u"/long%1"_qs.arg(paper.widthMm)});
    const QString all = PdfText::joined(file);
    // Whatever is too long for its place wraps or shrinks; a caption or a value cut short would be missed here.
    for (const QString &s : {u"姓名：张三"_qs, u"身份证号：110101199001011231"_qs, u"培训班次："_qs + klass,
                             u"培训时间：2026年3月1日至2026年6月30日"_qs, u"证书编号：TS2026-000001"_qs, u"第1次补发"_qs})
      EXPECT_TRUE(all.contains(s)) << s.toStdString() << "\n" << all.toStdString();
    EXPECT_TRUE(all.contains(school.name)) << all.toStdString();
    // Each subject with its hours, in the order drawn (pdftotext's reading
    // order takes the table's columns line by line).
    const QString drawn = PdfText::run(u"pdftotext"_qs, {u"-raw"_qs, file, u"-"_qs}).remove(QRegularExpression(u"\\s"_qs));
    for (const Subject &s : many)
      EXPECT_TRUE(drawn.contains(s.name + QString::number(s.hours) + u"学时"_qs)) << s.name.toStdString() << "\n" << drawn.toStdString();
    EXPECT_FALSE(all.contains(u"未列出"_qs));
    const QSizeF page = PdfText::pageSize(file);
    const QList<Word> w = words(file);
    ASSERT_GT(w.size(), 40);
    for (int i = 0; i < w.size(); ++i) {
      EXPECT_TRUE(QRectF(QPointF(0, 0), page).contains(w[i].box)) << w[i].text.toStdString();
      for (int j = i + 1; j < w.size(); ++j) {
        const QRectF both = w[i].box.intersected(w[j].box);
        // Glyph boxes of one line may touch; a word drawn over another overlaps.
        EXPECT_FALSE(both.width() > 1.0 && both.height() > 1.0)
            << w[i].text.toStdString() << " / " << w[j].text.toStdString();
      }
    }
  }
}

TEST_P(CertificatePrintTest, NothingToPrintOrAFileThatCannotBeWrittenIsSaid) {
  const QList<Certificate> issued = issue(c, u"会计班"_qs, {u"20260301001"_qs}, QDate(2026, 6, 30));
  EXPECT_TRUE(refusalOf([&] { saveCertificatesPdf(c, {}, pdf(u"空.pdf"_qs)); }).contains(u"没有要打印的证书"_qs));
  QDir(db.dir.path()).mkdir(u"locked"_qs);
  LockedFolder locked(db.dir.filePath(u"locked"_qs));
  ASSERT_TRUE(locked.ok());
  const QString path = db.dir.filePath(u"locked/证书.pdf"_qs);
  EXPECT_TRUE(refusalOf([&] { saveCertificatesPdf(c, issued, path); }).contains(u"无法写入"_qs));
  EXPECT_FALSE(QFile::exists(path));
  EXPECT_TRUE(refusalOf([&] { saveCertificatesPdf(c, issued, db.dir.path()); }).contains(u"无法写入"_qs)); // a folder
}

INSTANTIATE_TEST_SUITE_P(Engines, CertificatePrintTest, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         [](const auto &info) { return std::string(info.param == Engine::SQLite ? "File" : "Server"); });

} // namespace
