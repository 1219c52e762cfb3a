#pragma once
// libpq, loaded the first time the program reaches a server. A desk that
// keeps its records in a file never loads it, nor the TLS, Kerberos and LDAP
// libraries it brings (about 3.5 MB of every start-up's memory).
#include <libpq-fe.h>

#define TESSALY_LIBPQ_FUNCTIONS(X)                                                                                      \
  X(PQcancel) X(PQclear) X(PQcmdTuples) X(PQconnectdb) X(PQconnectionNeedsPassword) X(PQconninfo) X(PQconninfoFree)    \
  X(PQconsumeInput) X(PQdb) X(PQdescribePrepared) X(PQencryptPasswordConn) X(PQerrorMessage) X(PQexec) X(PQfinish)    \
  X(PQfname) X(PQfreeCancel) X(PQfreemem) X(PQftype) X(PQgetCancel) X(PQgetResult) X(PQgetisnull) X(PQgetlength)      \
  X(PQgetvalue) X(PQhost) X(PQisBusy) X(PQnfields) X(PQnotifies) X(PQnparams) X(PQntuples) X(PQport) X(PQprepare)     \
  X(PQputCopyData) X(PQputCopyEnd) X(PQreset) X(PQresultErrorField) X(PQresultStatus) X(PQsendQuery)                 \
  X(PQsendQueryPrepared) X(PQsocket) X(PQstatus) X(PQtransactionStatus) X(PQunescapeBytea)

namespace Db::Postgres {

struct LibPq {
#define TESSALY_LIBPQ_MEMBER(f) decltype(&::f) f = nullptr;
  TESSALY_LIBPQ_FUNCTIONS(TESSALY_LIBPQ_MEMBER)
#undef TESSALY_LIBPQ_MEMBER
};

// The library's functions; loaded once, by the first caller. Throws
// EDatabaseError, saying what to install, when the library is missing.
const LibPq &pq();

} // namespace Db::Postgres
