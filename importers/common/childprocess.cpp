/*
 * Runs a reader program in a forked child under memory, processor-time, core and file-size limits,
 * reads its framed stdout through a ChildStream::Decoder and keeps a capped copy of its stderr,
 * then turns how it ended into an Outcome with a sentence and a detail. locate picks the
 * executable. run builds argv and both pipes before fork; the child redirects its stdio, makes its
 * own process group, applies the same limits limitSelf applies, and execs. The parent polls both
 * pipes until both close or it stops early for cancel, deadline, output cap or a failed decoder,
 * then kills the group if it stopped early and reaps the child.
 */
#include "childprocess.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace ChildProcess {

namespace {
// Monotonic, so the wall-clock deadline does not move when the system clock is set.
qint64 nowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Soft and hard limits are equal, so the process cannot raise them again; a failed setrlimit is
// ignored.
void setLimit(int resource, rlim_t v) {
  rlimit r{v, v};
  setrlimit(resource, &r);
}

QString fileWords(const QString &what) {
  return what.isEmpty() ? QStringLiteral("这个文件") : QStringLiteral("文件“%1”").arg(what);
}
} // namespace

// Search order is TESSALY_LIBEXEC, the application's folder, its ../libexec/tessaly, its parent,
// then the build-time folder; the first executable regular file wins, and an empty result makes
// run report a missing reader.
QString locate(const QString &name) {
  QStringList dirs;
  const QByteArray env = qgetenv("TESSALY_LIBEXEC");
  if (!env.isEmpty()) dirs << QString::fromLocal8Bit(env);
  const QString app = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  if (!app.isEmpty()) dirs << app << app + "/../libexec/tessaly" << app + "/..";
#ifdef TESSALY_LIBEXEC_BUILD
  dirs << QStringLiteral(TESSALY_LIBEXEC_BUILD);
#endif
  for (const QString &d : dirs) {
    const QFileInfo f(QDir(d).filePath(name));
    if (f.isFile() && f.isExecutable()) return f.absoluteFilePath();
  }
  return {};
}

// The memory limit applies only when positive; the other three always apply, and a file size of 0
// makes any write to a regular file fail while pipes are unaffected.
void limitSelf(const Limits &limits) {
  if (limits.memoryBytes > 0)
    setLimit(RLIMIT_AS, rlim_t(limits.memoryBytes));
  setLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
  setLimit(RLIMIT_CORE, 0);
  // A reader writes nothing but its stream.
  setLimit(RLIMIT_FSIZE, 0);
}

Result run(const QString &program, const QStringList &args, const Limits &limits,
           const std::function<void(ChildStream::Frame, const QByteArray &)> &onFrame,
           const std::atomic<bool> *cancel, const QString &what) {
  Result res;
  const QString file = fileWords(what);
  if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
    res.sentence = QStringLiteral("找不到读取程序，无法读取%1。请重新安装本程序。").arg(file);
    res.detail = program;
    return res;
  }
  // Everything the child needs is prepared before fork: after it, only
  // async-signal-safe calls.
  const QByteArray prog = QFile::encodeName(program);
  QList<QByteArray> argBytes;
  argBytes << prog;
  for (const QString &a : args) argBytes << QFile::encodeName(a);
  // argv points into argBytes' buffers, so argBytes must stay alive until execv; argv[0] is the
  // program path itself.
  std::vector<char *> argv;
  for (QByteArray &a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  // O_CLOEXEC keeps the parent's pipe ends out of the exec'd program; the child's dup2 copies onto
  // 1 and 2 do not carry the flag.
  if (pipe2(out, O_CLOEXEC) != 0) {
    res.sentence = QStringLiteral("无法启动读取程序：%1").arg(QString::fromLocal8Bit(strerror(errno)));
    return res;
  }
  if (pipe2(err, O_CLOEXEC) != 0) {
    ::close(out[0]);
    ::close(out[1]);
    res.sentence = QStringLiteral("无法启动读取程序：%1").arg(QString::fromLocal8Bit(strerror(errno)));
    return res;
  }
  // Taken before fork so the child can tell whether the parent died before prctl took effect.
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
    res.sentence = QStringLiteral("无法启动读取程序：%1").arg(QString::fromLocal8Bit(strerror(errno)));
    return res;
  }
  if (pid == 0) {
    // The child gets SIGKILL if the parent goes; if it already went, getppid differs and the child
    // leaves with 127.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int devnull = open("/dev/null", O_RDONLY);
    if (devnull >= 0) dup2(devnull, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Its own process group, so kill(-pid) also reaches anything the reader starts.
    setpgid(0, 0);
    if (limits.memoryBytes > 0)
      setLimit(RLIMIT_AS, rlim_t(limits.memoryBytes));
    setLimit(RLIMIT_CPU, rlim_t(limits.cpuSeconds));
    setLimit(RLIMIT_CORE, 0);
    setLimit(RLIMIT_FSIZE, 0);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // Non-blocking so the inner loop can read until EAGAIN and return to poll.
  fcntl(out[0], F_SETFL, O_NONBLOCK);
  fcntl(err[0], F_SETFL, O_NONBLOCK);

  bool sawEnd = false, sawError = false;
  // Only the first Error frame fills errorCode, sentence and detail, but every frame, End and
  // Error included, still goes to onFrame.
  ChildStream::Decoder decoder([&](ChildStream::Frame kind, const QByteArray &payload) {
    if (kind == ChildStream::Frame::End) sawEnd = true;
    if (kind == ChildStream::Frame::Error && !sawError) {
      sawError = true;
      ChildStream::Cells cells;
      ChildStream::decodeCells(payload, cells);
      if (cells.size() > 0) res.errorCode = cells[0].text;
      if (cells.size() > 1) res.sentence = cells[1].text;
      if (cells.size() > 2) res.detail = cells[2].text;
    }
    onFrame(kind, payload);
  });

  QByteArray errText;
  const qint64 deadline = nowMs() + qint64(limits.wallSeconds) * 1000;
  qint64 received = 0;
  bool outOpen = true, errOpen = true, timedOut = false, cancelled = false, overflow = false;
  static constexpr qsizetype kChunk = 1 << 16;
  QByteArray chunk(kChunk, Qt::Uninitialized);
  while (outOpen || errOpen) {
    if (cancel && cancel->load()) { cancelled = true; break; }
    const qint64 left = deadline - nowMs();
    if (left <= 0) { timedOut = true; break; }
    pollfd fds[2];
    int nfds = 0;
    if (outOpen) fds[nfds++] = {out[0], POLLIN, 0};
    if (errOpen) fds[nfds++] = {err[0], POLLIN, 0};
    // At most 100 ms per wait, so cancel and the deadline are checked even while the child is
    // silent.
    const int r = poll(fds, nfds, int(qMin<qint64>(left, 100)));
    // A poll error other than EINTR ends the loop with no stop flag set; the outcome then follows
    // from how the child exits.
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    for (int k = 0; k < nfds; ++k) {
      if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const bool isOut = fds[k].fd == out[0];
      for (;;) {
        const ssize_t n = read(fds[k].fd, chunk.data(), size_t(kChunk));
        if (n > 0) {
          if (isOut) {
            received += n;
            // Raw bytes are counted before decoding, so the chunk that takes the total past
            // maxOutput is never fed.
            if (received > limits.maxOutput) { overflow = true; break; }
            if (!decoder.feed(chunk.constData(), n)) break;
          } else if (errText.size() < 64 * 1024) {
            errText.append(chunk.constData(), qMin<qsizetype>(n, 64 * 1024 - errText.size()));
          }
          // A short read means the pipe is probably drained; a full 64 KiB chunk reads again at
          // once.
          if (n < kChunk) break;
          continue;
        }
        if (n == 0) (isOut ? outOpen : errOpen) = false;
        break; // EAGAIN or an error: back to poll
      }
      if (overflow || decoder.failed()) break;
    }
    if (overflow || decoder.failed()) break;
  }
  const bool stopEarly = cancelled || timedOut || overflow || decoder.failed();
  // The group and the child itself, so the child is reached even before its setpgid has run.
  if (stopEarly) kill(-pid, SIGKILL), kill(pid, SIGKILL);
  ::close(out[0]);
  ::close(err[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  if (WIFEXITED(status)) res.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) res.signal = WTERMSIG(status);
  const QString stderrText = QString::fromUtf8(errText).trimmed();

  // Order decides: the parent's own stops first, then the reader's Error frame, then signals,
  // memory, exec failure, and last any other abnormal end; a SIGKILL the parent did not send
  // counts as timed out.
  if (cancelled) {
    res.outcome = Outcome::Cancelled;
    res.sentence = QStringLiteral("已取消读取%1，什么也没有写入。").arg(file);
  } else if (timedOut) {
    res.outcome = Outcome::TimedOut;
    res.sentence = QStringLiteral("读取%1超过了 %2 秒，已停止。这个文件可能已损坏，什么也没有写入。")
                       .arg(file).arg(limits.wallSeconds);
  } else if (overflow || decoder.failed()) {
    res.outcome = Outcome::Garbled;
    res.sentence = QStringLiteral("读取%1时读取程序送回了无法识别的数据，已停止。这个文件可能已损坏，什么也没有写入。").arg(file);
    res.detail = overflow ? QStringLiteral("output over %1 bytes").arg(limits.maxOutput) : decoder.error();
  } else if (sawError) {
    res.outcome = Outcome::Failed;
    if (res.sentence.isEmpty()) res.sentence = QStringLiteral("无法读取%1。").arg(file);
  } else if (res.signal == SIGXCPU || (res.signal == SIGKILL && !stopEarly)) {
    res.outcome = Outcome::TimedOut;
    res.sentence = QStringLiteral("读取%1用的时间超过了限制，已停止。这个文件可能已损坏，什么也没有写入。").arg(file);
  } else if (res.exitStatus == 3 || stderrText.contains(QLatin1String("bad_alloc")) || stderrText.contains(QLatin1String("allocate")) ||
             stderrText.contains(QLatin1String("memory"), Qt::CaseInsensitive)) {
    res.outcome = Outcome::OutOfMemory;
    res.sentence = QStringLiteral("读取%1需要的内存超过了 %2 MB 的限制，已停止。这个文件可能已损坏或过大，什么也没有写入。")
                       .arg(file).arg(limits.memoryBytes >> 20);
  } else if (res.exitStatus == 127 && !sawEnd && received == 0) {
    res.outcome = Outcome::NotStarted;
    res.sentence = QStringLiteral("读取程序无法运行，无法读取%1。请重新安装本程序。").arg(file);
  } else if (res.signal != 0 || res.exitStatus != 0 || !sawEnd) {
    res.outcome = Outcome::Crashed;
    res.sentence = QStringLiteral("读取%1时读取程序意外中止了。这个文件可能已损坏，什么也没有写入。").arg(file);
  } else {
    res.outcome = Outcome::Finished;
  }
  // Unless the Error frame gave one, the detail is the signal or exit status plus the first 2000
  // characters of stderr.
  if (res.detail.isEmpty()) {
    QStringList d;
    if (res.signal) d << QStringLiteral("signal %1 (%2)").arg(res.signal).arg(QString::fromLocal8Bit(strsignal(res.signal)));
    else if (res.exitStatus > 0) d << QStringLiteral("exit status %1").arg(res.exitStatus);
    if (!stderrText.isEmpty()) d << stderrText.left(2000);
    res.detail = d.join('\n');
  }
  return res;
}

} // namespace ChildProcess
