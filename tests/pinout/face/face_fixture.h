#pragma once

#include "assign_fixture.h"
#include "extended_combox.h"
#include "face_services.h"
#include "fake_launcher.h"
#include "fake_main_services.h"
#include "fun.h"
#include "pinout_dlg.h"
#include "res_ctrl.h"

#include <QListWidget>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeWidget>
#include <memory>

/// One pinout page with its own services: the shipped data files or the small QFN12 family of the
/// assignment tests, a settings store (copied from an earlier page's to stand for a restart) and a
/// window stand-in that answers every box with `main.setAnswer`.
struct FaceEnv {
    enum Data { Shipped, Fixture };

    FakeMainServices main;
    FaceConfig cfg;
    LanguageControl language;
    /// What the face's file dialogs answer; none: they are cancelled.
    Function::FileDialogAnswerer dialogs;
    FakeLauncher launcher; ///< nothing a face test does starts a real program
    Function fun{launcher, [this](const Function::FileDialogRequest& r) { return dialogs ? dialogs(r) : QString(); }};
    ResControl res;
    std::unique_ptr<assign_fixture::Env> fixture_env;
    std::unique_ptr<Vemo52xPackControl> shipped_pack;
    std::unique_ptr<Vemo52xListControl> shipped_chip;
    std::unique_ptr<PinoutDlg> page;

    explicit FaceEnv(Data data = Shipped, int language_mode = 1, const FaceConfig* settings = nullptr) {
        language.load();
        language.setMode(language_mode);
        if (settings)
            for (const char* key : {"pout_chip", "pout_sel", "pout_param"})
                cfg.setConfig(QString::fromLatin1(key), settings->value(QString::fromLatin1(key)));
        Vemo52xPackControl* pack;
        Vemo52xListControl* chip;
        if (data == Fixture) {
            fixture_env = std::make_unique<assign_fixture::Env>();
            pack = &fixture_env->pack;
            chip = &fixture_env->chip;
        } else {
            shipped_pack = std::make_unique<Vemo52xPackControl>(&res);
            shipped_chip = std::make_unique<Vemo52xListControl>(&res);
            pack = shipped_pack.get();
            chip = shipped_chip.get();
            if (!pinout_define::loadPinout(*pack, *chip))
                qFatal("the shipped pinout files do not load: %s", qPrintable(pack->lastError() + chip->lastError()));
        }
        // The start-up step: the stored chip, its package.
        pinout_define::loadPinoutCfg(*chip, *pack, cfg);
        page = std::make_unique<PinoutDlg>(FaceServices{main, cfg, language, fun, res}, *pack, *chip);
        page->initFaceConfig();
        page->initFaceView(true);
        page->reflashFaceView();
    }

    PinoutModel& model() { return page->model(); }
    QTreeWidget* tree() { return page->modeTree(); }
    int groupRow(const QString& name) { return model().groups().names().indexOf(name); }
    void chooseGroup(const QString& name) { page->groupList()->setCurrentRow(groupRow(name)); }

    /// The tree child of `fun` on pin `pin`; null when the tree has none.
    QTreeWidgetItem* row(const QString& fun, int pin) {
        for (int t = 0; t < tree()->topLevelItemCount(); ++t) {
            QTreeWidgetItem* top = tree()->topLevelItem(t);
            if (top->text(0) != fun)
                continue;
            for (int c = 0; c < top->childCount(); ++c)
                if (top->child(c)->text(1) == QString::number(pin))
                    return top->child(c);
        }
        return nullptr;
    }

    /// Clicks the check box of a tree child as a user does: press and release on the box.
    void clickCheck(QTreeWidgetItem* item) {
        QTreeWidget* t = tree();
        t->scrollToItem(item);
        const QRect cell = t->visualItemRect(item);
        QStyleOptionViewItem opt;
        opt.initFrom(t);
        opt.rect = QRect(cell.left(), cell.top(), t->columnWidth(0), cell.height());
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
        opt.text = item->text(0);
        const QRect box = t->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, t);
        QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, box.center());
    }

    /// Function index of pin `num` in the stored `pout_sel`.
    int storedIndex(int num) const { return cfg.getList("pout_sel")[static_cast<size_t>(num - 1)][0].get<int>(); }
};
