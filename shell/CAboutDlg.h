#pragma once
// The about box: the program's icon, title, version and how to reach its makers.
// Unlike every other window of the program, Escape closes it. Below the fixed text it shows
// the details its creator gives (the address in use and why), as plain text.

#include <QDialog>

class QPushButton;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr, const QString& details = QString());
    QPushButton* OkButton() const { return m_pOkButton; }
    QString Text() const;
    QString Details() const { return m_strDetails; }

private:
    QPushButton* m_pOkButton;
    QString m_strText;
    QString m_strDetails;
};
