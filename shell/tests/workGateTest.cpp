/*
 * Checks that closing a WorkGate waits for work already inside it, and that work offered
 * afterwards is refused without being run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

#include "core/workGate.h"

namespace quorin {
namespace {

TEST(WorkGate, ClosingWaitsForTheWorkUnderWayAndRefusesMore) {
    WorkGate gate;
    std::latch started(1), release(1);
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        EXPECT_TRUE(gate.run([&] {
            started.count_down();
            release.wait();
            finished = true;
        }));
    });
    // The work must be inside the gate before the closer starts; otherwise close() could come
    // first and the work be refused.
    started.wait();
    std::atomic<bool> finished_when_closed = false;
    std::thread closer([&] {
        gate.close();
        finished_when_closed = finished.load();
    });
    release.count_down();
    closer.join();
    worker.join();
    EXPECT_TRUE(finished_when_closed);

    bool ran = false;
    EXPECT_FALSE(gate.run([&] { ran = true; }));
    EXPECT_FALSE(ran);
    gate.close();  // a second close does not wait for anything
}

}  // namespace
}  // namespace quorin
