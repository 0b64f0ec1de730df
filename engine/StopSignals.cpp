#include "StopSignals.h"

#include <pthread.h>

#include <cerrno>
#include <optional>

namespace kx::engine {

StopSignals::StopSignals() {
  sigemptyset(&set_);
  for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  thread_ = std::thread([this] { Loop(); });
}

StopSignals::~StopSignals() {
  finished_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void StopSignals::Loop() {
  using Clock = std::chrono::steady_clock;
  std::optional<Clock::time_point> overdue_at;
  for (;;) {
    int signal = 0;
    if (overdue_at) {
      const auto left = *overdue_at - Clock::now();
      if (left <= Clock::duration::zero()) {
        overdue_at.reset();
        std::function<void()> overdue;
        {
          std::lock_guard<std::mutex> lock(mutex_);
          overdue = overdue_;
        }
        if (!finished_ && overdue) overdue();
        continue;
      }
      const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      const timespec timeout{static_cast<time_t>(nanoseconds / 1000000000), static_cast<long>(nanoseconds % 1000000000)};
      signal = sigtimedwait(&set_, nullptr, &timeout);
      if (signal < 0) continue;  // the time is up, or interrupted
    } else if (sigwait(&set_, &signal) != 0) {
      continue;
    }
    if (finished_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!requested_) overdue_at = Clock::now() + grace_;
    requested_ = true;
    if (pipeline_ != nullptr) pipeline_->Stop();
  }
}

void StopSignals::Attach(Pipeline* pipeline) {
  std::lock_guard<std::mutex> lock(mutex_);
  pipeline_ = pipeline;
  if (requested_ && pipeline_ != nullptr) pipeline_->Stop();
}

void StopSignals::SetOverdueAction(std::function<void()> action, std::chrono::milliseconds grace) {
  std::lock_guard<std::mutex> lock(mutex_);
  overdue_ = std::move(action);
  grace_ = grace;
}

}  // namespace kx::engine
