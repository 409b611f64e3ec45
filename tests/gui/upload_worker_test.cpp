// The upload on its worker thread, with the window's event loop running
// around it: the window keeps painting and answering during the transfer and
// the settle pause, the operator's input to the main window is refused until
// the upload has ended, and what the worker posts reaches the progress window
// in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <semaphore>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "frontend/fixed_tables.h"
#include "frontend/framework/testing.h"
#include "frontend/upload_dlg.h"
#include "res/dialog_templates.h"
#include "tests/fake/fake_backend.h"
#include "tests/fake/fake_printer.h"
#include "tests/support/temp_dir.h"

namespace kivo {
namespace {

namespace ft = ui::testing;
using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

const AnswerMask kMask = {0x31, 0x41, 0x59, 0x26, 0x53};  // these tests' own

Bytes Pattern(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 8));
    return b;
}

Settings TestSettings(const test::TempDir& dir) {
    Settings s;
    s.answer_mask = kMask;
    s.log_path = dir.File("log/FW_LOG.TXT");
    return s;
}

QWidget* Control(CUploadDlg& dlg, int nID) { return dlg.ControlWidget(nID); }
QWidget* MainWindow(CUploadDlg& dlg) { return dlg.GetSafeWidget(); }

// The progress window as the operator sees it: the modal window on top.
struct ProgressView {
    bool open = false;
    std::string text;
    std::string bar;
};

ProgressView LookAtProgress() {
    ProgressView view;
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible()) return view;
    auto* label = modal->findChild<QLabel*>();
    auto* bar = modal->findChild<QProgressBar*>();
    if (label == nullptr || bar == nullptr) return view;
    view.open = true;
    view.text = label->text().toStdString();
    view.bar = bar->text().toStdString();
    return view;
}

// The fake platform, with its pauses taken for real at a tenth of their
// length (in steps of at most 5 ms), and each send taking a little time, as
// a network does: the worker is really busy during the transfer and the
// settle pause, while the virtual clock still runs at full length.
class PacedBackend : public test::FakeBackend {
public:
    void Sleep(win::DWORD dwMilliseconds) override {
        FakeBackend::Sleep(dwMilliseconds);
        auto rest = std::chrono::milliseconds(dwMilliseconds / 10);
        while (rest.count() > 0) {
            const auto step = std::min(rest, std::chrono::milliseconds(5));
            std::this_thread::sleep_for(step);
            rest -= step;
        }
    }
    int send(win::SOCKET s, const char* buf, int len, int flags) override {
        std::this_thread::sleep_for(std::chrono::microseconds(400));
        return FakeBackend::send(s, buf, len, flags);
    }
};

// A timer of the window ticks every 20 ms through a whole network upload by
// the real engine: no gap between ticks reaches 100 ms, neither while the
// frame goes out nor in the settle pause, and at each tick the progress
// window already shows the stage and the bytes of that moment.
TEST(UploadWorkerTest, TheWindowsEventLoopKeepsRunningThroughTheTransferAndTheSettlePause) {
    PacedBackend fake;
    win::ScopedBackend scope{fake};
    sim::PrinterBehaviour behaviour;
    behaviour.answer_mask = kMask;
    test::FakePrinter printer(behaviour, sim::SimLink::Network);
    printer.AttachTo(fake.socket_template);
    fake.AddFile("/fw/font.fnt", Pattern(40000));
    test::TempDir dir;
    ft::UiScript script;
    CUploadDlg dlg(TestSettings(dir));
    ASSERT_TRUE(dlg.Create());
    ASSERT_TRUE(ft::ShowActive(dlg));
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/font.fnt"});
    QTest::mouseClick(Control(dlg, res::kIdcFileOpen), Qt::LeftButton);
    ASSERT_EQ(script.file_dialogs.size(), 1u);
    // The port and the printer's address, as the operator types them.
    ASSERT_TRUE(ft::ShowActive(dlg));
    ASSERT_TRUE(ft::TabTo(dlg, res::kIdcPort));
    ft::TypeKeys(dlg, "T{TAB}10.1.2.3");
    ASSERT_EQ(dlg.m_ipAddress.GetWindowText(), "10.1.2.3");

    struct Tick {
        Clock::time_point at;
        ProgressView progress;
    };
    std::vector<Tick> ticks;
    QTimer timer;
    timer.setInterval(20);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (ui::AfxIsBusy() != ui::FALSE) ticks.push_back({Clock::now(), LookAtProgress()});
    });
    timer.start();
    script.message_box_answers.push_back(ui::IDYES);
    QTest::mouseClick(Control(dlg, res::kIdcFontDownload), Qt::LeftButton);  // returns after the upload
    timer.stop();

    ASSERT_EQ(printer.frames().size(), 1u);
    EXPECT_EQ(printer.frames()[0].payload, Pattern(40000));
    ASSERT_EQ(script.message_boxes.size(), 2u);
    EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
    EXPECT_GE(fake.now_ms(), 5000u);  // the whole settle pause, in virtual time

    ASSERT_GE(ticks.size(), 20u);
    Clock::duration longest{};
    for (std::size_t i = 1; i < ticks.size(); ++i) longest = std::max(longest, ticks[i].at - ticks[i - 1].at);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(longest).count(), 100);

    int sending = 0;
    int sendingPartly = 0;
    int settling = 0;
    for (const Tick& t : ticks) {
        EXPECT_TRUE(t.progress.open);
        if (t.progress.text == "Sending the file...") {
            ++sending;
            // "N of M bytes" with 0 < N < M: the bar follows the blocks.
            const std::string& bar = t.progress.bar;
            const auto of = bar.find(" of ");
            if (of != std::string::npos && bar.rfind("0 of ", 0) != 0) {
                const auto done = std::stoull(bar.substr(0, of));
                const auto total = std::stoull(bar.substr(of + 4));
                if (done > 0 && done < total) ++sendingPartly;
            }
        }
        if (t.progress.text == "The printer is writing its flash memory...") ++settling;
    }
    EXPECT_GE(sending, 2);
    EXPECT_GE(sendingPartly, 1);
    EXPECT_GE(settling, 10);  // 500 ms of real pause
}

// The window with an upload that holds its worker until the test lets it go,
// so that the test can act while it runs, without waiting for real time.
class HeldUploadDlg : public CUploadDlg {
public:
    explicit HeldUploadDlg(const Settings& settings) : CUploadDlg(settings) {}

    std::atomic<int> uploads = 0;
    std::atomic<bool> running = false;
    std::atomic<bool> on_window_thread = false;
    std::binary_semaphore release{0};
    std::thread::id window_thread = std::this_thread::get_id();

protected:
    UploadResult Upload(const UploadRequest&) override {
        ++uploads;
        on_window_thread = std::this_thread::get_id() == window_thread;
        running = true;
        // Bounded, so that a broken test fails instead of hanging.
        const bool released = release.try_acquire_for(std::chrono::seconds(20));
        running = false;
        return released ? kUploadOk : kUploadTransferFailed;
    }
};

// While the upload runs on its worker, the operator clicks another download
// button and the file button, presses Esc and closes the main window: none of
// it does anything, and the progress window is the modal one. Afterwards the
// window takes clicks again.
TEST(UploadWorkerTest, InputToTheMainWindowIsRefusedWhileTheUploadRuns) {
    test::FakeBackend fake;
    win::ScopedBackend scope{fake};
    fake.AddFile("/fw/image.bin", Pattern(2 * 1024 * 1024));
    test::TempDir dir;
    ft::UiScript script;
    HeldUploadDlg dlg(TestSettings(dir));
    ASSERT_TRUE(dlg.Create());
    dlg.ShowWindow(ui::SW_SHOW);
    script.file_dialog_answers.push_back({ui::IDOK, "/fw/image.bin"});
    QTest::mouseClick(Control(dlg, res::kIdcFileOpen), Qt::LeftButton);
    ASSERT_EQ(script.file_dialogs.size(), 1u);

    bool acted = false;
    bool busy_while_acting = false;
    bool progress_modal = false;
    bool main_visible_after_close = false;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (acted || !dlg.running) return;
        acted = true;
        busy_while_acting = ui::AfxIsBusy() != ui::FALSE;
        progress_modal = LookAtProgress().open && QApplication::activeModalWidget() != MainWindow(dlg);
        // More answers Yes, should any confirmation get through.
        script.message_box_answers.push_back(ui::IDYES);
        script.message_box_answers.push_back(ui::IDYES);
        script.file_dialog_answers.push_back({ui::IDOK, "/fw/image.bin"});
        QTest::mouseClick(Control(dlg, res::kIdcFw2Download), Qt::LeftButton);
        QTest::mouseClick(Control(dlg, res::kIdcFontDownload), Qt::LeftButton);
        QTest::mouseClick(Control(dlg, res::kIdcFileOpen), Qt::LeftButton);
        QTest::keyClick(Control(dlg, res::kIdcFw1Download), Qt::Key_Space);
        QTest::keyClick(MainWindow(dlg), Qt::Key_Escape);
        MainWindow(dlg)->close();  // the title bar's close button
        if (QWidget* progress = QApplication::activeModalWidget()) {
            QTest::keyClick(progress, Qt::Key_Escape);
            progress->close();
        }
        main_visible_after_close = MainWindow(dlg)->isVisible();
        dlg.release.release();
    });
    timer.start();
    script.message_box_answers.push_back(ui::IDYES);
    QTest::mouseClick(Control(dlg, res::kIdcFw1Download), Qt::LeftButton);  // returns after the upload
    timer.stop();

    EXPECT_TRUE(acted);
    EXPECT_TRUE(busy_while_acting);
    EXPECT_TRUE(progress_modal);
    EXPECT_TRUE(main_visible_after_close);
    EXPECT_FALSE(dlg.on_window_thread);
    EXPECT_EQ(dlg.uploads, 1);
    EXPECT_EQ(script.file_dialogs.size(), 1u);
    ASSERT_EQ(script.message_boxes.size(), 2u);  // the confirmation and the result
    EXPECT_EQ(script.message_boxes[1].text, kMsgFirmwareDone);
    EXPECT_FALSE(ft::IsEnded(dlg));
    EXPECT_TRUE(MainWindow(dlg)->isVisible());
    ASSERT_EQ(script.progress_windows.size(), 1u);
    EXPECT_TRUE(script.progress_windows[0].closed);

    // Idle again: a click gets through.
    script.message_box_answers.clear();
    script.file_dialog_answers.clear();
    script.file_dialog_answers.push_back({ui::IDCANCEL, ""});
    QTest::mouseClick(Control(dlg, res::kIdcFileOpen), Qt::LeftButton);
    EXPECT_EQ(script.file_dialogs.size(), 2u);
}

// What a worker posts shows on the window's thread in the order it was
// posted: every text, and the last bytes (older bytes may give way to newer
// ones); an exception of the work comes back to the caller after the join.
TEST(UploadWorkerTest, WhatTheWorkerPostsShowsInOrderAndItsExceptionComesBack) {
    ft::UiScript script;
    CUploadDlg dlg;
    ASSERT_TRUE(dlg.Create());
    const std::thread::id windowThread = std::this_thread::get_id();
    {
        ui::CProgressWnd progress;
        ASSERT_TRUE(progress.Create(&dlg, "Firmware Setup"));
        bool ranElsewhere = false;
        progress.RunModalLoop([&] {
            ranElsewhere = std::this_thread::get_id() != windowThread;
            for (int stage = 0; stage < 5; ++stage) {
                progress.PostText("stage " + std::to_string(stage));
                for (std::uint64_t done = 0; done <= 1000; ++done) progress.PostProgress(done, 1000);
            }
        });
        EXPECT_TRUE(ranElsewhere);
        ASSERT_EQ(script.progress_windows.size(), 1u);
        const ft::ProgressRecord& record = script.progress_windows[0];
        EXPECT_EQ(record.texts, (std::vector<std::string>{"stage 0", "stage 1", "stage 2", "stage 3", "stage 4"}));
        EXPECT_EQ(record.last_done, 1000u);
        EXPECT_EQ(record.last_total, 1000u);
        EXPECT_FALSE(record.closed);

        EXPECT_THROW(progress.RunModalLoop([] { throw std::runtime_error("the link went away"); }),
                     std::runtime_error);
        EXPECT_TRUE(ui::AfxIsBusy());
    }
    EXPECT_FALSE(ui::AfxIsBusy());
    EXPECT_TRUE(script.progress_windows[0].closed);
}

}  // namespace
}  // namespace kivo
