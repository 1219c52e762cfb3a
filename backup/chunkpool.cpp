#include "chunkpool.h"

#include <zlib.h>

ChunkPool::ChunkPool(int level, int threads, Mode mode) : m_level(level), m_mode(mode) {
  if (threads <= 0)
    threads = int(std::max(1u, std::thread::hardware_concurrency()));
  threads = std::min(threads, 8);
  // One stream per thread, the caller's included, kept for every chunk:
  // deflateReset starts a new stream whose bytes are those of a fresh one,
  // without its allocation. The caller deflates too while it waits, so one
  // worker fewer than the threads is started.
  for (int i = 0; i < threads; ++i) {
    auto *z = new z_stream{};
    m_ok = m_ok && (mode == Deflate ? deflateInit(z, level) : inflateInit(z)) == Z_OK;
    m_streams.push_back(z);
  }
  const int depth = threads * 8;
  for (int i = 0; i < depth; ++i) {
    auto s = std::make_unique<Slot>();
    s->in = QByteArray(kChunk, '\0');
    s->out = QByteArray(kChunk, '\0');
    m_free.push_back(s.get());
    m_slots.push_back(std::move(s));
  }
  for (int i = 0; i + 1 < threads; ++i)
    m_threads.emplace_back([this, i] { work(i); });
}

ChunkPool::~ChunkPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread &t : m_threads)
    t.join();
  for (void *z : m_streams) {
    if (m_mode == Deflate)
      deflateEnd(static_cast<z_stream *>(z));
    else
      inflateEnd(static_cast<z_stream *>(z));
    delete static_cast<z_stream *>(z);
  }
}

ChunkPool::Slot *ChunkPool::take() {
  Slot *s = m_free.back();
  m_free.pop_back();
  s->done = false;
  return s;
}

void ChunkPool::release(Slot *s) { m_free.push_back(s); }

void ChunkPool::deflateSlot(void *stream, Slot *s) {
  if (s->n <= 0) {
    s->rc = Z_OK;
    return;
  }
  auto *z = static_cast<z_stream *>(stream);
  if (!m_ok || deflateReset(z) != Z_OK) {
    s->rc = Z_STREAM_ERROR;
    return;
  }
  z->next_in = reinterpret_cast<Bytef *>(s->in.data());
  z->avail_in = uInt(s->n);
  z->next_out = reinterpret_cast<Bytef *>(s->out.data());
  z->avail_out = kChunk;
  s->rc = deflate(z, Z_FINISH);
  s->packed = kChunk - int(z->avail_out);
}

void ChunkPool::inflateSlot(void *stream, Slot *s) {
  auto *z = static_cast<z_stream *>(stream);
  if (!m_ok || inflateReset(z) != Z_OK) {
    s->rc = Z_STREAM_ERROR;
    return;
  }
  z->next_in = reinterpret_cast<Bytef *>(s->in.data());
  z->avail_in = uInt(s->n);
  z->next_out = reinterpret_cast<Bytef *>(s->out.data());
  z->avail_out = kChunk;
  s->rc = inflate(z, Z_FINISH); // the Adler-32 trailer is checked here
  s->packed = kChunk - int(z->avail_out);
  s->whole = z->avail_in == 0;
}

void ChunkPool::submit(Slot *s) {
  if (m_threads.empty()) {
    runSlot(m_streams.back(), s);
    s->done = true;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.push_back(s);
  }
  m_wake.notify_one();
}

void ChunkPool::wait(Slot *s) {
  if (m_threads.empty())
    return;
  std::unique_lock<std::mutex> lock(m_mutex);
  // The waiting thread lends a hand: it deflates what is still queued
  // (with a stream of its own) until its chunk is done.
  while (!s->done) {
    if (m_queue.empty()) {
      m_finished.wait(lock, [this, s] { return s->done || !m_queue.empty(); });
      continue;
    }
    Slot *next = m_queue.front();
    m_queue.pop_front();
    lock.unlock();
    runSlot(m_streams.back(), next);
    lock.lock();
    next->done = true;
    m_finished.notify_all();
  }
}

void ChunkPool::work(int index) {
  for (;;) {
    Slot *s;
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty())
        return;
      s = m_queue.front();
      m_queue.pop_front();
    }
    runSlot(m_streams[size_t(index)], s);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      s->done = true;
    }
    m_finished.notify_all();
  }
}
