/*
 * Resolves libpq's functions from libpq.so.5 at run time into one LibPq table, loaded once. Any
 * load failure is kept as a message, and pq() turns it into an exception.
 */
#include "libpq.h"

#include "data/errors.h"

#include <dlfcn.h>

namespace Db::Postgres {

namespace {
struct Loaded {
  LibPq api;
  QString problem;
};

Loaded load() {
  Loaded l;
  void *lib = dlopen("libpq.so.5", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    // dlerror's text becomes the technical detail of the thrown error.
    l.problem = QString::fromLocal8Bit(dlerror());
    return l;
  }
  // Kept loaded for the rest of the program: connections live until its end.
#define TESSALY_LIBPQ_RESOLVE(f)                                                                                       \
  l.api.f = reinterpret_cast<decltype(&::f)>(dlsym(lib, #f));                                                          \
  if (!l.api.f && l.problem.isEmpty())                                                                                \
    l.problem = QStringLiteral("libpq.so.5 lacks " #f);
  TESSALY_LIBPQ_FUNCTIONS(TESSALY_LIBPQ_RESOLVE)
#undef TESSALY_LIBPQ_RESOLVE
  return l;
}
} // namespace

const LibPq &pq() {
  // A failed load is cached too, so every later call throws again without retrying dlopen.
  static const Loaded loaded = load();
  if (!loaded.problem.isEmpty())
    throw EDatabaseError(ErrorKind::General,
                         QStringLiteral("无法连接数据库服务器：找不到 PostgreSQL 的客户端库 libpq（请安装 libpq5）。"),
                         loaded.problem);
  return loaded.api;
}

} // namespace Db::Postgres
