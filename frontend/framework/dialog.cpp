// Dialogs built from the templates in res/: the window, its controls at their
// template rectangles, the commands they send, and the modal run.
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/qt_window.h"
#include "frontend/framework/testing.h"

namespace kivo::ui {

namespace {

constexpr char kIdProperty[] = "kivo_id";
constexpr char kIndexProperty[] = "kivo_index";

// The face as written and its Latin name: the font the templates were laid
// out with.
QStringList TemplateFaces(std::string_view face) {
    QStringList faces;
    for (const std::string& name : res::FaceNames(face)) faces << QString::fromStdString(name);
    return faces;
}

// The families tried for the template's face, in order: the face itself, its
// Latin name, then Korean faces Debian ships (fonts-nanum, fonts-noto-cjk,
// fonts-unfonts-core); else the desktop's own font.
QString ResolveFontFamily(std::string_view face) {
    QStringList candidates = TemplateFaces(face);
    candidates << QStringLiteral("NanumGothic") << QStringLiteral("Noto Sans CJK KR")
               << QStringLiteral("UnDotum");
    const QStringList installed = QFontDatabase::families();
    for (const QString& family : candidates) {
        if (installed.contains(family, Qt::CaseInsensitive)) return family;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// The width a line edit gives its text: its contents, less the edit's own
// margin on either side.
int LineEditTextRoom(const QLineEdit& edit, const QStyleOptionFrame& option) {
    return edit.style()->subElementRect(QStyle::SE_LineEditContents, &option, &edit).width() - 4;
}

// A caption as shown: '&' marks a mnemonic, "&&" shows one ampersand.
QString WithoutMnemonics(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == QLatin1Char('&')) {
            if (i + 1 < caption.size() && caption[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        shown += caption[i];
    }
    return shown;
}

// Pixels a control lacks to show its whole caption or text; 0 when it fits.
// Pictures and lists have none to fit; the address control lacks what its
// fields need to hold three digits each.
int MissingWidth(const QWidget* widget) {
    if (const auto* edit = dynamic_cast<const ElidingLineEdit*>(widget)) return edit->MissingWidth();
    if (const auto* address = dynamic_cast<const IpAddressWidget*>(widget)) return address->MissingWidth();
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        if (label->text().isEmpty()) return 0;
        return std::max(0, label->sizeHint().width() - label->width());
    }
    if (const auto* button = qobject_cast<const QPushButton*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents =
            button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        return std::max(0, button->fontMetrics().horizontalAdvance(WithoutMnemonics(button->text())) -
                               contents.width());
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(widget)) {
        return std::max(0, group->minimumSizeHint().width() - group->width());
    }
    return 0;
}

// Average character width and height of a font, measured as the dialog
// manager does: the width of the 52 Latin letters, halved per letter pair and
// rounded; the height of a line.
void MeasureDialogFont(const QFont& font, int& cx, int& cy) {
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    cx = (width / 26 + 1) / 2;
    cy = metrics.height();
}

// A static text's caption: '&' marks a mnemonic unless the control says not.
QString StaticCaption(const res::ControlTemplate& control) {
    const QString caption = ToQ(CString(control.caption));
    if ((control.styles & res::kCsNoPrefix) != 0) return caption;
    return WithoutMnemonics(caption);
}

}  // namespace

QString ImageResourcePath(int resource_id) {
    const char* file = res::ImageFileName(resource_id);
    if (file == nullptr) return {};
    return QStringLiteral(":/kivo/") + QString::fromUtf8(file);
}

// ---- The address control ---------------------------------------------------------
namespace {
constexpr int kFieldDigits = 3;
constexpr int kFieldMax = 255;
constexpr std::size_t kLastField = 3;

bool IsTabKey(const QKeyEvent& key) {
    if ((key.modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) return false;
    return key.key() == Qt::Key_Tab || key.key() == Qt::Key_Backtab;
}
}  // namespace

IpAddressField::IpAddressField(IpAddressWidget& control, std::size_t index)
    : QLineEdit(&control), m_control(control), m_index(index) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setMaxLength(kFieldDigits);
    setTextMargins(0, 0, 0, 0);
    // What reaches the field by other ways than keys (a drop, an input
    // method) is held to digits too.
    static const QRegularExpression kDigits(QStringLiteral("^[0-9]{0,3}$"));
    setValidator(new QRegularExpressionValidator(kDigits, this));
    // The control, not its fields, is in the dialog's tab order.
    setFocusPolicy(Qt::ClickFocus);
    // Keys and pastes check the range at once; anything else once it is done.
    QObject::connect(
        this, &QLineEdit::textEdited, this, [this] { m_control.RefuseOutOfRange(m_index); },
        Qt::QueuedConnection);
}

bool IpAddressField::event(QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (IsTabKey(*key)) {
            const bool back = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier) != 0;
            m_control.LeaveControl(!back);
            return true;
        }
    }
    return QLineEdit::event(event);
}

void IpAddressField::keyPressEvent(QKeyEvent* event) { TypeKey(event); }

void IpAddressField::TypeKey(QKeyEvent* event) {
    const qsizetype length = text().size();
    const int caret = cursorPosition();
    const bool plainCaret = !hasSelectedText();
    const bool last = m_index == kLastField;
    if (event->matches(QKeySequence::Paste)) {
        m_control.Paste(m_index);
        return;
    }
    const bool unmodified = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
        case Qt::Key_Right:
            if (unmodified && plainCaret && caret == length && !last) {
                m_control.GoToField(m_index + 1, IpAddressWidget::Caret::SelectAll);
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Backspace:
            if (unmodified && plainCaret && caret == 0 && m_index > 0) {
                m_control.GoToField(m_index - 1, IpAddressWidget::Caret::End);
                return;
            }
            break;
        default:
            break;
    }
    const QString typed = event->text();
    if (typed.size() != 1 || !typed[0].isPrint()) {
        // Editing keys (Delete, Home, End, Ctrl+A, Ctrl+C, ...) as in any edit.
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QChar c = typed[0];
    if (c == QLatin1Char('.') || c == QLatin1Char(' ')) {
        // A dot after a number moves on; in an empty field it waits for one.
        if (length > 0 && plainCaret && caret != 0 && !last) {
            m_control.GoToField(m_index + 1, IpAddressWidget::Caret::SelectAll);
        }
        return;
    }
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return;  // only digits are taken
    if (length == kFieldDigits && plainCaret && caret == length) {
        // The field is full: the digit starts the next one.
        if (!last) {
            m_control.GoToField(m_index + 1, IpAddressWidget::Caret::SelectAll);
            if (auto* next = static_cast<IpAddressField*>(m_control.fields[m_index + 1])) next->TypeKey(event);
        }
        return;
    }
    QLineEdit::keyPressEvent(event);
    if (m_control.RefuseOutOfRange(m_index)) return;  // 255 stays selected in this field
    // A third digit at the end moves on.
    if (!last && text().size() == kFieldDigits && !hasSelectedText() && cursorPosition() == kFieldDigits) {
        m_control.GoToField(m_index + 1, IpAddressWidget::Caret::SelectAll);
    }
}

void IpAddressField::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QStringLiteral("edit-paste") ||
            action->text().startsWith(QStringLiteral("&Paste"))) {
            // Paste fills the fields as Ctrl+V does.
            QObject::disconnect(action, &QAction::triggered, this, nullptr);
            QObject::connect(action, &QAction::triggered, this, [this] { m_control.Paste(m_index); });
        }
    }
    menu->exec(event->globalPos());
}

IpAddressWidget::IpAddressWidget(QWidget* parent) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(1, 0, 1, 0);
    layout->setSpacing(0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        auto* field = new IpAddressField(*this, i);
        fields[i] = field;
        layout->addWidget(field, 1);
        if (i + 1 < fields.size()) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
    }
    setFocusPolicy(Qt::StrongFocus);
}

int IpAddressField::MissingWidth() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    // Glyphs are placed at fractional positions: three digits may take a
    // pixel more than three times one digit's rounded width.
    const QFontMetricsF metrics(font());
    qreal digit = 0;
    for (char d = '0'; d <= '9'; ++d) digit = std::max(digit, metrics.horizontalAdvance(QChar(d)));
    const int need = static_cast<int>(std::ceil(kFieldDigits * digit)) + 1;
    return std::max(0, need - LineEditTextRoom(*this, option));
}

bool IpAddressField::ShowsWhole() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    return fontMetrics().horizontalAdvance(text()) <= LineEditTextRoom(*this, option);
}

void IpAddressWidget::PlaceFields() const {
    // A window not shown yet has not laid out its children: the fields get
    // their places in the control's width now, as they will have them.
    if (QLayout* fieldLayout = layout()) {
        fieldLayout->invalidate();
        fieldLayout->activate();
    }
}

int IpAddressWidget::MissingWidth() const {
    PlaceFields();
    int missing = 0;
    for (const QLineEdit* field : fields) missing += static_cast<const IpAddressField*>(field)->MissingWidth();
    return missing;
}

bool IpAddressWidget::ShowsWhole() const {
    PlaceFields();
    return std::all_of(fields.begin(), fields.end(), [](const QLineEdit* field) {
        return static_cast<const IpAddressField*>(field)->ShowsWhole();
    });
}

void IpAddressWidget::focusInEvent(QFocusEvent* event) {
    QFrame::focusInEvent(event);
    // A click on a dot or the border gives the focus here: the press that
    // follows puts the caret where it landed (mousePressEvent).
    if (event->reason() == Qt::MouseFocusReason) return;
    GoToField(0, Caret::SelectAll);
}

void IpAddressWidget::mousePressEvent(QMouseEvent* event) {
    // A click beside the fields (on a dot or the border) goes into the
    // nearest field, at its side nearest the click; nothing is selected,
    // so that the keys that follow edit only there.
    const int x = event->position().toPoint().x();
    std::size_t nearest = 0;
    int distance = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QRect r = fields[i]->geometry();
        const int d = x < r.left() ? r.left() - x : x > r.right() ? x - r.right() : 0;
        if (d < distance) {
            distance = d;
            nearest = i;
        }
    }
    const QRect r = fields[nearest]->geometry();
    GoToField(nearest, x < r.center().x() ? Caret::Start : Caret::End);
    event->accept();
}

void IpAddressWidget::GoToField(std::size_t index, Caret caret) {
    QLineEdit* field = fields.at(index);
    field->setFocus(Qt::OtherFocusReason);
    if (caret == Caret::SelectAll) {
        field->selectAll();
    } else if (caret == Caret::Start) {
        field->deselect();
        field->home(false);
    } else {
        field->deselect();
        field->end(false);
    }
}

void IpAddressWidget::LeaveControl(bool forward) {
    // Walk the focus chain from this control (the tab order places it, not
    // its fields) past its fields, to the first control that takes the
    // focus from the keyboard.
    QWidget* from = this;
    QWidget* top = window();
    QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain();
    for (int guard = 0; w != nullptr && w != from && guard < 1000; ++guard) {
        QWidget* taker = w;
        while (taker->focusProxy() != nullptr) taker = taker->focusProxy();
        const bool inside = w == this || isAncestorOf(w) || taker == this || isAncestorOf(taker);
        if (!inside && w->window() == top && w != top && w->isEnabled() && taker->isEnabled() &&
            w->isVisibleTo(top) && (taker->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return;
        }
        w = forward ? w->nextInFocusChain() : w->previousInFocusChain();
    }
}

void IpAddressWidget::Paste(std::size_t index) {
    const QString pasted = QGuiApplication::clipboard()->text().trimmed();
    static const QRegularExpression kAddress(QStringLiteral("^[0-9]{0,3}(\\.[0-9]{0,3}){0,3}$"));
    if (pasted.isEmpty() || !kAddress.match(pasted).hasMatch()) return;  // not an address: nothing taken
    const QStringList parts = pasted.split(QLatin1Char('.'));
    if (parts.size() == 1) {
        // Digits go into this field, at the caret, as far as they fit.
        QLineEdit* field = fields.at(index);
        const QString before = field->text();
        field->insert(pasted);
        if (field->text() != before) RefuseOutOfRange(index);
        return;
    }
    // A whole address fills all four fields; a part of one the fields from
    // this one on.
    const std::size_t first = parts.size() == static_cast<qsizetype>(fields.size()) ? 0 : index;
    std::size_t last = first;
    for (qsizetype i = 0; i < parts.size() && first + static_cast<std::size_t>(i) < fields.size(); ++i) {
        last = first + static_cast<std::size_t>(i);
        fields[last]->setText(parts[i]);
    }
    GoToField(last, Caret::End);
    for (std::size_t i = first; i <= last; ++i) {
        if (RefuseOutOfRange(i)) break;
    }
}

bool IpAddressWidget::RefuseOutOfRange(std::size_t index) {
    QLineEdit* field = fields.at(index);
    const QString value = field->text();
    if (value.isEmpty() || value.toInt() <= kFieldMax) return false;
    field->setText(QString::number(kFieldMax));
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    ShowMessageBoxFor(this,
                      FromQ(value) + " is not a valid entry. Please specify a value between 0 and " +
                          std::to_string(kFieldMax) + ".",
                      {}, MB_ICONEXCLAMATION);
    // The box took the focus while it was open; the value stays selected.
    field->setFocus(Qt::OtherFocusReason);
    field->selectAll();
    return true;
}

// ---- Eliding edit ----------------------------------------------------------------
ElidingLineEdit::ElidingLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    QObject::connect(this, &QLineEdit::textChanged, this, [this] { UpdateToolTip(); });
}

int ElidingLineEdit::TextRoom() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    return LineEditTextRoom(*this, option);
}

int ElidingLineEdit::MissingWidth() const {
    return std::max(0, fontMetrics().horizontalAdvance(text()) - TextRoom());
}

bool ElidingLineEdit::Elides() const {
    if (isEnabled() && !isReadOnly()) return false;
    return MissingWidth() > 0;
}

QString ElidingLineEdit::ShownText() const {
    if (!Elides()) return text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, TextRoom());
}

void ElidingLineEdit::paintEvent(QPaintEvent* event) {
    if (!Elides()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // The frame as the style draws it, then the elided text in its place.
    QPainter painter(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
    const QRect area = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(area.adjusted(2, 0, -2, 0), Qt::AlignVCenter | Qt::AlignLeft, ShownText());
}

void ElidingLineEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    UpdateToolTip();
}

void ElidingLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::FontChange) UpdateToolTip();
}

void ElidingLineEdit::UpdateToolTip() {
    // The whole text is at hand whenever only part of it is shown; resizes
    // and text changes both pass through here or through the paint.
    setToolTip(PlainToolTip(Elides() ? text() : m_ownToolTip));
}

void ElidingLineEdit::SetOwnToolTip(const QString& text) {
    m_ownToolTip = text;
    UpdateToolTip();
}

// ---- Upper-case edit -------------------------------------------------------------
UpperCaseValidator::UpperCaseValidator(QObject* parent) : QValidator(parent) {}

QValidator::State UpperCaseValidator::validate(QString& input, int& /*pos*/) const {
    input = input.toUpper();
    return Acceptable;
}

// ---- The dialog's window ------------------------------------------------------
DialogWindow::DialogWindow(CDialog& owner, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_owner(owner) {}

DialogWindow::~DialogWindow() = default;

void DialogWindow::reject() {
    // Esc: the cancel command, as the dialog manager sends it; not while an
    // operation runs.
    if (AfxIsBusy() != FALSE) return;
    m_owner.DispatchCommand(IDCANCEL, BN_CLICKED);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    // The close button goes through the window's own menu command; the
    // dialog decides whether and how it ends.
    event->ignore();
    if (AfxIsBusy() != FALSE) return;
    m_owner.DispatchSysCommand(SC_CLOSE, 0);
}

void DialogWindow::FillContextMenu(QMenu& menu) {
    for (const CMenu::Item& item : m_owner.GetSystemMenu(FALSE)->Items()) {
        if ((item.flags & MF_SEPARATOR) != 0) {
            menu.addSeparator();
        } else {
            QAction* action = menu.addAction(ToQ(item.text));
            action->setData(item.id);
        }
    }
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    FillContextMenu(menu);
    QAction* chosen = menu.exec(event->globalPos());
    if (chosen != nullptr) m_owner.DispatchSysCommand(chosen->data().toUInt(), 0);
}

void DialogWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // From the event loop, once the window is on the screen.
    QTimer::singleShot(0, this, [this] { m_owner.RunShownCalls(); });
}

bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && qobject_cast<QLineEdit*>(watched) != nullptr) {
        const QVariant id = watched->property(kIdProperty);
        if (id.isValid()) m_owner.DispatchCommand(id.toInt(), EN_KILLFOCUS);
    }
    return QDialog::eventFilter(watched, event);
}

QPixmap PictureOfWindow(QWidget* window) {
    QScreen* screen = window->screen();
    if (QGuiApplication::platformName() == QStringLiteral("offscreen") || screen == nullptr) {
        return window->grab();
    }
    const QRect frame = window->frameGeometry();
    const QRect onScreen = frame.translated(-screen->geometry().topLeft());
    return screen->grabWindow(0, onScreen.x(), onScreen.y(), onScreen.width(), onScreen.height());
}

// ---- CDialog -------------------------------------------------------------------
CDialog::CDialog(int nIDTemplate, CWnd* pParentWnd)
    : m_pParentWnd(pParentWnd),
      m_nIDTemplate(nIDTemplate),
      m_pTemplate(res::FindDialogTemplate(nIDTemplate)),
      m_hIconBig{} {
    m_systemMenu.AppendMenu(MF_STRING, SC_CLOSE, "&Close");
}

CDialog::~CDialog() { DestroyWindow(); }

void CDialog::RegisterWrapper(CWnd* pWnd) {
    if (std::find(m_wrappers.begin(), m_wrappers.end(), pWnd) == m_wrappers.end()) m_wrappers.push_back(pWnd);
}

void CDialog::UnregisterWrapper(CWnd* pWnd) { std::erase(m_wrappers, pWnd); }

QWidget* CDialog::ControlWidget(int nID) const {
    const auto it = m_controls.find(nID);
    return it == m_controls.end() ? nullptr : it->second;
}

BOOL CDialog::CreateWindowFromTemplate() {
    if (m_pTemplate == nullptr || m_pWindow != nullptr) return FALSE;
    if (testing::UiScript* script = testing::CurrentScript()) ++script->dialogs_created;
    m_bEnded = false;
    m_nResult = IDCANCEL;

    QWidget* parent = m_pParentWnd != nullptr ? m_pParentWnd->GetSafeWidget() : nullptr;
    m_pWindow = std::make_unique<DialogWindow>(*this, parent);
    DialogWindow& window = *m_pWindow;
    const res::DialogTemplate& tmpl = *m_pTemplate;

    const QString family = ResolveFontFamily(tmpl.font_face);
    m_bFontSubstituted = !TemplateFaces(tmpl.font_face).contains(family, Qt::CaseInsensitive);
    QFont font(family);
    font.setPointSize(tmpl.font_point_size);
    window.dialogFont = font;
    window.setFont(font);
    MeasureDialogFont(font, m_cxChar, m_cyChar);
    window.setWindowTitle(ToQ(CString(tmpl.title)));

    QWidget* previousFocusable = nullptr;
    std::vector<QGroupBox*> groups;
    for (std::size_t index = 0; index < tmpl.controls.size(); ++index) {
        const res::ControlTemplate& control = tmpl.controls[index];
        const res::PixelRect r = res::DialogUnitsToPixels(control.rect, m_cxChar, m_cyChar);
        QWidget* widget = nullptr;
        const int id = control.id;
        switch (control.kind) {
            case res::ControlKind::PushButton:
            case res::ControlKind::DefPushButton: {
                auto* button = new QPushButton(ToQ(CString(control.caption)), &window);
                button->setAutoDefault(true);
                if (control.kind == res::ControlKind::DefPushButton) button->setDefault(true);
                QObject::connect(button, &QPushButton::clicked, &window,
                                 [this, id] { DispatchCommand(id, BN_CLICKED); });
                widget = button;
                break;
            }
            case res::ControlKind::Edit: {
                auto* edit = new ElidingLineEdit(ToQ(CString(control.caption)), &window);
                // Letters become upper case as they are typed, within the same
                // change of the text.
                if ((control.styles & res::kCsUpperCase) != 0) edit->setValidator(new UpperCaseValidator(edit));
                QObject::connect(edit, &QLineEdit::textChanged, &window,
                                 [this, id] { DispatchCommand(id, EN_CHANGE); });
                edit->installEventFilter(&window);
                widget = edit;
                break;
            }
            case res::ControlKind::DropDownList: {
                auto* combo = new QComboBox(&window);
                combo->setEditable(false);
                // The template's height is the height of the dropped list.
                const int listHeight = r.h;
                const int itemHeight = std::max(1, QFontMetrics(font).height() + 2);
                combo->setMaxVisibleItems(std::max(1, listHeight / itemHeight));
                QObject::connect(combo, &QComboBox::activated, &window,
                                 [this, id](int) { DispatchCommand(id, CBN_SELCHANGE); });
                widget = combo;
                break;
            }
            case res::ControlKind::IpAddress:
                widget = new IpAddressWidget(&window);
                break;
            case res::ControlKind::StaticText: {
                auto* label = new QLabel(StaticCaption(control), &window);
                label->setTextFormat(Qt::PlainText);
                label->setAlignment(Qt::AlignLeft | ((control.styles & res::kCsCenterVertically) != 0
                                                         ? Qt::AlignVCenter
                                                         : Qt::AlignTop));
                widget = label;
                break;
            }
            case res::ControlKind::StaticBitmap:
            case res::ControlKind::StaticIcon: {
                auto* label = new QLabel(&window);
                label->setPixmap(QPixmap(ImageResourcePath(control.resource_id)));
                label->setScaledContents(true);
                widget = label;
                break;
            }
            case res::ControlKind::GroupBox: {
                auto* group = new QGroupBox(ToQ(CString(control.caption)), &window);
                group->setAttribute(Qt::WA_TransparentForMouseEvents);
                group->setFocusPolicy(Qt::NoFocus);
                groups.push_back(group);
                widget = group;
                break;
            }
        }
        if (auto* frame = qobject_cast<QFrame*>(widget);
            frame != nullptr && qobject_cast<QLabel*>(widget) != nullptr) {
            if ((control.styles & (res::kCsStaticEdge | res::kCsClientEdge)) != 0) {
                frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
                frame->setLineWidth(1);
            }
        }
        widget->setProperty(kIdProperty, id);
        widget->setProperty(kIndexProperty, static_cast<qulonglong>(index));
        widget->setEnabled(control.enabled);
        widget->setHidden(!control.visible);
        if (widget->focusPolicy() != Qt::NoFocus && control.kind != res::ControlKind::StaticText &&
            control.kind != res::ControlKind::StaticBitmap && control.kind != res::ControlKind::StaticIcon) {
            if (previousFocusable != nullptr) QWidget::setTabOrder(previousFocusable, widget);
            previousFocusable = widget;
            if (auto* ip = dynamic_cast<IpAddressWidget*>(widget)) {
                // The fields follow their control in the chain; the control
                // takes the Tab key, the fields only clicks.
                for (QLineEdit* field : ip->fields) {
                    QWidget::setTabOrder(previousFocusable, field);
                    previousFocusable = field;
                }
            }
        }
        window.controls.push_back(widget);
        if (id != res::kNoId && m_controls.count(id) == 0) m_controls[id] = widget;
    }
    // Group boxes only frame their neighbours; they stay beneath them.
    for (QGroupBox* group : groups) group->lower();
    LayOutControls();

    m_pWidget = m_pWindow.get();
    m_nID = 0;
    if (m_hIconBig) SetIcon(m_hIconBig, TRUE);

    const BOOL focusDefault = OnInitDialog();
    // The texts the dialog opens with are all in place now.
    if (m_bFontSubstituted) FitCaptions();
    if (focusDefault != FALSE) {
        for (QWidget* widget : window.controls) {
            if (widget->isEnabled() && !widget->isHidden() && widget->focusPolicy() != Qt::NoFocus &&
                qobject_cast<QLabel*>(widget) == nullptr) {
                widget->setFocus();
                break;
            }
        }
    }
    return TRUE;
}

void CDialog::LayOutControls() {
    const res::DialogTemplate& tmpl = *m_pTemplate;
    const res::PixelRect client =
        res::DialogUnitsToPixels({0, 0, tmpl.width, tmpl.height}, m_cxChar, m_cyChar);
    m_pWindow->setFixedSize(client.w, client.h);
    for (QWidget* widget : m_pWindow->controls) {
        const auto index = static_cast<std::size_t>(widget->property(kIndexProperty).toULongLong());
        const res::ControlTemplate& control = tmpl.controls[index];
        const res::PixelRect r = res::DialogUnitsToPixels(control.rect, m_cxChar, m_cyChar);
        if (control.kind == res::ControlKind::DropDownList) {
            // A closed list is one line high; the template's height is the list's.
            widget->setGeometry(r.x, r.y, r.w, std::min(r.h, widget->sizeHint().height()));
        } else {
            widget->setGeometry(r.x, r.y, r.w, r.h);
        }
    }
}

void CDialog::FitCaptions() {
    // The templates were laid out for the widths of their own face; another
    // face's letters are often wider, and captions would be cut off. The
    // base units grow a pixel at a time, the height with the width so that
    // the layout keeps its proportions, up to twice their size.
    const int cx = m_cxChar;
    const int cy = m_cyChar;
    const auto fits = [this] {
        return std::none_of(m_pWindow->controls.begin(), m_pWindow->controls.end(),
                            [](const QWidget* widget) { return MissingWidth(widget) > 0; });
    };
    while (!fits() && m_cxChar < 2 * cx) {
        ++m_cxChar;
        m_cyChar = (cy * m_cxChar + cx / 2) / cx;
        LayOutControls();
    }
}

BOOL CDialog::Create() { return CreateWindowFromTemplate(); }

void CDialog::DestroyWindow() {
    // Wrappers first, so that none is left pointing at a deleted control.
    while (!m_wrappers.empty()) m_wrappers.back()->Detach();
    m_tempWrappers.clear();
    m_controls.clear();
    m_pWidget = nullptr;
    m_pWindow.reset();
}

INT_PTR CDialog::DoModal() {
    if (m_pTemplate == nullptr) return -1;
    testing::UiScript* script = testing::CurrentScript();
    if (script != nullptr) script->modal_dialogs.push_back(m_nIDTemplate);
    if (CreateWindowFromTemplate() == FALSE) return -1;
    INT_PTR result = IDCANCEL;
    if (script != nullptr) {
        if (!m_bEnded) result = script->on_modal ? script->on_modal(*this) : IDOK;
        if (m_bEnded) result = m_nResult;
    } else if (!m_bEnded) {
        // KIVO_SCREENSHOT=DIR: each dialog is pictured into DIR/dialog-ID.png,
        // runs the commands added to its own menu (so that the boxes they open
        // are pictured too) and ends.
        if (const char* dir = std::getenv("KIVO_SCREENSHOT"); dir != nullptr && *dir != '\0') {
            const QString path = QDir(QString::fromLocal8Bit(dir))
                                     .filePath(QStringLiteral("dialog-%1.png").arg(m_nIDTemplate));
            QTimer::singleShot(300, m_pWindow.get(), [this, path] {
                PictureOfWindow(m_pWindow.get()).save(path);
                for (const CMenu::Item& item : m_systemMenu.Items()) {
                    if ((item.flags & MF_SEPARATOR) == 0 && item.id < SC_CLOSE) {
                        DispatchSysCommand(item.id, 0);
                    }
                }
                EndDialog(IDCANCEL);
            });
        }
        m_pWindow->setModal(true);
        m_pWindow->exec();
        result = m_nResult;
    } else {
        result = m_nResult;
    }
    DestroyWindow();
    return result;
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    if (UpdateData(TRUE) == FALSE) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::EndDialog(int nResult) {
    m_bEnded = true;
    m_nResult = nResult;
    if (m_pWindow != nullptr) m_pWindow->done(nResult);
}

void CDialog::DoDataExchange(CDataExchange* /*pDX*/) {}

CWnd* CDialog::GetDlgItem(int nID) {
    for (CWnd* wrapper : m_wrappers) {
        if (wrapper->GetDlgCtrlID() == nID) return wrapper;
    }
    QWidget* widget = ControlWidget(nID);
    if (widget == nullptr) return nullptr;
    auto& temp = m_tempWrappers[nID];
    if (temp == nullptr) {
        temp = std::make_unique<CWnd>();
        temp->Attach(widget, nID, this);
    }
    return temp.get();
}

CString CDialog::GetDlgItemText(int nID) {
    CWnd* item = GetDlgItem(nID);
    return item == nullptr ? CString() : item->GetWindowText();
}

void CDialog::SetDlgItemText(int nID, const CString& text) {
    if (CWnd* item = GetDlgItem(nID)) item->SetWindowText(text);
}

CMenu* CDialog::GetSystemMenu(BOOL /*bRevert*/) { return &m_systemMenu; }

void CDialog::SetIcon(HICON hIcon, BOOL bBigIcon) {
    if (bBigIcon != FALSE) m_hIconBig = hIcon;
    if (m_pWindow != nullptr && hIcon) m_pWindow->setWindowIcon(QIcon(ImageResourcePath(hIcon.resource_id)));
}

void CDialog::GetDialogBaseUnits(int& cx, int& cy) const {
    cx = m_cxChar;
    cy = m_cyChar;
}

CString CDialog::GetFontFamily() const {
    return m_pWindow == nullptr ? CString() : FromQ(QFontInfo(m_pWindow->dialogFont).family());
}

void CDialog::OnSysCommand(UINT nID, LPARAM /*lParam*/) {
    if ((nID & 0xFFF0u) == SC_CLOSE) OnCancel();
}

void CDialog::DispatchCommand(int nID, UINT nCode) {
    if (OnCmdMsg(nID, nCode) != FALSE) return;
    if (nCode != BN_CLICKED) return;
    if (nID == IDOK) {
        OnOK();
    } else if (nID == IDCANCEL) {
        OnCancel();
    }
}

void CDialog::DispatchSysCommand(UINT nID, LPARAM lParam) {
    const MessageMapEntry* entry = FindEntry(WM_SYSCOMMAND, 0, 0);
    if (entry != nullptr && entry->pfnSysCommand != nullptr) {
        (this->*(entry->pfnSysCommand))(nID, lParam);
    } else {
        OnSysCommand(nID, lParam);
    }
}

void CDialog::CallWhenShown(std::function<void()> call) {
    m_shownCalls.push_back(std::move(call));
    if (m_pWindow != nullptr && m_pWindow->isVisible()) {
        QTimer::singleShot(0, m_pWindow.get(), [this] { RunShownCalls(); });
    }
}

void CDialog::RunShownCalls() {
    // Taken first: a call may open a box whose loop shows the window again.
    const std::vector<std::function<void()>> calls = std::move(m_shownCalls);
    m_shownCalls.clear();
    for (const auto& call : calls) call();
}

}  // namespace kivo::ui
