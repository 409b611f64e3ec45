// The progress window over the system's: a modeless dialog owned by the main
// window, which is disabled while it is open (the system then sends it no
// input: no click, key or close reaches it); the worker thread of the
// operation, with the window thread's message loop around it.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/testing.h"
#include "frontend/framework/win32/native_ui.h"
#include "frontend/framework/win32/win32_window.h"

namespace kivo::ui {

namespace {

// Read by workers (AfxIsBusy), changed by the window's thread only.
std::atomic<int> g_busyDepth = 0;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    ~ScopedFlag() { m_flag = false; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
};

}  // namespace

// What a worker posted for the window, in order; newer bytes replace bytes
// not yet shown.
struct CProgressWnd::PostQueue {
    struct Bytes {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    using Entry = std::variant<CString, Bytes>;

    std::mutex mutex;
    std::deque<Entry> entries;
    // The window while it exists (set and cleared under the mutex); the
    // wake-up that shows the entries is posted to it.
    native::Hwnd target = nullptr;
    bool callQueued = false;
};

class ProgressWindow {
public:
    native::Hwnd hwnd = nullptr;
    native::Hwnd owner = nullptr;
    std::function<void()> onWake;
    std::size_t recordIndex = 0;
    bool pictured = false;
};

BOOL AfxIsBusy() { return g_busyDepth > 0 ? TRUE : FALSE; }

CProgressWnd::CProgressWnd() : m_pPosted(std::make_unique<PostQueue>()) {}

CProgressWnd::~CProgressWnd() { DestroyWindow(); }

BOOL CProgressWnd::Create(CWnd* pParentWnd, const CString& caption) {
    if (m_pWindow != nullptr) return FALSE;
    auto window = std::make_unique<ProgressWindow>();
    window->owner = OwnerWindow(pParentWnd);
    window->onWake = [this] { ShowPosted(); };
    window->hwnd = native::CreateProgressWindow(window->owner, caption, &window->onWake);
    if (window->hwnd == nullptr) return FALSE;
    m_pWindow = std::move(window);
    if (testing::UiScript* script = testing::CurrentScript()) {
        script->progress_windows.push_back({caption, {}, 0, 0, false});
        m_pWindow->recordIndex = script->progress_windows.size() - 1;
    }
    ++g_busyDepth;
    {
        const std::lock_guard lock(m_pPosted->mutex);
        m_pPosted->target = m_pWindow->hwnd;
    }
    Repaint(true);
    return TRUE;
}

void CProgressWnd::SetText(const CString& text) {
    if (m_pWindow == nullptr) return;
    if (testing::UiScript* script = testing::CurrentScript();
        script != nullptr && m_pWindow->recordIndex < script->progress_windows.size()) {
        script->progress_windows[m_pWindow->recordIndex].texts.push_back(text);
    }
    if (native::ProgressText(m_pWindow->hwnd) == text) return;
    native::SetProgressText(m_pWindow->hwnd, text);
    Repaint(true);
}

void CProgressWnd::SetProgress(std::uint64_t done, std::uint64_t total) {
    if (m_pWindow == nullptr) return;
    if (testing::UiScript* script = testing::CurrentScript();
        script != nullptr && m_pWindow->recordIndex < script->progress_windows.size()) {
        auto& record = script->progress_windows[m_pWindow->recordIndex];
        record.last_done = done;
        record.last_total = total;
    }
    native::SetProgressBar(m_pWindow->hwnd, done, total);
    Repaint(done >= total);
    if (!m_pWindow->pictured && total > 0 && done >= total) {
        // KIVO_SCREENSHOT: the window is pictured a second after the last
        // byte went, while the printer settles.
        if (const char* dir = std::getenv("KIVO_SCREENSHOT"); dir != nullptr && *dir != '\0') {
            m_pWindow->pictured = true;
            const std::string path = std::string(dir) + "\\progress.bmp";
            const native::Hwnd hwnd = m_pWindow->hwnd;
            native::AfterDelay(hwnd, 1000, [hwnd, path] { native::SaveWindowPicture(hwnd, path); });
        }
    }
}

void CProgressWnd::DestroyWindow() {
    if (m_pWindow == nullptr) return;
    {
        const std::lock_guard lock(m_pPosted->mutex);
        m_pPosted->target = nullptr;
        m_pPosted->entries.clear();
        m_pPosted->callQueued = false;
    }
    if (testing::UiScript* script = testing::CurrentScript();
        script != nullptr && m_pWindow->recordIndex < script->progress_windows.size()) {
        script->progress_windows[m_pWindow->recordIndex].closed = true;
    }
    // What the system delivered meanwhile is handled while the owner is still
    // disabled: the operator's clicks and keys of the busy time go nowhere.
    native::PumpMessages();
    native::DestroyProgressWindow(m_pWindow->hwnd, m_pWindow->owner);
    m_pWindow.reset();
    --g_busyDepth;
}

void CProgressWnd::PostText(const CString& text) {
    const std::lock_guard lock(m_pPosted->mutex);
    if (m_pPosted->target == nullptr) return;
    m_pPosted->entries.emplace_back(text);
    if (m_pPosted->callQueued) return;
    m_pPosted->callQueued = true;
    native::PostWake(m_pPosted->target);
}

void CProgressWnd::PostProgress(std::uint64_t done, std::uint64_t total) {
    const std::lock_guard lock(m_pPosted->mutex);
    if (m_pPosted->target == nullptr) return;
    auto& entries = m_pPosted->entries;
    if (!entries.empty() && std::holds_alternative<PostQueue::Bytes>(entries.back())) {
        entries.back() = PostQueue::Bytes{done, total};
    } else {
        entries.emplace_back(PostQueue::Bytes{done, total});
    }
    if (m_pPosted->callQueued) return;
    m_pPosted->callQueued = true;
    native::PostWake(m_pPosted->target);
}

void CProgressWnd::ShowPosted() {
    std::deque<PostQueue::Entry> entries;
    {
        const std::lock_guard lock(m_pPosted->mutex);
        entries.swap(m_pPosted->entries);
        m_pPosted->callQueued = false;
    }
    for (const PostQueue::Entry& entry : entries) {
        if (const auto* text = std::get_if<CString>(&entry)) {
            SetText(*text);
        } else {
            const auto& bytes = std::get<PostQueue::Bytes>(entry);
            SetProgress(bytes.done, bytes.total);
        }
    }
}

void CProgressWnd::RunModalLoop(const std::function<void()>& work) {
    if (m_pWindow == nullptr || m_bInModalLoop) {
        work();
        return;
    }
    const ScopedFlag inLoop(m_bInModalLoop);
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    {
        // Joined when the block ends.
        const std::jthread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            // Wakes the loop below, behind everything the work posted.
            const std::lock_guard lock(m_pPosted->mutex);
            finished.store(true);
            if (m_pPosted->target != nullptr) native::PostWake(m_pPosted->target);
        });
        native::RunMessageLoopUntil([&] { return finished.load(); });
    }
    ShowPosted();
    if (failure) std::rethrow_exception(failure);
}

void CProgressWnd::Repaint(bool force) {
    // Inside the modal loop the loop paints.
    if (m_bInModalLoop) return;
    const std::int64_t now = NowMs();
    if (!force && now - m_lastRepaintMs < 40) return;
    m_lastRepaintMs = now;
    native::PumpMessages();
}

}  // namespace kivo::ui
