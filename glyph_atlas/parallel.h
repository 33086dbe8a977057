// parallel.h - running independent jobs on worker threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// Runs job(k) for every k below n on `threads` workers that take the next k
// from a shared counter, so that a slow job never holds back a whole share.
// Each job must write only what belongs to its k; the result then does not
// depend on the number of threads. With a progress function, the calling
// thread calls it with (done, n) about ten times a second meanwhile, and
// once with (n, n) at the end.
using parallel_progress = std::function<void(size_t done, size_t total)>;

template <typename Job>
void parallel_for(size_t n, int threads, const parallel_progress &progress, Job job)
{
    std::atomic<size_t> next(0), done(0);
    auto worker = [&]() {
        for (;;) {
            const size_t k = next.fetch_add(1);
            if (k >= n)
                return;
            job(k);
            done.fetch_add(1);
        }
    };
    const size_t count = std::min<size_t>((size_t)std::max(threads, 1), std::max<size_t>(n, 1));
    // With progress and more than one thread, the calling thread only draws
    // the line, so that it keeps moving; otherwise it works as one of them.
    const bool drawer = progress != nullptr && count > 1;
    std::vector<std::thread> pool;
    for (size_t t = drawer ? 0 : 1; t < count; t++)
        pool.emplace_back(worker);
    if (!drawer)
        worker();
    if (progress) {
        const auto period = std::chrono::milliseconds(100);
        for (size_t d; (d = done.load()) < n;) {
            progress(d, n);
            std::this_thread::sleep_for(period);
        }
        progress(n, n);
    }
    for (std::thread &t : pool)
        t.join();
}
