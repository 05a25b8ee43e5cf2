// The worker threads: a fixed set, started when first needed, that run the
// tasks they are given in any order. The thread that gives them waits for
// each result in the order it needs it, so what comes out is the same
// whatever the number of threads; with one, every task runs on the spot.
#include "lindrel.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>

int threads;

static const int RING = 4 * MAX_THREADS; // tasks given and not yet taken, at most
static std::mutex mu;
static std::condition_variable work, done;
static struct task {
    void (*fn)(int64_t);
    int64_t k;
    bool *done;
} queue[RING];
static int64_t given, taken; // tasks given, tasks taken by a worker
static bool quit;
static const bool *awaited; // the flag the giving thread waits on, if any
static std::thread crew[MAX_THREADS];
static int started;

static void worker()
{
    for (;;) {
        std::unique_lock<std::mutex> lk(mu);
        work.wait(lk, [] { return taken < given || quit; });
        if (taken == given) return;
        task job = queue[taken++ % RING];
        lk.unlock();
        job.fn(job.k);
        lk.lock();
        *job.done = true;
        // the giving thread is woken only for the task it waits on
        bool wake = job.done == awaited;
        lk.unlock();
        if (wake) done.notify_one();
    }
}

void pool_start()
{
    if (threads <= 0) threads = os_cpus();
    if (threads > MAX_THREADS) threads = MAX_THREADS;
}

// Starts the workers still missing. A system that refuses a thread (a limit
// on processes, say) leaves the run with those it has, or none: the tasks
// then run on the spot, and nothing else changes.
static void hire()
{
    quit = false;
    while (started < threads) {
        try {
            crew[started] = std::thread(worker);
        } catch (const std::exception &) { // a system_error, or a bad_alloc for the thread's state
            threads = started > 1 ? started : 1;
            return;
        }
        started++;
    }
}

void pool_give(void (*fn)(int64_t), int64_t k, bool *finished)
{
    if (threads > 1 && started < threads) {
        std::lock_guard<std::mutex> lk(mu);
        hire();
    }
    if (threads <= 1 || started == 0) {
        fn(k);
        *finished = true;
        return;
    }
    std::unique_lock<std::mutex> lk(mu);
    *finished = false;
    queue[given++ % RING] = {fn, k, finished};
    lk.unlock();
    work.notify_one();
}

void pool_wait(const bool *finished)
{
    std::unique_lock<std::mutex> lk(mu);
    awaited = finished;
    done.wait(lk, [finished] { return *finished; });
    awaited = nullptr;
}

// Workers left running when the process ends (a test that never calls
// finish) are stopped before their threads are destroyed.
static struct stop_at_exit {
    ~stop_at_exit() { pool_stop(); }
} stopper;

void pool_stop()
{
    {
        std::lock_guard<std::mutex> lk(mu);
        quit = true;
    }
    work.notify_all();
    for (int k = 0; k < started; k++) crew[k].join();
    started = 0;
}

// The workers' buffers: one block for the run, kept from one parallel phase
// to the next, so that the walk's parts reuse the pages the reading's
// chunks touched; on huge pages where the system has them, since every
// fault of a fresh 4 KiB page costs much in a virtual machine. The process
// gives it back when it ends.
static const size_t HUGE = 2u << 20;
static unsigned char *block; // as allocated
static size_t room;          // bytes from the first 2 MiB boundary in it

void *pool_memory(size_t n)
{
    if (n > room) {
        delete[] block;
        room = 0;
        block = new (std::nothrow) unsigned char[n + HUGE];
        if (!block) return nullptr;
        room = n;
        os_advise_huge(block, n + HUGE);
    }
    return block + (HUGE - (uintptr_t)block % HUGE) % HUGE;
}
