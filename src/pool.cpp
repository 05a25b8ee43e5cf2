// The worker threads: a fixed set, started when first needed, that run the
// tasks they are given in any order. The thread that gives them waits for
// each result in the order it needs it, so what comes out is the same
// whatever the number of threads; with one, every task runs on the spot.
#include "lindrel.h"

#include <condition_variable>
#include <mutex>
#include <thread>

int threads;

static const int RING = 4 * MAX_THREADS; // tasks given and not yet waited for, at most
static std::mutex mu;
static std::condition_variable work, done;
static struct task {
    void (*fn)(int64_t);
    int64_t k;
} queue[RING];
static int64_t given, taken;  // tickets: tasks given, tasks taken by a worker
static int64_t finished[RING]; // the ticket + 1 of the last task to finish in each place
static bool quit;
static std::thread crew[MAX_THREADS];
static int started;

static void worker()
{
    for (;;) {
        std::unique_lock<std::mutex> lk(mu);
        work.wait(lk, [] { return taken < given || quit; });
        if (taken == given) return;
        int64_t ticket = taken++;
        task job = queue[ticket % RING];
        lk.unlock();
        job.fn(job.k);
        lk.lock();
        finished[ticket % RING] = ticket + 1;
        lk.unlock();
        done.notify_all();
    }
}

void pool_start()
{
    if (threads <= 0) threads = os_cpus();
    if (threads > MAX_THREADS) threads = MAX_THREADS;
}

int64_t pool_give(void (*fn)(int64_t), int64_t k)
{
    if (threads <= 1) {
        fn(k);
        return -1;
    }
    std::unique_lock<std::mutex> lk(mu);
    if (started < threads) {
        quit = false;
        while (started < threads) crew[started++] = std::thread(worker);
    }
    int64_t ticket = given++;
    queue[ticket % RING] = {fn, k};
    lk.unlock();
    work.notify_one();
    return ticket;
}

void pool_wait(int64_t ticket)
{
    if (ticket < 0) return;
    std::unique_lock<std::mutex> lk(mu);
    done.wait(lk, [ticket] { return finished[ticket % RING] == ticket + 1; });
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
