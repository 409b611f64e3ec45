// A printer behind the fake platform: the simulator's protocol session wired
// to a fake port or socket, so that what the engine writes is answered as a
// printer would answer it, and the frames it received can be examined.
#pragma once

#include <memory>
#include <vector>

#include "tests/fake/fake_backend.h"
#include "tools/printer-sim/printer_session.h"

namespace kivo::test {

class FakePrinter {
public:
    FakePrinter(sim::PrinterBehaviour behaviour, sim::SimLink link)
        : session_(std::make_shared<sim::PrinterSession>(std::move(behaviour), link)),
          frames_(std::make_shared<std::vector<sim::ReceivedFrame>>()) {}

    // Answers what is written to this port.
    void AttachTo(FakePort& port) {
        auto session = session_;
        auto frames = frames_;
        port.on_write = [session, frames](FakePort& p, const std::uint8_t* data, std::size_t n) {
            std::vector<std::uint8_t> reply;
            session->Feed(data, n, reply);
            p.input.insert(p.input.end(), reply.begin(), reply.end());
            for (auto& f : session->TakeFrames()) {
                frames->push_back(std::move(f));
            }
        };
    }

    // Answers what is sent on every socket made from this template.
    void AttachTo(FakeSocket& socket_template) {
        auto session = session_;
        auto frames = frames_;
        socket_template.on_send = [session, frames](FakeSocket& s, const std::uint8_t* data,
                                                    std::size_t n) {
            std::vector<std::uint8_t> reply;
            session->Feed(data, n, reply);
            if (!reply.empty()) {
                s.replies.push_back(std::move(reply));
            }
            for (auto& f : session->TakeFrames()) {
                frames->push_back(std::move(f));
            }
        };
    }

    const std::vector<sim::ReceivedFrame>& frames() const { return *frames_; }
    const sim::PrinterSession& session() const { return *session_; }

private:
    std::shared_ptr<sim::PrinterSession> session_;
    std::shared_ptr<std::vector<sim::ReceivedFrame>> frames_;
};

}  // namespace kivo::test
