/*
 * Builds the about box: the icon on the left, with the fixed program text beside it and, when
 * given, the details below that, and an OK button at the bottom right. Text() returns the fixed
 * text, and Details() returns the caller's string.
 */
#include "CAboutDlg.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent, const QString& details)
    : QDialog(parent), m_strDetails(details)
{
    setWindowTitle(QStringLiteral("关于 Linquo"));
    // Gives a title bar, a system menu and a close button; the fixed-size hint works with
    // SetFixedSize at the end so the box keeps the size of its layout.
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    const QIcon icon(QStringLiteral(":/icons/128.svg"));
    setWindowIcon(icon);

    auto* picture = new QLabel(this);
    picture->setPixmap(icon.pixmap(32, 32));
    picture->setAccessibleName(QStringLiteral("Linquo"));
    picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

    // LINQUO_VERSION must be a string literal, because it is joined to the literals around it when
    // compiled.
    m_strText = QStringLiteral("Linquo\n"
                               "version " LINQUO_VERSION "\n"
                               "\n"
                               "局域网聊天工具,无需服务器\n"
                               "作者: Linquo 开发小组\n"
                               "意见和问题请发到项目的问题列表");
    // Plain text and mouse selection let a user copy the lines, for example into a bug report.
    auto* text = new QLabel(m_strText, this);
    text->setTextFormat(Qt::PlainText);
    text->setAccessibleName(m_strText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_pOkButton = new QPushButton(QStringLiteral("确定"), this);
    // As the default button it takes Enter, which accepts the dialog.
    m_pOkButton->setDefault(true);
    connect(m_pOkButton, &QPushButton::clicked, this, &QDialog::accept);

    auto* texts = new QVBoxLayout;
    texts->addWidget(text);
    // An empty details string adds neither a label nor the spacing above it.
    if (!m_strDetails.isEmpty()) {
        auto* more = new QLabel(m_strDetails, this);
        more->setObjectName(QStringLiteral("details"));
        more->setTextFormat(Qt::PlainText);
        more->setAccessibleName(m_strDetails);
        more->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addSpacing(8);
        texts->addWidget(more);
    }

    auto* body = new QHBoxLayout;
    body->addWidget(picture);
    body->addSpacing(12);
    body->addLayout(texts, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_pOkButton);
    auto* top = new QVBoxLayout(this);
    top->addLayout(body);
    top->addLayout(buttons);
    // SetFixedSize gives the dialog its layout's size hint and stops the user from resizing it,
    // including after the details label is added.
    top->setSizeConstraint(QLayout::SetFixedSize);
}

QString CAboutDlg::Text() const { return m_strText; }
