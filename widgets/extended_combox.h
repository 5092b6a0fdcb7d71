#pragma once

#include <QComboBox>
#include <QFont>
#include <QFontMetrics>
#include <QStringList>

class QCompleter;
class QLayout;
class QSortFilterProxyModel;

/// An editable combo box that filters its items by the typed text (any case, anywhere in the item),
/// completes from the filtered items, picks the first match on Enter and says when editing has
/// finished (the focus left the box and its list).
class ExtendedComboBox : public QComboBox {
    Q_OBJECT
public:
    /// With a designed `cbx` and the layout holding it: takes its place. Otherwise "Times New Roman" at
    /// `font_size` pixels.
    explicit ExtendedComboBox(QWidget* parent = nullptr, int font_size = 12, QComboBox* cbx = nullptr,
                              QLayout* cbx_layout = nullptr);

    void showPopup() override;
    int calcDropDownFitWidth() const;

    /// Makes `model` the source of the filter and the box's model.
    void setModel(QAbstractItemModel* model);
    void setModelColumn(int column);

    /// Items matching the latest non-empty typed text, in list order.
    QStringList findListItem() const { return find_list_item; }
    QSortFilterProxyModel* filterModel() const { return m_filter; }

signals:
    void clicked();
    void finished();

public slots:
    void findTextChanged(const QString& text);
    void on_completer_activated(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    QFont m_font;
    QFontMetrics m_fm;
    QSortFilterProxyModel* m_filter = nullptr;
    QCompleter* m_completer = nullptr;
    QStringList find_list_item;
};
