#include "data/schema.h"
#include "mainwindow.h"
#include "platform/dialogs.h"
#include "platform/guard.h"
#include "startup.h"

#include <QApplication>
#include <cstring>

namespace {
// Errors that escape a handler still reach the user as the error box.
class TessalyApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject *receiver, QEvent *event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
      reportError(activeWindow(), e);
      return false;
    }
  }
};
} // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--reset-password") == 0) {
    // No window: the owner at a terminal, with write access to the file.
    QCoreApplication app(argc, argv);
    return resetPasswordCommand(app.arguments().mid(2), stdin, stdout);
  }
  TessalyApplication app(argc, argv);
  prepareApplication(app);
  // The single file at its fixed place, unless a server is named in the
  // user's libpq service file (service "tessaly").
  auto program = startProgram(Schema::defaultLocation());
  if (!program)
    return 1;
  return app.exec();
}
