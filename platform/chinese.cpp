/*
 * Sets the default locale to Simplified Chinese on every call, then loads Qt's zh_CN translation
 * once; the static pointer stops later calls installing a second translator.
 */
#include "chinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace Chinese {

bool install(QCoreApplication &app) {
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
  static QTranslator *qt = nullptr;
  if (qt)
    return true;
  auto *t = new QTranslator(&app);
  if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    // A failed load leaves qt null, so a later call tries again.
    delete t;
    return false;
  }
  app.installTranslator(t);
  qt = t;
  return true;
}

} // namespace Chinese
