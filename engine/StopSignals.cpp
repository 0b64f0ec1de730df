#include "StopSignals.h"

#include <pthread.h>

namespace kx::engine {

StopSignals::StopSignals() {
  sigemptyset(&set_);
  for (int signal : {SIGUSR1, SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, signal);
  pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  thread_ = std::thread([this] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set_, &signal) != 0) continue;
      if (finished_) return;
      requested_ = true;
      std::lock_guard<std::mutex> lock(mutex_);
      if (pipeline_ != nullptr) pipeline_->Stop();
    }
  });
}

StopSignals::~StopSignals() {
  finished_ = true;
  pthread_kill(thread_.native_handle(), SIGUSR1);
  thread_.join();
}

void StopSignals::Attach(Pipeline* pipeline) {
  std::lock_guard<std::mutex> lock(mutex_);
  pipeline_ = pipeline;
  if (requested_ && pipeline_ != nullptr) pipeline_->Stop();
}

}  // namespace kx::engine
