/*
 * Runs file removals and quarantine moves on one worker thread and hands their outcomes back in
 * queue order. Add appends requests under the mutex and starts the thread on its first call. Run
 * takes one request at a time, works on it unlocked, then stores the outcome in done_ and calls
 * wake_ only when no wake is outstanding. Take drains done_ and re-arms the wake once done_ is
 * empty. Cancel drops queued requests and makes later Adds do nothing; Stop also joins the thread.
 */
#include "FileRemover.h"

#include <utility>

#include "QuarantineStore.h"

FileRemover::FileRemover(std::function<void()> wake) : wake_(std::move(wake)) {}

FileRemover::~FileRemover() { Stop(); }

RemovalOutcome FileRemover::Quarantine(const RemovalRequest& request) {
  RemovalOutcome outcome;
  outcome.row = request.row;
  outcome.serial = request.serial;
  // The store is opened on first use and reopened when a request names another directory; if
  // opening fails, store_ stays null, so the next request tries again.
  if (store_ == nullptr || store_dir_ != request.quarantine_dir) {
    store_.reset();
    std::string message;
    store_ = kx::quarantine::Store::Open(request.quarantine_dir, &message);
    store_dir_ = request.quarantine_dir;
    if (store_ == nullptr) {
      outcome.problem = message;
      return outcome;
    }
  }
  namespace q = kx::quarantine;
  q::Expected expected;
  expected.dir_dev = request.identity->dir_dev;
  expected.dir_ino = request.identity->dir_ino;
  expected.file = request.identity->file;
  std::int64_t id = 0;
  // Each MoveResult maps to the RemoveResult of the same name; the id is not used afterwards.
  switch (store_->Move(ReportedPath(request.name), expected, request.threat, request.run_id, &id, &outcome.error)) {
    case q::MoveResult::Moved:
      outcome.result = RemoveResult::Removed;
      outcome.quarantined = true;
      break;
    case q::MoveResult::Gone: outcome.result = RemoveResult::Gone; break;
    case q::MoveResult::NotTheFile: outcome.result = RemoveResult::NotTheFile; break;
    case q::MoveResult::Changed: outcome.result = RemoveResult::Changed; break;
    case q::MoveResult::Failed: outcome.result = RemoveResult::Failed; break;
  }
  return outcome;
}

void FileRemover::Add(std::vector<RemovalRequest> requests) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    for (RemovalRequest& request : requests) queued_.push_back(std::move(request));
    // The thread is started under the lock, so two concurrent Adds cannot both start one.
    if (!thread_.joinable()) thread_ = std::thread(&FileRemover::Run, this);
  }
  work_.notify_one();
}

std::vector<RemovalOutcome> FileRemover::Take(std::size_t most, bool* more) {
  std::vector<RemovalOutcome> taken;
  std::lock_guard<std::mutex> lock(mutex_);
  while (taken.size() < most && !done_.empty()) {
    taken.push_back(std::move(done_.front()));
    done_.pop_front();
  }
  *more = !done_.empty();
  // The next outcome must wake the taker again.
  if (done_.empty()) woken_ = false;
  return taken;
}

bool FileRemover::Idle() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // busy_ covers the request between leaving queued_ and its outcome reaching done_, so Idle is
  // never true while a file is in flight.
  return queued_.empty() && !busy_ && done_.empty();
}

void FileRemover::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queued_.clear();
  }
  work_.notify_one();
}

void FileRemover::Stop() {
  Cancel();
  if (thread_.joinable()) thread_.join();
}

void FileRemover::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
    // After Cancel the queue is empty, so this exit is reached once the current file is done.
    if (queued_.empty()) return;  // stopping, nothing left
    RemovalRequest request = std::move(queued_.front());
    queued_.pop_front();
    busy_ = true;
    lock.unlock();

    RemovalOutcome outcome;
    outcome.row = request.row;
    outcome.serial = request.serial;
    if (request.identity && !request.quarantine_dir.empty()) {
      // Quarantine fills in row and serial itself.
      outcome = Quarantine(request);
    } else if (request.identity) {
      outcome.result = RemoveReportedFile(request.name, *request.identity, &outcome.error);
    } else {
      // result keeps its default of Failed, but readers check identity_known first.
      outcome.identity_known = false;
    }

    lock.lock();
    busy_ = false;
    done_.push_back(std::move(outcome));
    // The first outcome wakes the taker; later ones add none until Take has emptied done_.
    const bool wake = !woken_;
    woken_ = true;
    if (wake) {
      // Called unlocked: the waker may take the outcomes at once.
      lock.unlock();
      wake_();
      lock.lock();
    }
  }
}
