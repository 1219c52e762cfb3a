#include "kit/desk.h"
#include "platform/chinese.h"

#include <QApplication>
#include "platform/settings.h"
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char **argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("CorvaneTessaly"));
  Chinese::install(app); // as the program does
  // What the program remembers between runs goes to a folder of the run's own.
  QTemporaryDir settings;
  AppSettings::setFileName(settings.filePath(QStringLiteral("CorvaneTessaly.conf")));
  if (qEnvironmentVariableIsSet("TESSALY_TEST_DESK"))
    return runDesk(qEnvironmentVariable("TESSALY_TEST_DESK"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
