/*
 * Builds the About dialog from its designer form in the constructor but fills it only in show().
 * show() reads the language table and version record from the gol context, so the texts follow the
 * language in force when the box opens.
 */
#include "about_dlg.h"

#include "fun.h"
#include "gol.h"
#include "language_ctrl.h"
#include "log_sink.h"
#include "res_ctrl.h"
#include "ui_about_face.h"
#include "version.h"

#include <QPushButton>

AboutDlg::AboutDlg(QWidget* parent) : QDialog(parent), m_ui(std::make_unique<Ui::AboutFace>()) {
    m_ui->setupUi(this);
    setFixedSize(480, 160);
    setFont(QFont(QStringLiteral("Times New Roman"), 10));
    // The dialog deletes itself when closed, so callers create it with new and keep no pointer to
    // it.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(m_ui->ok_btn, &QPushButton::clicked, this, &QDialog::accept);
}

AboutDlg::~AboutDlg() = default;

QString AboutDlg::text() const {
    return m_ui->text_label->text();
}

void AboutDlg::show() {
    const LanguageControl& lang = *gol::language;
    setWindowTitle(lang.str("about") + QLatin1Char(' ') + gol::version->name);
    setWindowModality(Qt::ApplicationModal);
    m_ui->logo_label->setPixmap(gol::res->getIconPixmap(QStringLiteral("logo")));
    m_ui->text_label->setText(Function::getHtmlStr(gol::version->tool_name, palette::kEmphasis, 5, true) +
                              QStringLiteral("<br><br>") + lang.str("copyright") + QStringLiteral("<br><br>") +
                              lang.str("release_date") + QStringLiteral(": ") + gol::version->tool_build_time);
    m_ui->ok_btn->setText(lang.str("ok"));
    QDialog::show();
}
