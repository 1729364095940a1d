// What guards the data that threads share, said so that the compiler checks
// it: clang's thread-safety analysis (-Wthread-safety) reads these marks;
// other compilers see nothing of them.
//
//   GUARDED_BY(m)      the field is read and written only with m held
//   REQUIRES(m)        the function is called with m held
//   EXCLUDES(m)        the function is called without m, and takes it
//   ACQUIRE / RELEASE  the function takes / lets go of the mutex
//
// Mutex is std::mutex with these marks; MutexLock holds one for a scope
// (and may let go of it and take it again within), and waits on a
// std::condition_variable with it. A wait is written as a loop over the
// condition (while (!Condition()) lock.Wait(changed);), which the analysis
// checks like any other code under the lock: a predicate given to
// condition_variable::wait is a function of its own that it cannot see
// holding the lock.
#pragma once

#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define FILCABEX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define FILCABEX_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) FILCABEX_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY FILCABEX_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) FILCABEX_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) FILCABEX_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) FILCABEX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) FILCABEX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) FILCABEX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define EXCLUDES(...) FILCABEX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS FILCABEX_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace filcabex {

class CAPABILITY("mutex") Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void Lock() ACQUIRE() { mutex_.lock(); }
  void Unlock() RELEASE() { mutex_.unlock(); }

 private:
  friend class MutexLock;
  std::mutex mutex_;
};

class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
  ~MutexLock() RELEASE() {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  // Lets go of the mutex for a while (work done outside it) ...
  void Unlock() RELEASE() { lock_.unlock(); }
  // ... and takes it again.
  void Lock() ACQUIRE() { lock_.lock(); }
  // Lets go of the mutex until `changed` is notified (or wakes spuriously),
  // and holds it again on return.
  void Wait(std::condition_variable& changed) { changed.wait(lock_); }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace filcabex
