/*
 * Thin wrappers over sigaction and pthread_create.
 */
#include "Process.h"

#include <signal.h>

#include <cstdio>

void signal_set(int signal_number, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // SA_RESTART lets system calls interrupted by the handler resume instead of failing with EINTR.
  action.sa_flags = SA_RESTART;
  if (sigaction(signal_number, &action, nullptr) != 0) perror("sigaction");
}

pthread_t thread_for_func(void* (*func)(void*), void* arg) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return static_cast<pthread_t>(-1);
  pthread_t thread = static_cast<pthread_t>(-1);
  // The thread is created only if the detached state could be set first.
  const bool ok = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED) == 0 &&
                  pthread_create(&thread, &attributes, func, arg) == 0;
  pthread_attr_destroy(&attributes);
  return ok ? thread : static_cast<pthread_t>(-1);
}
