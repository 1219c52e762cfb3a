/*
 * Shows the photo of whichever student the subject function names, with buttons to choose a new
 * picture from a file or remove the stored one. The connection and the subject are functions,
 * called afresh on each use, so every read and change goes to the current student. Reads pass
 * through a zero-interval single-shot timer: refreshSoon restarts it, and its timeout reads only
 * when the number, name and why joined into m_shown differ from the last read. refresh always
 * reads, then records m_shown and m_hasPhoto and sets the labels and buttons; each button handler
 * calls refresh after its change, and showEvent clears m_shown to force a read.
 */
#include "photopanel.h"

#include "photo.h"
#include "photostore.h"

#include "data/connection.h"
#include "data/operators.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "platform/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace {
const int kWidth = 112, kPhotoWidth = 104, kPhotoHeight = 151; // 390 × 567 made small
// Settings key under which chooseClicked stores the folder of the last chosen file and startFolder
// reads it back.
const char *kFolderKey = "照片/文件夹";
} // namespace

PhotoPanel::PhotoPanel(std::function<Connection &()> connection, std::function<Subject()> subject, QWidget *parent)
    : QFrame(parent), m_connection(std::move(connection)), m_subject(std::move(subject)) {
  setObjectName(QStringLiteral("photo_panel"));
  photo_label = new QLabel(this);
  photo_label->setObjectName(QStringLiteral("photo_label"));
  // The picture is centred in the panel: x = (112 − 104) / 2 = 4.
  photo_label->setGeometry((kWidth - kPhotoWidth) / 2, 0, kPhotoWidth, kPhotoHeight);
  photo_label->setAlignment(Qt::AlignCenter);
  photo_label->setFrameShape(QFrame::Box);
  photo_label->setStyleSheet(QStringLiteral("QLabel { background: #f4f4f0; color: gray; border: 1px solid #b0b0a8; }"));
  photo_label->setAccessibleName(QStringLiteral("学员照片"));
  info_label = new QLabel(this);
  info_label->setObjectName(QStringLiteral("info_label"));
  info_label->setGeometry(0, kPhotoHeight + 2, kWidth, 30);
  info_label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  info_label->setWordWrap(true);
  info_label->setStyleSheet(QStringLiteral("color: dimgray"));
  choose_button = new QPushButton(QStringLiteral("选择照片(&P)…"), this);
  choose_button->setObjectName(QStringLiteral("choose_photo_button"));
  choose_button->setGeometry(0, kPhotoHeight + 34, kWidth, 24);
  choose_button->setAutoDefault(false);
  choose_button->setToolTip(QStringLiteral("从 JPEG 或 PNG 文件选一张照片（最大 20 MB），缩小后存入数据库"));
  remove_button = new QPushButton(QStringLiteral("删除照片"), this);
  remove_button->setObjectName(QStringLiteral("remove_photo_button"));
  remove_button->setGeometry(0, kPhotoHeight + 62, kWidth, 24);
  remove_button->setAutoDefault(false);
  // Height 151 + 86 = 237 holds the picture, the info line at 153 (30 high), the choose button at
  // 185 and the remove button at 213, each 24 high.
  setFixedSize(kWidth, kPhotoHeight + 86);
  connect(choose_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { chooseClicked(); }); });
  connect(remove_button, &QPushButton::clicked, this, [this] { guarded(this, [this] { removeClicked(); }); });
  m_refresh = new QTimer(this);
  m_refresh->setSingleShot(true);
  // Interval 0 fires once control is back in the event loop, and start() restarts a pending run,
  // so several refreshSoon calls in one pass give one read.
  m_refresh->setInterval(0);
  connect(m_refresh, &QTimer::timeout, this, [this] {
    const Subject s = m_subject();
    // The key is "number\nname\nwhy": a change of any of the three rereads; a timeout with the
    // same student and state reads nothing.
    if (s.number + u'\n' + s.name + u'\n' + s.why != m_shown)
      guarded(this, [this] { refresh(); });
  });
}

void PhotoPanel::refreshSoon() { m_refresh->start(); }

void PhotoPanel::showEvent(QShowEvent *e) {
  QFrame::showEvent(e);
  m_shown.clear(); // read afresh: another desk may have changed it meanwhile
  refreshSoon();
}

void PhotoPanel::refresh() {
  // A pending timeout would read again right after this direct read.
  m_refresh->stop();
  const Subject s = m_subject();
  std::optional<Photos::Stored> p;
  // Only a saved student with no reason against it is looked up; a new student (no number) or a
  // set why shows no photo without touching the database.
  if (!s.number.isEmpty() && s.why.isEmpty())
    p = Photos::load(m_connection(), s.number);
  m_shown = s.number + u'\n' + s.name + u'\n' + s.why;
  m_hasPhoto = p.has_value();
  // A stored row whose bytes do not decode gives a null image and takes the else branch while
  // m_hasPhoto stays true, so the remove button stays enabled.
  const QImage img = p ? Photos::image(p->jpeg) : QImage();
  if (!img.isNull()) {
    photo_label->setPixmap(QPixmap::fromImage(
        img.scaled(photo_label->size() - QSize(2, 2), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    info_label->setText(QStringLiteral("%1 × %2，%3").arg(p->size.width()).arg(p->size.height()).arg(Photos::sizeText(p->bytes)));
    photo_label->setToolTip(QStringLiteral("%1 的照片：取自“%2”，%3 由 %4 存入").arg(s.name, p->source, p->time, p->by));
  } else {
    photo_label->setPixmap({});
    // "无照片" only for a saved student without a why; otherwise the picture area is blank and the
    // why appears below it.
    photo_label->setText(s.why.isEmpty() && !s.number.isEmpty() ? QStringLiteral("无照片") : QString());
    photo_label->setToolTip({});
    info_label->setText(s.why.isEmpty() ? QString() : s.why);
  }
  photo_label->setAccessibleDescription(m_hasPhoto ? QStringLiteral("有照片") : QStringLiteral("无照片"));
  // Setting a photo is changing the student: 管理员 and 前台 (the server holds the same rights).
  const bool may = Operators::allowed(Operators::Action::EditStudents);
  // Same condition as the lookup above: a saved student with no why.
  const bool here = !s.number.isEmpty() && s.why.isEmpty();
  choose_button->setEnabled(may && here);
  // Removing further needs a stored photo.
  remove_button->setEnabled(may && here && m_hasPhoto);
  const QString tip = may ? QString() : Operators::refusal(Operators::Action::EditStudents);
  // With the right, tip is empty and the choose button keeps its description; without it, both
  // buttons carry the refusal text.
  choose_button->setToolTip(tip.isEmpty() ? QStringLiteral("从 JPEG 或 PNG 文件选一张照片（最大 20 MB），缩小后存入数据库") : tip);
  remove_button->setToolTip(tip);
}

QString PhotoPanel::startFolder() {
  const QString last = AppSettings().value(QString::fromUtf8(kFolderKey)).toString();
  // Falls back to the home folder when nothing is stored or the stored folder is no longer a
  // directory.
  return !last.isEmpty() && QFileInfo(last).isDir() ? last : QDir::homePath();
}

void PhotoPanel::chooseClicked() {
  const Subject s = m_subject();
  // The subject is checked again at click time, since it may have changed since the last refresh;
  // the user is told why rather than given a file dialog.
  if (!s.why.isEmpty() || s.number.isEmpty()) {
    Dialogs::information(this, QStringLiteral("CorvaneTessaly"),
                         s.why.isEmpty() ? QStringLiteral("请先选中一位学员。") : s.why);
    return;
  }
  const QString path = Dialogs::openFileName(
      this, {QStringLiteral("选择%1的照片").arg(s.name), startFolder(), QStringLiteral("照片 (*.jpg *.jpeg *.png *.JPG *.JPEG *.PNG);;所有文件 (*)")});
  if (path.isEmpty())
    return;
  // The folder is remembered before the file is read, so even a refused file moves the next
  // dialog's start there.
  AppSettings().setValue(QString::fromUtf8(kFolderKey), QFileInfo(path).absolutePath());
  const Photos::Reading r = Photos::read(path);
  if (!r.ok()) {
    Dialogs::error(this, r.refusal);
    // Rereads after the refusal so the panel matches the database.
    refresh();
    return;
  }
  // If the student has been deleted meanwhile, save throws EUserError and the refresh below is
  // skipped.
  Photos::save(m_connection(), s.number, r.photo);
  refresh();
}

void PhotoPanel::removeClicked() {
  const Subject s = m_subject();
  if (s.number.isEmpty() || !s.why.isEmpty())
    return;
  // Escape or closing the box counts as No, so nothing is removed unless Yes is pressed.
  if (Dialogs::warning(this, QStringLiteral("删除%1（%2）的照片？").arg(s.name, s.number), Dialogs::Yes | Dialogs::No) != Dialogs::Yes)
    return;
  Photos::remove(m_connection(), s.number);
  refresh();
}
