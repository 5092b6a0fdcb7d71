#pragma once

#include "face_services.h"
#include "program.h"
#include "worker_kit.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class ExtendedComboBox;
class Programs;
class QAbstractButton;
class QTableView;

namespace Ui {
class DownloadFileDlg;
}

/// The dialog that adds an image to a program set or edits one: flash address, file loaded on a worker,
/// the image's bytes in a table filled from a worker, OK through the set's own checks.
///
/// The working image is touched on the user-interface thread only. A load reads the file into a Program
/// of the loader's own and hands the finished image over on this thread; until then the working image
/// stays as it was, so OK or an address change during a load sees either the old image or the new one,
/// never a half-loaded one. A later load stops an earlier one, whose image is then never handed over;
/// a later table refresh stops an earlier one the same way. The workers belong to the dialog: closing it
/// (or destroying it) stops them and waits for them, the loader once its file read ends, the table filler
/// at its next chunk of rows.
class DownloadFileDlg : public QDialog {
    Q_OBJECT
public:
    /// What the dialog needs of the download face.
    class Face {
    public:
        virtual ~Face() = default;
        /// Stores the set's (address, name) pairs in the settings.
        virtual void setSaveProgramsToConfig() = 0;
        /// Redraws the face's program table.
        virtual void resetProgramsView() = 0;
    };

    static constexpr int kColumns = 16;
    /// Rows the table filler hands over at a time: each keeps one pass of the window's loop short.
    static constexpr int kRowsPerChunk = 1024;
    /// Address entries: "A000", "43000" and the custom entry.
    static constexpr int kCustomEntry = 2;

    /// The services and `face` outlive the dialog.
    DownloadFileDlg(const FaceServices& services, Face& face, QWidget* parent = nullptr);
    ~DownloadFileDlg() override;

    /// Opens the dialog (application-modal, returns at once) on `pgs` for the image at `index`, or for a
    /// new image when `index` is -1. Nothing happens without a set.
    void show(Programs* pgs, int index = -1);

    /// Starts loading `path` on a worker, as choosing it in the file chooser does.
    void loadFile(const QString& path);
    /// Shows or hides the data table, as the check box does.
    void setDataView(bool on);

    // What the dialog shows, for the face's tests and our own.
    qint64 address() const { return m_addr; }
    const Program& program() const { return m_pg; }
    int editIndex() const { return m_index; }
    bool isLoading() const;
    /// Waits up to `timeout_ms` for the loader and the table filler to end; true when none runs.
    bool waitForWorkers(int timeout_ms);
    ExtendedComboBox* addressBox() const { return m_addr_cbx; }
    QAbstractButton* okButton() const;
    QAbstractButton* cancelButton() const;
    QAbstractButton* loadButton() const;
    QAbstractButton* viewCheck() const;
    QTableView* dataTable() const;
    QString sizeText() const;
    QString pathText() const;
    QString messageText() const;
    /// Cell texts of row `row` (empty texts for cells not filled yet), and the row label.
    QStringList rowTexts(int row) const;
    QString rowLabel(int row) const;
    int rowCount() const;

signals:
    /// A load was handed over (and its question or failure box answered).
    void loadFinished(bool ok);
    /// A table refresh wrote its last row (or found nothing to show).
    void viewRefreshed();

protected:
    /// Closing stops the workers and waits for them.
    void done(int result) override;

private:
    class DataModel;
    /// What a load brought back to the user-interface thread.
    struct Loaded {
        QString path;
        bool ok = false;
        qint64 file_addr = 0;
        bool hex = false;
        Program pg;
        work::StopToken token; ///< the load's own: stopped when a later load superseded it
    };

    void setAddrView(qint64 addr);
    void setAddress(qint64 addr);
    qint64 areaStart() const;
    qint64 areaEnd() const;
    bool inArea(qint64 addr) const;
    /// An image with no data yet, aligned as the set wants.
    Program emptyImage() const;

    void onEntryChosen(int index);
    void onAddrTextChanged(const QString& text);
    void onAddrFinished();
    void onLoadClicked();
    void onLoadDone(const Loaded& loaded);
    void onOk();
    /// 0 loading, 1 refreshing the table, anything else clears the message.
    void onMessage(int step);
    void onSizePathRefresh();

    void refreshView();
    void startTableRefresh();
    void reflashTexts();
    QString str(const char* key) const;
    /// A box through the main window's service, over this dialog.
    void requestBox(const QString& title, const QString& text, int mode, int icon, const QString& meg,
                    std::function<void(bool, const QVariantList&)> callback, const QVariantList& extra = {});

    const FaceServices m_services;
    Face& m_face;
    std::unique_ptr<Ui::DownloadFileDlg> m_ui;
    ExtendedComboBox* m_addr_cbx = nullptr;
    DataModel* m_model = nullptr;

    Programs* m_pgs = nullptr;
    int m_index = -1;
    Program m_pg;
    qint64 m_addr = 0;
    /// The address handlers act only while this is set: off until show() and while the dialog itself
    /// writes the address box.
    bool m_addr_connected = false;
    /// The data table is wanted.
    bool m_view = false;
    bool m_loading = false;
    bool m_view_refreshing = false;
    work::StopSource m_load_job;
    work::StopSource m_view_job;
    /// Last: its destructor stops and joins the workers before anything they were given goes.
    work::WorkerGroup m_workers;
};
