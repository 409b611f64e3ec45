// Probe and handshake on the three link families, against the fake platform.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::FakeBackend;
using test::FakePort;

// A mask for these tests only; no printer uses it.
const AnswerMask kMask = {0x11, 0x22, 0x33, 0x44, 0x55};
const Bytes kProbe = {0x1B, 0x3D, 0x01, 0x1D, 0x49, 0x01};

// Takes the left operand by value, so the append changes a copy and the vectors being joined stay
// as they were. The tables below use it to add a tail to a generated answer or filler.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Builds what a printer with kMask would send back. The index 3 + i skips the three fixed bytes at
// the front of the challenge message, then each challenge byte is XORed with the mask byte at the
// same position. A first challenge byte of 42 (0x2A) with mask byte 0x11 gives 0x3B. n may be at
// most 5, the length of the mask; smaller values make a truncated answer.
Bytes Answer(const Bytes& challenge, std::size_t n = 5) {
    Bytes answer;
    for (std::size_t i = 0; i < n; ++i) {
        answer.push_back(static_cast<std::uint8_t>(challenge[3 + i] ^ kMask[i]));
    }
    return answer;
}

// Member order matters here. The fake backend is constructed first, then installed, and only then
// is the controller built, so the controller never runs without a backend. Destruction goes in
// reverse, which keeps the backend alive until the controller is gone.
class ProbeHandshakeTest : public ::testing::Test {
protected:
    FakeBackend fake;
    win::ScopedBackend installed{fake};
    CFWUploadCtrl ctrl;
    win::HANDLE port = nullptr;

    // A controller without a mask refuses each handshake before writing, so the tests that expect
    // a challenge on the wire depend on this call.
    void SetUp() override { ctrl.SetAnswerMask(kMask); }

    // A port that answers each write with the next scripted reply.
    win::HANDLE OpenPort(const char* name, std::vector<Bytes> replies, bool overlapped = false) {
        FakePort p;
        // The queue sits behind a shared pointer because the lambda is not mutable and could not
        // erase from a vector it held by value. Copies of the callback also go on sharing one
        // queue. Once the queue is empty, or if it was empty from the start, a write gets no reply
        // and the port stays silent.
        auto queue = std::make_shared<std::vector<Bytes>>(std::move(replies));
        p.on_write = [queue](FakePort& self, const std::uint8_t*, std::size_t) {
            if (!queue->empty()) {
                self.input.insert(self.input.end(), queue->front().begin(), queue->front().end());
                queue->erase(queue->begin());
            }
        };
        fake.AddPort(name, std::move(p));
        win::HANDLE h = win::CreateFileA(name, win::GENERIC_READ | win::GENERIC_WRITE, 0, nullptr,
                                         win::OPEN_EXISTING,
                                         overlapped ? win::FILE_FLAG_OVERLAPPED : 0, nullptr);
        // Drops the calls made while opening, so that call counts in a test cover only what the
        // controller does afterwards.
        fake.ClearCalls();
        return h;
    }
};

TEST_F(ProbeHandshakeTest, ProbeReplyIsJudgedByItsLastByteOnly) {
    const struct {
        const char* name;
        Bytes reply;
        int passes;
    } cases[] = {
        {"one space", {' '}, 1},
        {"model id", {'K', 'V', '-', '2', ' '}, 1},
        {"fifty bytes ending in a space", Bytes(49, 'x') + Bytes{' '}, 1},
        {"space first, not last", {' ', 'K', 'V'}, 0},
        {"no reply", {}, 0},
        {"zero byte last", {'K', 0x00}, 0},
    };
    // Each reply is tried on each kind of link with a new backend per link, so writes, reads and
    // sleeps from one probe cannot leak into the checks of the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            FakeBackend local;
            win::ScopedBackend scope(local);
            FakePort p;
            p.input.assign(c.reply.begin(), c.reply.end());
            local.AddPort("COM1", p);
            win::HANDLE h = win::CreateFileA("COM1", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
            local.Port("COM1").input.assign(c.reply.begin(), c.reply.end());
            EXPECT_EQ(ctrl.ProbeSerial(h), c.passes);
            EXPECT_EQ(local.Port("COM1").written, kProbe);
            EXPECT_TRUE(local.sleeps().empty());  // the read's own time-outs wait
            const auto reads = local.CallsOf("ReadFile");
            ASSERT_EQ(reads.size(), 1u);
            // One read of 50 bytes is just long enough for the fifty-byte case, whose space is the
            // last byte that fits.
            EXPECT_EQ(reads[0].args[1], 50u);
        }
        {
            FakeBackend local;
            win::ScopedBackend scope(local);
            ASSERT_TRUE(ctrl.m_pSocket->Create());
            local.sockets().back().replies = {c.reply};
            // No reply has to mean an empty queue, not a queue holding one message of length zero.
            if (c.reply.empty()) {
                local.sockets().back().replies.clear();
            }
            EXPECT_EQ(ctrl.ProbeNetwork(), c.passes);
            EXPECT_EQ(local.sockets().back().sent, kProbe);
            EXPECT_EQ(local.sleeps(), std::vector<win::DWORD>{50});
            // The controller is shared by all the cases while the backend is local to this block,
            // so the socket is closed while the backend that made it is still installed.
            ctrl.m_pSocket->Close();
        }
        for (int mode : {0, 1}) {
            FakeBackend local;
            win::ScopedBackend scope(local);
            local.AddPort("LPT1");
            win::HANDLE h = win::CreateFileA("LPT1", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
            local.Port("LPT1").input.assign(c.reply.begin(), c.reply.end());
            // With overlapped I/O (mode 0) only a failed write fails the probe.
            EXPECT_EQ(ctrl.ProbeParallel(h, mode), mode == 0 ? 1 : c.passes) << "mode " << mode;
            EXPECT_EQ(local.Port("LPT1").written, kProbe);
            // Only the first pause is pinned down, since the parallel probe may sleep again while
            // it waits for its reply.
            EXPECT_EQ(local.sleeps().front(), 30u);
        }
    }
}

TEST_F(ProbeHandshakeTest, FailedProbeWriteFailsAtOnceWithoutRead) {
    FakePort refusing;
    // A limit of zero together with an error makes the port take no byte of the probe at all.
    refusing.write_limit = 0;
    refusing.write_error = win::ERROR_GEN_FAILURE;
    fake.AddPort("COM2", refusing);
    fake.AddPort("LPT2", refusing);
    win::HANDLE com = win::CreateFileA("COM2", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    win::HANDLE lpt = win::CreateFileA("LPT2", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
    fake.ClearCalls();
    EXPECT_EQ(ctrl.ProbeSerial(com), 0);
    // Mode 0 passes whatever the reply is, as the table above shows, so a failed write is the one
    // way to see it return 0.
    EXPECT_EQ(ctrl.ProbeParallel(lpt, 0), 0);
    EXPECT_EQ(ctrl.ProbeParallel(lpt, 2), 0);
    EXPECT_TRUE(fake.CallsOf("ReadFile").empty());
    EXPECT_TRUE(fake.sleeps().empty());
}

TEST_F(ProbeHandshakeTest, NetworkProbeFailsWhenTheConnectionNeverComesUp) {
    // Thirteen failed sends are scripted, and the clock is expected to stand at 1300 ms
    // afterwards, which is 100 ms for each of them. No receive may follow, because nothing was
    // sent that could be answered.
    fake.socket_template.send_results = std::deque<int>(13, -1);
    ASSERT_TRUE(ctrl.m_pSocket->Create());
    EXPECT_EQ(ctrl.ProbeNetwork(), 0);
    EXPECT_TRUE(fake.CallsOf("recv").empty());
    EXPECT_EQ(fake.now_ms(), 1300u);
}

TEST_F(ProbeHandshakeTest, ChallengeBytesAreTwoToOneTwentySevenAndTheNinthIsZero) {
    // rand() values that give 1 after "mod 127 + 1" are drawn again.
    fake.ScriptRandom({0, 127, 254, 5, 126, 1, 300, 32767});
    win::HANDLE h = OpenPort("COM1", {});
    EXPECT_EQ(ctrl.HandshakeSerial(h), 0);  // nobody answers
    const Bytes& msg = fake.Port("COM1").written;
    ASSERT_EQ(msg.size(), 9u);
    EXPECT_EQ(Bytes(msg.begin(), msg.begin() + 3), (Bytes{0x1C, 0x5E, 0x3F}));
    // 0, 127 and 254 give 1 and are drawn again; then 5 -> 6, 126 -> 127,
    // 1 -> 2, 300 -> 47, 32767 -> 2.
    EXPECT_EQ(Bytes(msg.begin() + 3, msg.end()), (Bytes{6, 127, 2, 47, 2, 0x00}));
    // Three rejected draws plus five accepted ones make eight. The closing zero is therefore a
    // constant and uses up no random value.
    EXPECT_EQ(fake.CallsOf("rand").size(), 8u);

    // Over a long run every byte stays in 2..127.
    for (int i = 0; i < 5000; ++i) {
        // The eight scripted values are used up by now, so these draws come from the fake's own
        // generator.
        const int v = ctrl.NextChallengeByte();
        ASSERT_GE(v, 2);
        ASSERT_LE(v, 127);
    }
}

TEST_F(ProbeHandshakeTest, EveryRunWritesTheSameChallengesFromTheRunTimeSequence) {
    // The generator's first values are 41, 18467, 6334, 26500, 19169, then
    // 15724, 11478, 29358, 26962, 24464: "mod 127 + 1" makes the first
    // challenge 42 53 112 85 120 and the second 104 49 22 39 81 (no value
    // among them gives 1, so none is drawn again).
    const Bytes first = {0x1C, 0x5E, 0x3F, 42, 53, 112, 85, 120, 0x00};
    const Bytes second = {0x1C, 0x5E, 0x3F, 104, 49, 22, 39, 81, 0x00};
    // The second pass fails if any generator state outlives the backend, for instance in a static
    // variable, because its first challenge would then differ.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        FakeBackend fresh;  // a fresh process: the generator starts again
        win::ScopedBackend scope(fresh);
        CFWUploadCtrl c;
        c.SetAnswerMask(kMask);
        fresh.AddPort("COM1");
        win::HANDLE h = win::CreateFileA("COM1", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(c.HandshakeSerial(h), 0);  // nobody answers
        EXPECT_EQ(fresh.Port("COM1").written, first);
        // Cleared so that the next comparison sees the second challenge alone and not both
        // messages in a row.
        fresh.Port("COM1").written.clear();
        EXPECT_EQ(c.HandshakeSerial(h), 0);
        // The second handshake carries on in the same sequence. Reseeding for each handshake would
        // repeat the first challenge here.
        EXPECT_EQ(fresh.Port("COM1").written, second);
        EXPECT_EQ(fresh.CallsOf("rand").size(), 10u);
    }
}

TEST_F(ProbeHandshakeTest, AnswerRules) {
    const struct {
        const char* name;
        // Receives the whole nine-byte message, with the three fixed bytes and the closing zero.
        // The echo case strips only the front and so returns six bytes; it must fail because no
        // mask byte is zero, and an XOR with a nonzero byte always changes the value.
        std::function<Bytes(const Bytes&)> answer;
        // With the generator the fifth challenge byte is 120, so the expected answer byte is 120 ^
        // 0x55 = 45 and four bytes are not enough. The scripted 0x54 is 84, which becomes 85
        // (0x55) after "mod 127 + 1", and 0x55 ^ 0x55 is 0.
        std::vector<int> scripted_rand;  // empty: the generator
        int passes;
    } cases[] = {
        {"five correct bytes", [](const Bytes& m) { return Answer(m); }, {}, 1},
        {"ten bytes, first five correct",
         [](const Bytes& m) { return Answer(m) + Bytes{9, 9, 9, 9, 9}; }, {}, 1},
        {"one wrong byte", [](const Bytes& m) { Bytes a = Answer(m); a[4] ^= 1; return a; }, {}, 0},
        {"four correct bytes", [](const Bytes& m) { return Answer(m, 4); }, {}, 0},
        // Challenge byte 0x55 equals mask byte 4: the expected fifth byte is 0,
        // which an unfilled position holds.
        {"four correct bytes, fifth expected zero", [](const Bytes& m) { return Answer(m, 4); },
         {5, 6, 7, 8, 0x54}, 1},
        {"no answer", [](const Bytes&) { return Bytes{}; }, {}, 0},
        {"the challenge echoed", [](const Bytes& m) { return Bytes(m.begin() + 3, m.end()); }, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Serial, parallel (both modes) and network see the same rules.
        for (int link = 0; link < 4; ++link) {
            // Link 0 is serial, 1 is parallel in mode 0, 2 is parallel in mode 2 and 3 is network.
            // A new backend for each makes them all start from the same random values.
            FakeBackend local;
            win::ScopedBackend scope(local);
            local.ScriptRandom(c.scripted_rand);
            CFWUploadCtrl k;
            k.SetAnswerMask(kMask);
            int result = -1;
            // Only a message of nine bytes, the length of a challenge, is answered; any other
            // write gets nothing back.
            const auto respond = [&c](const std::uint8_t* data, std::size_t n) {
                return n == 9 ? c.answer(Bytes(data, data + 9)) : Bytes{};
            };
            if (link == 3) {
                local.socket_template.on_send = [respond](test::FakeSocket& s, const std::uint8_t* d,
                                                          std::size_t n) {
                    Bytes a = respond(d, n);
                    if (!a.empty()) {
                        s.replies.push_back(a);
                    }
                };
                ASSERT_TRUE(k.m_pSocket->Create());
                result = k.HandshakeNetwork();
                EXPECT_EQ(local.sleeps(), std::vector<win::DWORD>{50});
                // Ten bytes are asked for although five decide the result, so the ten-byte case
                // arrives whole and its surplus must be ignored.
                EXPECT_EQ(local.CallsOf("recv").at(0).args[1], 10u);
            } else {
                FakePort p;
                p.on_write = [respond](FakePort& self, const std::uint8_t* d, std::size_t n) {
                    Bytes a = respond(d, n);
                    self.input.insert(self.input.end(), a.begin(), a.end());
                };
                local.AddPort("PORT", p);
                win::HANDLE h = win::CreateFileA("PORT", 0, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
                if (link == 0) {
                    result = k.HandshakeSerial(h);
                    EXPECT_EQ(local.sleeps(), std::vector<win::DWORD>{50});
                } else {
                    // Unlike the probe, the handshake in mode 0 does judge the reply, so both
                    // modes share the expected result.
                    const int mode = link == 1 ? 0 : 2;
                    result = k.HandshakeParallel(h, mode);
                    EXPECT_EQ(local.sleeps().front(), 30u);
                }
                for (const auto& read : local.CallsOf("ReadFile")) {
                    EXPECT_EQ(read.args[1], 10u);
                }
            }
            EXPECT_EQ(result, c.passes) << "link " << link;
        }
    }
}

TEST_F(ProbeHandshakeTest, WithoutAnAnswerMaskNoPrinterPasses) {
    // A separate controller is needed because SetUp has already given the fixture's own one a
    // mask.
    CFWUploadCtrl unmasked;
    EXPECT_FALSE(unmasked.HasAnswerMask());
    win::HANDLE h = OpenPort("COM1", {});
    EXPECT_EQ(unmasked.HandshakeSerial(h), 0);
    EXPECT_EQ(unmasked.HandshakeParallel(h, 0), 0);
    EXPECT_EQ(unmasked.HandshakeNetwork(), 0);
    // Serial and parallel used the same port, so this one check shows that both gave up before
    // sending a challenge.
    EXPECT_TRUE(fake.Port("COM1").written.empty());
}

}  // namespace
}  // namespace kivo
