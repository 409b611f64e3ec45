// The framework's Qt side, private to frontend/framework: the dialog's window
// and the four-field address control.
#pragma once

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QLineEdit>
#include <QPixmap>
#include <QString>
#include <QValidator>

#include <array>
#include <vector>

#include "frontend/framework/afxwin.h"

class QMenu;

namespace kivo::ui {

// The Qt window of a CDialog: routes Esc, the title bar's close button and the
// context menu into the dialog's commands.
class DialogWindow : public QDialog {
public:
    DialogWindow(CDialog& owner, QWidget* parent);
    ~DialogWindow() override;

    // Controls in template order (each template entry makes one).
    std::vector<QWidget*> controls;
    QFont dialogFont;

    void reject() override;
    // The context menu's entries, built from the dialog's system menu; each
    // action carries its command id.
    void FillContextMenu(QMenu& menu);

protected:
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    CDialog& m_owner;
};

class IpAddressWidget;

// One field of the address control: up to three digits, 0..255. It takes
// digits only; "." or a space, Right at its end and a third digit move on
// to the next field, Left at its start and Backspace at its start go back
// to the previous one; Tab and Shift+Tab leave the control; a pasted
// address fills the fields.
class IpAddressField : public QLineEdit {
public:
    IpAddressField(IpAddressWidget& control, std::size_t index);

    // Handles one key as typed into this field.
    void TypeKey(QKeyEvent* event);
    // Pixels the field lacks to show three of its font's widest digits; 0
    // when they fit.
    int MissingWidth() const;
    // Whether the field shows its whole text, unscrolled.
    bool ShowsWhole() const;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    IpAddressWidget& m_control;
    std::size_t m_index;
};

// Four fields of 0..255 with dots between them, one control in the dialog's
// tab order: entering it from the keyboard selects the first field; a click
// beside the fields (a dot, the border) puts the caret into the nearest one.
class IpAddressWidget : public QFrame {
public:
    explicit IpAddressWidget(QWidget* parent);
    std::array<QLineEdit*, 4> fields{};

    enum class Caret { SelectAll, Start, End };
    // Puts the keyboard focus into a field.
    void GoToField(std::size_t index, Caret caret);
    // Gives the focus to the next (or previous) control of the dialog's tab
    // order outside this control.
    void LeaveControl(bool forward);
    // The clipboard's text into the field `index`: an address with dots
    // fills the fields, digits go into the field.
    void Paste(std::size_t index);
    // A field above 255 is replaced with 255 and the operator is told the
    // valid range; true when it was.
    bool RefuseOutOfRange(std::size_t index);
    // Pixels the control lacks to give each field room for three digits
    // (the layout shares its width among the four); 0 when they fit.
    int MissingWidth() const;
    // Whether every field shows its whole text, so that the address the
    // control reports is the one the operator sees.
    bool ShowsWhole() const;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void PlaceFields() const;
};

// An edit that, while the operator cannot type into it (disabled or read
// only), shows a text too long for it elided in the middle, so that both the
// start of a path and its file name stay visible; its tooltip then holds the
// whole text. text() is always the whole text.
class ElidingLineEdit : public QLineEdit {
public:
    ElidingLineEdit(const QString& text, QWidget* parent);
    // What the edit shows now.
    QString ShownText() const;
    // Pixels the edit lacks to show its whole text; 0 when it fits.
    int MissingWidth() const;
    // The tooltip while the whole text is shown (CWnd::SetToolTipText).
    void SetOwnToolTip(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Elides() const;
    // The width the text may take.
    int TextRoom() const;
    void UpdateToolTip();

    QString m_ownToolTip;
};

// A message box owned by the window of `owner` (or the main window), with an
// optional further line of detail; the framework's message boxes all go
// through it.
int ShowMessageBoxFor(QWidget* owner, const CString& text, const CString& caption, UINT nType,
                      const CString& detail = {});

// An edit's validator that turns typed letters into upper case.
class UpperCaseValidator : public QValidator {
public:
    explicit UpperCaseValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};

// Converts between the framework's UTF-8 strings and Qt's.
inline QString ToQ(const CString& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline CString FromQ(const QString& s) { return s.toUtf8().toStdString(); }

// A tooltip is taken for rich text whenever it looks like markup: a text
// that would be (a file name such as "<font color=green>ok<!--.BIN") is
// handed over escaped, so that it shows as it is.
QString PlainToolTip(const QString& text);
// What a tooltip of that text shows: the text, or the text its markup leaves.
QString ToolTipShows(const QString& tooltip);

// The resource path of an icon or bitmap id, or empty.
QString ImageResourcePath(int resource_id);

// A top-level window as the operator sees it, for screenshots: on a display,
// what the display server shows in the window's frame (the title bar a
// window manager draws included); offscreen, the window drawn by itself.
QPixmap PictureOfWindow(QWidget* window);

}  // namespace kivo::ui
