// The platform layer's own rules: the generator's fixed sequence, the
// swappable backend, virtual time in the fake.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/api.h"
#include "platform/crt_random.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

// Checks the generator behind win::rand, the switching of the current backend, and the fake
// backend's clock, random script and file pointer. The generator tests call win::CrtRandom
// directly and compare it with literal values and with a recurrence kept in the test. The other
// tests install a test::FakeBackend through win::ScopedBackend, call the free win:: functions, and
// then read what the fake recorded. The fake must be declared before its scope, so that the scope
// ends while the fake still exists.
TEST(CrtRandomTest, NeverSeededSequenceIsFixed) {
    // The same first values on every run and every machine.
    win::CrtRandom random;
    const std::vector<int> first = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int expected : first) {
        EXPECT_EQ(random.Next(), expected);
    }
}

TEST(CrtRandomTest, FollowsTheRunTimeRecurrenceFarIntoTheSequence) {
    // The recurrence worked out here in 64 bits with an explicit modulus:
    // state = (state * 214013 + 2531011) mod 2^32, value = bits 16..30.
    win::CrtRandom random;
    // Starting from 1, the first step gives 214013 + 2531011 = 2745024, and 2745024 / 65536 is 41,
    // the first value of the fixed sequence.
    std::uint64_t state = 1;
    for (int i = 1; i <= 100000; ++i) {
        // The state stays below 2^32 and the factor is below 2^18, so the product fits easily in
        // 64 bits and only the explicit modulus wraps it.
        state = (state * 214013u + 2531011u) % 0x100000000u;
        const int expected = static_cast<int>((state / 0x10000u) % 0x8000u);
        const int got = random.Next();
        // An assertion, not an expectation: one wrong state would spoil the values after it and
        // flood the log with failures.
        ASSERT_EQ(got, expected) << "value " << i;
        if (i == 1000) {
            // The literals here and at 100000 pin the sequence apart from the recurrence, so a
            // mistake shared by both calculations would still show.
            EXPECT_EQ(got, 12249);
        }
        if (i == 100000) {
            EXPECT_EQ(got, 1629);
        }
    }
}

TEST(CrtRandomTest, StaysWithinZeroToRandMax) {
    win::CrtRandom random;
    // The bounds start at the opposite ends, so the equalities after the loop hold only if 0 and
    // kRandMax are really drawn and nothing falls outside them.
    int lowest = win::kRandMax;
    int highest = 0;
    for (int i = 0; i < 200000; ++i) {
        const int v = random.Next();
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    EXPECT_EQ(lowest, 0);
    EXPECT_EQ(highest, win::kRandMax);
}

TEST(BackendTest, ScopedBackendsNestAndRestore) {
    win::Backend& original = win::CurrentBackend();
    // Compared by address, because the identity of the backend matters here. This also requires
    // that no earlier test left its own backend installed.
    EXPECT_EQ(&original, &win::DefaultBackend());
    test::FakeBackend outer;
    {
        win::ScopedBackend a(outer);
        EXPECT_EQ(&win::CurrentBackend(), &outer);
        test::FakeBackend inner;
        {
            win::ScopedBackend b(inner);
            EXPECT_EQ(&win::CurrentBackend(), &inner);
            win::Sleep(7);
            EXPECT_EQ(inner.sleeps(), std::vector<win::DWORD>{7});
        }
        EXPECT_EQ(&win::CurrentBackend(), &outer);
        // The Sleep(7) above must have reached the innermost backend alone, not each one on the
        // stack.
        EXPECT_TRUE(outer.sleeps().empty());
    }
    EXPECT_EQ(&win::CurrentBackend(), &original);
}

TEST(FakeBackendTest, SleepAdvancesVirtualTimeOnly) {
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    const win::DWORD start = win::GetTickCount();
    win::Sleep(5000);
    win::Sleep(2000);
    // The difference of two unsigned ticks stays right even if the counter wraps, so the test
    // needs no particular start value.
    EXPECT_EQ(win::GetTickCount() - start, 7000u);
    EXPECT_EQ(fake.sleeps(), (std::vector<win::DWORD>{5000, 2000}));
}

TEST(FakeBackendTest, ScriptedRandomValuesComeFirstThenTheSequence) {
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    fake.ScriptRandom({0, 126});
    EXPECT_EQ(win::rand(), 0);
    EXPECT_EQ(win::rand(), 126);
    // Scripted values do not use up the generator: the third call gives 41, the sequence's first
    // value, not its third.
    EXPECT_EQ(win::rand(), 41);
    EXPECT_EQ(win::rand(), 18467);
}

TEST(FakeBackendTest, SetFilePointerIsRecordedAndCanBeMadeToFail) {
    test::FakeBackend fake;
    win::ScopedBackend scope(fake);
    fake.AddFile("/a.bin", {10, 11, 12, 13});
    fake.AddFile("/b.bin", {20, 21, 22, 23});
    fake.FailSeek("/b.bin", win::ERROR_READ_FAULT);
    fake.AddPort("COM1");
    win::HANDLE a = win::CreateFileA("/a.bin", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    win::HANDLE b = win::CreateFileA("/b.bin", win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    win::HANDLE port = win::CreateFileA("COM1", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);

    win::LONG high = 0;
    EXPECT_EQ(win::SetFilePointer(a, 2, &high, win::FILE_BEGIN), 2u);
    EXPECT_EQ(win::SetFilePointer(b, 2, nullptr, win::FILE_BEGIN), win::INVALID_SET_FILE_POINTER);
    // The error code is checked as well, because on Windows INVALID_SET_FILE_POINTER can also be
    // the low half of a valid position.
    EXPECT_EQ(win::GetLastError(), win::ERROR_READ_FAULT);
    EXPECT_EQ(win::SetFilePointer(port, 0, nullptr, win::FILE_BEGIN), win::INVALID_SET_FILE_POINTER);
    EXPECT_EQ(win::GetLastError(), win::ERROR_INVALID_FUNCTION);

    std::uint8_t byte = 0;
    win::DWORD read = 0;
    ASSERT_TRUE(win::ReadFile(a, &byte, 1, &read, nullptr));
    // Offset 2 of {10, 11, 12, 13} holds 12, so the recorded move also took effect on the
    // following read.
    EXPECT_EQ(byte, 12);
    ASSERT_TRUE(win::ReadFile(b, &byte, 1, &read, nullptr));
    EXPECT_EQ(byte, 20) << "a failed move leaves the position";

    const auto seeks = fake.CallsOf("SetFilePointer");
    // Failed moves are recorded too: one success and two failures make three calls. The assertion
    // guards the indexing below.
    ASSERT_EQ(seeks.size(), 3u);
    EXPECT_EQ(seeks[0].name, "/a.bin");
    EXPECT_EQ(seeks[0].args, (std::vector<std::uint64_t>{reinterpret_cast<std::uintptr_t>(a), 2, 0,
                                                         win::FILE_BEGIN}));
    EXPECT_EQ(seeks[1].name, "/b.bin");
    for (win::HANDLE h : {a, b, port}) {
        EXPECT_TRUE(win::CloseHandle(h));
    }
}

}  // namespace
}  // namespace kivo
