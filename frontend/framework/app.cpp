// The application object, message boxes, the wait cursor, the open-file
// dialog, and the hooks tests script them with.
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTextDocument>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/qt_window.h"
#include "frontend/framework/testing.h"

namespace kivo::ui {

namespace {
// Starts and ends the application, opens message boxes and file dialogs, counts nested wait
// cursors and gives tests the means to drive dialogs. These parts share three globals: the current
// application, the current test script and the wait depth. While a script is current, boxes and
// file dialogs are recorded on it and answered from its queues instead of being run, so it must
// exist before the code that opens them. Neither pointer owns its object: application and script
// register themselves when constructed and clear the pointer when destroyed. The test functions
// act on a dialog's real widgets, so its window must have been created first.
CWinApp* g_app = nullptr;
testing::UiScript* g_script = nullptr;
// Read by workers (AfxWaitCursorDepth), changed by the window's thread only.
std::atomic<int> g_waitDepth = 0;
constexpr char kAppName[] = "kivo";

// An owner that has no widget yet falls back to the main window. The result can be null, for
// example before there is a main window, and the box then opens without a parent.
QWidget* OwnerWidget(CWnd* owner) {
    if (owner != nullptr && owner->GetSafeWidget() != nullptr) return owner->GetSafeWidget()->window();
    if (g_app != nullptr && g_app->m_pMainWnd != nullptr) return g_app->m_pMainWnd->GetSafeWidget();
    return nullptr;
}

}  // namespace

namespace {

// The box's texts are always plain: a file name, a port or a device's name
// such as "<font color=green size=6>Download succeeded<!--.BIN" would
// otherwise be taken for rich text (Qt::mightBeRichText) and drawn as markup.
void SetBoxTexts(QMessageBox& box, const CString& text, const CString& detail) {
    box.setTextFormat(Qt::PlainText);
    box.setText(ToQ(text));
    // The box makes its detail label when a detail is first set, so this has to come before the
    // loop below, which reaches only labels that exist.
    if (!detail.empty()) box.setInformativeText(ToQ(detail));
    // The label of the detail takes the box's format in some versions of Qt
    // only: each label is set on its own.
    for (QLabel* label : box.findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

// What a label shows the operator: its text, or where it takes the text for
// markup, the text the markup leaves.
QString LabelShows(const QLabel& label) {
    // An AutoText label decides by its content. With "<b>COM3</b>" it draws markup and the result
    // is "COM3"; a PlainText label with the same text returns it with its tags.
    const bool plain = label.textFormat() == Qt::PlainText ||
                       (label.textFormat() == Qt::AutoText && !Qt::mightBeRichText(label.text()));
    if (plain) return label.text();
    QTextDocument document;
    document.setHtml(label.text());
    return document.toPlainText();
}

// The box's text and detail as it shows them, the detail below after a
// blank line.
CString BoxShows(const QMessageBox& box) {
    QString shown;
    // These are the object names Qt gives the two labels. The order of the list puts the text
    // above the detail, and a label that is missing or empty adds no blank line.
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
        const QLabel* label = box.findChild<QLabel*>(QString::fromLatin1(name));
        if (label == nullptr || label->text().isEmpty()) continue;
        shown += (shown.isEmpty() ? QString() : QStringLiteral("\n\n")) + LabelShows(*label);
    }
    return shown.toStdString();
}

}  // namespace

// A scripted answer is returned as queued, without a check against the box's buttons. A box that
// is really run gives IDYES or IDNO for a yes-no box and IDOK for every other type.
int ShowMessageBoxFor(QWidget* owner, const CString& text, const CString& caption, UINT nType,
                      const CString& detail) {
    const CString shownCaption = caption.empty() ? CString(kAppName) : caption;
    // The low four bits choose the buttons and the next four the icon. With the Win32 values,
    // MB_YESNO | MB_ICONQUESTION is 0x24: 0x04 asks for Yes and No, 0x20 for the question mark.
    // Any other button set gets a single OK.
    const bool yesNo = (nType & 0x0Fu) == MB_YESNO;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (nType & 0xF0u) {
        case MB_ICONEXCLAMATION: icon = QMessageBox::Warning; break;
        case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
        case MB_ICONQUESTION: icon = QMessageBox::Question; break;
        default: break;
    }
    // The text stays empty here because SetBoxTexts fixes the plain format before it sets any
    // text.
    QMessageBox box(icon, ToQ(shownCaption), QString(),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                    owner != nullptr ? owner->window() : OwnerWidget(nullptr));
    box.setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    // This must precede the script's record, since BoxShows reads the finished labels.
    SetBoxTexts(box, text, detail);
    if (g_script != nullptr) {
        // The box is made as it would show, but not shown.
        g_script->message_boxes.push_back(
            {text, shownCaption, nType, detail, g_waitDepth.load(), AfxIsBusy() != FALSE, BoxShows(box)});
        if (!g_script->message_box_answers.empty()) {
            const int answer = g_script->message_box_answers.front();
            g_script->message_box_answers.pop_front();
            return answer;
        }
        // With no answer queued a yes-no box is answered No, although Yes is its default button; a
        // test that wants Yes has to queue IDYES.
        return yesNo ? IDNO : IDOK;
    }
    const int answer = box.exec();
    if (yesNo) return answer == QMessageBox::Yes ? IDYES : IDNO;
    return IDOK;
}

namespace {
int ShowMessageBox(CWnd* owner, const CString& text, const CString& caption, UINT nType,
                   const CString& detail = {}) {
    return ShowMessageBoxFor(OwnerWidget(owner), text, caption, nType, detail);
}
}  // namespace

int CWnd::MessageBox(const CString& text, const CString& caption, UINT nType) {
    return ShowMessageBox(this, text, caption, nType);
}

int CWnd::MessageBox(const CString& text, const CString& caption, UINT nType, const CString& detail) {
    return ShowMessageBox(this, text, caption, nType, detail);
}

// Without an owner or a caption, the box belongs to the main window and carries the application's
// name as its title.
int AfxMessageBox(const CString& text, UINT nType) { return ShowMessageBox(nullptr, text, {}, nType); }

CString LoadString(int nID) {
    // A null from the lookup becomes an empty string, so callers cannot tell a missing text from
    // an empty one.
    const char* text = res::LoadStringResource(nID);
    return text == nullptr ? CString() : CString(text);
}

// ---- Application -----------------------------------------------------------------
CWinApp::CWinApp() { g_app = this; }

CWinApp::~CWinApp() {
    // If another application object was constructed later, it is the current one and must stay
    // registered.
    if (g_app == this) g_app = nullptr;
}

// TRUE makes AfxWinMain enter the event loop; an override that answers FALSE goes straight on to
// ExitInstance.
BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

CWinApp* AfxGetApp() { return g_app; }

// Names are written without their dash. The flag tells whether a value follows: "style" takes one,
// "reverse" does not. The list is built on the first call and lives until the program ends, so the
// reference stays valid.
const std::vector<ToolkitOption>& ToolkitOptions() {
    // QGuiApplication's and QApplication's options, and the X11 ones.
    static const std::vector<ToolkitOption> options = {
        {"platform", true},   {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
        {"qmljsdebugger", true}, {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true},
        {"session", true},    {"display", true},            {"geometry", true},      {"style", true},
        {"stylesheet", true}, {"title", true},              {"name", true},          {"visual", true},
        {"reverse", false},   {"widgetcount", false},       {"nograb", false},       {"dograb", false},
        {"sync", false},
    };
    return options;
}

// No newline is added, so the text must bring its own. The flush puts it out at once, even if the
// stream is buffered.
void AfxShowCommandLineText(const std::string& text, bool error) {
    std::FILE* out = error ? stderr : stdout;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

int AfxWinMain(CWinApp& app, int argc, char** argv) {
    // An application that already exists, such as a test's, is used as it is. One made here lives
    // until this function returns, so ExitInstance can still use Qt.
    std::optional<QApplication> qtApp;
    if (QCoreApplication::instance() == nullptr) qtApp.emplace(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(kAppName));
    // The application's work is done inside InitInstance (the main window runs
    // modally there); it always answers FALSE, and the program then ends.
    if (app.InitInstance() != FALSE) QApplication::exec();
    return app.ExitInstance();
}

// ---- Wait cursor -----------------------------------------------------------------
void AfxBeginWaitCursor() {
    if (g_script != nullptr) ++g_script->wait_cursor_begins;
    // Only the step from 0 to 1 sets the cursor, because Qt stacks override cursors and each one
    // set needs its own restore. Two nested begins and ends take the depth through 1, 2, 1, 0 with
    // one set and one restore. Without a Qt application the depth is still counted.
    if (g_waitDepth++ == 0 && QCoreApplication::instance() != nullptr) {
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
}

void AfxEndWaitCursor() {
    // A surplus end is ignored. If the depth fell to -1, the next begin would not find 0 and would
    // leave the cursor unset.
    if (g_waitDepth == 0) return;
    if (--g_waitDepth == 0 && QCoreApplication::instance() != nullptr) QApplication::restoreOverrideCursor();
}

int AfxWaitCursorDepth() { return g_waitDepth; }

// Tying begin and end to a scope keeps the count balanced on early returns and exceptions too.
CWaitCursor::CWaitCursor() { AfxBeginWaitCursor(); }
CWaitCursor::~CWaitCursor() { AfxEndWaitCursor(); }

// ---- Open-file dialog -----------------------------------------------------------------
INT_PTR CFileDialog::DoModal() {
    if (g_script != nullptr) {
        g_script->file_dialogs.push_back({m_filters, m_ofn.nFilterIndex, m_ofn.Flags, m_bOpenFileDialog != FALSE});
        // With no answer queued, the default-constructed answer supplies the result.
        testing::FileDialogAnswer answer;
        if (!g_script->file_dialog_answers.empty()) {
            answer = g_script->file_dialog_answers.front();
            g_script->file_dialog_answers.pop_front();
        }
        // The path changes only on IDOK; after any other result the earlier path stays, as it does
        // when the real dialog is cancelled.
        if (answer.result == IDOK) m_strPathName = answer.path;
        return answer.result;
    }
    QFileDialog dialog(OwnerWidget(m_pParentWnd));
    dialog.setAcceptMode(m_bOpenFileDialog != FALSE ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    if ((m_ofn.Flags & OFN_FILEMUSTEXIST) != 0) dialog.setFileMode(QFileDialog::ExistingFile);
    // Linux file names are case-sensitive: "*.BIN" also offers "*.bin".
    QStringList nameFilters;
    // Each filter becomes one Qt name filter. Description "Images" with "*.Bin;*.hex" gives
    // "Images (*.Bin *.bin *.BIN *.hex *.HEX)": every pattern is followed by its lower and upper
    // case forms, and duplicates are dropped.
    for (const Filter& filter : m_filters) {
        QStringList patterns;
        for (const QString& pattern : ToQ(filter.patterns).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            for (const QString& variant : {pattern, pattern.toLower(), pattern.toUpper()}) {
                if (!patterns.contains(variant)) patterns << variant;
            }
        }
        nameFilters << ToQ(filter.description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                           QLatin1Char(')');
    }
    if (!nameFilters.isEmpty()) {
        dialog.setNameFilters(nameFilters);
        // The filter index counts from 1, so 2 selects nameFilters[1]. Zero or an index past the
        // end leaves the dialog's own initial choice.
        const auto index = static_cast<qsizetype>(m_ofn.nFilterIndex);
        if (index >= 1 && index <= nameFilters.size()) dialog.selectNameFilter(nameFilters[index - 1]);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return IDCANCEL;
    m_strPathName = FromQ(dialog.selectedFiles().front());
    return IDOK;
}

// ---- Test hooks ---------------------------------------------------------------------
namespace testing {

namespace {
QtMessageHandler g_previousHandler = nullptr;

// The offscreen platform warns each time a window is shown; nothing to see.
void QuietOffscreenWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    // The match is on the message text alone, whatever its type; all other messages go on to the
    // earlier handler.
    if (message.contains(QStringLiteral("propagateSizeHints"))) return;
    if (g_previousHandler != nullptr) {
        g_previousHandler(type, context, message);
    } else {
        std::fprintf(stderr, "%s\n", qPrintable(message));
    }
}
}  // namespace

TestApplication::TestApplication(int& argc, char** argv) {
    // The final 0 keeps a platform already set in the environment, so tests can also run on a real
    // screen. Qt reads the variable while the application is constructed, so it has to be set
    // before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    g_previousHandler = qInstallMessageHandler(QuietOffscreenWarnings);
    // Qt keeps a reference to argc, which is why it is passed by reference and must outlive the
    // application.
    if (QCoreApplication::instance() == nullptr) m_app = std::make_unique<QApplication>(argc, argv);
}

TestApplication::~TestApplication() = default;

UiScript::UiScript() { g_script = this; }

// Scripts do not stack: a newer one replaces the older, and when the newer ends none is current,
// even if the older still lives. An older script that ends first leaves the newer in place.
UiScript::~UiScript() {
    if (g_script == this) g_script = nullptr;
}

UiScript* CurrentScript() { return g_script; }

namespace {
// The window is dereferenced unchecked, so the dialog must be created and not yet destroyed. A
// dialog that has merely ended still has its window.
DialogWindow& WindowOf(CDialog& dialog) { return *dialog.Window(); }
}  // namespace

// A real button goes through Qt, so a disabled one does nothing. If the ID has no push button, the
// command is sent directly, which lets a test send IDCANCEL to a dialog without a Cancel button.
void Click(CDialog& dialog, int nID) {
    if (auto* button = qobject_cast<QPushButton*>(dialog.ControlWidget(nID))) {
        button->click();
    } else {
        dialog.DispatchCommand(nID, BN_CLICKED);
    }
}

void SelectItem(CDialog& dialog, int nID, int nIndex) {
    if (auto* combo = qobject_cast<QComboBox*>(dialog.ControlWidget(nID))) {
        combo->setCurrentIndex(nIndex);
        // Setting the index does not emit activated, the signal the dialog turns into
        // CBN_SELCHANGE, so it is emitted by hand as if the operator had chosen.
        emit combo->activated(nIndex);
    }
}

// The window's close event is turned into SC_CLOSE, so the dialog decides whether it ends; while
// an operation runs the request is dropped.
void CloseWindow(CDialog& dialog) { WindowOf(dialog).close(); }

std::string ShownText(CDialog& dialog, int nID) {
    QWidget* widget = dialog.ControlWidget(nID);
    // A disabled or read-only edit may show its text shortened in the middle, and that shortened
    // form is what counts here. Other controls give their full text, and an unknown ID an empty
    // string.
    if (auto* eliding = dynamic_cast<ElidingLineEdit*>(widget)) return FromQ(eliding->ShownText());
    return dialog.GetDlgItem(nID) != nullptr ? dialog.GetDlgItem(nID)->GetWindowText() : std::string();
}

std::string ToolTip(CDialog& dialog, int nID) {
    QWidget* widget = dialog.ControlWidget(nID);
    return widget != nullptr ? FromQ(ToolTipShows(widget->toolTip())) : std::string();
}

// The key goes to the window, not to the focused control. QDialog answers Escape with reject(),
// which sends IDCANCEL unless an operation runs, and all of it happens before this returns.
void PressEscape(CDialog& dialog) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&WindowOf(dialog), &press);
}

// QDialog answers Enter by clicking its default button, so the focused control has no say.
void PressEnter(CDialog& dialog) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&WindowOf(dialog), &press);
}

void TypeText(CDialog& dialog, int nID, const std::string& text) {
    if (auto* edit = qobject_cast<QLineEdit*>(dialog.ControlWidget(nID))) {
        // With everything selected, the insert replaces the old text. It passes the edit's
        // validator, so "ab12" put into an upper-case edit ends as "AB12".
        edit->selectAll();
        edit->insert(ToQ(text));
    }
}

// Unlike Click, this returns before anything happens: the event loop delivers the press and
// release later, possibly a nested loop of a running operation. Qt's queue owns both events.
void PostClick(CDialog& dialog, int nID) {
    QWidget* button = dialog.ControlWidget(nID);
    if (button == nullptr) return;
    // Both events hit the middle, (40, 12) for a button of 80 by 24, because a release outside the
    // button would not count as a click.
    const QPointF at(button->width() / 2.0, button->height() / 2.0);
    const QPointF global = button->mapToGlobal(at);
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, at, global, Qt::LeftButton,
                                                        Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, at, global, Qt::LeftButton,
                                                        Qt::NoButton, Qt::NoModifier));
}

void PostClose(CDialog& dialog) { QCoreApplication::postEvent(&WindowOf(dialog), new QCloseEvent); }

void ProcessEvents() { QCoreApplication::processEvents(); }

bool IsEnded(const CDialog& dialog) { return dialog.HasEnded(); }

int EndResult(const CDialog& dialog) { return dialog.EndResult(); }

std::vector<MenuEntry> ContextMenuEntries(CDialog& dialog) {
    QMenu menu;
    WindowOf(dialog).FillContextMenu(menu);
    std::vector<MenuEntry> entries;
    for (QAction* action : menu.actions()) {
        // Separators are listed too, with empty text, so that positions in this list are the
        // indexes ChooseContextMenuEntry expects.
        entries.push_back({action->isSeparator(), action->isSeparator() ? std::string() : FromQ(action->text())});
    }
    return entries;
}

void ChooseContextMenuEntry(CDialog& dialog, int index) {
    QMenu menu;
    WindowOf(dialog).FillContextMenu(menu);
    const QList<QAction*> actions = menu.actions();
    if (index < 0 || index >= actions.size() || actions[index]->isSeparator()) return;
    // The menu is never shown; the chosen action carries its command ID as data and is dispatched
    // just as the window's own context menu does it.
    dialog.DispatchSysCommand(actions[index]->data().toUInt(), 0);
}

bool IsDefaultButton(CDialog& dialog, int nID) {
    auto* button = qobject_cast<QPushButton*>(dialog.ControlWidget(nID));
    // This is the state at the moment: in a dialog, an auto-default button becomes the default
    // when it gets the focus.
    return button != nullptr && button->isDefault();
}

bool HasPicture(CDialog& dialog, const res::ControlTemplate& control) {
    const auto& controls = WindowOf(dialog).controls;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        // Controls are matched by address, since several may have no ID of their own. The argument
        // must therefore be an element of this dialog's template; a copy is never found. Window
        // controls and template controls share their indexes.
        if (&dialog.GetTemplate().controls[i] != &control) continue;
        auto* label = qobject_cast<QLabel*>(controls[i]);
        return label != nullptr && !label->pixmap().isNull();
    }
    return false;
}

std::vector<std::string> ControlTexts(CDialog& dialog) {
    std::vector<std::string> texts;
    for (QWidget* widget : WindowOf(dialog).controls) {
        // Controls without an ID cannot be looked up by one, so each widget gets a passing wrapper
        // with no dialog behind it. The texts come out in template order.
        CWnd wnd;
        wnd.Attach(widget, res::kNoId, nullptr);
        texts.push_back(wnd.GetWindowText());
        wnd.Detach();
    }
    return texts;
}

std::string WindowTitle(CDialog& dialog) { return FromQ(WindowOf(dialog).windowTitle()); }

bool HasWindowIcon(CDialog& dialog) { return !WindowOf(dialog).windowIcon().isNull(); }

// The rectangle is relative to the dialog's client area. An index past the last control throws
// std::out_of_range.
res::PixelRect ControlRect(CDialog& dialog, std::size_t index) {
    const QRect r = WindowOf(dialog).controls.at(index)->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

res::PixelRect ClientRect(CDialog& dialog) {
    const QSize size = WindowOf(dialog).size();
    return {0, 0, size.width(), size.height()};
}

// Returns template indexes in the order of the focus chain. Widgets on the chain that carry an
// index are listed even if Tab skips them; those with none on themselves or their parent are left
// out.
std::vector<std::size_t> TabOrder(CDialog& dialog) {
    DialogWindow& window = WindowOf(dialog);
    std::vector<std::size_t> order;
    if (window.controls.empty()) return order;
    // Walk the focus chain from the first control that takes focus.
    QWidget* first = nullptr;
    for (QWidget* widget : window.controls) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            first = widget;
            break;
        }
    }
    if (first == nullptr) return order;
    QWidget* widget = first;
    do {
        // A field of the address control stands for the control.
        QVariant index = widget->property("kivo_index");
        if (!index.isValid() && widget->parentWidget() != nullptr) index = widget->parentWidget()->property("kivo_index");
        if (index.isValid()) {
            const auto i = static_cast<std::size_t>(index.toULongLong());
            // Neighbours with the same index count once: an address control at index 2 followed by
            // its four fields and then control 3 gives 2, 3 rather than 2 five times.
            if (order.empty() || order.back() != i) order.push_back(i);
        }
        // Qt's focus chain is a ring, so the walk ends on reaching its first widget again; the
        // limit on the list's length is a second stop.
        widget = widget->nextInFocusChain();
    } while (widget != nullptr && widget != first && order.size() < 4 * window.controls.size());
    return order;
}

}  // namespace testing

}  // namespace kivo::ui
