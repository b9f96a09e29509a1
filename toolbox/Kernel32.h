#pragma once

namespace toolbox {

class Kernel32 {
public:
    // Suspends the calling thread, event loop included: a pause, never a way to wait for an
    // event.
    static void sleep(int milliseconds);
};

} // namespace toolbox
