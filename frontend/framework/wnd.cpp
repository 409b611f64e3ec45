// Windows, control wrappers, menus and data exchange, over Qt.
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QTextDocument>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <stdexcept>

#include "frontend/framework/afxwin.h"
#include "frontend/framework/qt_window.h"

namespace kivo::ui {

// ---- Windows -----------------------------------------------------------------
CWnd::~CWnd() { Detach(); }

// Drops any earlier tie first, so a wrapper is registered with at most one dialog at a time. The
// widget is only pointed to, not owned. With a null pOwner nothing is registered, and no dialog
// will know of this wrapper.
void CWnd::Attach(QWidget* pWidget, int nID, CDialog* pOwner) {
    Detach();
    m_pWidget = pWidget;
    m_nID = nID;
    m_pOwnerDialog = pOwner;
    if (m_pOwnerDialog != nullptr) m_pOwnerDialog->RegisterWrapper(this);
}

// The owner is told while m_pOwnerDialog is still set; clearing it first would leave a dead entry
// in the dialog's register. A second call finds no owner and changes nothing. The destructor comes
// through here too, so a dialog must outlive its wrappers or detach them first.
void CWnd::Detach() {
    if (m_pOwnerDialog != nullptr) m_pOwnerDialog->UnregisterWrapper(this);
    m_pOwnerDialog = nullptr;
    m_pWidget = nullptr;
    m_nID = res::kNoId;
}

// The result is the state before the call, as on Windows: TRUE if the widget was disabled, not
// whether the call worked. Qt also reports a widget as disabled when its parent is.
BOOL CWnd::EnableWindow(BOOL bEnable) {
    if (m_pWidget == nullptr) return FALSE;
    const bool wasDisabled = !m_pWidget->isEnabled();
    m_pWidget->setEnabled(bEnable != FALSE);
    return wasDisabled ? TRUE : FALSE;
}

// Everything but SW_HIDE shows the widget. The old state comes from isHidden rather than
// isVisible, since a child of a window not yet on screen is not visible, though nobody has hidden
// it.
BOOL CWnd::ShowWindow(int nCmdShow) {
    if (m_pWidget == nullptr) return FALSE;
    const bool wasVisible = !m_pWidget->isHidden();
    m_pWidget->setHidden(nCmdShow == SW_HIDE);
    return wasVisible ? TRUE : FALSE;
}

BOOL CWnd::IsWindowEnabled() const { return m_pWidget != nullptr && m_pWidget->isEnabled(); }

BOOL CWnd::IsWindowVisible() const { return m_pWidget != nullptr && !m_pWidget->isHidden(); }

void CWnd::SetToolTipText(const CString& text) {
    if (m_pWidget == nullptr) return;
    // Qt shows a widget's tooltip whether or not the widget is enabled. An
    // eliding edit keeps it for the time its whole text is shown.
    if (auto* edit = dynamic_cast<ElidingLineEdit*>(m_pWidget)) {
        edit->SetOwnToolTip(ToQ(text));
    } else {
        m_pWidget->setToolTip(PlainToolTip(ToQ(text)));
    }
}

// Qt renders a tooltip that looks like markup as HTML. Such text is escaped here, so that
// "<b>x</b>" appears with its tags instead of as a bold x; other text passes unchanged.
QString PlainToolTip(const QString& text) {
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap) : text;
}

// The inverse of PlainToolTip: an escaped tooltip is laid out as HTML and read back as the
// characters the operator sees. Text that does not look like markup is already in that form.
QString ToolTipShows(const QString& tooltip) {
    if (!Qt::mightBeRichText(tooltip)) return tooltip;
    QTextDocument document;
    document.setHtml(tooltip);
    return document.toPlainText();
}

// The widget's type decides where the text goes: title, caption, content or the four address
// fields. A type that no branch matches is left as it is.
void CWnd::SetWindowText(const CString& text) {
    if (m_pWidget == nullptr) return;
    const QString q = ToQ(text);
    if (auto* dialog = qobject_cast<QDialog*>(m_pWidget)) {
        dialog->setWindowTitle(q);
    } else if (auto* label = qobject_cast<QLabel*>(m_pWidget)) {
        label->setText(q);
    } else if (auto* button = qobject_cast<QPushButton*>(m_pWidget)) {
        button->setText(q);
    } else if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) {
        // Only a different text replaces the old one: writing back what the
        // operator is typing must not move the caret or notify a change.
        if (edit->text() != q) {
            edit->setText(q);
            // setText leaves the caret at the end, which scrolls a long path to its tail. Position
            // 0 shows its beginning.
            edit->setCursorPosition(0);
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(m_pWidget)) {
        group->setTitle(q);
    } else if (auto* ip = dynamic_cast<IpAddressWidget*>(m_pWidget)) {
        const QStringList parts = q.split(QLatin1Char('.'));
        // Missing parts empty their fields and parts after the fourth are ignored: "10.0.5" gives
        // 10, 0, 5 and a blank, and an empty text blanks all four.
        for (int i = 0; i < 4; ++i) ip->fields[static_cast<std::size_t>(i)]->setText(i < parts.size() ? parts[i] : QString());
    }
}

CString CWnd::GetWindowText() const {
    if (m_pWidget == nullptr) return {};
    if (auto* dialog = qobject_cast<QDialog*>(m_pWidget)) return FromQ(dialog->windowTitle());
    if (auto* label = qobject_cast<QLabel*>(m_pWidget)) return FromQ(label->text());
    if (auto* button = qobject_cast<QPushButton*>(m_pWidget)) return FromQ(button->text());
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) return FromQ(edit->text());
    if (auto* group = qobject_cast<QGroupBox*>(m_pWidget)) return FromQ(group->title());
    if (auto* combo = qobject_cast<QComboBox*>(m_pWidget)) return FromQ(combo->currentText());
    if (auto* ip = dynamic_cast<IpAddressWidget*>(m_pWidget)) {
        QStringList parts;
        // Empty fields are joined too, so a blank address reads as "..." and not as an empty
        // string. Use IsBlank to test for that.
        for (QLineEdit* field : ip->fields) parts << field->text();
        return FromQ(parts.join(QLatin1Char('.')));
    }
    return {};
}

// The last two values are width and height, not the right and bottom edges. For a child widget the
// position is relative to its parent, not to the screen.
res::PixelRect CWnd::GetWindowRect() const {
    if (m_pWidget == nullptr) return {};
    const QRect r = m_pWidget->geometry();
    return {r.x(), r.y(), r.width(), r.height()};
}

void CWnd::BeginWaitCursor() { AfxBeginWaitCursor(); }
void CWnd::EndWaitCursor() { AfxEndWaitCursor(); }

void CWnd::OnSysCommand(UINT /*nID*/, LPARAM /*lParam*/) {}

// ---- Controls --------------------------------------------------------------------
void CEdit::LimitText(int nChars) {
    // 32767 is QLineEdit's own default, so zero or a negative count lifts an earlier limit. Text
    // already longer than the new limit is cut by Qt.
    if (auto* edit = qobject_cast<QLineEdit*>(m_pWidget)) edit->setMaxLength(nChars > 0 ? nChars : 32767);
}

namespace {
// Null for a null widget as well as for one of another type, so callers need just one check.
QComboBox* Combo(QWidget* w) { return qobject_cast<QComboBox*>(w); }
}  // namespace

// The count before the add is the new item's index: the third string gets 2. Without a combo box
// the result is -1.
int CComboBox::AddString(const CString& text) {
    QComboBox* combo = Combo(m_pWidget);
    if (combo == nullptr) return -1;
    // An unsorted list: the item goes to the end. Adding to an empty list
    // must not select it, as the list starts without a selection.
    const int index = combo->count();
    combo->addItem(ToQ(text));
    if (index == 0) combo->setCurrentIndex(-1);
    return index;
}

// Graying changes the colour alone; the item can still be selected. The foreground role doubles as
// the flag that IsItemGrayed reads, so setting that role for another purpose would make an item
// count as grayed. An empty QVariant takes the mark away.
void CComboBox::SetItemGrayed(int nIndex, BOOL bGrayed) {
    QComboBox* combo = Combo(m_pWidget);
    if (combo == nullptr || nIndex < 0 || nIndex >= combo->count()) return;
    // The palette's text of a disabled widget, in the list and in the box.
    combo->setItemData(nIndex,
                       bGrayed != FALSE ? QVariant(combo->palette().brush(QPalette::Disabled, QPalette::Text))
                                        : QVariant(),
                       Qt::ForegroundRole);
}

BOOL CComboBox::IsItemGrayed(int nIndex) const {
    QComboBox* combo = Combo(m_pWidget);
    if (combo == nullptr || nIndex < 0 || nIndex >= combo->count()) return FALSE;
    return combo->itemData(nIndex, Qt::ForegroundRole).isValid() ? TRUE : FALSE;
}

// This tooltip belongs to one item of the list; SetToolTipText sets the one of the whole box.
void CComboBox::SetItemToolTip(int nIndex, const CString& text) {
    QComboBox* combo = Combo(m_pWidget);
    if (combo == nullptr || nIndex < 0 || nIndex >= combo->count()) return;
    combo->setItemData(nIndex, ToQ(text), Qt::ToolTipRole);
}

CString CComboBox::GetItemToolTip(int nIndex) const {
    QComboBox* combo = Combo(m_pWidget);
    if (combo == nullptr || nIndex < 0 || nIndex >= combo->count()) return {};
    return combo->itemData(nIndex, Qt::ToolTipRole).toString().toStdString();
}

// An index outside the list clears the selection and returns -1, so a deliberate SetCurSel(-1)
// gives the same result as a bad index.
int CComboBox::SetCurSel(int nSelect) {
    QComboBox* combo = Combo(m_pWidget);
    if (combo == nullptr) return -1;
    if (nSelect < 0 || nSelect >= combo->count()) {
        combo->setCurrentIndex(-1);
        return -1;
    }
    combo->setCurrentIndex(nSelect);
    return nSelect;
}

int CComboBox::GetCurSel() const {
    QComboBox* combo = Combo(m_pWidget);
    return combo == nullptr ? -1 : combo->currentIndex();
}

int CComboBox::GetCount() const {
    QComboBox* combo = Combo(m_pWidget);
    return combo == nullptr ? 0 : combo->count();
}

void CComboBox::GetLBText(int nIndex, CString& text) const {
    QComboBox* combo = Combo(m_pWidget);
    // Cleared before the checks, so a bad index hands back an empty text and not the caller's old
    // one.
    text.clear();
    if (combo != nullptr && nIndex >= 0 && nIndex < combo->count()) text = FromQ(combo->itemText(nIndex));
}

namespace {
IpAddressWidget* Ip(QWidget* w) { return dynamic_cast<IpAddressWidget*>(w); }
}  // namespace

int CIPAddressCtrl::GetAddress(DWORD& dwAddress) const {
    dwAddress = 0;
    IpAddressWidget* ip = Ip(m_pWidget);
    if (ip == nullptr) return 0;
    int filled = 0;
    for (QLineEdit* field : ip->fields) {
        DWORD value = 0;
        if (!field->text().isEmpty()) {
            ++filled;
            // Text that is not a number converts to 0. The clamp keeps a field within its byte, so
            // 300 counts as 255 and cannot spill into the field before it.
            value = static_cast<DWORD>(std::clamp(field->text().toInt(), 0, 255));
        }
        dwAddress = (dwAddress << 8) | value;
    }
    return filled;
}

void CIPAddressCtrl::SetAddress(DWORD dwAddress) {
    IpAddressWidget* ip = Ip(m_pWidget);
    if (ip == nullptr) return;
    for (std::size_t i = 0; i < 4; ++i) {
        // Field 0 takes the top byte with a shift of 24, field 3 the lowest with 0. For
        // 0xC0A8000A, field 1 shifts by 16 and masks to 0xA8, shown as 168.
        const DWORD value = (dwAddress >> (8 * (3 - i))) & 0xFFu;
        ip->fields[i]->setText(QString::number(value));
    }
}

// Leaves the fields empty, unlike SetAddress(0), which writes a 0 into each.
void CIPAddressCtrl::ClearAddress() {
    IpAddressWidget* ip = Ip(m_pWidget);
    if (ip == nullptr) return;
    for (QLineEdit* field : ip->fields) field->clear();
}

// A field holding "0" is not blank. Without an address widget the answer is TRUE, matching the 0
// filled fields of GetAddress.
BOOL CIPAddressCtrl::IsBlank() const {
    IpAddressWidget* ip = Ip(m_pWidget);
    if (ip == nullptr) return TRUE;
    return std::all_of(ip->fields.begin(), ip->fields.end(),
                       [](QLineEdit* field) { return field->text().isEmpty(); })
               ? TRUE
               : FALSE;
}

BOOL CIPAddressCtrl::IsShownWhole() const {
    const IpAddressWidget* ip = Ip(m_pWidget);
    return ip != nullptr && ip->ShowsWhole() ? TRUE : FALSE;
}

// ---- Menus -----------------------------------------------------------------------
BOOL CMenu::AppendMenu(UINT nFlags, UINT nIDNewItem, const CString& text) {
    Item item;
    item.flags = nFlags;
    if ((nFlags & MF_SEPARATOR) == 0) {
        // Only a separator may lack a text. Any other item without one is refused and the menu
        // stays unchanged.
        if (text.empty()) return FALSE;
        item.id = nIDNewItem;
        item.text = text;
    }
    m_items.push_back(std::move(item));
    return TRUE;
}

// ---- Data exchange -----------------------------------------------------------------
namespace {
// Carries no data: UpdateData learns which control failed from m_idLastControl.
struct DataExchangeFailure {};
}  // namespace

// Does not return: the throw leaves DoDataExchange at once, so the exchanges listed after the
// failing one do not run.
void CDataExchange::Fail() { throw DataExchangeFailure{}; }

void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl) {
    // DoDataExchange runs at each UpdateData, but the tie is made once; later passes stop here.
    if (rControl.IsAttached()) return;
    QWidget* widget = pDX->m_pDlgWnd->ControlWidget(nIDC);
    // UpdateData does not catch this type, so a control id absent from the dialog surfaces as a
    // programming error and not as failed input.
    if (widget == nullptr) throw std::logic_error("DDX_Control: no control " + std::to_string(nIDC));
    rControl.Attach(widget, nIDC, pDX->m_pDlgWnd);
    pDX->m_idLastControl = nIDC;
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
    // Recorded before the exchange, for the check that follows and for the focus after a failure.
    // A DDV call must therefore come directly after the DDX_Text of its control.
    pDX->m_idLastControl = nIDC;
    if (pDX->m_bSaveAndValidate) {
        value = pDX->m_pDlgWnd->GetDlgItemText(nIDC);
    } else {
        pDX->m_pDlgWnd->SetDlgItemText(nIDC, value);
    }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int nChars) {
    if (pDX->m_bSaveAndValidate) {
        // Counted in QString's UTF-16 units, as QLineEdit counts its maximum length, not in the
        // bytes of the CString. With a limit of 10, ten pass and eleven fail.
        if (ToQ(value).size() > nChars) {
            AfxMessageBox("Enter no more than " + std::to_string(nChars) + " characters.",
                          MB_ICONEXCLAMATION);
            pDX->Fail();
        }
        return;
    }
    // On the way to the window nothing is checked; the edit itself gets the limit, so that the
    // operator cannot type past it.
    if (auto* edit = qobject_cast<QLineEdit*>(pDX->m_pDlgWnd->ControlWidget(pDX->m_idLastControl))) {
        edit->setMaxLength(nChars);
    }
}

// UpdateData lives here, beside the failure it catches.
BOOL CDialog::UpdateData(BOOL bSaveAndValidate) {
    if (m_pWindow == nullptr) return FALSE;
    CDataExchange dx(this, bSaveAndValidate);
    try {
        DoDataExchange(&dx);
    } catch (const DataExchangeFailure&) {
        // The control exchanged last is the one whose check failed. Members read before it keep
        // their new values; nothing is rolled back.
        if (QWidget* w = ControlWidget(dx.m_idLastControl)) w->setFocus();
        return FALSE;
    }
    return TRUE;
}

}  // namespace kivo::ui
