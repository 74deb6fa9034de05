/*
 * Gathers small writes in pending_, writes each full or last piece to the file and then moves it
 * into queued_, from which Hash feeds md5_ on the helper thread. Emptied buffers return through
 * spare_ for a later piece. mu_ guards queued_, spare_ and finishing_; md5_ belongs to the helper
 * while it runs and to the calling thread after the join in Close.
 */
#include "network/download_writer.h"

#include <system_error>

namespace vx {
namespace {

constexpr size_t kPiece = 1 << 20;
// Pieces written but not yet hashed; the writer waits beyond this.
constexpr size_t kMaxQueued = 4;

}  // namespace

DownloadWriter::DownloadWriter(std::unique_ptr<platform::File> file, bool hash)
    : file_(std::move(file)), hash_(hash) {
  pending_.reserve(kPiece);
  if (!hash_) return;
  md5_ = platform::Digest().NewMd5();
  try {
    hasher_ = std::thread([this] { Hash(); });
  } catch (const std::system_error&) {
    // No thread to spare: Flush hashes each piece itself.
  }
}

DownloadWriter::~DownloadWriter() { Close(); }

std::string DownloadWriter::TakeBuffer() {
  std::lock_guard<std::mutex> lock(mu_);
  if (spare_.empty()) return {};
  std::string buffer = std::move(spare_.back());
  spare_.pop_back();
  return buffer;
}

bool DownloadWriter::Write(const void* data, size_t size) {
  if (failed_ || closed_) return false;
  pending_.append(static_cast<const char*>(data), size);
  return pending_.size() < kPiece || Flush();
}

bool DownloadWriter::Flush() {
  if (failed_ || pending_.empty()) return !failed_;
  if (!file_->Write(pending_.data(), pending_.size())) {
    failed_ = true;
    return false;
  }
  if (hash_) {
    if (!hasher_.joinable()) {
      md5_->Update(pending_.data(), pending_.size());
    } else {
      // Fetched before mu_ is locked below, because TakeBuffer locks the same non-recursive mutex.
      std::string next = TakeBuffer();
      std::unique_lock<std::mutex> lock(mu_);
      changed_.wait(lock, [this] { return queued_.size() < kMaxQueued; });
      queued_.push_back(std::move(pending_));
      changed_.notify_all();
      lock.unlock();
      pending_ = std::move(next);
      pending_.reserve(kPiece);
    }
  }
  pending_.clear();
  return true;
}

void DownloadWriter::Hash() {
  std::unique_lock<std::mutex> lock(mu_);
  for (;;) {
    changed_.wait(lock, [this] { return !queued_.empty() || finishing_; });
    // The queue is empty here only once finishing_ is set, so pieces left over at Close are still
    // hashed.
    if (queued_.empty()) return;
    std::string piece = std::move(queued_.front());
    queued_.pop_front();
    changed_.notify_all();
    lock.unlock();
    // Runs unlocked so that the writer can go on queuing; a single helper taking from the front
    // keeps the bytes in file order.
    md5_->Update(piece.data(), piece.size());
    piece.clear();
    lock.lock();
    spare_.push_back(std::move(piece));
  }
}

bool DownloadWriter::Close() {
  if (closed_) return !failed_;
  bool ok = Flush();
  closed_ = true;
  file_.reset();
  if (hasher_.joinable()) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      finishing_ = true;
    }
    changed_.notify_all();
    hasher_.join();
  }
  if (md5_) digest_ = md5_->Final();
  return ok;
}

}  // namespace vx
