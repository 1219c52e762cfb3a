#pragma once
// A front desk in a process of its own, for the tests of several desks at
// once: the test binary started again with TESSALY_TEST_DESK="count|where"
// ("where" a file path, or a server's connection string starting "host=")
// enrols `count` students on its first class and prints each number; a last
// line on standard error tells "desk FROM TO AGAIN": when the enrolling
// began and ended (milliseconds since the epoch) and how many saves were
// made again after a busy database. "count|where|pay:编号" takes `count`
// payments of 1.00 on that student instead and prints each receipt number.
#include <QString>

int runDesk(const QString &spec);
