#pragma once
// Chunks compressed (or inflated) side by side. Every chunk of an archive is
// a zlib stream of its own, so the chunks of a file can be deflated on
// several threads while the archive is still written in order, byte for
// byte as one thread would write it; and read back the same way. The caller
// reads chunks into slots in order, submits them, and takes them back in
// the same order.
#include <QByteArray>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ChunkPool {
public:
  struct Slot {
    QByteArray in, out; // kChunk bytes each, allocated once
    qint64 n = 0;       // bytes read into `in`; < 0: the read failed
    int rc = 0;         // what zlib said (Z_STREAM_END, Z_OK or an error)
    int packed = 0;     // bytes produced into `out` when rc is Z_STREAM_END
    bool whole = false; // inflating: every input byte was taken
    qint64 offset = 0;  // the caller's note of where the chunk stood
    bool done = false;
  };

  enum Mode { Deflate, Inflate };
  // `level`: zlib's (deflating); `threads`: how many work (the caller among
  // them), 0 for as many as the machine has cores; 1 works in submit().
  ChunkPool(int level, int threads = 0, Mode mode = Deflate);
  ~ChunkPool();
  ChunkPool(const ChunkPool &) = delete;
  ChunkPool &operator=(const ChunkPool &) = delete;

  // Slots in flight at most, and whether one is free to read into.
  int depth() const { return int(m_slots.size()); }
  bool hasFree() const { return !m_free.empty(); }
  Slot *take();          // a free slot (hasFree() must hold)
  void submit(Slot *s);  // `n` bytes of `in` to deflate (n <= 0: nothing to do)
  void wait(Slot *s);    // until it is done
  void release(Slot *s); // back to the free slots
  bool initialised() const { return m_ok; }

  static constexpr int kChunk = 16384;

private:
  void work(int index);
  void deflateSlot(void *stream, Slot *s);
  void inflateSlot(void *stream, Slot *s);
  void runSlot(void *stream, Slot *s) { m_mode == Deflate ? deflateSlot(stream, s) : inflateSlot(stream, s); }

  std::vector<std::unique_ptr<Slot>> m_slots;
  std::vector<Slot *> m_free;
  std::deque<Slot *> m_queue;
  std::vector<std::thread> m_threads;
  std::vector<void *> m_streams; // one z_stream per worker, the caller's last
  std::mutex m_mutex;
  std::condition_variable m_wake, m_finished;
  bool m_stop = false, m_ok = true;
  int m_level;
  Mode m_mode;
};
