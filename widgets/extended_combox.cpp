/*
 * Implements an editable combo box whose typed text drives a case-insensitive filter proxy over
 * the box's own model, with a completer that shows the filtered rows. Enter or a completer pick
 * then moves the current index to a matching item. The filter, completer and box must share one
 * source model and column, which setModel and setModelColumn keep in step. find_list_item caches
 * the filtered texts for keyPressEvent, and showPopup lets owners refill the list through clicked
 * before widening it.
 */
#include "extended_combox.h"
#include "combox.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>

ExtendedComboBox::ExtendedComboBox(QWidget* parent, int font_size, QComboBox* cbx, QLayout* cbx_layout)
    : QComboBox(parent), m_fm(font()) {
    setFocusPolicy(Qt::StrongFocus);
    setEditable(true);
    // A designed box is replaced only when its layout is a kind takePlace can work with; otherwise
    // the defaults below apply.
    if (cbx && combo_place::isSupportedLayout(cbx_layout)) {
        m_font = combo_place::takePlace(this, cbx, cbx_layout);
    } else {
        m_font = QFont(QStringLiteral("Times New Roman"));
        m_font.setPixelSize(font_size);
        setFont(m_font);
        QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Preferred);
        sp.setHorizontalStretch(0);
        sp.setVerticalStretch(0);
        setSizePolicy(sp);
    }
    // Measured from m_font, the same font showPopup re-applies, so the fit width matches what the
    // list shows.
    m_fm = QFontMetrics(m_font);

    m_filter = new QSortFilterProxyModel(this);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    // The filter starts on the box's own model; setModel must re-point it whenever the model is
    // replaced.
    m_filter->setSourceModel(model());
    m_completer = new QCompleter(m_filter, this);
    // Unfiltered popup mode shows every row of the already filtered proxy, so the proxy alone does
    // the matching, anywhere in the item.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    setCompleter(m_completer);
    lineEdit()->setFont(m_font);

    // Every change of the shown text, typed or picked, so Enter never acts on a stale filter.
    connect(lineEdit(), &QLineEdit::textChanged, this, &ExtendedComboBox::findTextChanged);
    connect(m_completer, QOverload<const QString&>::of(&QCompleter::activated), this,
            &ExtendedComboBox::on_completer_activated);
}

int ExtendedComboBox::calcDropDownFitWidth() const {
    return combo_place::fitWidth(this, m_fm);
}

void ExtendedComboBox::showPopup() {
    // The font is re-applied before owners refill the list through clicked and before the width is
    // measured.
    setFont(m_font);
    emit clicked();
    combo_place::widenWhileOpening(this, calcDropDownFitWidth(), [this] { QComboBox::showPopup(); });
}

void ExtendedComboBox::setModel(QAbstractItemModel* model) {
    m_filter->setSourceModel(model);
    m_completer->setModel(m_filter);
    QComboBox::setModel(model);
}

void ExtendedComboBox::setModelColumn(int column) {
    m_completer->setCompletionColumn(column);
    m_filter->setFilterKeyColumn(column);
    QComboBox::setModelColumn(column);
}

void ExtendedComboBox::findTextChanged(const QString& text) {
    // Empty text resets the filter but keeps the previous find_list_item, so Enter after clearing
    // still uses the last non-empty matches.
    m_filter->setFilterFixedString(text);
    if (text.isEmpty())
        return;
    find_list_item.clear();
    const int column = m_filter->filterKeyColumn();
    for (int r = 0; r < m_filter->rowCount(); ++r)
        find_list_item << m_filter->data(m_filter->index(r, column)).toString();
}

void ExtendedComboBox::on_completer_activated(const QString& text) {
    if (text.isEmpty())
        return;
    // Looks the picked text up in the box's own model, so the index refers to the box's rows, not
    // the proxy's.
    const int idx = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    setCurrentIndex(idx);
    // Only a real item is announced; a text matching none leaves the box without a selection.
    if (idx >= 0) {
        emit activated(idx);
        emit textActivated(itemText(idx));
    }
}

void ExtendedComboBox::keyPressEvent(QKeyEvent* e) {
    if (e->key() != Qt::Key_Enter && e->key() != Qt::Key_Return) {
        QComboBox::keyPressEvent(e);
        return;
    }
    // With no matches, Enter is swallowed without reaching the base class, so the typed text is
    // not acted on.
    if (find_list_item.isEmpty()) {
        e->accept();
        return;
    }
    // For example, typing "ab" caches ["Cab","Abc"], and Enter selects the first item containing
    // "Cab".
    const int idx = findText(find_list_item.first(), Qt::MatchContains | Qt::MatchCaseSensitive);
    if (idx >= 0)
        setCurrentIndex(idx);
    hidePopup();
    QComboBox::keyPressEvent(e);
}

void ExtendedComboBox::focusOutEvent(QFocusEvent* e) {
    QComboBox::focusOutEvent(e);
    // Finished is emitted only once focus has left both the box and its popup list, so opening the
    // list does not count.
    if (!hasFocus() && !view()->hasFocus())
        emit finished();
}
