// The network link's primitives against the fake platform: the write's
// repeated attempts in virtual time, partial sends, and the non-waiting read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fw_upload_ctrl.h"
#include "platform/api.h"
#include "tests/fake/fake_backend.h"

namespace kivo {
namespace {

using test::FakeBackend;

// Every test drives the controller's socket against a fake backend that logs the calls, the pauses
// and the bytes sent. Connect scripts what the coming sends return, creates and connects the
// socket and clears the log; the test then calls WriteNetwork or ReadNetwork and compares the log.
// The write tests together fix one rule: a refusal before the first byte is repeated after a
// pause, while a refusal after some bytes went ends the write.
class NetworkLinkTest : public ::testing::Test {
protected:
    FakeBackend fake;
    // Stands between fake and ctrl on purpose: members are destroyed in reverse order, so ctrl
    // goes first, while the backend it calls still exists.
    win::ScopedBackend installed{fake};
    CFWUploadCtrl ctrl;
    std::vector<win::BYTE> block = std::vector<win::BYTE>(64);

    void SetUp() override {
        for (std::size_t i = 0; i < block.size(); ++i) {
            // Every byte differs from the others, so a lost, repeated or misplaced one shows when
            // the block is compared with what was sent.
            block[i] = static_cast<win::BYTE>(i);
        }
    }

    // Creates and connects the controller's socket; sends follow `results`.
    test::FakeSocket& Connect(std::deque<int> results) {
        // Set before Create, so that the new socket has the script from its first send. Once the
        // list is used up, or if it is empty, a send takes all it is offered.
        fake.socket_template.send_results = std::move(results);
        EXPECT_TRUE(ctrl.m_pSocket->Create());
        // The result is not checked, because even a connection that starts well returns false with
        // WSAEWOULDBLOCK.
        ctrl.m_pSocket->Connect("10.0.0.7", 9100);
        fake.ClearCalls();
        return fake.sockets().back();
    }

    std::size_t Sends() const { return fake.CallsOf("send").size(); }
};

TEST_F(NetworkLinkTest, AcceptedAtOnceNeedsNoPause) {
    test::FakeSocket& sock = Connect({});
    EXPECT_EQ(ctrl.WriteNetwork(block.data(), 64), 1);
    EXPECT_EQ(Sends(), 1u);
    EXPECT_TRUE(fake.sleeps().empty());
    EXPECT_EQ(sock.sent, block);
}

// The pauses lie between attempts: 200 ms after the first refusal, 100 ms after each later one.
// Thirteen attempts thus have twelve pauses, 200 + 11 * 100 = 1300 ms of virtual time, and the
// last refusal returns 0 without another.
TEST_F(NetworkLinkTest, RefusedAttemptsAreRepeatedOnTheSchedule) {
    const struct {
        const char* name;
        int refusals;
        int result;
        std::size_t attempts;
        std::vector<win::DWORD> pauses;
    } cases[] = {
        {"second attempt taken", 1, 1, 2, {200}},
        {"fifth attempt taken", 4, 1, 5, {200, 100, 100, 100}},
        {"last permitted attempt taken", 12, 1, 13,
         {200, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
        {"all thirteen refused", 13, 0, 13,
         {200, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own backend and controller, so the sends and pauses counted are its
        // own.
        FakeBackend local;
        win::ScopedBackend scope(local);
        CFWUploadCtrl controller;
        local.socket_template.send_results = std::deque<int>(static_cast<std::size_t>(c.refusals), -1);
        ASSERT_TRUE(controller.m_pSocket->Create());
        controller.m_pSocket->Connect("10.0.0.7", 9100);
        EXPECT_EQ(controller.WriteNetwork(block.data(), 64), c.result);
        EXPECT_EQ(local.CallsOf("send").size(), c.attempts);
        EXPECT_EQ(local.sleeps(), c.pauses);
        for (const auto& send : local.CallsOf("send")) {
            EXPECT_EQ(send.args[1], 64u);  // every attempt offers the whole block
        }
        EXPECT_EQ(local.sockets().back().sent.size(), c.result == 1 ? 64u : 0u);
    }
}

TEST_F(NetworkLinkTest, PartialSendIsCompletedAtOnceEachByteOnce) {
    // Of 64 bytes 10 go, leaving 54; a send of 0 is no refusal and the 54 are offered again; 30
    // more leave 24 and 5 leave 19, which the fifth send takes.
    test::FakeSocket& sock = Connect({10, 0, 30, 5});
    EXPECT_EQ(ctrl.WriteNetwork(block.data(), 64), 1);
    EXPECT_EQ(sock.sent, block);
    EXPECT_TRUE(fake.sleeps().empty());
    std::vector<std::uint64_t> offered;
    for (const auto& send : fake.CallsOf("send")) {
        offered.push_back(send.args[1]);
    }
    EXPECT_EQ(offered, (std::vector<std::uint64_t>{64, 54, 54, 24, 19}));
}

// A result of 0 does not mean that nothing went out: 20 bytes are already sent here, and writing
// the whole block again would send them twice.
TEST_F(NetworkLinkTest, RefusedContinuationFailsAtOnce) {
    test::FakeSocket& sock = Connect({20, -1});
    EXPECT_EQ(ctrl.WriteNetwork(block.data(), 64), 0);
    EXPECT_EQ(Sends(), 2u);
    EXPECT_TRUE(fake.sleeps().empty());
    EXPECT_EQ(sock.sent.size(), 20u);
}

TEST_F(NetworkLinkTest, RefusalThenPartialThenRest) {
    // The attempts still count as repeats until a first byte goes: two refusals cost 200 and 100
    // ms, then 40 bytes and the remaining 24 follow without a pause.
    test::FakeSocket& sock = Connect({-1, -1, 40});
    EXPECT_EQ(ctrl.WriteNetwork(block.data(), 64), 1);
    EXPECT_EQ(fake.sleeps(), (std::vector<win::DWORD>{200, 100}));
    EXPECT_EQ(sock.sent, block);
}

TEST_F(NetworkLinkTest, EmptyBufferIsWritten) {
    Connect({});
    EXPECT_EQ(ctrl.WriteNetwork(block.data(), 0), 1);
}

TEST_F(NetworkLinkTest, ReadReturnsOneReceiveUnchanged) {
    test::FakeSocket& sock = Connect({});
    win::BYTE buffer[50] = {};
    // Nothing yet: SOCKET_ERROR at once, no waiting.
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), win::SOCKET_ERROR);
    EXPECT_TRUE(fake.sleeps().empty());
    // Two receives stay two reads: 3 bytes, then 1, although the buffer has room for both. A
    // caller that needs a whole reply must join them itself.
    sock.replies = {{'K', 'V', ' '}, {'x'}};
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), 3);
    EXPECT_EQ(buffer[2], ' ');
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), 1);
    sock.peer_closed = true;
    // A closed peer gives 0, unlike SOCKET_ERROR for nothing yet, so callers can tell the two
    // apart.
    EXPECT_EQ(ctrl.ReadNetwork(buffer, 50), 0);
    const auto receives = fake.CallsOf("recv");
    ASSERT_EQ(receives.size(), 4u);
    EXPECT_EQ(receives[0].args[1], 50u);
    EXPECT_EQ(receives[0].args[2], 0u);
}

TEST_F(NetworkLinkTest, SocketIsCreatedAsTheLinkNeedsIt) {
    ASSERT_TRUE(ctrl.m_pSocket->Create());
    EXPECT_EQ(fake.CallsOf("socket").at(0).args, (std::vector<std::uint64_t>{2, 1, 0}));
    EXPECT_EQ(fake.CallsOf("WSAAsyncSelect").at(0).args[2], 63u);
    EXPECT_EQ(fake.CallsOf("bind").at(0).args, (std::vector<std::uint64_t>{
                                                   fake.sockets().back().handle, 0, 0}));
    EXPECT_FALSE(ctrl.m_pSocket->Connect("10.0.0.7", 9100));  // only started
    EXPECT_EQ(win::WSAGetLastError(), win::WSAEWOULDBLOCK);
    EXPECT_EQ(fake.sockets().back().address, "10.0.0.7");
    EXPECT_EQ(fake.sockets().back().port, 9100);
    // Not an address: nothing is looked up, and the connection never starts.
    fake.ClearCalls();
    EXPECT_FALSE(ctrl.m_pSocket->Connect("printer.local", 9100));
    EXPECT_TRUE(fake.CallsOf("connect").empty());
    ctrl.m_pSocket->Close();
    EXPECT_TRUE(fake.sockets().back().closed);
}

TEST_F(NetworkLinkTest, NotificationGoesToTheSocketsWindowWhichIsNone) {
    ctrl.m_pSocket->SetNotifyWindow(ctrl.m_hNotifyWnd);
    // The message is sent even though the window handle is 0.
    ctrl.m_pSocket->OnReceive(0);
    const auto messages = fake.CallsOf("SendMessageA");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].args, (std::vector<std::uint64_t>{0, 1026, 0, 0}));
}

TEST(InetAddrTest, OnlyFourDecimalFieldsAreAnAddress) {
    // inet_addr returns network byte order, hence the htonl around the host-order number.
    EXPECT_EQ(win::inet_addr("127.0.0.2"), win::htonl(0x7F000002));
    EXPECT_EQ(win::inet_addr("0.0.0.0"), 0u);
    EXPECT_EQ(win::inet_ntoa(win::inet_addr("192.168.10.200")), "192.168.10.200");
    // Stricter than the usual inet_addr, which also takes short forms such as 1.2.3 and
    // hexadecimal fields.
    for (const char* bad : {"", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "0x7f.0.0.1",
                            "1..2.3", "a.b.c.d", "1.2.3.0004", "printer"}) {
        EXPECT_EQ(win::inet_addr(bad), win::INADDR_NONE) << bad;
    }
}

}  // namespace
}  // namespace kivo
