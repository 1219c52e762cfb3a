#pragma once
// The data module: the connection to the database file and every dataset and
// data source the windows bind to, by the names the windows use.
#include "connection.h"
#include "dataset.h"
#include "datasource.h"
#include "schema.h"

#include "operators.h"

#include <QMutex>
#include <QObject>

class TDM : public QObject {
  Q_OBJECT
public:
  // Connects to the file at `path` (or to the server) and opens every
  // dataset; throws EDatabaseError (naming the file or server and the
  // reason) if it cannot.
  explicit TDM(const QString &path, QObject *parent = nullptr);
  explicit TDM(const Location &where, QObject *parent = nullptr);
  const Location &location() const { return m_location; }
  // The same, safe to read from another thread (an automatic backup's): a
  // server's connection string changes when another operator logs in.
  Location locationNow() const;
  // Set when the server's database was empty and got the delivered tables.
  bool createdOnServer() const { return m_created; }
  ~TDM() override;

  // Components, in the order they are created.
  Connection ADOConnection1;
  // The two query datasets run what the user builds and types on a
  // read-only connection of their own: the engine refuses any write there.
  Connection queryConnection;
  TableDataSet *stuinf_table;
  DataSource *stuinf_ds;
  TableDataSet *jishu_table;
  TableDataSet *xuexiaoliebiao_table;
  DataSource *xuexiao_ds;
  TableDataSet *kexuanfield_table;
  TableDataSet *xianshifield_table;
  DataSource *xianshifield_ds;
  DataSource *kexuanfield_ds;
  QueryDataSet *stuinf_query;
  DataSource *stuinfquery_ds;
  QueryDataSet *jiaofeistuinf_query;
  DataSource *jiaofeistuinf_ds;
  TableDataSet *kaibanjihua_table;
  DataSource *kaibanjihua_ds;
  TableDataSet *zhichu_table;
  DataSource *zhichu_ds;
  // The teaching side's lists: teachers, rooms and the school's closed days.
  TableDataSet *teacher_table;
  DataSource *teacher_ds;
  TableDataSet *room_table;
  DataSource *room_ds;
  TableDataSet *closedday_table;
  DataSource *closedday_ds;

  // Event handlers (the record rules).
  void stuinf_tableAfterInsert(DataSet &);
  void stuinf_tableBeforePost(DataSet &);
  void stuinf_tableAfterPost(DataSet &);
  void kaibanjihua_tableAfterInsert(DataSet &);
  void kaibanjihua_tableBeforePost(DataSet &);
  void kaibanjihua_tableAfterPost(DataSet &);

  const QString &path() const { return m_location.path; }
  // Lets go of the database file: pending rows are posted (or dropped, as a
  // move does), every dataset and connection is closed. Throws when a
  // pending row is refused; nothing is closed then.
  void closeDatabase();
  // Opens the file again, as at start-up, and every dataset on it; the
  // windows follow through their data sources, and `reopened` is emitted.
  void reopenDatabase();

  // Goes on with another connection to the data (a server's, as the
  // operator who logged in): closed and opened again as reopenDatabase does.
  void reconnect(const Location &where);

  // Reads again every table that is not being edited, staying on the same
  // rows: what other desks changed meanwhile shows.
  void refreshTables();

  // "共开了N个班次" for the current number of class plans.
  QString classCountText();

  // Refuses (EUserError, saying why) what the operator logged in may not do.
  static void require(Operators::Action a);

  // Every dataset, in creation order.
  QList<DataSet *> dataSets() const;

signals:
  // After every post of a class plan: the class plan window's Label7 shows it.
  void classCountChanged(const QString &text);
  // A class plan was saved (its name as it stands now).
  void classPlanPosted(const QString &name);
  // The file was opened again (a restore): windows rewrite what they derived.
  void reopened();

private:
  void openAll();
  Location m_location;
  mutable QMutex m_locationLock;
  bool m_created = false;
};

// The single instance, reachable from every window.
extern TDM *DM;
