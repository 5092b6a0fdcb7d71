#pragma once

#include "atomic_file.h"
#include "pinout_dlg.h"

#include <QString>
#include <optional>

class PinoutPaint;

/// The drawing pane of the pinout page: it puts the chip drawing into the page's drawing area, keeps it
/// showing the page's chip and selection, answers the eight buttons under it and runs the three exports
/// (picture, PDF report, project file). Everything runs on the window's thread; each export runs to its
/// end before the page reacts to anything else.
class PaintControl {
public:
    /// The picture of the PDF report is the chip fitted into this square.
    static constexpr int kPdfPictureSide = 1200;

    explicit PaintControl(PinoutDlg& page);
    ~PaintControl();
    PaintControl(const PaintControl&) = delete;
    PaintControl& operator=(const PaintControl&) = delete;

    /// The drawing widget; a child of the page.
    PinoutPaint* paint = nullptr;

    /// Shows the page's chip, package and selection list (view set-up and chip change).
    void setChipView();
    /// Repaints after a change of the selection.
    void reflashView();

    void buttonClicked(PinoutDlg::DrawButton button);
    void ampButtonClicked();
    void suitableButtonClicked();
    void narrowButtonClicked();
    void leftRotaButtonClicked();
    void rightRotaButtonClicked();
    void saveButtonClicked();
    void exportPdfButtonClicked();
    void exportPjCfgButtonClicked();

    /// The folder of the last file chosen in an export's save dialog; empty at first (the working folder).
    QString exportDir() const { return m_dir; }
    /// chip name "_" package name.
    QString baseFileName() const;
    /// Replaces the file writer (tests make it fail); the atomic writer by default.
    void setFileWriter(atomic_file::Writer writer) { m_writer = std::move(writer); }

private:
    QString str(const char* key) const;
    /// The save dialog with the free default name; the chosen path with its extension, or nothing.
    std::optional<QString> chooseTarget(const char* title_key, const QString& ext, const QString& suffix);
    void reportResult(const char* title_key, bool ok, const QString& path, const char* error_key);

    PinoutDlg& m_page;
    QString m_dir;
    atomic_file::Writer m_writer = &atomic_file::write;
};
