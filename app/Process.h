// Signal handlers and detached threads, as every window area starts them.
#pragma once

#include <pthread.h>

// Installs a handler with SA_RESTART and an empty mask; reports failure with perror.
void signal_set(int signal_number, void (*handler)(int));

// Starts func(arg) on a new detached thread; (pthread_t)-1 when that fails.
pthread_t thread_for_func(void* (*func)(void*), void* arg);
