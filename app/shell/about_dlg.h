#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class AboutFace;
}

/// The About box: logo, tool name, copyright and release date in the current language.
class AboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit AboutDlg(QWidget* parent = nullptr);
    ~AboutDlg() override;

    /// Fills the box and shows it application-modal; returns at once.
    void show();
    QString text() const;

private:
    std::unique_ptr<Ui::AboutFace> m_ui;
};
