// A thread for work that calls the sound system. SDL keeps state for each
// thread that calls it and frees that state only at the end of threads it
// made itself, so with SDL this is one of those; without, a plain thread.
#pragma once

#include <functional>
#include <memory>

namespace kuvero {

class SoundThread {
public:
    explicit SoundThread(std::function<void()> work);
    ~SoundThread();  // waits for the work to end
    SoundThread(const SoundThread&) = delete;
    SoundThread& operator=(const SoundThread&) = delete;

    // Waits for the work to end; at once if it has been waited for already.
    void join();

private:
    struct Running;
    std::unique_ptr<Running> running_;
};

}  // namespace kuvero
