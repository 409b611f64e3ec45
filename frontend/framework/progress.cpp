// The progress window, the worker thread of the operation it shows with the
// window's thread's event loop around it, and the dropping of the operator's
// input while the operation runs.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/qt_window.h"
#include "frontend/framework/testing.h"

namespace kivo::ui {

namespace {

// Read by workers (AfxIsBusy), changed by the window's thread only.
std::atomic<int> g_busyDepth = 0;

// Swallows mouse, keyboard, wheel and touch events for the whole application.
class InputDropper : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease:
            case QEvent::MouseButtonDblClick:
            case QEvent::KeyPress:
            case QEvent::KeyRelease:
            case QEvent::ShortcutOverride:
            case QEvent::Shortcut:
            case QEvent::Wheel:
            case QEvent::ContextMenu:
            case QEvent::TouchBegin:
            case QEvent::TouchUpdate:
            case QEvent::TouchEnd:
            case QEvent::TabletPress:
            case QEvent::TabletRelease:
                return true;
            default:
                return QObject::eventFilter(watched, event);
        }
    }
};

std::unique_ptr<InputDropper> g_dropper;

std::int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString ScreenshotPath() {
    const char* dir = std::getenv("KIVO_SCREENSHOT");
    if (dir == nullptr || *dir == '\0') return {};
    return QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("progress.png"));
}

// A flag and a scope: set while the object lives.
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

// What a worker posted for the window, in order. The bytes are one entry
// that newer bytes replace while it is the last one, so that a transfer of
// many small blocks queues no more than the window can show.
struct CProgressWnd::PostQueue {
    struct Bytes {
        std::uint64_t done = 0;
        std::uint64_t total = 0;
    };
    using Entry = std::variant<CString, Bytes>;

    std::mutex mutex;
    std::deque<Entry> entries;
    // The window's Qt object while it exists (set and cleared under the
    // mutex, before the window goes away); the call that shows the entries
    // is queued to it.
    QObject* target = nullptr;
    bool callQueued = false;
};

// The Qt window: a caption, one line of text, a bar; no close button.
class ProgressWindow : public QDialog {
public:
    explicit ProgressWindow(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
        label->setTextFormat(Qt::PlainText);
        bar = new QProgressBar(this);
        bar->setTextVisible(true);
        layout->addWidget(label);
        layout->addWidget(bar);
        setMinimumWidth(360);
    }

    QLabel* label = nullptr;
    QProgressBar* bar = nullptr;
    std::size_t recordIndex = 0;
    bool pictured = false;

protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
    void reject() override {}
};

BOOL AfxIsBusy() { return g_busyDepth > 0 ? TRUE : FALSE; }

CProgressWnd::CProgressWnd() : m_pPosted(std::make_unique<PostQueue>()) {}

CProgressWnd::~CProgressWnd() { DestroyWindow(); }

BOOL CProgressWnd::Create(CWnd* pParentWnd, const CString& caption) {
    if (m_pWindow != nullptr || QCoreApplication::instance() == nullptr) return FALSE;
    QWidget* parent = pParentWnd != nullptr && pParentWnd->GetSafeWidget() != nullptr
                          ? pParentWnd->GetSafeWidget()->window()
                          : nullptr;
    m_pWindow = std::make_unique<ProgressWindow>(parent);
    m_pWindow->setWindowTitle(ToQ(caption));
    // Modal: the window manager, too, keeps the operator away from the other
    // windows while the operation runs.
    m_pWindow->setWindowModality(Qt::ApplicationModal);
    if (testing::UiScript* script = testing::CurrentScript()) {
        script->progress_windows.push_back({caption, {}, 0, 0, false});
        m_pWindow->recordIndex = script->progress_windows.size() - 1;
    }
    if (g_busyDepth++ == 0) {
        g_dropper = std::make_unique<InputDropper>();
        qApp->installEventFilter(g_dropper.get());
    }
    m_pWindow->show();
    {
        const std::lock_guard lock(m_pPosted->mutex);
        m_pPosted->target = m_pWindow.get();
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
    const QString q = ToQ(text);
    if (m_pWindow->label->text() == q) return;
    m_pWindow->label->setText(q);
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
    QProgressBar* bar = m_pWindow->bar;
    if (total == 0) {
        bar->setRange(0, 0);
    } else {
        // The bar counts in thousandths, so that any size fits its int range;
        // its text gives the exact count.
        bar->setRange(0, 1000);
        bar->setValue(static_cast<int>(done >= total ? 1000 : done * 1000 / total));
        bar->setFormat(QStringLiteral("%1 of %2 bytes").arg(done).arg(total));
    }
    Repaint(done >= total);
    if (!m_pWindow->pictured && total > 0 && done >= total) {
        // KIVO_SCREENSHOT: the window is pictured a second after the last
        // byte went, while the printer settles, with the event loop running.
        if (const QString path = ScreenshotPath(); !path.isEmpty()) {
            m_pWindow->pictured = true;
            ProgressWindow* window = m_pWindow.get();
            QTimer::singleShot(1000, window, [window, path] { PictureOfWindow(window).save(path); });
        }
    }
}

void CProgressWnd::DestroyWindow() {
    if (m_pWindow == nullptr) return;
    {
        // No worker posts to the window from here on; what it posted and
        // the window has not shown yet goes with the window.
        const std::lock_guard lock(m_pPosted->mutex);
        m_pPosted->target = nullptr;
        m_pPosted->entries.clear();
        m_pPosted->callQueued = false;
    }
    if (testing::UiScript* script = testing::CurrentScript();
        script != nullptr && m_pWindow->recordIndex < script->progress_windows.size()) {
        script->progress_windows[m_pWindow->recordIndex].closed = true;
    }
    // Input that arrived during the operation is thrown away before the
    // application takes input again.
    QCoreApplication::processEvents();
    m_pWindow->hide();
    m_pWindow.reset();
    if (--g_busyDepth == 0) {
        qApp->removeEventFilter(g_dropper.get());
        g_dropper.reset();
    }
}

void CProgressWnd::PostText(const CString& text) {
    const std::lock_guard lock(m_pPosted->mutex);
    if (m_pPosted->target == nullptr) return;
    m_pPosted->entries.emplace_back(text);
    if (m_pPosted->callQueued) return;
    m_pPosted->callQueued = true;
    QMetaObject::invokeMethod(m_pPosted->target, [this] { ShowPosted(); }, Qt::QueuedConnection);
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
    QMetaObject::invokeMethod(m_pPosted->target, [this] { ShowPosted(); }, Qt::QueuedConnection);
}

// On the window's thread: shows what was posted, in order.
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
    QEventLoop loop;
    std::atomic<bool> finished = false;
    std::exception_ptr failure;
    {
        // Joined when the block ends, also when the loop below throws.
        const std::jthread worker([&] {
            try {
                work();
            } catch (...) {
                failure = std::current_exception();
            }
            finished.store(true);
            // Queued behind everything the work posted, so that all of it is
            // shown before the loop ends.
            QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
        });
        while (!finished.load()) {
            // exec() returns at once while the application is quitting; the
            // worker is waited for all the same.
            if (loop.exec() < 0 && !finished.load()) loop.processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    ShowPosted();
    if (failure) std::rethrow_exception(failure);
}

void CProgressWnd::Repaint(bool force) {
    // Inside the modal loop the event loop paints; a nested one here would
    // deliver the worker's next posts in the middle of showing these.
    if (m_bInModalLoop) return;
    const std::int64_t now = NowMs();
    if (!force && now - m_lastRepaintMs < 40) return;
    m_lastRepaintMs = now;
    // Paints and delivers what the window system sent; the operator's input
    // among it is dropped by the filter.
    QCoreApplication::processEvents();
}

}  // namespace kivo::ui
