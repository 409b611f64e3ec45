// The progress window, and the dropping of the operator's input while an
// operation runs on the window's thread.
#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/qt_window.h"
#include "frontend/framework/testing.h"

namespace kivo::fw {

namespace {

int g_busyDepth = 0;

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

}  // namespace

// The Qt window: a caption, one line of text, a bar; no close button.
class ProgressWindow : public QDialog {
public:
    explicit ProgressWindow(QWidget* parent)
        : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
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

CProgressWnd::CProgressWnd() = default;

CProgressWnd::~CProgressWnd() { DestroyWindow(); }

BOOL CProgressWnd::Create(CWnd* pParentWnd, const CString& caption) {
    if (m_pWindow != nullptr || QCoreApplication::instance() == nullptr) return FALSE;
    QWidget* parent = pParentWnd != nullptr && pParentWnd->GetSafeWidget() != nullptr
                          ? pParentWnd->GetSafeWidget()->window()
                          : nullptr;
    m_pWindow = std::make_unique<ProgressWindow>(parent);
    m_pWindow->setWindowTitle(ToQ(caption));
    if (testing::UiScript* script = testing::CurrentScript()) {
        script->progress_windows.push_back({caption, {}, 0, 0, false});
        m_pWindow->recordIndex = script->progress_windows.size() - 1;
    }
    if (g_busyDepth++ == 0) {
        g_dropper = std::make_unique<InputDropper>();
        qApp->installEventFilter(g_dropper.get());
    }
    m_pWindow->show();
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
    if (!m_pWindow->pictured && total > 0 && done * 2 >= total) {
        if (const QString path = ScreenshotPath(); !path.isEmpty()) {
            m_pWindow->pictured = true;
            Repaint(true);
            m_pWindow->grab().save(path);
        }
    }
}

void CProgressWnd::DestroyWindow() {
    if (m_pWindow == nullptr) return;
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

void CProgressWnd::Repaint(bool force) {
    const std::int64_t now = NowMs();
    if (!force && now - m_lastRepaintMs < 40) return;
    m_lastRepaintMs = now;
    // Paints and delivers what the window system sent; the operator's input
    // among it is dropped by the filter.
    QCoreApplication::processEvents();
}

}  // namespace kivo::fw
