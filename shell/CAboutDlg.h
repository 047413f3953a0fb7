#pragma once
// The about box: the program's icon, title, version and how to reach its makers, and
// below them a details text from its creator (how the program runs: for the user and for
// bug reports). Unlike every other window of the program, Escape closes it.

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
