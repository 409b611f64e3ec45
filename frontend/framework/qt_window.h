// The framework's Qt side, private to frontend/framework: the dialog's window
// and the four-field address control.
#pragma once

#include <QDialog>
#include <QFont>
#include <QFrame>
#include <QLineEdit>
#include <QString>
#include <QValidator>

#include <array>
#include <vector>

#include "frontend/framework/afxwin.h"

class QMenu;

namespace kivo::fw {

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

private:
    CDialog& m_owner;
};

// Four fields of 0..255 with dots between them.
class IpAddressWidget : public QFrame {
public:
    explicit IpAddressWidget(QWidget* parent);
    std::array<QLineEdit*, 4> fields{};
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool Elides() const;
    void UpdateToolTip();
};

// An edit's validator that turns typed letters into upper case.
class UpperCaseValidator : public QValidator {
public:
    explicit UpperCaseValidator(QObject* parent);
    State validate(QString& input, int& pos) const override;
};

// Converts between the framework's UTF-8 strings and Qt's.
inline QString ToQ(const CString& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
inline CString FromQ(const QString& s) { return s.toUtf8().toStdString(); }

// The resource path of an icon or bitmap id, or empty.
QString ImageResourcePath(int resource_id);

}  // namespace kivo::fw
