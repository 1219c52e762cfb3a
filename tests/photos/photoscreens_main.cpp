// tessaly_photoscreens DB PHOTOS student|folder|folder-problems: the program on the database
// file DB (made with a few students and photos when it does not exist, the
// photos taken from the folder PHOTOS that photofiles.py wrote), its main
// window at 1024 × 768, with 学员信息 open on a student who has a photo, or
// 导入学员照片 showing the preview of a folder of photos named by 编号 and
// 身份证号. For /work/shared/tools/screenshot, to look at the two windows on
// a real screen; it runs until it is ended.
#include "app/mainwindow.h"
#include "app/startup.h"
#include "controls/dbtree.h"
#include "data/datamodule.h"
#include "photos/photofolderform.h"
#include "photos/photostore.h"
#include "platform/chinese.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "students/stuinf.h"

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: tessaly_photoscreens DB PHOTOS student|folder|folder-problems\n");
    return 2;
  }
  Chinese::install(app);
  QApplication::setFont(Fonts::sans(9));
  const QString db = QString::fromLocal8Bit(argv[1]), photos = QString::fromLocal8Bit(argv[2]);
  const QString mode = QString::fromLocal8Bit(argv[3]);
  const QString folder = QFileInfo(db).absolutePath() + QStringLiteral("/新生照片");
  if (!QFileInfo::exists(db)) {
    Schema::createDatabase(db);
    Connection c;
    Schema::openAndCheck(c, db);
    c.exec(QStringLiteral(
        "INSERT INTO 开班计划(班次名称,开始时间,结束日期,培训费,总人数) VALUES('2026春季电脑班','2026-03-01','2026-06-30',800,30),"
        "('2026会计上岗班','2026-03-09','2026-05-31',1200,25);"
        "INSERT INTO 学员基本信息(姓名,编号,性别,出生年月,教育程度,身份证号,电话,手机,住址,参加班次) VALUES"
        "('张三','20260301001','男','1990-01-01','大专','110101199001011237','010-6231','13800000001','北京市海淀区学院路 5 号','2026春季电脑班'),"
        "('李四','20260301002','女','1992-02-02','高中','110101199202021239','010-6232','13800000002','北京市朝阳区','2026春季电脑班'),"
        "('王五','20260301003','男','1993-03-03','大学','11010119930303504X','010-6233','13800000003','北京市西城区','2026春季电脑班'),"
        "('赵六','20260309001','女','1994-04-04','中专','110101199404041238','010-6234','13800000004','北京市东城区','2026会计上岗班'),"
        "('孙七','20260309002','男','1995-05-05','大专','110101199505051232','010-6235','13800000005','北京市丰台区','2026会计上岗班'),"
        "('周八','20260309003','女','1996-06-06','大学','110101199606061237','010-6236','13800000006','北京市石景山区','2026会计上岗班')"));
    Photos::save(c, QStringLiteral("20260301001"), Photos::read(photos + QStringLiteral("/pil_portrait.jpg")).photo);
    QDir().mkpath(folder);
    const QList<std::pair<const char *, const char *>> files = {
        {"20260301002.jpg", "im_portrait.jpg"},         {"11010119930303504X 王五.png", "pil_alpha.png"},
        {"20260309001.jpg", "pil_rotated.jpg"},         {"110101199505051232.jpg", "im_progressive.jpg"},
        {"20260301001.jpg", "pil_small.jpg"},           {"20260309003 李四.jpg", "pil_small.jpg"},
        {"20269999999.jpg", "im_cmyk.jpg"},             {"20260309002.png", "bomb.png"},
        {"110101199606061237.jpg", "truncated.jpg"},    {"Thumbs.db", "not_image.jpg"},
    };
    for (const auto &[name, from] : files)
      QFile::copy(photos + u'/' + QString::fromLatin1(from), folder + u'/' + QString::fromUtf8(name));
  }
  Dialogs::setModalRunner([](QDialog *d) {
    d->show();
    return 0;
  });
  auto program = startProgram(Location::file(db), false);
  if (!program)
    return 1;
  program->form1->makeAllWindows(); // shown here without their commands
  TForm1 *form = program->form1.get();
  form->setGeometry(0, 0, 1024, 768);
  form->show();
  QTimer::singleShot(300, form, [form, mode, folder] {
    if (mode.startsWith(u"folder")) {
      form->findChild<QAction *>(QStringLiteral("N43"))->trigger();
      zhaopiandaoru_form->folder_edit->setText(QDir::toNativeSeparators(folder));
      zhaopiandaoru_form->previewFolder(folder);
      if (mode == u"folder-problems")
        zhaopiandaoru_form->problems_check->setChecked(true);
    } else {
      form->findChild<QAction *>(QStringLiteral("N3"))->trigger();
      stuinf_form->fcDBTreeView1->selectNode(0, 0);
    }
  });
  return app.exec();
}
