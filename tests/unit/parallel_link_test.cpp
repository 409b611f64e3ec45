// The parallel port and the primitives it shares with USB, against the fake
// platform: the port mode from every version record, open flags and
// time-outs, and the plain and overlapped write and read paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using test::FakeBackend;
using test::FakePort;
using test::OverlappedStep;

// These tests fix how the port mode steers the parallel link. GetPortMode derives the mode from
// the system version; OpenParallel, WriteParallel and ReadParallel then take it as an argument.
// Mode 0 is overlapped and uses two records with events that the controller keeps from one open to
// the next, while modes 1 and 2 use plain calls without them. OpenLpt opens a port and clears the
// fake's log, so that a test can compare the exact order of the calls that follow.
class ParallelLinkTest : public ::testing::Test {
protected:
    FakeBackend fake;
    win::ScopedBackend installed{fake};
    // Declared last so that it is destroyed first: its destructor releases events that were
    // created through the fake.
    CFWUploadCtrl ctrl;

    // The caller must close the handle returned, or the port stays busy for the next open. The log
    // is cleared, so the calls of the open itself are not seen by the test.
    win::HANDLE OpenLpt(const char* name, int mode, DownloadKind kind = 1) {
        // Keeps a port the test has already added with its own limits or scripted steps.
        if (!fake.HasPort(name)) {
            fake.AddPort(name);
        }
        win::HANDLE h = nullptr;
        EXPECT_EQ(ctrl.OpenParallel(&h, name, mode, kind), 0);
        fake.ClearCalls();
        return h;
    }
};

// Platform 2 gives mode 2 below major version 5 and mode 0 from 5 on, platform 1 gives mode 1, and
// the other platforms give 0.
TEST_F(ParallelLinkTest, PortModeFromTheVersionRecords) {
    const struct {
        const char* name;
        win::DWORD platform;
        win::DWORD major;
        bool ex_fails;
        bool basic_fails;
        int mode;
        // The record sizes in the order asked for: the extended one of 156 bytes first, the basic
        // one of 148 only if that fails. If both fail the mode is 0, even though the fake's
        // platform 1 would have given 1.
        std::vector<std::uint64_t> sizes_asked;
    } cases[] = {
        {"Windows 2000 and later", 2, 5, false, false, 0, {156}},
        {"Windows 10", 2, 10, false, false, 0, {156}},
        {"NT 4", 2, 4, false, false, 2, {156}},
        {"NT 3.51", 2, 3, false, false, 2, {156}},
        {"Windows 95/98/Me", 1, 4, false, false, 1, {156}},
        {"Win32s", 0, 3, false, false, 0, {156}},
        {"unknown platform", 3, 10, false, false, 0, {156}},
        {"old system without the extended record", 1, 4, true, false, 1, {156, 148}},
        {"NT 4 without the extended record", 2, 4, true, false, 2, {156, 148}},
        {"neither record", 1, 4, true, true, 0, {156, 148}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.version_platform = c.platform;
        fake.version_major = c.major;
        fake.version_ex_fails = c.ex_fails;
        fake.version_basic_fails = c.basic_fails;
        fake.ClearCalls();
        EXPECT_EQ(ctrl.GetPortMode(), c.mode);
        std::vector<std::uint64_t> sizes;
        for (const auto& call : fake.CallsOf("GetVersionExA")) {
            sizes.push_back(call.args[0]);
        }
        EXPECT_EQ(sizes, c.sizes_asked);
    }
}

// Mode and kind act separately: the mode alone decides the overlapped flag, and in these cases
// kind 6 doubles the write time-out whatever the mode.
TEST_F(ParallelLinkTest, OpenFlagsAndTimeoutsByModeAndKind) {
    const struct {
        int mode;
        DownloadKind kind;
        win::DWORD flags;
        win::DWORD write_constant;
    } cases[] = {
        {0, 1, win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL, 50000},
        {0, 6, win::FILE_FLAG_OVERLAPPED | win::FILE_ATTRIBUTE_NORMAL, 100000},
        {1, 8, win::FILE_ATTRIBUTE_NORMAL, 50000},
        {2, 6, win::FILE_ATTRIBUTE_NORMAL, 100000},
        {2, 7, win::FILE_ATTRIBUTE_NORMAL, 50000},
    };
    for (auto c : cases) {
        fake.AddPort("LPT2");
        // Without this, at(0) below would find the calls of the first case each time.
        fake.ClearCalls();
        win::HANDLE h = nullptr;
        ASSERT_EQ(ctrl.OpenParallel(&h, "LPT2", c.mode, c.kind), 0);
        const auto open = fake.CallsOf("CreateFileA").at(0);
        EXPECT_EQ(open.name, "LPT2");
        EXPECT_EQ(open.args, (std::vector<std::uint64_t>{win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                                         win::OPEN_EXISTING, c.flags}));
        EXPECT_EQ(fake.CallsOf("PurgeComm").at(0).args[1], 15u);
        EXPECT_EQ(fake.CallsOf("SetupComm").at(0).args[1], 1024u);
        EXPECT_EQ(fake.CallsOf("SetupComm").at(0).args[2], 0u);
        // One event for the read record and one for the write record; the plain modes need none.
        EXPECT_EQ(fake.CallsOf("CreateEventA").size(), c.mode == 0 ? 2u : 0u);
        const win::COMMTIMEOUTS& t = fake.Port("LPT2").timeouts;
        // A read ends after a gap of 50 ms between two bytes or after 100 ms in all, so a silent
        // printer holds it up only briefly.
        EXPECT_EQ(t.ReadIntervalTimeout, 50u);
        EXPECT_EQ(t.ReadTotalTimeoutMultiplier, 0u);
        EXPECT_EQ(t.ReadTotalTimeoutConstant, 100u);
        EXPECT_EQ(t.WriteTotalTimeoutMultiplier, 0u);
        // The multiplier is 0, so this constant is the whole limit for one write, 50 or 100
        // seconds, however long the block is.
        EXPECT_EQ(t.WriteTotalTimeoutConstant, c.write_constant);
        // The next case opens the same port, which fails while a handle to it is open.
        win::CloseHandle(h);
    }
}

TEST_F(ParallelLinkTest, OverlappedOpenGivesNewEventsAndReleasesTheOldOnes) {
    win::HANDLE h = OpenLpt("LPT1", 0);
    const win::HANDLE read_event = ctrl.m_ovRead.hEvent;
    const win::HANDLE write_event = ctrl.m_ovWrite.hEvent;
    ASSERT_NE(read_event, nullptr);
    ASSERT_NE(write_event, nullptr);
    // Compares handle values as a stand for the order of creation, which relies on the fake
    // handing out rising numbers.
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(read_event),
              reinterpret_cast<std::uintptr_t>(write_event));  // the read record's first
    // Leaves old offsets in both records, so that the zeros checked at the end can only come from
    // a later open.
    ctrl.m_ovRead.Offset = 7;
    ctrl.m_ovWrite.OffsetHigh = 9;
    win::CloseHandle(h);

    // Any number of uploads leave two events, not two more each time.
    for (int i = 0; i < 5; ++i) {
        h = OpenLpt("LPT1", 0);
        win::CloseHandle(h);
    }
    // Six opens made twelve events; each open after the first released the two before it.
    EXPECT_EQ(fake.open_events(), 2u);
    EXPECT_NE(ctrl.m_ovRead.hEvent, read_event);
    EXPECT_EQ(ctrl.m_ovRead.Offset, 0u);
    EXPECT_EQ(ctrl.m_ovWrite.OffsetHigh, 0u);
}

TEST_F(ParallelLinkTest, ControllerReleasesItsEventsWhenDestroyed) {
    {
        CFWUploadCtrl other;
        fake.AddPort("LPT3");
        win::HANDLE h = nullptr;
        ASSERT_EQ(other.OpenParallel(&h, "LPT3", 0, 1), 0);
        win::CloseHandle(h);
        // Closing the port handle does not touch the events: they belong to the controller and
        // live until it is destroyed.
        EXPECT_EQ(fake.open_events(), 2u);
    }
    EXPECT_EQ(fake.open_events(), 0u);
    EXPECT_EQ(fake.open_handles(), 0u);
}

TEST_F(ParallelLinkTest, MissingOrBusyPortGivesMinusOne) {
    win::HANDLE h = nullptr;
    EXPECT_EQ(ctrl.OpenParallel(&h, "LPT3", 0, 1), -1);
    // A failed open overwrites the caller's handle with INVALID_HANDLE_VALUE and not null, so a
    // test for null would miss the failure.
    EXPECT_EQ(h, win::INVALID_HANDLE_VALUE);
    EXPECT_EQ(fake.open_handles(), 0u);
    win::HANDLE held = OpenLpt("LPT1", 1);
    EXPECT_EQ(ctrl.OpenParallel(&h, "LPT1", 1, 1), -1);
    win::CloseHandle(held);
}

TEST_F(ParallelLinkTest, PlainWriteNeedsEveryByteAndPlainReadSleepsFirst) {
    FakePort port;
    // The limit covers all writes together: the first takes 1024 of the 1030 bytes, which leaves 6
    // for the second. That one returns 0 although part of its block went out.
    port.write_limit = 1030;
    fake.AddPort("LPT1", port);
    win::HANDLE h = OpenLpt("LPT1", 1);
    std::vector<win::BYTE> block(1024, 0x5A);
    EXPECT_EQ(ctrl.WriteParallel(h, block.data(), 1024, 1), 1);
    EXPECT_EQ(ctrl.WriteParallel(h, block.data(), 1024, 2), 0);  // only 6 bytes went
    EXPECT_EQ(fake.CallsOf("WriteFile").at(0).args[2], 0u);        // no overlapped record

    // Filled after the open, because opening purges the port.
    fake.Port("LPT1").input = {' '};
    win::BYTE reply[50] = {};
    fake.ClearCalls();
    EXPECT_EQ(ctrl.ReadParallel(h, reply, 50, 1), 1);
    // The plain path cannot ask first whether bytes wait, so it gives the printer 100 ms and then
    // reads once.
    EXPECT_EQ(fake.CallNames(), (std::vector<std::string>{"Sleep", "ReadFile"}));
    EXPECT_EQ(fake.sleeps().back(), 100u);
    // The one byte is used up; a read that finds nothing returns 0 and not an error value.
    EXPECT_EQ(ctrl.ReadParallel(h, reply, 50, 2), 0);
    win::CloseHandle(h);
}

TEST_F(ParallelLinkTest, OverlappedWritePaths) {
    const struct {
        const char* name;
        // The step says how WriteFile ends, then how many waits report incomplete, then the error.
        // {Pending, 2} therefore means three calls of GetOverlappedResult: two incomplete and one
        // done.
        OverlappedStep step;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"completes at once", {OverlappedStep::Complete}, 1, {"WriteFile"}},
        {"pending then done", {OverlappedStep::Pending, 0}, 1, {"WriteFile", "GetOverlappedResult"}},
        {"pending, incomplete twice, then done",
         {OverlappedStep::Pending, 2},
         1,
         {"WriteFile", "GetOverlappedResult", "GetOverlappedResult", "GetOverlappedResult"}},
        {"fails at once", {OverlappedStep::Fail, 0, win::ERROR_GEN_FAILURE}, 0,
         {"WriteFile", "ClearCommError"}},
        {"pending then the wait fails",
         {OverlappedStep::Pending, 1, win::ERROR_SEM_TIMEOUT},
         0,
         {"WriteFile", "GetOverlappedResult", "GetOverlappedResult", "ClearCommError"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port;
        port.write_steps = {c.step};
        fake.AddPort("LPT1", port);
        win::HANDLE h = OpenLpt("LPT1", 0);
        std::vector<win::BYTE> block(64, 0x11);
        EXPECT_EQ(ctrl.WriteParallel(h, block.data(), 64, 0), c.result);
        // The order matters as well as the result: ClearCommError follows a failure only, and an
        // incomplete wait is repeated without a second WriteFile, which would send the block
        // twice.
        EXPECT_EQ(fake.CallNames(), c.calls);
        const auto write = fake.CallsOf("WriteFile").at(0);
        // The system uses the record until the write completes, so it has to be the controller's
        // member and not a local of the call.
        EXPECT_EQ(write.args[2], reinterpret_cast<std::uintptr_t>(&ctrl.m_ovWrite));
        for (const auto& wait : fake.CallsOf("GetOverlappedResult")) {
            EXPECT_EQ(wait.args[1], reinterpret_cast<std::uintptr_t>(&ctrl.m_ovWrite));
            EXPECT_EQ(wait.args[2], 1u);  // waits for completion
        }
        win::CloseHandle(h);
    }
}

TEST_F(ParallelLinkTest, OverlappedReadPaths) {
    const struct {
        const char* name;
        std::deque<std::uint8_t> waiting;
        // A fourth value is the byte count that a failed wait still reports. With {Pending, 0,
        // error, 1} the wait fails at once, yet ReadParallel returns 1, so bytes that did arrive
        // are not lost.
        OverlappedStep step;
        // Makes ClearCommError fail, which must not be taken for an empty port: the read goes
        // ahead and returns its 2 bytes.
        bool query_fails;
        int result;
        std::vector<std::string> calls;
    } cases[] = {
        {"nothing waiting: no read", {}, {OverlappedStep::Complete}, false, 0, {"ClearCommError"}},
        {"bytes waiting, completes at once", {'A', 'B', ' '}, {OverlappedStep::Complete}, false, 3,
         {"ClearCommError", "ReadFile"}},
        {"pending, incomplete once, then done", {'A', ' '}, {OverlappedStep::Pending, 1}, false, 2,
         {"ClearCommError", "ReadFile", "GetOverlappedResult", "GetOverlappedResult"}},
        {"the wait fails: purge, clear, and its count", {'A'},
         {OverlappedStep::Pending, 0, win::ERROR_OPERATION_ABORTED, 1}, false, 1,
         {"ClearCommError", "ReadFile", "GetOverlappedResult", "PurgeComm", "ClearCommError"}},
        {"the read fails at once: purge, clear, 0", {'A'},
         {OverlappedStep::Fail, 0, win::ERROR_GEN_FAILURE}, false, 0,
         {"ClearCommError", "ReadFile", "PurgeComm", "ClearCommError"}},
        // A driver without the status query still delivers the reply.
        {"status query unsupported: read anyway", {'O', 'K'}, {OverlappedStep::Complete}, true, 2,
         {"ClearCommError", "ReadFile"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePort port;
        port.read_steps = {c.step};
        port.clear_comm_error_fails = c.query_fails;
        fake.AddPort("LPT1", port);
        win::HANDLE h = OpenLpt("LPT1", 0);
        // Set only now, since the open above purges the port.
        fake.Port("LPT1").input = c.waiting;
        win::BYTE buffer[10] = {};
        EXPECT_EQ(ctrl.ReadParallel(h, buffer, 10, 0), c.result);
        // ClearCommError comes first to learn whether bytes wait; with none, no ReadFile is
        // started that could stay pending. After a failed read the port is purged and then its
        // error cleared.
        EXPECT_EQ(fake.CallNames(), c.calls);
        for (const auto& read : fake.CallsOf("ReadFile")) {
            EXPECT_EQ(read.args[1], 10u);  // the full capacity, not the waiting count
            EXPECT_EQ(read.args[2], reinterpret_cast<std::uintptr_t>(&ctrl.m_ovRead));
        }
        for (const auto& purge : fake.CallsOf("PurgeComm")) {
            EXPECT_EQ(purge.args[1], 15u);
        }
        win::CloseHandle(h);
    }
}

}  // namespace
}  // namespace kivo
