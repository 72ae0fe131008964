/*
 * Runs the modal mapping window. Two pick lists, the workbook's columns and GoldMine's contact
 * fields, feed the EntryList of mappings, which EntryDelegate draws. Form_Load reads both lists;
 * refresh rereads the columns only when the workbook's path, time or size changed, and refills the
 * pick lists when that changed or the e-mail column or match setting did. With chkClearFields
 * checked, items already mapped leave the pick lists. Profiles are saved and loaded through
 * m_fileDialog, and a close asks before throwing away entries changed since the window was shown.
 */
#include "mapping/FrmMappings.h"

#include "excel/Workbook.h"
#include "goldmine/ContactFields.h"
#include "goldmine/Lookups.h"
#include "goldmine/Sql.h"
#include "mapping/Profile.h"
#include "mapping/WindowFont.h"
#include "mapping/WorkbookFailure.h"
#include "ui_FrmMappings.h"
#include "util/Prompts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace mapping {

namespace {

const QString ProfileFilter = QStringLiteral("Mapping profiles (*.json);;All files (*)");

// Draws an entry's Excel half and GoldMine half as two columns, so the TAB
// between them reads as a gap instead of an odd glyph. An entry whose column
// the workbook lacks is greyed and marked; the tool tip gives the whole entry,
// however long its names are.
class EntryDelegate : public QStyledItemDelegate
{
public:
    // The delegate asks the window's isMissing for each row, so the window must outlive it; it is
    // parented to the list view inside the window.
    EntryDelegate(const FrmMappings &window, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_window(window)
    {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The style draws the background, selection and focus with the text cleared, and the two
        // halves are then drawn by hand on top.
        QStyleOptionViewItem item(option);
        initStyleOption(&item, index);
        const Mapping mapping = index.data(EntryList::MappingRole).value<Mapping>();
        item.text.clear();
        const QWidget *widget = item.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);

        const QString source = sourceText(mapping);
        const bool missing = m_window.isMissing(index.row());

        const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &item, widget);
        // The text area is split in half, and the left half gives up two space widths as the gap.
        // Example: 300 pixels with 4-pixel spaces give a left rect 142 wide and a right rect 150
        // wide starting at 150.
        const int gap = item.fontMetrics.horizontalAdvance(QLatin1Char(' ')) * 2;
        const int half = text.width() / 2;
        const QRect left(text.left(), text.top(), half - gap, text.height());
        const QRect right(text.left() + half, text.top(), text.width() - half, text.height());

        const bool selected = item.state & QStyle::State_Selected;
        const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::Text;
        // A missing column greys the text only while the row is not selected, so a selected row
        // keeps the highlight colours.
        const QPalette::ColorGroup group =
            missing && !selected ? QPalette::Disabled : QPalette::Normal;
        painter->save();
        painter->setFont(item.font);
        painter->setPen(item.palette.color(group, role));
        const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
        // A missing mark stays in sight however long the name: the name gives way.
        const QString shownExcel =
            missing ? item.fontMetrics.elidedText(
                          source, Qt::ElideRight,
                          left.width() - item.fontMetrics.horizontalAdvance(
                                             QLatin1Char(' ') + FrmMappings::MissingMark)) +
                          QLatin1Char(' ') + FrmMappings::MissingMark
                    : item.fontMetrics.elidedText(source, Qt::ElideRight, left.width());
        painter->drawText(left, flags, shownExcel);
        painter->drawText(
            right, flags,
            item.fontMetrics.elidedText(mapping.field, Qt::ElideRight, right.width()));
        painter->restore();
    }

    // Only tool tips are taken over, and they show even when the row's text fits; other help
    // events go to the base delegate.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QToolTip::showText(event->globalPos(), toolTip(index), view);
        return true;
    }

    QString toolTip(const QModelIndex &index) const
    {
        const Mapping mapping = index.data(EntryList::MappingRole).value<Mapping>();
        QString tip = sourceText(mapping) + QStringLiteral(" \u2192 ") + mapping.field;
        if (m_window.isMissing(index.row()))
            tip += QStringLiteral("\nThe workbook has no column of this name.");
        return tip;
    }

private:
    const FrmMappings &m_window;
};

// Returns null unless exactly one item is selected, so mapping and the buttons act only on a
// single pick.
QListWidgetItem *onlySelected(const QListWidget &list)
{
    const QList<QListWidgetItem *> selected = list.selectedItems();
    return selected.size() == 1 ? selected.first() : nullptr;
}

// takeItem only detaches the item, so it is deleted here. Clearing the selection and the current
// row keeps the next item from becoming a pick.
void dropSelectedItem(QListWidget &list, QListWidgetItem *item)
{
    delete list.takeItem(list.row(item));
    list.clearSelection();
    list.setCurrentRow(-1, QItemSelectionModel::NoUpdate);
}

bool hasColumn(const QStringList &columns, const QString &name)
{
    // The run finds a column by its exact name or, failing that, in any case.
    return columns.contains(name, Qt::CaseInsensitive);
}

} // namespace

const QString FrmMappings::FieldListFailureTitle =
    QStringLiteral("GoldMine DDE Record Seek -- Error");
const QString FrmMappings::DiscardQuestion = QStringLiteral("Discard the changes to the mappings?");
const QString FrmMappings::MissingMark = QStringLiteral("(missing)");

// m_fileDialog starts as the real dialog, and the event filter on lstMappings catches key releases
// for Delete.
FrmMappings::FrmMappings(goldmine::GoldMineApi &api, util::Prompts &prompts, QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::FrmMappings>())
    , m_api(api)
    , m_prompts(prompts)
    , m_fileDialog(&showFileDialog)
{
    InstallWindowFontSubstitutes();
    ui->setupUi(this);
    setModal(true);

    // Designer stores whole points only.
    QFont captionFont(QStringLiteral("MS Sans Serif"));
    captionFont.setPointSizeF(9.75);
    ui->Label2->setFont(captionFont);

    ui->lstMappings->setModel(&m_entries);
    ui->lstMappings->setItemDelegate(new EntryDelegate(*this, ui->lstMappings));
    ui->lstMappings->installEventFilter(this);

    connect(ui->btnMap, &QPushButton::clicked, this, &FrmMappings::btnMap_Click);
    connect(ui->Command2, &QPushButton::clicked, this, &FrmMappings::Command2_Click);
    connect(ui->btnFixedText, &QPushButton::clicked, this, &FrmMappings::btnFixedText_Click);
    connect(ui->btnDelete, &QPushButton::clicked, this, &FrmMappings::btnDelete_Click);
    connect(ui->btnSave, &QPushButton::clicked, this, &FrmMappings::btnSave_Click);
    connect(ui->btnLoad, &QPushButton::clicked, this, &FrmMappings::btnLoad_Click);
    // Selection changes and clicks both run lstExcel_Click, which only moves the GoldMine list's
    // current item.
    connect(ui->lstExcel, &QListWidget::itemSelectionChanged, this, &FrmMappings::lstExcel_Click);
    // A click on the name already selected preselects again too.
    connect(ui->lstExcel, &QListWidget::itemClicked, this, &FrmMappings::lstExcel_Click);
    connect(ui->lstExcel, &QListWidget::itemDoubleClicked, this, &FrmMappings::lstExcel_DblClick);
    connect(ui->lstGoldMine, &QListWidget::itemDoubleClicked, this,
            &FrmMappings::lstGoldMine_DblClick);
    connect(ui->lstMappings, &QListView::doubleClicked, this, &FrmMappings::lstMappings_DblClick);
    connect(ui->lstGoldMine, &QListWidget::itemSelectionChanged, this, &FrmMappings::updateButtons);
    // Delete's enabled state follows the current entry, including when rows are removed.
    connect(ui->lstMappings->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &FrmMappings::updateButtons);
    connect(&m_entries, &QAbstractItemModel::rowsRemoved, this, &FrmMappings::updateButtons);
    updateButtons();
}

FrmMappings::~FrmMappings() = default;

// A failed field query is shown and leaves only WebsiteField in the field list; a failed workbook
// read leaves the column list empty.
void FrmMappings::Form_Load(const MappingSource &source)
{
    ui->lstExcel->clear();
    ui->lstGoldMine->clear();
    m_source = source;
    readColumns(source.workbookPath);

    m_fields.clear();
    const goldmine::Result<goldmine::QueryAnswer> fields =
        goldmine::RunSqlQuery(m_api, goldmine::sql::contactFieldNames, goldmine::kFetchManyRecords,
                              [] { QCoreApplication::processEvents(); });
    if (fields)
        m_fields = fields->values;
    else
        goldmine::showLookupFailure(m_prompts, fields.error(), FieldListFailureTitle);
    m_fields.append(goldmine::WebsiteField);
    fillPickLists();
}

void FrmMappings::refresh(const MappingSource &source)
{
    const bool otherWorkbook = stampOf(source.workbookPath) != m_stamp;
    const bool otherSource =
        source.emailColumn != m_source.emailColumn || source.match != m_source.match;
    if (!otherWorkbook && !otherSource)
        return; // the same pick lists as when the window was hidden
    m_source = source;
    if (otherWorkbook)
        readColumns(source.workbookPath);
    fillPickLists();
    // The view is repainted because isMissing can answer differently for the new columns.
    ui->lstMappings->viewport()->update();
}

// A file that does not exist gets a null time and size -1, so its stamp differs from that of any
// existing file.
FrmMappings::WorkbookStamp FrmMappings::stampOf(const QString &path)
{
    const QFileInfo file(path);
    return {path, file.exists() ? file.lastModified() : QDateTime(),
            file.exists() ? file.size() : -1};
}

void FrmMappings::readColumns(const QString &path)
{
    // The stamp is taken even when the read fails, so refresh does not retry until the file
    // changes. m_columns is then reset, and isMissing marks no entry.
    m_stamp = stampOf(path);
    excel::Result<QStringList> columns = excel::ReadFirstTableColumns(path);
    if (columns) {
        m_columns = *columns;
    } else {
        m_columns.reset();
        ShowWorkbookFailure(m_prompts, columns.error());
    }
}

void FrmMappings::fillPickLists()
{
    // Signals are blocked so that clearing and refilling lstExcel does not preselect GoldMine
    // fields through lstExcel_Click.
    const QSignalBlocker blockPreselect(ui->lstExcel);
    ui->lstExcel->clear();
    ui->lstGoldMine->clear();
    QStringList mappedColumns;
    QStringList mappedFields;
    // A fixed text hides its field but no column. The e-mail column is left out whenever match is
    // set, whatever the check box says.
    if (ui->chkClearFields->isChecked()) {
        for (const Mapping &mapping : m_entries.mappings()) {
            if (!mapping.isFixedText())
                mappedColumns.append(mapping.source);
            mappedFields.append(mapping.field);
        }
    }
    for (const QString &column : m_columns.value_or(QStringList())) {
        if (m_source.match && column == m_source.emailColumn)
            continue;
        if (!mappedColumns.contains(column))
            ui->lstExcel->addItem(column);
    }
    for (const QString &field : std::as_const(m_fields)) {
        if (!mappedFields.contains(field))
            ui->lstGoldMine->addItem(field);
    }
    updateButtons();
}

bool FrmMappings::isMissing(int row) const
{
    if (!m_columns || row < 0 || row >= m_entries.count())
        return false;
    const Mapping &mapping = m_entries.at(row);
    return !mapping.isFixedText() && !hasColumn(*m_columns, mapping.source);
}

void FrmMappings::btnMap_Click()
{
    QListWidgetItem *excel = onlySelected(*ui->lstExcel);
    QListWidgetItem *goldMine = onlySelected(*ui->lstGoldMine);
    // Both lists need exactly one item selected, and the entry takes the names as shown. Only with
    // chkClearFields checked are both items dropped, to match what fillPickLists hides.
    if (!excel || !goldMine)
        return;
    m_entries.addColumnEntry(excel->text(), goldMine->text());
    if (ui->chkClearFields->isChecked()) {
        // Taking the Excel item away moves the selection on; that is no
        // operator's choice, so it must not preselect anything.
        const QSignalBlocker blockPreselect(ui->lstExcel);
        dropSelectedItem(*ui->lstGoldMine, goldMine);
        dropSelectedItem(*ui->lstExcel, excel);
    }
}

// Picks the GoldMine field whose name equals the column's, ignoring case; when several do, the
// last one in the list wins. Without a match, the GoldMine selection is left as it was.
void FrmMappings::lstExcel_Click()
{
    const QListWidgetItem *excel = onlySelected(*ui->lstExcel);
    if (!excel)
        return;
    QListWidgetItem *match = nullptr;
    for (int row = 0; row < ui->lstGoldMine->count(); ++row) {
        QListWidgetItem *item = ui->lstGoldMine->item(row);
        if (item->text().compare(excel->text(), Qt::CaseInsensitive) == 0)
            match = item;
    }
    if (match)
        ui->lstGoldMine->setCurrentItem(match);
}

void FrmMappings::lstExcel_DblClick()
{
    btnMap_Click();
}

void FrmMappings::lstGoldMine_DblClick()
{
    btnMap_Click();
}

// makeCustom puts the new fixed text at the end of the list in place of the entry clicked.
void FrmMappings::lstMappings_DblClick(const QModelIndex &index)
{
    if (!index.isValid() || index.row() >= m_entries.count())
        return;
    const int row = index.row();
    const Mapping &mapping = m_entries.at(row);
    const QString answer = m_prompts.inputBox(QStringLiteral("Current mapping for the ") +
                                                  mapping.field + QStringLiteral(" field is ") +
                                                  sourceText(mapping) + QStringLiteral(": "),
                                              QStringLiteral("Custom Mapping"), QString(), false);
    // Cancel leaves the entry as it was; only an empty answer accepted with
    // OK makes the fixed text that empties the field.
    if (m_prompts.inputCancelled())
        return;
    m_entries.makeCustom(row, answer);
    forgetCurrentEntry();
}

// Only Delete acts; the modifiers are ignored.
void FrmMappings::lstMappings_KeyUp(int key, Qt::KeyboardModifiers /*shift*/)
{
    if (key != Qt::Key_Delete)
        return;
    // Without a current entry there is nothing to delete.
    const QModelIndex current = ui->lstMappings->currentIndex();
    if (!current.isValid())
        return;
    m_entries.remove(current.row());
    forgetCurrentEntry();
}

void FrmMappings::Command2_Click()
{
    accept();
}

// The field leaves the pick list only with chkClearFields checked, as in btnMap_Click.
void FrmMappings::btnFixedText_Click()
{
    QListWidgetItem *goldMine = onlySelected(*ui->lstGoldMine);
    if (!goldMine)
        return;
    const QString field = goldMine->text();
    const QString text = m_prompts.inputBox(QStringLiteral("Fixed text for the ") + field +
                                                QStringLiteral(" field of every contact: "),
                                            QStringLiteral("Custom Mapping"), QString(), false);
    // An entry that blanks the field in every contact is made by
    // double-clicking an entry and accepting an empty text, never here.
    if (m_prompts.inputCancelled() || text.isEmpty())
        return;
    m_entries.addFixedText(text, field);
    if (ui->chkClearFields->isChecked())
        dropSelectedItem(*ui->lstGoldMine, goldMine);
}

void FrmMappings::btnDelete_Click()
{
    lstMappings_KeyUp(Qt::Key_Delete, Qt::NoModifier);
}

// Uses m_options.read when the owner set it; otherwise builds a profile from the e-mail column and
// match setting the window was given.
Profile FrmMappings::currentOptions() const
{
    if (m_options.read)
        return m_options.read();
    Profile profile;
    profile.emailColumn = m_source.emailColumn;
    profile.match = m_source.match;
    return profile;
}

void FrmMappings::btnSave_Click()
{
    // m_outputCheck, when set, can refuse the chosen path before anything is written. A write
    // error is shown, and nothing else changes.
    const QString path = m_fileDialog(
        this,
        {true, QStringLiteral("Save Mapping Profile"), ProfileFilter, QStringLiteral("json"), {}});
    if (path.isEmpty())
        return;
    if (m_outputCheck && !m_outputCheck(path))
        return;
    Profile profile = currentOptions();
    profile.mappings = m_entries.mappings();
    const Result<void> written = writeProfile(path, profile);
    if (!written) {
        m_prompts.messageBox(written.error().message, windowTitle(), util::PromptIcon::Critical);
    }
}

void FrmMappings::btnLoad_Click()
{
    const QString path = m_fileDialog(
        this,
        {false, QStringLiteral("Load Mapping Profile"), ProfileFilter, QStringLiteral("json"), {}});
    if (path.isEmpty())
        return;
    const Result<Profile> read = readProfile(path);
    if (!read) {
        m_prompts.messageBox(read.error().message, windowTitle(), util::PromptIcon::Critical);
        return;
    }
    const QStringList columns = m_columns.value_or(QStringList());
    // The profile is fitted against the columns known now (none if the workbook could not be read)
    // and the field list.
    const ProfileFit fit = fitProfile(*read, columns, m_fields);

    // The profile's mappings take the place of the entries made so far.
    m_entries.clear();
    for (const Mapping &mapping : fit.taken)
        m_entries.append(mapping);

    Profile options = *read;
    const Profile current = currentOptions();
    // The profile's e-mail column is taken only if the workbook has that exact name, while the
    // match setting is always taken.
    if (options.emailColumn.isEmpty() || !columns.contains(options.emailColumn))
        options.emailColumn = current.emailColumn; // refused: the column stays as chosen
    if (m_options.apply)
        m_options.apply(options);
    // m_source is updated so that fillPickLists leaves out the new e-mail column.
    m_source.emailColumn = options.emailColumn;
    m_source.match = options.match;
    forgetCurrentEntry();
    fillPickLists();

    if (!fit.refused.isEmpty()) {
        m_prompts.messageBox(QStringLiteral("These parts of the mapping profile could not be "
                                            "taken:\n") +
                                 fit.refused.join(QLatin1Char('\n')),
                             windowTitle(), util::PromptIcon::Warning);
    }
}

bool FrmMappings::eventFilter(QObject *watched, QEvent *event)
{
    // Auto-repeated releases are skipped, so holding Delete removes one entry; the event still
    // goes on to the base class.
    if (watched == ui->lstMappings && event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (!key->isAutoRepeat())
            lstMappings_KeyUp(key->key(), key->modifiers());
    }
    return QDialog::eventFilter(watched, event);
}

void FrmMappings::keyPressEvent(QKeyEvent *event)
{
    // The window has no cancel button: Escape neither hides nor closes it.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FrmMappings::showEvent(QShowEvent *event)
{
    // The entries at showing are what closeEvent compares against.
    m_openedWith = m_entries.mappings();
    QDialog::showEvent(event);
}

void FrmMappings::closeEvent(QCloseEvent *event)
{
    // Closing discards the whole state; changes made since the window opened
    // go only when the operator says so.
    if (isVisible() && m_entries.mappings() != m_openedWith &&
        !m_prompts.question(DiscardQuestion, windowTitle())) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void FrmMappings::forgetCurrentEntry()
{
    // A removed entry leaves no current entry behind, so a second Delete does
    // not silently take its neighbour too.
    ui->lstMappings->clearSelection();
    ui->lstMappings->setCurrentIndex(QModelIndex());
    updateButtons();
}

void FrmMappings::updateButtons()
{
    // The fixed-text button needs exactly one field selected, and Delete needs a current entry.
    ui->btnFixedText->setEnabled(onlySelected(*ui->lstGoldMine) != nullptr);
    ui->btnDelete->setEnabled(ui->lstMappings->currentIndex().isValid());
}

} // namespace mapping
