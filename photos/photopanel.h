#pragma once
// The student's photo in 学员信息: the picture (or 无照片), its size, and
// the buttons that choose one from a file and remove it. It shows whichever
// student the window stands on; a student not saved yet has none to show.
#include <QFrame>
#include <functional>

class Connection;
class QLabel;
class QPushButton;
class QTimer;

class PhotoPanel : public QFrame {
  Q_OBJECT
public:
  // The student the window stands on: 编号 and name, or why no photo can be
  // set now ("新学员保存以后才能加照片。").
  struct Subject {
    QString number, name, why;
  };
  PhotoPanel(std::function<Connection &()> connection, std::function<Subject()> subject, QWidget *parent = nullptr);

  QLabel *photo_label, *info_label;
  QPushButton *choose_button, *remove_button;

  // Reads the current student's photo (soon: moves in a row are read once;
  // a student already shown is not read again for a change of a field).
  void refreshSoon();
  // Reads it now, whatever was shown.
  void refresh();
  // The handlers of the buttons.
  void chooseClicked();
  void removeClicked();
  // Where the picture's file dialog starts (the folder chosen last time).
  static QString startFolder();

protected:
  void showEvent(QShowEvent *e) override;

private:
  std::function<Connection &()> m_connection;
  std::function<Subject()> m_subject;
  QTimer *m_refresh;
  QString m_shown; // whose photo is shown (编号, name and why not), as last read
  bool m_hasPhoto = false;
};
