// The real Linux backend's generator: the same fixed sequence as the
// platform's own, carried on from call to call.
#include <gtest/gtest.h>

#include "platform/crt_random.h"
#include "platform/posix/posix_backend.h"

namespace kivo {
namespace {

TEST(CrtRandomTest, RealBackendContinuesOneSequenceAcrossCalls) {
    // The production backend starts from the same fixed point as a fresh
    // generator and carries on, call after call.
    win::posix::PosixBackend backend;
    EXPECT_EQ(backend.rand(), 41);
    EXPECT_EQ(backend.rand(), 18467);
    EXPECT_EQ(backend.rand(), 6334);
    win::CrtRandom reference;
    for (int i = 0; i < 3; ++i) {
        reference.Next();
    }
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(backend.rand(), reference.Next());
    }
}

}  // namespace
}  // namespace kivo
