// Test hooks that reach the window the way the operator does: keys typed
// into the control with the keyboard focus and mouse clicks on controls,
// delivered as the window system delivers them (QtTest); and what the
// operator sees of the captions. A library of its own, linked by the test
// programs only.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>
#include <QToolTip>
#include <QtTest/QTest>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/qt_window.h"
#include "frontend/framework/testing.h"

namespace kivo::ui::testing {

namespace {

// The widget that would receive the operator's keys.
QWidget* KeyboardTarget(CDialog& dialog) {
    QWidget* window = dialog.Window();
    QWidget* focus = QApplication::focusWidget();
    if (focus != nullptr && focus->window() == window) return focus;
    focus = window->focusWidget();
    return focus != nullptr ? focus : window;
}

struct NamedKey {
    const char* name;
    Qt::Key key;
};
constexpr NamedKey kNamedKeys[] = {
    {"TAB", Qt::Key_Tab},        {"BS", Qt::Key_Backspace},  {"BACKSPACE", Qt::Key_Backspace},
    {"LEFT", Qt::Key_Left},      {"RIGHT", Qt::Key_Right},   {"UP", Qt::Key_Up},
    {"DOWN", Qt::Key_Down},      {"HOME", Qt::Key_Home},     {"END", Qt::Key_End},
    {"DEL", Qt::Key_Delete},     {"DELETE", Qt::Key_Delete}, {"ENTER", Qt::Key_Return},
    {"ESC", Qt::Key_Escape},
};

}  // namespace

bool ShowActive(CDialog& dialog) {
    QWidget* window = dialog.Window();
    if (window == nullptr) return false;
    window->show();
    window->activateWindow();
    window->raise();
    return QTest::qWaitForWindowActive(window, 5000);
}

void TypeKeys(CDialog& dialog, const std::string& keys) {
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const char c = keys[i];
        if (c == '+' || c == '^' || c == '%') {
            modifiers |= c == '+' ? Qt::ShiftModifier : c == '^' ? Qt::ControlModifier : Qt::AltModifier;
            continue;
        }
        QWidget* target = KeyboardTarget(dialog);
        if (c == '{') {
            // "{}}" is a closing brace; otherwise the name runs to the next '}'.
            std::size_t close = keys.find('}', i + 2);
            if (close == std::string::npos) throw std::invalid_argument("TypeKeys: no } in " + keys);
            const std::string name = keys.substr(i + 1, close - i - 1);
            i = close;
            if (name.size() == 1) {
                QTest::keyClick(target, name[0], modifiers);
            } else {
                bool known = false;
                for (const NamedKey& k : kNamedKeys) {
                    if (name == k.name) {
                        QTest::keyClick(target, k.key, modifiers);
                        known = true;
                        break;
                    }
                }
                if (!known) throw std::invalid_argument("TypeKeys: unknown key {" + name + "}");
            }
        } else {
            QTest::keyClick(target, c, modifiers);
        }
        modifiers = Qt::NoModifier;
    }
}

void MouseClickAt(CDialog& dialog, int nID, int xPercent) {
    QWidget* control = dialog.ControlWidget(nID);
    QWidget* window = dialog.Window();
    if (control == nullptr || window == nullptr) return;
    // The click goes to the widget under the pointer, as on a display.
    const QRect r = control->rect();
    const QPoint local(r.left() + (r.width() - 1) * xPercent / 100, r.center().y());
    const QPoint at = control->mapTo(window, local);
    QWidget* target = window->childAt(at);
    if (target == nullptr) target = window;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(window, at));
}

void MouseClick(CDialog& dialog, int nID) { MouseClickAt(dialog, nID, 50); }

std::string HoverToolTip(CDialog& dialog, int nID) {
    QWidget* control = dialog.ControlWidget(nID);
    QWidget* window = dialog.Window();
    if (control == nullptr || window == nullptr) return {};
    // The pointer comes to rest over the widget found at the control's
    // middle, enabled or not; the tooltip's wait is over when the help event
    // comes, as the application sends it then.
    const QPoint centre = control->mapTo(window, control->rect().center());
    QWidget* target = window->childAt(centre);
    if (target == nullptr) target = window;
    const QPoint local = target->mapFrom(window, centre);
    // A tooltip still up from before goes at once (QToolTip::hideText
    // takes its time), so that only this rest's tooltip is read.
    const auto hide_tips = [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel")) top->hide();
        }
    };
    hide_tips();
    QTest::mouseMove(target, local);
    QHelpEvent help(QEvent::ToolTip, local, target->mapToGlobal(local));
    QApplication::sendEvent(target, &help);
    const std::string shown = QToolTip::isVisible() ? FromQ(ToolTipShows(QToolTip::text())) : std::string();
    hide_tips();
    return shown;
}

int FocusedControl(CDialog& dialog) {
    QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || focus->window() != dialog.Window()) return res::kNoId;
    for (QWidget* w = focus; w != nullptr && w != dialog.Window(); w = w->parentWidget()) {
        const QVariant id = w->property("kivo_id");
        if (id.isValid()) return id.toInt();
    }
    return res::kNoId;
}

void SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(ToQ(text)); }

namespace {
// Chooses an entry of the popup menu once it is up, by keyboard, from inside
// the menu's own loop; gives up when the context menu event is over.
struct MenuChooser {
    struct State {
        QString text;
        bool chosen = false;
        bool over = false;
        int tries = 0;
    };
    std::shared_ptr<State> state;

    void operator()() const {
        if (state->over) return;
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr) {
            if (++state->tries < 500) QTimer::singleShot(10, *this);
            return;
        }
        for (QAction* action : menu->actions()) {
            QString shown = action->text();
            if (const qsizetype tab = shown.indexOf(QLatin1Char('\t')); tab >= 0) shown.truncate(tab);
            shown.remove(QLatin1Char('&'));
            if (shown == state->text && action->isEnabled()) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                state->chosen = true;
                return;
            }
        }
        menu->close();
    }
};
}  // namespace

bool ChooseFocusMenuEntry(CDialog& dialog, const std::string& text) {
    QWidget* target = KeyboardTarget(dialog);
    MenuChooser chooser{std::make_shared<MenuChooser::State>()};
    chooser.state->text = ToQ(text);
    QTimer::singleShot(0, chooser);
    const QPoint at = target->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &event);
    chooser.state->over = true;
    // The window system gives the activation back to the window when the
    // menu closes; the offscreen platform leaves that to the window.
    QWidget* window = dialog.Window();
    if (!window->isActiveWindow()) {
        window->activateWindow();
        static_cast<void>(QTest::qWaitForWindowActive(window, 5000));
    }
    return chooser.state->chosen;
}

bool TabTo(CDialog& dialog, int nID) {
    const std::size_t rounds = 2 * dialog.GetTemplate().controls.size();
    for (std::size_t i = 0; i < rounds && FocusedControl(dialog) != nID; ++i) TypeKeys(dialog, "{TAB}");
    return FocusedControl(dialog) == nID;
}

std::vector<std::string> ClippedCaptions(CDialog& dialog) {
    std::vector<std::string> clipped;
    for (QWidget* widget : dialog.Window()->controls) {
        if (auto* edit = dynamic_cast<ElidingLineEdit*>(widget)) {
            if (edit->ShownText() != edit->text()) clipped.push_back(FromQ(edit->text()));
            continue;
        }
        if (auto* address = dynamic_cast<IpAddressWidget*>(widget)) {
            // Its fields must hold three digits each.
            if (address->MissingWidth() > 0) clipped.push_back("address fields");
            continue;
        }
        QString text;
        int room = 0;
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text();
            room = label->contentsRect().width();
        } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            text = button->text().remove(QLatin1Char('&'));
            room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
        } else if (auto* group = qobject_cast<QGroupBox*>(widget)) {
            text = group->title();
            room = group->width();
        }
        if (!text.isEmpty() && widget->fontMetrics().horizontalAdvance(text) > room) {
            clipped.push_back(FromQ(text));
        }
    }
    return clipped;
}

}  // namespace kivo::ui::testing
